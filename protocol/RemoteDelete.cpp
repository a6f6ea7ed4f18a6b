#include "protocol/RemoteDelete.h"

#include "platform/FileSystem.h"
#include "platform/SharedRootLock.h"
#include "platform/SystemError.h"
#include "settings/ProcessValues.h"
#include "util/DirectoryFunctions.h"
#include "util/PathParts.h"
#include "util/StringFunctions.h"

#include <ace/Log_Msg.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool IsEmptyDirectory(const char* directory, const platform::RootDirectory& root)
{
    char pattern[kMaxPath];
    CopyString(pattern, directory, sizeof pattern);
    AppendString(pattern, "*.*", sizeof pattern);
    std::vector<std::string> names;
    if (!platform::ListDirectory(pattern, names, root))
        return false;
    for (const std::string& name : names)
        if (name != "." && name != "..")
            return false;
    return true;
}

// Returns how many directories went.
uint64_t RemoveEmptiedDirectories(const PathParts& parts, const platform::RootDirectory& root)
{
    uint64_t removed = 0;
    char directory[kMaxPath];
    parts.GetDirectory(directory, sizeof directory);
    // Under four characters is a drive root such as c:\ or no directory.
    while (std::strlen(directory) >= 4) {
        if (!IsEmptyDirectory(directory, root))
            return removed;
        size_t length = std::strlen(directory);
        if (directory[length - 1] == '\\' || directory[length - 1] == '/')
            directory[length - 1] = '\0';
        // Removed only while still empty, so a file that another connection
        // or server stores there meanwhile keeps its directory; the root
        // never goes. Any refusal ends the walk: not empty, already gone,
        // stale or busy, it means someone else is at work above.
        if (!platform::RemoveDirectory(directory, root))
            return removed;
        ++removed;
        // A slash anywhere wins over a later backslash: clients that mix the
        // two have always seen the walk continue from the last slash.
        char* cut = std::strrchr(directory, '/');
        if (cut == nullptr)
            cut = std::strrchr(directory, '\\');
        if (cut == nullptr)
            return removed;
        cut[1] = '\0';
    }
    return removed;
}

}  // namespace

TransferRecord DeleteRemotePath(const char* path, const ConnectionContext& context, const char* peer)
{
    const platform::RootDirectory& root = context.root_directory;
    PathParts parts(path);
    const bool tree = parts.base_name()[0] == '\0';
    TransferRecord record;
    record.operation = tree ? TransferRecord::Operation::kTreeDelete : TransferRecord::Operation::kDelete;
    record.client = peer;
    record.server_path = path;
    if (std::strlen(path) > static_cast<size_t>(kMaxPath - 1)) {
        record.result = TransferRecord::Result::kFailed;
        record.error = platform::ErrorText(ENAMETOOLONG);
        return record;
    }
    if (!root.Holds(path)) {
        ACE_DEBUG((LM_DEBUG, ACE_TEXT("Refused delete of %s outside the root by client %s\n"), path, peer));
        return TransferRecord::Refusal(peer, tree ? "tree-delete" : "delete", "outside-root", path);
    }
    record.host_path = root.HostPath(path);
    bool deleted = false;
    if (tree) {
        platform::RemovedCounts removed;
        deleted = DeleteTree(path, root, &removed);
        record.files = removed.files;
        record.directories = removed.directories;
    } else {
        deleted = RemoveFile(path, true, root);
        record.files = deleted ? 1 : 0;
    }
    if (!deleted) {
        record.result = TransferRecord::Result::kFailed;
        record.error = platform::ErrorText(platform::LastError());
    }
    if (!tree) {
        platform::SharedRootLock serialised(root, context.root, context.shared_root_lock);
        record.directories = RemoveEmptiedDirectories(parts, root);
    }
    return record;
}
