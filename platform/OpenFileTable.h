#pragma once
// The process-wide table of open files that stands in for Windows share
// modes: every file open through PlatformFile is entered here by device and
// inode with its access and share mode, so a second open or a delete can be
// refused with kSharingViolation exactly where Windows would refuse it.
//
// Any thread. The table's lock is held only inside its own calls, never
// across a system call: an open enters itself once its file is open, a
// delete once it holds the file it is about to unlink. The two meet in the
// table whichever comes first, as a Windows open and delete meet: a delete
// in hand refuses every open that does not share deleting, and an open held
// refuses the delete. What the table cannot see, an open that found its
// file just before a delete unlinked it and was entered just after, it
// tells through deletes_ended().
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

namespace platform {

struct FileId {
    dev_t device;
    ino_t inode;
    bool operator<(const FileId& other) const
    {
        return device != other.device ? device < other.device : inode < other.inode;
    }
};

class OpenFileTable {
public:
    static OpenFileTable& Instance();

    // Enters one open of the file when every open already held shares the
    // access asked for and the new share mode allows every access already
    // held. Returns false, entering nothing, otherwise.
    bool Admit(FileId id, uint32_t access, uint32_t share);

    // Removes one open entered by Admit with the same values.
    void Release(FileId id, uint32_t access, uint32_t share);

    // Enters a delete of the file when no open of it is held without
    // kShareDelete; while it is in, only opens that share deleting are
    // admitted. False, entering nothing, otherwise.
    bool BeginDelete(FileId id);

    // Removes a delete entered by BeginDelete, once its unlink is over.
    void EndDelete(FileId id);

    // How many deletes have ended so far. An open reads it before looking
    // its file up; when it has moved by the time the open is admitted, a
    // delete may have unlinked that file in between, and the open must
    // look at the file's link count before it trusts it.
    uint64_t deletes_ended() const { return deletes_ended_.load(); }

private:
    struct Entry {
        uint32_t access;
        uint32_t share;
    };

    bool AdmitLocked(FileId id, uint32_t access, uint32_t share);
    void ReleaseLocked(FileId id, uint32_t access, uint32_t share);

    std::mutex mutex_;
    std::atomic<uint64_t> deletes_ended_{0};
    std::map<FileId, std::vector<Entry>> open_files_;
};

}  // namespace platform
