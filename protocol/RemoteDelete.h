#pragma once
// What a client's delete request does to the server's tree: a file is
// deleted and the directories it leaves empty are removed upward; a path
// ending in a separator, or whose last part is only an extension, is
// deleted as a whole tree. Only paths inside the server root are touched,
// and the walk upward stops below the root, which itself always stays.
// Nothing is reported to the client; refusals are logged. Reactor thread.

// Deletes path as above, with root the server root; peer names the client
// in the log line of a refusal.
void DeleteRemotePath(const char* path, const char* root, const char* peer);
