#pragma once
// What a client's delete request does to the server's tree: a file is
// deleted and the directories it leaves empty are removed upward; a path
// ending in a separator, or whose last part is only an extension, is
// deleted as a whole tree. Only paths inside the server root are touched,
// by the kernel's resolution beneath the root, and the walk upward stops
// below the root, which itself always stays. Nothing is reported to the
// client; paths whose text lies outside the root are logged. Reactor
// thread.
#include "platform/RootDirectory.h"

// Deletes path as above, beneath root; peer names the client in the log
// line of a refusal.
void DeleteRemotePath(const char* path, const platform::RootDirectory& root, const char* peer);
