/*
 * Takes a whole-file lock without waiting, so that a conflicting open is refused at once. ModeFor
 * turns access and share values into a mode. Take drops any lock this object holds, tries an
 * open-file-description lock, and goes on to flock only when the file system refuses that kind.
 * descriptor_ and by_flock_ record what is held, and Release reads them to undo it by the same
 * kind.
 */
#include "platform/FileLock.h"

#include "platform/FileModes.h"
#include "platform/SystemError.h"

#include <ace/Log_Msg.h>

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <mutex>

namespace platform {

namespace {

// What a file system says when it has no open-file-description locks.
bool LocksRefused(int error) { return error == EINVAL || error == ENOTSUP || error == ENOLCK; }

bool SetLock(int descriptor, short type)
{
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    // The whole file, however it grows; l_pid must be 0 for these locks.
    lock.l_start = 0;
    lock.l_len = 0;
    int result;
    do
        result = fcntl(descriptor, F_OFD_SETLK, &lock);
    while (result != 0 && errno == EINTR);
    return result == 0;
}

// True when some other open holds a lock of any kind on the file.
bool OthersHold(int descriptor)
{
    struct flock probe {};
    // A write lock conflicts with shared and exclusive locks alike, so probing for one finds
    // either. The kernel sets l_type to F_UNLCK when nothing conflicts, and this open's own lock
    // does not count.
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    return fcntl(descriptor, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
}

void LogKindInUse(bool by_flock, int refusal)
{
    static std::once_flag description_logged;
    static std::once_flag flock_logged;
    if (by_flock) {
        std::call_once(flock_logged, [refusal] {
            ACE_DEBUG((LM_INFO, ACE_TEXT("File locks between servers: flock (the file system refused "
                                         "open-file-description locks: %C)\n"),
                       ErrorText(refusal).c_str()));
        });
    } else {
        std::call_once(description_logged, [] {
            ACE_DEBUG((LM_INFO, ACE_TEXT("File locks between servers: open-file-description locks\n")));
        });
    }
}

}  // namespace

FileLock::Mode FileLock::ModeFor(uint32_t access, uint32_t share)
{
    if (share & kShareDelete)
        return Mode::kNone;
    // Reading while sharing reading gives kShared; reading without sharing it, or any write
    // access, gives kExclusive.
    return (access & kAccessWrite) || !(share & kShareRead) ? Mode::kExclusive : Mode::kShared;
}

bool FileLock::Take(int descriptor, Mode mode)
{
    Release();
    if (mode == Mode::kNone)
        return true;
    bool read_only = false;
    bool locked = SetLock(descriptor, mode == Mode::kShared ? F_RDLCK : F_WRLCK);
    // The kernel refuses a write lock on a descriptor open for reading only.
    if (!locked && errno == EBADF && mode == Mode::kExclusive) {
        read_only = true;
        locked = SetLock(descriptor, F_RDLCK);
    }
    if (locked) {
        LogKindInUse(false, 0);
        // The shared lock is already held when this probe runs, so no writer can lock the file in
        // between; what remains to be found is other readers.
        if (mode == Mode::kExclusive && read_only && OthersHold(descriptor)) {
            SetLock(descriptor, F_UNLCK);
            SetLastError(kSharingViolation);
            return false;
        }
        descriptor_ = descriptor;
        by_flock_ = false;
        return true;
    }
    // Saved because later calls may change errno, and the log line for flock names this refusal.
    const int error = errno;
    if (!LocksRefused(error)) {
        SetLastError(error == EAGAIN || error == EACCES ? kSharingViolation : error);
        return false;
    }
    int result;
    do
        result = flock(descriptor, (mode == Mode::kShared ? LOCK_SH : LOCK_EX) | LOCK_NB);
    while (result != 0 && errno == EINTR);
    if (result != 0) {
        SetLastError(errno == EWOULDBLOCK ? kSharingViolation : errno);
        return false;
    }
    LogKindInUse(true, error);
    descriptor_ = descriptor;
    by_flock_ = true;
    return true;
}

void FileLock::Release()
{
    if (descriptor_ < 0)
        return;
    // Unlocking may change errno, which the caller may still need for an earlier failure.
    const int saved = errno;
    if (by_flock_)
        flock(descriptor_, LOCK_UN);
    else
        SetLock(descriptor_, F_UNLCK);
    errno = saved;
    descriptor_ = -1;
}

}  // namespace platform
