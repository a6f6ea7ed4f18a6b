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

// Below the root, not the root itself nor anything above it.
bool IsBelowRoot(const char* path, const char* root)
{
    return platform::IsInsideDirectory(path, root) && !platform::IsInsideDirectory(root, path);
}

bool IsEmptyDirectory(const char* directory)
{
    char pattern[kMaxPath];
    CopyString(pattern, directory, sizeof pattern);
    AppendString(pattern, "*.*", sizeof pattern);
    std::vector<std::string> names;
    if (!platform::ListDirectory(pattern, names))
        return false;
    for (const std::string& name : names)
        if (name != "." && name != "..")
            return false;
    return true;
}

void RemoveEmptiedDirectories(const PathParts& parts, const char* root)
{
    char directory[kMaxPath];
    parts.GetDirectory(directory, sizeof directory);
    // Under four characters is a drive root such as c:\ or no directory.
    while (std::strlen(directory) >= 4) {
        if (!IsEmptyDirectory(directory))
            return;
        size_t length = std::strlen(directory);
        if (directory[length - 1] == '\\' || directory[length - 1] == '/')
            directory[length - 1] = '\0';
        if (!IsBelowRoot(directory, root))
            return;
        DeleteTree(directory);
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

void LogRefusal(const char* path, const char* peer)
{
    ACE_DEBUG((LM_DEBUG, ACE_TEXT("Refused delete of %s outside the root by client %s\n"), path, peer));
}

}  // namespace

void DeleteRemotePath(const char* path, const char* root, const char* peer)
{
    if (std::strlen(path) > static_cast<size_t>(kMaxPath - 1))
        return;
    if (!platform::IsInsideDirectory(path, root)) {
        LogRefusal(path, peer);
        return;
    }
    PathParts parts(path);
    if (parts.base_name()[0] == '\0') {
        if (!IsBelowRoot(path, root)) {
            LogRefusal(path, peer);
            return;
        }
        DeleteTree(path);
        return;
    }
    RemoveFile(path, true);
    RemoveEmptiedDirectories(parts, root);
}
