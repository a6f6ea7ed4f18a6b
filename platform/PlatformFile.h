#pragma once
// One open regular file of the host, opened by a server path with Windows
// access, share and creation values (platform/FileModes.h). Opens and closes
// are entered in the OpenFileTable, so a file held for writing cannot be
// opened again or deleted, and readers that share reading coexist; each
// open also holds a FileLock, so other servers on the same root refuse
// the same opens and deletes.
//
// Owned by one object on one thread; the table it talks to is process-wide.
// Every failure returns false with the code in LastError(): errno values,
// kSharingViolation for a refusal by a held share mode, this server's or
// another's on the same root.
#include <cstdint>
#include <string>

#include "platform/FileLock.h"
#include "platform/OpenFileTable.h"
#include "platform/RootDirectory.h"

namespace platform {

class PlatformFile {
public:
    PlatformFile() = default;
    ~PlatformFile();
    PlatformFile(const PlatformFile&) = delete;
    PlatformFile& operator=(const PlatformFile&) = delete;

    // Opens the file at a server path, found in tree: the server's root for
    // a path a client gave (one that leads out of it fails with EACCES),
    // the whole host for the server's own. A file already held is closed
    // first. Only regular files open: a directory fails with EISDIR, any
    // other kind with EINVAL. Asking to write a read-only file fails with
    // EACCES, as the read-only attribute does on Windows. A file that is
    // created gets the read-only attribute when attributes ask for it. A
    // file that deletes keep unlinking as it is being opened is looked up
    // again a few times, then fails with EBUSY.
    bool Open(const std::string& server_path, uint32_t access, uint32_t share, uint32_t creation,
              uint32_t attributes, const RootDirectory& tree = RootDirectory::WholeHost());

    bool IsOpen() const { return descriptor_ >= 0; }

    // The open file's descriptor, for moving its bytes straight to a
    // socket; -1 when closed.
    int descriptor() const { return descriptor_; }

    // One read call; *done gets the count read (0 on failure). True when the
    // call succeeded, whatever the count.
    bool Read(void* buffer, uint32_t count, uint32_t* done);

    // One write call; *done gets the count written (0 on failure). True when
    // the call succeeded, whatever the count.
    bool Write(const void* bytes, uint32_t count, uint32_t* done);

    // The file's size in bytes.
    bool GetSize(uint64_t* size) const;

    // The file's size in bytes when Open returned, without asking the
    // system again.
    uint64_t size_at_open() const { return size_at_open_; }

    // Waits until the file's data, and what is needed to read it back
    // (its size), is on stable storage.
    bool SyncData();

    // Releases the file, its lock first. The descriptor is gone afterwards even when the
    // system reports an error while closing (false, with its code); closing
    // a closed object succeeds.
    bool Close();

private:
    enum class OpenResult { kOpen, kFailed, kUnlinked };

    // One look-up and open; kUnlinked when a delete unlinked the file found
    // before the open could be entered (nothing is held then).
    OpenResult OpenOnce(const std::string& server_path, uint32_t access, uint32_t share, uint32_t creation,
                        uint32_t attributes, const RootDirectory& tree);

    int descriptor_ = -1;
    uint64_t size_at_open_ = 0;
    FileId id_{};
    uint32_t access_ = 0;
    uint32_t share_ = 0;
    FileLock lock_;
};

}  // namespace platform
