#include "util/DirectoryFunctions.h"

#include "platform/FileSystem.h"
#include "platform/SystemError.h"
#include "util/PathParts.h"
#include "util/StringFunctions.h"

#include <strings.h>

#include <cerrno>
#include <cstring>

bool RemoveFile(const char* path, bool clear_read_only, const platform::RootDirectory& tree)
{
    if (!clear_read_only)
        return platform::DeleteFile(path, tree);
    const uint32_t attributes = platform::GetFileAttributes(path, tree);
    if (attributes == platform::kInvalidAttributes)
        return false;
    const bool cleared = (attributes & platform::kAttributeReadOnly) != 0;
    if (cleared && !platform::SetFileAttributes(path, attributes & ~platform::kAttributeReadOnly, tree))
        return false;
    if (platform::DeleteFile(path, tree))
        return true;
    if (cleared) {
        // The caller reports why the delete failed, not how the restore went.
        const int error = platform::LastError();
        platform::SetFileAttributes(path, attributes, tree);
        platform::SetLastError(error);
    }
    return false;
}

bool MakeDirectoryTree(const char* path, const platform::RootDirectory& tree)
{
    if (path[0] == '\0')
        return true;
    if (platform::CreateDirectory(path, tree))
        return true;
    const uint32_t attributes = platform::GetFileAttributes(path, tree);
    if (attributes != platform::kInvalidAttributes)
        return (attributes & platform::kAttributeDirectory) != 0;

    char copy[260];
    CopyString(copy, path, sizeof copy);
    const size_t length = strlen(copy);
    if (copy[length - 1] == '\\') {
        // A drive root or a doubled separator has no parent to make.
        if (length == 1 || copy[length - 2] == ':' || copy[length - 2] == '\\')
            return false;
        copy[length - 1] = '\0';
    }
    char parent[260];
    PathParts(copy).GetDirectory(parent, sizeof parent);
    if (strcasecmp(parent, path) == 0)
        return false;
    MakeDirectoryTree(parent, tree);
    return platform::CreateDirectory(path, tree);
}

bool DeleteTree(const char* path, const platform::RootDirectory& tree, platform::RemovedCounts* removed)
{
    if (strlen(path) > 518) {
        platform::SetLastError(ENAMETOOLONG);
        return false;
    }
    return platform::DeleteTree(path, tree, removed);
}
