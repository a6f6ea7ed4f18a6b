#include "platform/RootDirectory.h"

#include "platform/DriveTable.h"
#include "platform/FileSystem.h"
#include "platform/SystemError.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace platform {

namespace {

constexpr uint64_t kBeneathRoot = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;

// The kernel gives up a resolution with ".." in it when a rename elsewhere
// might have let it escape; it may be tried again.
constexpr int kRenameRaceRetries = 8;

// Debian 12's C library has no wrapper for openat2.
long OpenAt2(int base, const char* path, int flags, mode_t mode, uint64_t resolve)
{
    open_how how{};
    how.flags = static_cast<uint64_t>(flags);
    how.mode = (flags & O_CREAT) ? mode : 0;
    how.resolve = resolve;
    return syscall(SYS_openat2, base, path, &how, sizeof how);
}

std::string WorkingDirectory()
{
    char* cwd = getcwd(nullptr, 0);
    std::string text = cwd ? cwd : "";
    free(cwd);
    return text;
}

std::string Absolute(const std::string& host_path)
{
    return !host_path.empty() && host_path[0] == '/' ? host_path : WorkingDirectory() + "/" + host_path;
}

// The components of an absolute path, without empty and "." ones.
std::vector<std::string> Components(const std::string& path)
{
    std::vector<std::string> components;
    size_t position = 0;
    while (position < path.size()) {
        size_t end = path.find('/', position);
        if (end == std::string::npos)
            end = path.size();
        std::string component = path.substr(position, end - position);
        if (!component.empty() && component != ".")
            components.push_back(std::move(component));
        position = end + 1;
    }
    return components;
}

}  // namespace

const RootDirectory& RootDirectory::WholeHost()
{
    static const RootDirectory whole_host{WholeHostTag{}};
    return whole_host;
}

std::string RootDirectory::Open(const std::string& root_server_path)
{
    const std::string host_path = Absolute(ToHostPath(root_server_path));
    auto unusable = [&](const std::string& why) {
        const int error = LastError();
        const std::string text = "Unable to use the file root " + root_server_path + " (" + host_path + "): " + why;
        SetLastError(error);
        return text;
    };
    if (!MakeHostDirectoryTree(root_server_path))
        return unusable(ErrorText(LastError()));
    FileDescriptor directory(open(host_path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat status;
    if (!directory || fstat(directory.get(), &status) != 0)
        return unusable(ErrorText(LastError()));
    // Without openat2 the only check left would be the racy one: resolve,
    // then open by name again. Better not to start.
    FileDescriptor probe(static_cast<int>(
        OpenAt2(directory.get(), ".", O_PATH | O_DIRECTORY | O_CLOEXEC, 0, kBeneathRoot)));
    if (!probe)
        return unusable("paths cannot be confined to it without openat2 (" + ErrorText(LastError()) +
                        "), which needs Linux 5.6 or later and no system-call filter that refuses it "
                        "(systemd's RestrictSUIDSGID= does)");

    root_host_path_ = host_path;
    root_components_ = Components(host_path);
    std::lock_guard<std::mutex> lock(mutex_);
    held_ = Held{std::make_shared<const FileDescriptor>(std::move(directory)), status.st_dev, status.st_ino};
    return std::string();
}

bool RootDirectory::Holds(const std::string& server_path) const
{
    std::string relative;
    return whole_host_ || RelativeToRoot(ToHostPath(server_path), relative);
}

int RootDirectory::OpenPath(const std::string& server_path, int flags, mode_t mode) const
{
    Location where;
    if (!Locate(server_path, where))
        return -1;
    return OpenLocated(where, where.relative, flags, mode);
}

RootDirectory::Entry RootDirectory::OpenParent(const std::string& server_path) const
{
    Entry entry;
    Location where;
    if (!Locate(server_path, where))
        return entry;
    std::string path = where.relative;
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
        entry.ends_in_separator = true;
    }
    const size_t slash = path.find_last_of('/');
    const std::string parent = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    entry.name = slash == std::string::npos ? path : path.substr(slash + 1);
    // Only "/" itself leaves no name: it is its own entry, like the root.
    if (entry.name.empty())
        entry.name = ".";
    entry.parent = FileDescriptor(OpenLocated(where, parent, O_PATH | O_DIRECTORY, 0));
    return entry;
}

bool RootDirectory::Locate(const std::string& server_path, Location& where) const
{
    const std::string host_path = ToHostPath(server_path);
    if (whole_host_) {
        if (host_path.empty()) {
            SetLastError(ENOENT);
            return false;
        }
        where.relative = host_path;
        return true;
    }
    where.base = CurrentDirectory();
    if (!where.base) {
        SetLastError(EBADF);
        return false;
    }
    if (!RelativeToRoot(host_path, where.relative)) {
        SetLastError(EACCES);
        return false;
    }
    return true;
}

bool RootDirectory::RelativeToRoot(const std::string& host_path, std::string& relative) const
{
    if (root_host_path_.empty())
        return false;
    // Only the root's own part of the text is compared, separators and "."
    // aside; the rest is left exactly as given for the kernel to resolve.
    const std::string path = Absolute(host_path);
    size_t position = 0;
    auto next_component = [&path, &position]() {
        while (position < path.size() && path[position] == '/')
            ++position;
        size_t end = path.find('/', position);
        if (end == std::string::npos)
            end = path.size();
        std::string component = path.substr(position, end - position);
        position = end;
        return component;
    };
    for (const std::string& root_component : root_components_) {
        std::string component;
        do
            component = next_component();
        while (component == ".");
        if (component != root_component)
            return false;
    }
    while (position < path.size() && path[position] == '/')
        ++position;
    relative = position < path.size() ? path.substr(position) : ".";
    return true;
}

std::shared_ptr<const FileDescriptor> RootDirectory::CurrentDirectory() const
{
    struct stat now;
    const bool named = stat(root_host_path_.c_str(), &now) == 0 && S_ISDIR(now.st_mode);
    std::lock_guard<std::mutex> lock(mutex_);
    if (held_.directory && named && (now.st_dev != held_.device || now.st_ino != held_.inode)) {
        // The root was replaced: the new directory is the root from now on.
        FileDescriptor reopened(open(root_host_path_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        struct stat status;
        if (reopened && fstat(reopened.get(), &status) == 0)
            held_ = Held{std::make_shared<const FileDescriptor>(std::move(reopened)), status.st_dev, status.st_ino};
    }
    return held_.directory;
}

int RootDirectory::OpenLocated(const Location& where, const std::string& path, int flags, mode_t mode) const
{
    const int base = where.base ? where.base->get() : AT_FDCWD;
    const uint64_t resolve = whole_host_ ? 0 : kBeneathRoot;
    for (int attempt = 0;; ++attempt) {
        const long descriptor = OpenAt2(base, path.c_str(), flags | O_CLOEXEC, mode, resolve);
        if (descriptor >= 0)
            return static_cast<int>(descriptor);
        if (errno == EINTR || (errno == EAGAIN && attempt < kRenameRaceRetries))
            continue;
        // EXDEV is how the kernel says the path would have left the root.
        if (errno == EXDEV && resolve != 0)
            SetLastError(EACCES);
        return -1;
    }
}

}  // namespace platform
