#include "protocol/RemoteDelete.h"

#include "platform/FileSystem.h"
#include "platform/SharedRootLock.h"
#include "platform/SystemError.h"
#include "settings/ProcessValues.h"
#include "util/DirectoryFunctions.h"
#include "util/PathParts.h"
#include "util/StringFunctions.h"
#include "util/LogBatch.h"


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

RemoteDelete::RemoteDelete(const ConnectionContext& context, const char* peer) : context_(context), peer_(peer) {}

bool RemoteDelete::Start(const std::string& path)
{
    const platform::RootDirectory& root = context_.root_directory;
    path_ = path;
    const PathParts parts(path.c_str());
    const bool tree = parts.base_name()[0] == '\0';
    record_ = TransferRecord();
    record_.operation = tree ? TransferRecord::Operation::kTreeDelete : TransferRecord::Operation::kDelete;
    record_.client = peer_;
    record_.server_path = path;
    if (path.size() > static_cast<size_t>(kMaxPath - 1)) {
        record_.result = TransferRecord::Result::kFailed;
        record_.error = platform::ErrorText(ENAMETOOLONG);
        return true;
    }
    if (!root.Holds(path.c_str())) {
        LogBatch::Line(LM_DEBUG, "Refused delete of %s outside the root by client %s\n", path.c_str(), peer_);
        record_ = TransferRecord::Refusal(peer_, tree ? "tree-delete" : "delete", "outside-root", path);
        return true;
    }
    record_.host_path = root.HostPath(path);
    bool deleted = false;
    int error = 0;
    if (tree) {
        platform::RemovedCounts removed;
        deleted = DeleteTree(path.c_str(), root, &removed);
        if (!deleted)
            error = platform::LastError();
        record_.files = removed.files;
        record_.directories = removed.directories;
    } else {
        deleted = RemoveFile(path.c_str(), true, root);
        if (!deleted)
            error = platform::LastError();
        record_.files = deleted ? 1 : 0;
    }
    if (!deleted) {
        record_.result = TransferRecord::Result::kFailed;
        record_.error = platform::ErrorText(error);
    }
    return tree || Continue(false);
}

bool RemoteDelete::Continue(bool last_lock_try)
{
    platform::SharedRootLock serialised(context_.root_directory, context_.root, context_.shared_root_lock,
                                        last_lock_try);
    if (serialised.busy())
        return false;
    record_.directories = RemoveEmptiedDirectories(PathParts(path_.c_str()), context_.root_directory);
    return true;
}
