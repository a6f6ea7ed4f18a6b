#pragma once
// What a client's delete request does to the server's tree: a file is
// deleted and the directories it leaves empty are removed upward; a path
// ending in a separator, or whose last part is only an extension, is
// deleted as a whole tree. Only paths inside the server root are touched,
// by the kernel's resolution beneath the root, and the walk upward stops
// below the root, which itself always stays, and quietly wherever a
// directory is not empty or is gone (another server may be storing into it
// or walking it at the same moment). Nothing is reported to the client;
// paths whose text lies outside the root are logged. Reactor thread.
#include "audit/TransferRecord.h"
#include "protocol/ConnectionContext.h"

// Deletes path as above, beneath the context's root, the walk holding the
// root's shared lock when the context asks for it; peer names the client
// in the log line of a refusal. Returns what came of it as the transfer
// log records it: a delete or tree delete with what it removed, or a
// refusal.
TransferRecord DeleteRemotePath(const char* path, const ConnectionContext& context, const char* peer);
