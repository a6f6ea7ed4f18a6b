#include "platform/FileSystem.h"

#include "platform/DriveTable.h"
#include "platform/FileDescriptor.h"
#include "platform/FileLock.h"
#include "platform/OpenFileTable.h"
#include "platform/SystemError.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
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

bool IsSelfOrParent(const std::string& name) { return name == "." || name == ".."; }

bool SameFile(const struct stat& one, const struct stat& other)
{
    return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

// Opens a regular file for the lock of its delete, never through a link:
// for writing where the permissions allow (a program being run refuses
// that too), so the lock can be exclusive, else for reading. An empty
// descriptor with errno when neither opens.
FileDescriptor OpenForDelete(int parent, const char* name)
{
    const int flags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    FileDescriptor file(openat(parent, name, O_WRONLY | flags));
    if (!file && (errno == EACCES || errno == ETXTBSY))
        file = FileDescriptor(openat(parent, name, O_RDONLY | flags));
    return file;
}

// A name replaced under a delete in hand is looked at again, a few times.
constexpr int kReplacedNameRetries = 4;

// A delete entered in the open-file table for as long as it is in hand.
class DeleteInHand {
public:
    explicit DeleteInHand(FileId id) : id_(id), admitted_(OpenFileTable::Instance().BeginDelete(id)) {}
    ~DeleteInHand()
    {
        if (admitted_)
            OpenFileTable::Instance().EndDelete(id_);
    }
    DeleteInHand(const DeleteInHand&) = delete;
    DeleteInHand& operator=(const DeleteInHand&) = delete;

    // False when an open that does not share deleting holds the file.
    bool admitted() const { return admitted_; }

private:
    const FileId id_;
    const bool admitted_;
};

bool DeleteUnlessHeld(int parent, const char* name, const struct stat& status)
{
    if (!S_ISREG(status.st_mode)) {
        // Only regular files are ever opened, so nothing else is held.
        DeleteInHand in_hand(FileId{status.st_dev, status.st_ino});
        if (!in_hand.admitted()) {
            SetLastError(kSharingViolation);
            return false;
        }
        return unlinkat(parent, name, 0) == 0;
    }
    for (int attempt = 0; attempt < kReplacedNameRetries; ++attempt) {
        FileDescriptor file = OpenForDelete(parent, name);
        struct stat opened;
        // A file nobody may open is held by no server of this root.
        const bool unopenable = !file && errno == EACCES;
        if (!unopenable && (!file || fstat(file.get(), &opened) != 0))
            return false;
        const struct stat& held = unopenable ? status : opened;
        // Entered before the lock is taken, as an open is, so that an open
        // of ours and this delete are decided by the table alone.
        DeleteInHand in_hand(FileId{held.st_dev, held.st_ino});
        if (!in_hand.admitted()) {
            SetLastError(kSharingViolation);
            return false;
        }
        // Another server's open shows only as its lock; ours, taken on an
        // open of our own and held until the name is gone, keeps any new
        // open of theirs out meanwhile.
        FileLock lock;
        if (!unopenable && !lock.Take(file.get(), FileLock::Mode::kExclusive))
            return false;
        struct stat now;
        if (fstatat(parent, name, &now, AT_SYMLINK_NOFOLLOW) != 0)
            return false;
        if (!SameFile(now, held))
            continue;
        // The lock and the table's entry go after the name, leaving errno.
        return unlinkat(parent, name, 0) == 0;
    }
    SetLastError(EBUSY);
    return false;
}

// Deletes the entry `name` of the directory open as `parent`, a directory
// depth first. Goes on past failures so that everything that can go does;
// the first failure's code is kept in first_error.
bool DeleteEntry(int parent, const char* name, int& first_error, RemovedCounts& removed)
{
    auto fail = [&first_error]() {
        if (first_error == 0)
            first_error = LastError();
        return false;
    };
    struct stat status;
    if (fstatat(parent, name, &status, AT_SYMLINK_NOFOLLOW) != 0)
        return fail();
    if (!S_ISDIR(status.st_mode)) {
        if (!DeleteUnlessHeld(parent, name, status))
            return fail();
        ++removed.files;
        return true;
    }

    // A directory swapped for a link since the look above fails to open
    // here instead of being followed.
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
        if (IsSelfOrParent(entry->d_name))
            continue;
        all_deleted = DeleteEntry(dirfd(directory.get()), entry->d_name, first_error, removed) && all_deleted;
    }
    if (!all_deleted)
        return false;
    if (unlinkat(parent, name, AT_REMOVEDIR) != 0)
        return fail();
    ++removed.directories;
    return true;
}

