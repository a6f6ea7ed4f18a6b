#pragma once
// What a client's delete request does to the server's tree: a file is
// deleted and the directories it leaves empty are removed upward; a path
// ending in a separator, or whose last part is only an extension, is
// deleted as a whole tree. Only paths inside the server root are touched,
// by the kernel's resolution beneath the root, and the walk upward stops
// below the root, which itself always stays, and quietly wherever a
// directory is not empty or is gone (another server may be storing into it
// or walking it at the same moment). Nothing is reported to the client;
// paths whose text lies outside the root are logged.
//
// With the context's shared root lock the walk holds that lock, and waits
// for another server that holds it the way the connection waits for
// anything: Start or Continue returns false, and the connection calls
// Continue again after SharedRootLock::kRetryMs (its last_lock_try once
// SharedRootLock::kWaitMs have passed).
//
// One per connection, reused for each delete; loop thread only.
#include "audit/TransferRecord.h"
#include "protocol/ConnectionContext.h"

#include <string>

class RemoteDelete {
public:
    // context (the root and its settings) outlives this; peer names the
    // client in the log line of a refusal.
    RemoteDelete(const ConnectionContext& context, const char* peer);

    // Deletes path as above. True when done; false when the walk upward
    // waits for the root's lock.
    bool Start(const std::string& path);

    // The walk that waited: as Start.
    bool Continue(bool last_lock_try);

    // What came of the last delete as the transfer log records it: a delete
    // or tree delete with what it removed, or a refusal.
    const TransferRecord& record() const { return record_; }

private:
    const ConnectionContext& context_;
    const char* peer_;
    std::string path_;
    TransferRecord record_;
};
