#include "protocol/RemoteDelete.h"

#include "platform/FileSystem.h"
#include "settings/ProcessValues.h"
#include "util/DirectoryFunctions.h"
#include "util/PathParts.h"
#include "util/StringFunctions.h"

#include <ace/Log_Msg.h>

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

void RemoveEmptiedDirectories(const PathParts& parts, const platform::RootDirectory& root)
{
    char directory[kMaxPath];
    parts.GetDirectory(directory, sizeof directory);
    // Under four characters is a drive root such as c:\ or no directory.
    while (std::strlen(directory) >= 4) {
        if (!IsEmptyDirectory(directory, root))
            return;
        size_t length = std::strlen(directory);
        if (directory[length - 1] == '\\' || directory[length - 1] == '/')
            directory[length - 1] = '\0';
        // Removed only while still empty, so a file that another connection
        // stores there meanwhile keeps its directory; the root never goes.
        if (!platform::RemoveDirectory(directory, root))
            return;
        // A slash anywhere wins over a later backslash: clients that mix the
        // two have always seen the walk continue from the last slash.
        char* cut = std::strrchr(directory, '/');
        if (cut == nullptr)
            cut = std::strrchr(directory, '\\');
        if (cut == nullptr)
            return;
        cut[1] = '\0';
    }
}

}  // namespace

void DeleteRemotePath(const char* path, const platform::RootDirectory& root, const char* peer)
{
    if (std::strlen(path) > static_cast<size_t>(kMaxPath - 1))
        return;
    if (!root.Holds(path)) {
        ACE_DEBUG((LM_DEBUG, ACE_TEXT("Refused delete of %s outside the root by client %s\n"), path, peer));
        return;
    }
    PathParts parts(path);
    if (parts.base_name()[0] == '\0') {
        DeleteTree(path, root);
        return;
    }
    RemoveFile(path, true, root);
    RemoveEmptiedDirectories(parts, root);
}
