#include "platform/PlatformFile.h"

#include "platform/FileModes.h"
#include "platform/FileSystem.h"
#include "platform/SystemError.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {

int OpenFlags(uint32_t access, uint32_t creation)
{
    int flags = O_NOCTTY;
    // A FIFO or device would block the caller's thread in open; O_NONBLOCK
    // lets such a file be refused instead. Only regular files are admitted,
    // and they ignore it, so it stays set.
    flags |= O_NONBLOCK;
    if ((access & kAccessRead) && (access & kAccessWrite))
        flags |= O_RDWR;
    else if (access & kAccessWrite)
        flags |= O_WRONLY;
    else
        flags |= O_RDONLY;
    if (creation == kCreateNew)
        flags |= O_CREAT | O_EXCL;
    else if (creation == kCreateAlways || creation == kOpenAlways)
        flags |= O_CREAT;
    return flags;
}

// Refusals that Windows makes at open time and a POSIX open does not.
int RefusalFor(const struct stat& status, uint32_t access)
{
    if (S_ISDIR(status.st_mode))
        return EISDIR;
    if (!S_ISREG(status.st_mode))
        return EINVAL;
    if ((access & kAccessWrite) && !(status.st_mode & S_IWUSR))
        return EACCES;
    return 0;
}

}  // namespace

PlatformFile::~PlatformFile() { Close(); }

bool PlatformFile::Open(const std::string& server_path, uint32_t access, uint32_t share,
                        uint32_t creation, uint32_t attributes, const RootDirectory& tree)
{
    Close();
    OpenFileTable& table = OpenFileTable::Instance();
    OpenFileTable::Guard guard(table.mutex());

    const int descriptor = tree.OpenPath(server_path, OpenFlags(access, creation), 0666);
    if (descriptor < 0)
        return false;
    struct stat status {};
    int error = fstat(descriptor, &status) == 0 ? RefusalFor(status, access) : errno;
    const FileId id{status.st_dev, status.st_ino};
    if (error == 0 && !table.Admit(guard, id, access, share))
        error = kSharingViolation;
    // Other servers on the same root see the open only through its lock.
    if (error == 0 && !lock_.Take(descriptor, FileLock::ModeFor(access, share))) {
        error = LastError();
        table.Release(guard, id, access, share);
    }
    if (error != 0) {
        ::close(descriptor);
        SetLastError(error);
        return false;
    }
    // Emptying waits until the share check passed, so a refused open never
    // destroys the data of the file another open holds.
    const bool empties = creation == kCreateAlways || creation == kTruncateExisting;
    const bool made_read_only = (creation == kCreateNew || creation == kCreateAlways) &&
                                (attributes & kAttributeReadOnly);
    if ((empties && status.st_size != 0 && ftruncate(descriptor, 0) != 0) ||
        (made_read_only && fchmod(descriptor, status.st_mode & 07777 & ~S_IWUSR) != 0)) {
        error = errno;
        lock_.Release();
        table.Release(guard, id, access, share);
        ::close(descriptor);
        SetLastError(error);
        return false;
    }
    descriptor_ = descriptor;
    id_ = id;
    access_ = access;
    share_ = share;
    return true;
}

bool PlatformFile::Read(void* buffer, uint32_t count, uint32_t* done)
{
    ssize_t result;
    do
        result = ::read(descriptor_, buffer, count);
    while (result < 0 && errno == EINTR);
    *done = result < 0 ? 0 : static_cast<uint32_t>(result);
    return result >= 0;
}

bool PlatformFile::Write(const void* bytes, uint32_t count, uint32_t* done)
{
    ssize_t result;
    do
        result = ::write(descriptor_, bytes, count);
    while (result < 0 && errno == EINTR);
    *done = result < 0 ? 0 : static_cast<uint32_t>(result);
    return result >= 0;
}

bool PlatformFile::GetSize(uint64_t* size) const
{
    struct stat status;
    if (fstat(descriptor_, &status) != 0)
        return false;
    *size = static_cast<uint64_t>(status.st_size);
    return true;
}

bool PlatformFile::SyncData() { return SyncFileData(descriptor_); }

bool PlatformFile::Close()
{
    if (descriptor_ < 0)
        return true;
    OpenFileTable& table = OpenFileTable::Instance();
    OpenFileTable::Guard guard(table.mutex());
    table.Release(guard, id_, access_, share_);
    lock_.Release();
    // Linux releases the descriptor even when close reports an error, so it
    // must not be closed again.
    const int result = ::close(descriptor_);
    descriptor_ = -1;
    return result == 0;
}

}  // namespace platform
