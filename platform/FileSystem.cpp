#include "platform/FileSystem.h"

#include "platform/DriveTable.h"
#include "platform/OpenFileTable.h"
#include "platform/SystemError.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

namespace platform {

namespace {

// Makes a directory and its missing parents.
bool MakeHostDirectories(const std::string& directory, mode_t mode)
{
    struct stat status;
    if (stat(directory.c_str(), &status) == 0)
        return S_ISDIR(status.st_mode) || (SetLastError(ENOTDIR), false);
    const size_t slash = directory.find_last_of('/');
    if (slash != std::string::npos && slash > 0 &&
        !MakeHostDirectories(directory.substr(0, slash), mode))
        return false;
    return mkdir(directory.c_str(), mode) == 0 || errno == EEXIST;
}

std::string WithoutTrailingSlashes(std::string path)
{
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

bool DeleteUnlessHeld(int parent, const char* name, const struct stat& status)
{
    OpenFileTable& table = OpenFileTable::Instance();
    OpenFileTable::Guard guard(table.mutex());
    if (!table.MayDelete(guard, FileId{status.st_dev, status.st_ino})) {
        SetLastError(kSharingViolation);
        return false;
    }
    return unlinkat(parent, name, 0) == 0;
}

// Deletes the entry `name` of the directory open as `parent`, a directory
// depth first. Goes on past failures so that everything that can go does;
// the first failure's code is kept in first_error.
bool DeleteEntry(int parent, const char* name, int& first_error)
{
    auto fail = [&first_error]() {
        if (first_error == 0)
            first_error = LastError();
        return false;
    };
    struct stat status;
    if (fstatat(parent, name, &status, AT_SYMLINK_NOFOLLOW) != 0)
        return fail();
    if (!S_ISDIR(status.st_mode))
        return DeleteUnlessHeld(parent, name, status) || fail();

    const int descriptor = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0)
        return fail();
    std::unique_ptr<DIR, int (*)(DIR*)> directory(fdopendir(descriptor), closedir);
    if (!directory) {
        close(descriptor);
        return fail();
    }
    bool all_deleted = true;
    while (const dirent* entry = readdir(directory.get())) {
        const std::string entry_name = entry->d_name;
        if (entry_name == "." || entry_name == "..")
            continue;
        all_deleted = DeleteEntry(dirfd(directory.get()), entry->d_name, first_error) && all_deleted;
    }
    if (!all_deleted)
        return false;
    return unlinkat(parent, name, AT_REMOVEDIR) == 0 || fail();
}

// The canonical form of a host path: absolute, symbolic links followed as
// far as the path exists, "." and ".." resolved, lexically past that.
std::string ResolvePath(const std::string& host_path)
{
    // A path that exists resolves in one call; only a missing one is walked
    // component by component, which costs a realpath per component.
    if (!host_path.empty()) {
        if (char* real = realpath(host_path.c_str(), nullptr)) {
            std::string whole = real;
            free(real);
            return whole;
        }
    }
    // Starting at "/" keeps a ".." at the top of an absolute path at "/".
    std::string resolved = "/";
    size_t position = 0;
    if (host_path.empty() || host_path[0] != '/') {
        char* cwd = getcwd(nullptr, 0);
        resolved = cwd ? cwd : "/";
        free(cwd);
    }
    while (position <= host_path.size()) {
        size_t end = host_path.find('/', position);
        if (end == std::string::npos)
            end = host_path.size();
        const std::string component = host_path.substr(position, end - position);
        position = end + 1;
        if (component.empty() || component == ".")
            continue;
        if (component == "..") {
            // `resolved` holds no link that leads anywhere (realpath replaced
            // each one), so its lexical parent is its real one.
            const size_t slash = resolved.find_last_of('/');
            resolved.erase(slash == 0 ? 1 : slash);
            continue;
        }
        std::string candidate = (resolved == "/" ? "" : resolved) + "/" + component;
        char* real = realpath(candidate.c_str(), nullptr);
        resolved = real ? real : candidate;
        free(real);
    }
    return resolved.empty() ? "/" : resolved;
}

}  // namespace

uint32_t GetFileAttributes(const std::string& server_path)
{
    struct stat status;
    if (stat(ToHostPath(server_path).c_str(), &status) != 0)
        return kInvalidAttributes;
    if (S_ISDIR(status.st_mode))
        return kAttributeDirectory;
    return (status.st_mode & S_IWUSR) ? kAttributeNormal : kAttributeReadOnly;
}

bool SetFileAttributes(const std::string& server_path, uint32_t attributes)
{
    const std::string host_path = ToHostPath(server_path);
    struct stat status;
    if (stat(host_path.c_str(), &status) != 0)
        return false;
    if (S_ISDIR(status.st_mode))
        return true;
    const mode_t mode = (attributes & kAttributeReadOnly) ? (status.st_mode & ~S_IWUSR)
                                                          : (status.st_mode | S_IWUSR);
    return chmod(host_path.c_str(), mode & 07777) == 0;
}

bool DeleteFile(const std::string& server_path)
{
    const std::string host_path = ToHostPath(server_path);
    struct stat status;
    if (lstat(host_path.c_str(), &status) != 0)
        return false;
    if (S_ISDIR(status.st_mode)) {
        SetLastError(EISDIR);
        return false;
    }
    if (!S_ISLNK(status.st_mode) && !(status.st_mode & S_IWUSR)) {
        SetLastError(EACCES);
        return false;
    }
    return DeleteUnlessHeld(AT_FDCWD, host_path.c_str(), status);
}

bool CreateDirectory(const std::string& server_path)
{
    const char letter = DriveLetterOf(server_path);
    if (letter && IsDefaultDrive(letter) &&
        !MakeHostDirectories(DriveDirectory(letter), getuid() == 0 ? 0755 : 0700))
        return false;
    // A drive's own directory stands for the drive root, which is there or
    // not but is never made here: a mapped drive that is missing stays so.
    if (letter && server_path.find_first_not_of("\\/", 2) == std::string::npos) {
        struct stat status;
        SetLastError(stat(DriveDirectory(letter).c_str(), &status) == 0 ? EEXIST : ENOENT);
        return false;
    }
    return mkdir(ToHostPath(server_path).c_str(), 0777) == 0;
}

bool ListDirectory(const std::string& server_path, std::vector<std::string>& names)
{
    std::string host_path = ToHostPath(server_path);
    const size_t slash = host_path.find_last_of('/');
    const std::string last = host_path.substr(slash == std::string::npos ? 0 : slash + 1);
    if (last == "*" || last == "*.*")
        host_path = slash == std::string::npos ? "." : host_path.substr(0, slash + 1);
    std::unique_ptr<DIR, int (*)(DIR*)> directory(opendir(host_path.c_str()), closedir);
    if (!directory)
        return false;
    names.clear();
    while (const dirent* entry = readdir(directory.get()))
        names.emplace_back(entry->d_name);
    return true;
}

bool DeleteTree(const std::string& server_path)
{
    const std::string host_path = WithoutTrailingSlashes(ToHostPath(server_path));
    if (host_path.empty()) {
        SetLastError(ENOENT);
        return false;
    }
    struct stat status;
    if (lstat(host_path.c_str(), &status) != 0)
        return false;
    // A link goes by itself; anything else is deleted by its real path, so
    // "." and ".." in the path cannot hide the working directory.
    std::string target = host_path;
    if (!S_ISLNK(status.st_mode)) {
        char* real = realpath(host_path.c_str(), nullptr);
        if (!real)
            return false;
        target = real;
        free(real);
        const std::string cwd = ResolvePath(".");
        if (target == "/" || cwd == target || cwd.compare(0, target.size() + 1, target + "/") == 0) {
            SetLastError(EBUSY);
            return false;
        }
    }
    int first_error = 0;
    if (DeleteEntry(AT_FDCWD, target.c_str(), first_error))
        return true;
    SetLastError(first_error);
    return false;
}

bool IsInsideDirectory(const std::string& server_path, const std::string& root_server_path)
{
    const std::string path = ResolvePath(ToHostPath(server_path));
    const std::string root = ResolvePath(ToHostPath(root_server_path));
    if (root == "/" || path == root)
        return true;
    return path.compare(0, root.size() + 1, root + "/") == 0;
}

}  // namespace platform
