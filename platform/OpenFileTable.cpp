#include "platform/OpenFileTable.h"

#include "platform/FileModes.h"

#include <algorithm>

namespace platform {

namespace {

// The share bits that an access needs from every other open.
uint32_t SharingNeeded(uint32_t access)
{
    return ((access & kAccessRead) ? kShareRead : 0) | ((access & kAccessWrite) ? kShareWrite : 0);
}

}  // namespace

OpenFileTable& OpenFileTable::Instance()
{
    // Never destroyed: connections still open at exit close their files when
    // the framework tears the reactor down, after static objects are gone.
    static OpenFileTable* table = new OpenFileTable;
    return *table;
}

bool OpenFileTable::Admit(const Guard&, FileId id, uint32_t access, uint32_t share)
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

void OpenFileTable::Release(const Guard&, FileId id, uint32_t access, uint32_t share)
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

bool OpenFileTable::MayDelete(const Guard&, FileId id) const
{
    auto found = open_files_.find(id);
    if (found == open_files_.end())
        return true;
    return std::all_of(found->second.begin(), found->second.end(),
                       [](const Entry& e) { return (e.share & kShareDelete) != 0; });
}

}  // namespace platform
