#pragma once
// The process-wide table of open files that stands in for Windows share
// modes: every file open through PlatformFile is entered here by device and
// inode with its access and share mode, so a second open or a delete can be
// refused with kSharingViolation exactly where Windows would refuse it.
//
// Any thread. Callers take a Guard around the whole check-and-act sequence
// (open and admit, check and unlink), so no other open or delete slips in
// between; the Guard parameter of the checks marks that the lock is held.
#include <sys/types.h>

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
    using Guard = std::lock_guard<std::mutex>;

    static OpenFileTable& Instance();

    std::mutex& mutex() { return mutex_; }

    // Enters one open of the file when every open already held shares the
    // access asked for and the new share mode allows every access already
    // held. Returns false, entering nothing, otherwise.
    bool Admit(const Guard&, FileId id, uint32_t access, uint32_t share);

    // Removes one open entered by Admit with the same values.
    void Release(const Guard&, FileId id, uint32_t access, uint32_t share);

    // True when no open of the file is held without kShareDelete.
    bool MayDelete(const Guard&, FileId id) const;

private:
    struct Entry {
        uint32_t access;
        uint32_t share;
    };

    std::mutex mutex_;
    std::map<FileId, std::vector<Entry>> open_files_;
};

}  // namespace platform
