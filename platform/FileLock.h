#pragma once
// The lock that makes one open file's share mode seen by other processes:
// servers that share one root, on one machine or on several, refuse each
// other's conflicting opens and deletes as one server's OpenFileTable
// refuses its own.
//
// An open-file-description lock (F_OFD_SETLK) over the whole file, never
// waited for: shared for an open that only reads and shares reading,
// exclusive for everything else; none for an open that shares deleting,
// whose lock would refuse the very delete it allows (one lock cannot say
// "anything but a delete"). Where the file system refuses such locks
// (EINVAL, ENOTSUP, ENOLCK: some FUSE file systems), flock takes its place,
// which also belongs to the open file description. The first lock of each
// kind is logged once per process, so the log says which one is in use.
//
// Both kinds belong to the open file description, not the process, so two
// opens in one process meet each other's locks too. For the modes this
// server opens with (a read that shares reading, a write that shares
// reading) that refuses exactly what the table refuses; the table is
// consulted first and keeps the rest of the share matrix within a process.
//
// Owned with its descriptor by one object on one thread.
#include <cstdint>

namespace platform {

class FileLock {
public:
    enum class Mode { kNone, kShared, kExclusive };

    FileLock() = default;
    // Releases a lock still held (the descriptor must still be open).
    ~FileLock() { Release(); }
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    // The mode that stands for an open with these access and share values
    // (platform/FileModes.h).
    static Mode ModeFor(uint32_t access, uint32_t share);

    // Locks the whole file open as descriptor, without waiting (kNone
    // takes nothing and succeeds). An
    // exclusive lock on a descriptor open for reading only cannot be had
    // from the kernel: it is then a shared lock (which keeps writers out)
    // and a check that no other open holds any lock; a reader that comes
    // between that check and Release is not seen. False with
    // kSharingViolation when another open holds a conflicting lock, or with
    // the errno of the failed call; nothing is held then.
    bool Take(int descriptor, Mode mode);

    // Drops the lock now, before the descriptor is closed: some shared file
    // systems (GlusterFS) release a lock asynchronously after close, and a
    // server asking right after would still find it held.
    void Release();

    bool held() const { return descriptor_ >= 0; }

private:
    int descriptor_ = -1;
    bool by_flock_ = false;
};

}  // namespace platform