// True when the directory is the working directory or one above it, found
// by walking up from the working directory by device and inode.
bool HoldsWorkingDirectory(const struct stat& directory)
{
    FileDescriptor current(open(".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct stat status;
    while (current && fstat(current.get(), &status) == 0) {
        if (status.st_dev == directory.st_dev && status.st_ino == directory.st_ino)
            return true;
        FileDescriptor parent(openat(current.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
        struct stat parent_status;
        if (!parent || fstat(parent.get(), &parent_status) != 0 ||
            (parent_status.st_dev == status.st_dev && parent_status.st_ino == status.st_ino))
            return false;
        current = std::move(parent);
    }
    return false;
}

// Changes the mode of the file open (O_PATH) as descriptor, which fchmod
// cannot do: the descriptor's own entry in /proc names exactly that file.
bool ChangeMode(const FileDescriptor& file, mode_t mode)
{
    const std::string self = "/proc/self/fd/" + std::to_string(file.get());
    return fchmodat(AT_FDCWD, self.c_str(), mode, 0) == 0;
}

// The walk of RemoveOldFiles: depth first, each directory opened from its
// parent without following a link.
class OldFileWalk {
public:
    OldFileWalk(const OldFileSweep& sweep, dev_t device)
        : sweep_(sweep), device_(device), cutoff_(time(nullptr) - sweep.max_age_seconds)
    {
    }

    void Walk(int directory_descriptor, const std::string& prefix, int depth)
    {
        std::unique_ptr<DIR, int (*)(DIR*)> directory(fdopendir(directory_descriptor), closedir);
        if (!directory) {
            close(directory_descriptor);
            return;
        }
        const int parent = dirfd(directory.get());
        while (const dirent* entry = readdir(directory.get())) {
            if (IsSelfOrParent(entry->d_name))
                continue;
            if (++looked_at_ > sweep_.max_entries) {
                bounded_ = true;
                return;
            }
            struct stat status;
            if (fstatat(parent, entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 || status.st_dev != device_)
                continue;
            const std::string path = prefix + entry->d_name;
            if (S_ISDIR(status.st_mode)) {
                if (depth >= sweep_.max_depth) {
                    bounded_ = true;
                    continue;
                }
                const int below = openat(parent, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
                if (below >= 0)
                    Walk(below, path + "/", depth + 1);
                if (bounded_ && looked_at_ > sweep_.max_entries)
                    return;
            } else if (S_ISREG(status.st_mode) && status.st_mtime < cutoff_ && sweep_.matches(entry->d_name) &&
                       DeleteUnlessHeld(parent, entry->d_name, status) && sweep_.removed) {
                sweep_.removed(path);
            }
        }
    }

    bool bounded() const { return bounded_; }

private:
    const OldFileSweep& sweep_;
    const dev_t device_;
    const time_t cutoff_;
    uint64_t looked_at_ = 0;
    bool bounded_ = false;
};

}  // namespace

uint32_t GetFileAttributes(const std::string& server_path, const RootDirectory& tree)
{
    FileDescriptor file(tree.OpenPath(server_path, O_PATH, 0));
    struct stat status;
    if (!file || fstat(file.get(), &status) != 0)
        return kInvalidAttributes;
    if (S_ISDIR(status.st_mode))
        return kAttributeDirectory;
    return (status.st_mode & S_IWUSR) ? kAttributeNormal : kAttributeReadOnly;
}

bool SetFileAttributes(const std::string& server_path, uint32_t attributes, const RootDirectory& tree)
{
    FileDescriptor file(tree.OpenPath(server_path, O_PATH, 0));
    struct stat status;
    if (!file || fstat(file.get(), &status) != 0)
        return false;
    if (S_ISDIR(status.st_mode))
        return true;
    const mode_t mode = (attributes & kAttributeReadOnly) ? (status.st_mode & ~S_IWUSR)
                                                          : (status.st_mode | S_IWUSR);
    return ChangeMode(file, mode & 07777);
}

bool DeleteFile(const std::string& server_path, const RootDirectory& tree)
{
    RootDirectory::Entry entry = tree.OpenParent(server_path);
    if (!entry.parent)
        return false;
    // A trailing separator asks for a directory, as it does to the system.
    const std::string looked_up = entry.ends_in_separator ? entry.name + "/" : entry.name;
    struct stat status;
    if (fstatat(entry.parent.get(), looked_up.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    if (S_ISDIR(status.st_mode)) {
        SetLastError(EISDIR);
        return false;
    }
    if (!S_ISLNK(status.st_mode) && !(status.st_mode & S_IWUSR)) {
        SetLastError(EACCES);
        return false;
    }
    return DeleteUnlessHeld(entry.parent.get(), entry.name.c_str(), status);
}

bool CreateDirectory(const std::string& server_path, const RootDirectory& tree)
{
    const char letter = DriveLetterOf(server_path);
    if (tree.IsWholeHost() && letter) {
        if (!MakeHostDirectoryTree(server_path.substr(0, 2)))
            return false;
        // A drive's own directory stands for the drive root, which is there
        // or not but is never made here: a mapped drive that is missing
        // stays so.
        if (server_path.find_first_not_of("\\/", 2) == std::string::npos) {
            struct stat status;
            SetLastError(stat(DriveDirectory(letter).c_str(), &status) == 0 ? EEXIST : ENOENT);
            return false;
        }
    }
    RootDirectory::Entry entry = tree.OpenParent(server_path);
    if (!entry.parent)
        return false;
    if (mkdirat(entry.parent.get(), entry.name.c_str(), 0777) == 0)
        return true;
    if (errno == EEXIST) {
        FileDescriptor existing(tree.OpenPath(server_path, O_PATH, 0));
        if (existing)
            SetLastError(EEXIST);
    }
    return false;
}

bool MakeHostDirectoryTree(const std::string& server_path)
{
    const char letter = DriveLetterOf(server_path);
    struct stat status;
    if (letter && !IsDefaultDrive(letter) && stat(DriveDirectory(letter).c_str(), &status) != 0)
        return false;
    std::string directory = ToHostPath(server_path);
    while (directory.size() > 1 && directory.back() == '/')
        directory.pop_back();
    // The data directory is the server's own: private unless it runs as root.
    const mode_t mode = letter && IsDefaultDrive(letter) ? (getuid() == 0 ? 0755 : 0700) : 0777;
    return MakeHostDirectories(directory, mode);
}

bool RenameNoReplace(const std::string& from_server_path, const std::string& to_server_path,
                     const RootDirectory& tree)
{
    RootDirectory::Entry from = tree.OpenParent(from_server_path);
    if (!from.parent)
        return false;
    RootDirectory::Entry to = tree.OpenParent(to_server_path);
    if (!to.parent)
        return false;
    return renameat2(from.parent.get(), from.name.c_str(), to.parent.get(), to.name.c_str(), RENAME_NOREPLACE) == 0;
}

bool SyncFileData(int descriptor)
{
    int result;
    do
        result = fdatasync(descriptor);
    while (result != 0 && errno == EINTR);
    return result == 0;
}

int DuplicateDescriptor(int descriptor) { return fcntl(descriptor, F_DUPFD_CLOEXEC, 0); }

bool SyncDirectory(const std::string& server_path, const RootDirectory& tree)
{
    FileDescriptor directory(tree.OpenPath(server_path, O_RDONLY | O_DIRECTORY, 0));
    if (!directory)
        return false;
    int result;
    do
        result = fsync(directory.get());
    while (result != 0 && errno == EINTR);
    return result == 0;
}

bool RemoveOldFiles(const std::string& directory_server_path, const OldFileSweep& sweep, const RootDirectory& tree)
{
    const int descriptor = tree.OpenPath(directory_server_path, O_RDONLY | O_DIRECTORY, 0);
    struct stat status;
    if (descriptor < 0)
        return false;
    if (fstat(descriptor, &status) != 0) {
        const int error = errno;
        close(descriptor);
        SetLastError(error);
        return false;
    }
    OldFileWalk walk(sweep, status.st_dev);
    walk.Walk(descriptor, "", 0);
    if (walk.bounded()) {
        SetLastError(E2BIG);
        return false;
    }
    return true;
}

bool RemoveDirectory(const std::string& server_path, const RootDirectory& tree)
{
    RootDirectory::Entry entry = tree.OpenParent(server_path);
    if (!entry.parent)
        return false;
    if (IsSelfOrParent(entry.name)) {
        SetLastError(EBUSY);
        return false;
    }
    return unlinkat(entry.parent.get(), entry.name.c_str(), AT_REMOVEDIR) == 0;
}

bool ListDirectory(const std::string& server_path, std::vector<std::string>& names, const RootDirectory& tree)
{
    std::string directory_path = server_path;
    const size_t separator = directory_path.find_last_of("\\/");
    const std::string last = directory_path.substr(separator == std::string::npos ? 0 : separator + 1);
    if (last == "*" || last == "*.*")
        directory_path = separator == std::string::npos ? "." : directory_path.substr(0, separator + 1);
    const int descriptor = tree.OpenPath(directory_path, O_RDONLY | O_DIRECTORY, 0);
    if (descriptor < 0)
        return false;
    std::unique_ptr<DIR, int (*)(DIR*)> directory(fdopendir(descriptor), closedir);
    if (!directory) {
        close(descriptor);
        return false;
    }
    names.clear();
    while (const dirent* entry = readdir(directory.get()))
        names.emplace_back(entry->d_name);
    return true;
}

bool DeleteTree(const std::string& server_path, const RootDirectory& tree, RemovedCounts* removed)
{
    RootDirectory::Entry entry = tree.OpenParent(server_path);
    if (!entry.parent)
        return false;
    // The entry is one name in a directory of the tree, so it always lies
    // below the tree's root; "." and ".." would name the directory itself
    // or the one above it.
    if (IsSelfOrParent(entry.name)) {
        SetLastError(EBUSY);
        return false;
    }
    struct stat status;
    if (fstatat(entry.parent.get(), entry.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    if (S_ISDIR(status.st_mode) && HoldsWorkingDirectory(status)) {
        SetLastError(EBUSY);
        return false;
    }
    int first_error = 0;
    RemovedCounts counted;
    const bool deleted = DeleteEntry(entry.parent.get(), entry.name.c_str(), first_error, counted);
    if (removed != nullptr)
        *removed = counted;
    if (deleted)
        return true;
    SetLastError(first_error);
    return false;
}

}  // namespace platform
