#include "util/DirectoryFunctions.h"

#include "platform/FileSystem.h"
#include "platform/SystemError.h"
#include "util/PathParts.h"
#include "util/StringFunctions.h"

#include <strings.h>

#include <cerrno>
#include <cstring>
#include <functional>

namespace {

// Another server's delete may remove a directory it left empty at any
// moment, also between the making of a directory and the making of what
// goes in it (ESTALE: on a network file system). Each time, the whole step
// is done again, a bounded number of times.
constexpr int kVanishedDirectoryRetries = 4;

bool DirectoryVanished(int error) { return error == ENOENT || error == ESTALE; }

bool MakeTreeOnce(const char* path, const platform::RootDirectory& tree)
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
    MakeTreeOnce(parent, tree);
    if (platform::CreateDirectory(path, tree))
        return true;
    // Made meanwhile by another upload or server: as good as made here.
    if (platform::LastError() != EEXIST)
        return false;
    const uint32_t made = platform::GetFileAttributes(path, tree);
    return made != platform::kInvalidAttributes && (made & platform::kAttributeDirectory) != 0;
}

}  // namespace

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
    for (int attempt = 0;; ++attempt) {
        if (MakeTreeOnce(path, tree))
            return true;
        if (attempt == kVanishedDirectoryRetries || !DirectoryVanished(platform::LastError()))
            return false;
    }
}

bool CreateInDirectory(const char* directory, const std::function<bool()>& create,
                       const platform::RootDirectory& tree)
{
    for (int attempt = 0;; ++attempt) {
        if (create())
            return true;
        const int error = platform::LastError();
        if (attempt == kVanishedDirectoryRetries || !DirectoryVanished(error))
            return false;
        if (!MakeDirectoryTree(directory, tree)) {
            // The caller reports why the file could not be made.
            platform::SetLastError(error);
            return false;
        }
    }
}

bool DeleteTree(const char* path, const platform::RootDirectory& tree, platform::RemovedCounts* removed)
{
    if (strlen(path) > 518) {
        platform::SetLastError(ENAMETOOLONG);
        return false;
    }
    return platform::DeleteTree(path, tree, removed);
}
