// Fuzz target: paths. The input is a server path, optionally followed by a
// zero byte and a second path whose name part is put into the first.
//
// Properties:
// - PathParts never holds more than its buffers do; its parts are always
//   those of splitting its full path again; a path that fits comes back
//   unchanged; its directory is its full path up to the name (unless cut
//   to its 255 characters); putting in another name keeps the drive and
//   directory when nothing is cut.
// - ToHostPath leaves no backslash.
// - Confinement: whatever the root opens for a path, the path itself or the
//   directory holding its last component, is the root or lies below it by
//   the kernel's own account (the path /proc gives for the descriptor), and
//   the last component is one name. A path whose text does not run below
//   the root opens nothing. The scratch tree holds the links that could
//   lead out: to the root's parent, to a directory and a file outside (by a
//   relative and by an absolute target), through an expansion longer than
//   PATH_MAX, into the root, in a loop and to nowhere.
#include "platform/DriveTable.h"
#include "platform/FileDescriptor.h"
#include "platform/RootDirectory.h"
#include "platform/SystemError.h"
#include "util/PathParts.h"

#include "tests/support/ScratchDirectory.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr char kRoot[] = "Q:\\root\\";

[[noreturn]] void Fail(const std::string& what, const std::string& path)
{
    std::fprintf(stderr, "path fuzzer: %s: \"%s\"\n", what.c_str(), path.c_str());
    std::abort();
}

// The host directory of the root, fully resolved.
const fs::path& RootHostDirectory()
{
    static const fs::path root = [] {
        static const ScratchDirectory scratch;
        const fs::path top = fs::canonical(scratch.path());
        fs::create_directories(top / "root" / "sub");
        fs::create_directories(top / "outside" / "deeper");
        fs::create_directory(top / "cwd");
        std::ofstream(top / "root" / "file.txt") << "x";
        std::ofstream(top / "outside.txt") << "x";
        std::ofstream(top / "outside" / "secret.txt") << "x";
        fs::create_directory_symlink("..", top / "root" / "up");
        fs::create_directory_symlink("sub", top / "root" / "down");
        fs::create_directory_symlink("../outside", top / "root" / "out");
        fs::create_directory_symlink(top / "outside", top / "root" / "abs_out");
        fs::create_symlink("../outside.txt", top / "root" / "out_file");
        fs::create_symlink("loop", top / "root" / "loop");
        fs::create_symlink("../gone", top / "root" / "dangling");
        std::string padding;
        for (int i = 0; i < 1500; ++i)
            padding += "./";
        fs::create_directory_symlink("long2/" + padding, top / "root" / "long");
        fs::create_directory_symlink(padding.substr(0, 2000) + "../outside", top / "root" / "long2");
        platform::SetDriveDirectory('Q', top.string());
        platform::SetDataDirectory((top / "data").string());
        if (chdir((top / "cwd").c_str()) != 0)
            Fail("cannot enter the scratch directory", top.string());
        return top / "root";
    }();
    return root;
}

const platform::RootDirectory& Root()
{
    static platform::RootDirectory root;
    static const std::string unusable = root.Open(kRoot);
    if (!unusable.empty())
        Fail(unusable, kRoot);
    return root;
}

void CheckConsistent(const PathParts& parts, const std::string& input)
{
    const size_t length = std::strlen(parts.full_path());
    if (length > 259 || std::strlen(parts.drive()) > 2 || std::strlen(parts.dir()) > 255 ||
        std::strlen(parts.base_name()) > 255 || std::strlen(parts.ext()) > 255)
        Fail("a part is longer than its buffer", input);
    PathParts again(parts.full_path());
    if (std::strcmp(again.full_path(), parts.full_path()) != 0 || std::strcmp(again.drive(), parts.drive()) != 0 ||
        std::strcmp(again.dir(), parts.dir()) != 0 || std::strcmp(again.base_name(), parts.base_name()) != 0 ||
        std::strcmp(again.ext(), parts.ext()) != 0)
        Fail("the parts differ from a new split of the full path", input);
    char directory[260];
    parts.GetDirectory(directory, sizeof directory);
    // A directory cut to its 255 characters has lost its closing separator,
    // which joining puts back, and is no longer a start of the path.
    std::string expected = std::string(parts.drive()) + parts.dir();
    const std::string dir = parts.dir();
    if (!dir.empty() && dir.back() != '\\' && dir.back() != '/')
        expected += '\\';
    if (expected != directory ||
        (dir.size() < 255 && std::string(parts.full_path()).compare(0, expected.size(), expected) != 0))
        Fail("the directory is not the start of the full path", input);
}

