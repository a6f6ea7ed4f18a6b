#include "platform/OpenFileTable.h"

#include "platform/FileModes.h"

#include <algorithm>

namespace platform {

namespace {

// A delete in hand is entered as an open with this access, which every
// other open must share as kShareDelete, and which shares everything.
constexpr uint32_t kAccessDelete = 0x4;
constexpr uint32_t kShareAll = kShareRead | kShareWrite | kShareDelete;

// The share bits that an access needs from every other open.
uint32_t SharingNeeded(uint32_t access)
{
    return ((access & kAccessRead) ? kShareRead : 0) | ((access & kAccessWrite) ? kShareWrite : 0) |
           ((access & kAccessDelete) ? kShareDelete : 0);
}

}  // namespace

OpenFileTable& OpenFileTable::Instance()
{
    // Never destroyed: connections still open at exit close their files when
    // the framework tears the reactor down, after static objects are gone.
    static OpenFileTable* table = new OpenFileTable;
    return *table;
}

bool OpenFileTable::Admit(FileId id, uint32_t access, uint32_t share)
{
    std::lock_guard<std::mutex> lock(mutex_);
    return AdmitLocked(id, access, share);
}

void OpenFileTable::Release(FileId id, uint32_t access, uint32_t share)
{
    std::lock_guard<std::mutex> lock(mutex_);
    ReleaseLocked(id, access, share);
}

bool OpenFileTable::BeginDelete(FileId id)
{
    std::lock_guard<std::mutex> lock(mutex_);
    return AdmitLocked(id, kAccessDelete, kShareAll);
}

void OpenFileTable::EndDelete(FileId id)
{
    std::lock_guard<std::mutex> lock(mutex_);
    ReleaseLocked(id, kAccessDelete, kShareAll);
    ++deletes_ended_;
}

bool OpenFileTable::AdmitLocked(FileId id, uint32_t access, uint32_t share)
{
    std::vector<Entry>& entries = open_files_[id];
    for (const Entry& held : entries) {
        const bool held_shares = (held.share & SharingNeeded(access)) == SharingNeeded(access);
        const bool new_shares = (share & SharingNeeded(held.access)) == SharingNeeded(held.access);
        if (!held_shares || !new_shares)
            return false;
    }
    entries.push_back(Entry{access, share});
    return true;
}

void OpenFileTable::ReleaseLocked(FileId id, uint32_t access, uint32_t share)
{
    auto found = open_files_.find(id);
    if (found == open_files_.end())
        return;
    std::vector<Entry>& entries = found->second;
    auto entry = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) {
        return e.access == access && e.share == share;
    });
    if (entry != entries.end())
        entries.erase(entry);
    if (entries.empty())
        open_files_.erase(found);
}

}  // namespace platform
