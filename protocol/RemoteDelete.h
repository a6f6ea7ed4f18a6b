#pragma once
// What a client's delete request does to the server's tree: a file is
// deleted and the directories it leaves empty are removed upward; a path
// ending in a separator, or whose last part is only an extension, is
// deleted as a whole tree. Only paths inside the server root are touched,
// by the kernel's resolution beneath the root, and the walk upward stops
// below the root, which itself always stays. Nothing is reported to the
// client; paths whose text lies outside the root are logged. Reactor
// thread.
#include "audit/TransferRecord.h"
#include "platform/RootDirectory.h"

// Deletes path as above, beneath root; peer names the client in the log
// line of a refusal. Returns what came of it as the transfer log records
// it: a delete or tree delete with what it removed, or a refusal.
TransferRecord DeleteRemotePath(const char* path, const platform::RootDirectory& root, const char* peer);