void CheckPathParts(const std::string& path, const std::string& name)
{
    PathParts parts(path.c_str());
    CheckConsistent(parts, path);
    // Every part of a path this short fits its buffer, so nothing is cut.
    if (path.size() <= 255 && parts.full_path() != path)
        Fail("a path that fits did not come back unchanged", path);

    const std::string directory = std::string(parts.drive()) + parts.dir();
    parts.SetNameAndExtension(name.c_str());
    CheckConsistent(parts, path + " + " + name);
    // The name's last component, split at its last dot, each part cut to 255.
    std::string last = name.size() >= 2 && name[1] == ':' ? name.substr(2) : name;
    last.erase(0, last.find_last_of("\\/") == std::string::npos ? 0 : last.find_last_of("\\/") + 1);
    const size_t dot = last.rfind('.');
    const std::string base = last.substr(0, dot).substr(0, 255);
    const std::string ext = dot == std::string::npos ? std::string() : last.substr(dot, 255);
    // A one-character directory and a name starting with ':' join into
    // text that splits as a drive, as it always has.
    const std::string joined = directory + base + ext;
    const bool reads_as_drive = directory.size() < 2 && joined.size() >= 2 && joined[1] == ':';
    const bool dir_cut = std::strlen(PathParts(path.c_str()).dir()) >= 255;
    if (joined.size() <= 259 && !reads_as_drive && !dir_cut &&
        (std::string(parts.drive()) + parts.dir() != directory || parts.base_name() != base || parts.ext() != ext))
        Fail("putting in a name changed more than the name", path + " + " + name);
}

// Where the kernel says the descriptor leads must be the root or below it.
void CheckOpenedBelowRoot(const platform::FileDescriptor& opened, const std::string& what, const std::string& path)
{
    char target[PATH_MAX + 1];
    const std::string self = "/proc/self/fd/" + std::to_string(opened.get());
    const ssize_t length = readlink(self.c_str(), target, PATH_MAX);
    if (length < 0)
        Fail("no kernel path for what was opened", path);
    const std::string resolved(target, static_cast<size_t>(length));
    const std::string root = RootHostDirectory().string();
    if (resolved != root && resolved.compare(0, root.size() + 1, root + "/") != 0)
        Fail(what + " opened outside the root, at " + resolved, path);
}

void CheckConfinement(const std::string& path)
{
    const std::string host = platform::ToHostPath(path);
    if (host.find('\\') != std::string::npos)
        Fail("a backslash survived the host mapping", path);
    const platform::RootDirectory& root = Root();
    platform::FileDescriptor opened(root.OpenPath(path, O_PATH, 0));
    if (!root.Holds(path) && (opened || platform::LastError() != EACCES))
        Fail("a path whose text is outside the root was not refused", path);
    if (opened)
        CheckOpenedBelowRoot(opened, "the path", path);
    platform::RootDirectory::Entry entry = root.OpenParent(path);
    if (entry.parent) {
        CheckOpenedBelowRoot(entry.parent, "the parent", path);
        if (entry.name.empty() || entry.name.find('/') != std::string::npos)
            Fail("the last component is not one name: \"" + entry.name + "\"", path);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    RootHostDirectory();
    Root();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t zero = input.find('\0');
    const std::string path = input.substr(0, zero);
    const std::string name = zero == std::string::npos ? std::string() : input.substr(zero + 1);
    CheckPathParts(path, name.substr(0, name.find('\0')));
    CheckConfinement(path);
    return 0;
}
