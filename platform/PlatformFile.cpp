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

// A file unlinked under an open that was being entered is looked up again,
// a few times.
constexpr int kUnlinkedFileRetries = 4;

}  // namespace

PlatformFile::~PlatformFile() { Close(); }

bool PlatformFile::Open(const std::string& server_path, uint32_t access, uint32_t share,
                        uint32_t creation, uint32_t attributes, const RootDirectory& tree)
{
    Close();
    for (int attempt = 0; attempt < kUnlinkedFileRetries; ++attempt) {
        const OpenResult result = OpenOnce(server_path, access, share, creation, attributes, tree);
        if (result != OpenResult::kUnlinked)
            return result == OpenResult::kOpen;
    }
    SetLastError(EBUSY);
    return false;
}

PlatformFile::OpenResult PlatformFile::OpenOnce(const std::string& server_path, uint32_t access,
                                                uint32_t share, uint32_t creation, uint32_t attributes,
                                                const RootDirectory& tree)
{
    OpenFileTable& table = OpenFileTable::Instance();
    const uint64_t deletes_before = table.deletes_ended();
    const int descriptor = tree.OpenPath(server_path, OpenFlags(access, creation), 0666);
    if (descriptor < 0)
        return OpenResult::kFailed;
    struct stat status {};
    int error = fstat(descriptor, &status) == 0 ? RefusalFor(status, access) : errno;
    const FileId id{status.st_dev, status.st_ino};
    if (error == 0 && !table.Admit(id, access, share))
        error = kSharingViolation;
    if (error != 0) {
        ::close(descriptor);
        SetLastError(error);
        return OpenResult::kFailed;
    }
    // A delete that ended meanwhile may have unlinked the file after it was
    // found here and before the open was entered, which would otherwise
    // have refused that delete: such a file is looked up again.
    if (table.deletes_ended() != deletes_before &&
        (fstat(descriptor, &status) != 0 || status.st_nlink == 0)) {
        table.Release(id, access, share);
        ::close(descriptor);
        return OpenResult::kUnlinked;
    }
    // Other servers on the same root see the open only through its lock.
    // Emptying waits until the share checks passed, so a refused open never
    // destroys the data of the file another open holds.
    const bool empties = creation == kCreateAlways || creation == kTruncateExisting;
    const bool made_read_only = (creation == kCreateNew || creation == kCreateAlways) &&
                                (attributes & kAttributeReadOnly);
    if (!lock_.Take(descriptor, FileLock::ModeFor(access, share)))
        error = LastError();
    else if ((empties && status.st_size != 0 && ftruncate(descriptor, 0) != 0) ||
             (made_read_only && fchmod(descriptor, status.st_mode & 07777 & ~S_IWUSR) != 0))
        error = errno;
    if (error != 0) {
        lock_.Release();
        ::close(descriptor);
        table.Release(id, access, share);
        SetLastError(error);
        return OpenResult::kFailed;
    }
    descriptor_ = descriptor;
    size_at_open_ = empties ? 0 : static_cast<uint64_t>(status.st_size);
    id_ = id;
    access_ = access;
    share_ = share;
    return OpenResult::kOpen;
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
    lock_.Release();
    // Linux releases the descriptor even when close reports an error, so it
    // must not be closed again. The table lets the file go only after the
    // lock, so that an open of ours it admits never meets that lock.
    const int result = ::close(descriptor_);
    const int error = errno;
    descriptor_ = -1;
    OpenFileTable::Instance().Release(id_, access_, share_);
    if (result != 0)
        SetLastError(error);
    return result == 0;
}

}  // namespace platform
