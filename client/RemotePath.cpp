/*
 * Turns paths typed on the command line into server paths and back by string work alone, with no
 * file access and no shared state. Resolve and UploadDirectory both branch on IsFull: one puts the
 * root in front of a relative path, the other cuts it off a full one.
 */
#include "client/RemotePath.h"

#include <algorithm>
#include <cctype>

namespace {
bool IsSeparator(char c) { return c == '\\' || c == '/'; }

std::string WithBackslashes(std::string path)
{
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

// Whether path starts with prefix, the drive letters compared in either case
// (servers ignore their case) and everything else exactly.
bool StartsWith(const std::string& path, const std::string& prefix)
{
    if (path.compare(0, prefix.size(), prefix) == 0)
        return true;
    // The size checks keep path[1] and the compare from position 1 in range. With prefix Q:\root\,
    // q:\root\a matches but Q:\Root\a does not.
    bool drives = prefix.size() >= 2 && prefix[1] == ':' && path.size() >= prefix.size() && path[1] == ':';
    return drives && std::tolower(static_cast<unsigned char>(path[0])) ==
                         std::tolower(static_cast<unsigned char>(prefix[0])) &&
           path.compare(1, prefix.size() - 1, prefix, 1) == 0;
}
}  // namespace

bool RemotePath::IsFull(const std::string& path)
{
    if (!path.empty() && IsSeparator(path[0]))
        return true;
    return path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':';
}

std::string RemotePath::Resolve(const std::string& root, const std::string& remote)
{
    if (IsFull(remote))
        return remote;
    std::string full = root;
    if (!full.empty() && !IsSeparator(full.back()))
        full += '\\';
    return full + WithBackslashes(remote);
}

bool RemotePath::UploadDirectory(const std::string& root, const std::string& directory, std::string& relative)
{
    std::string path = WithBackslashes(directory);
    if (IsFull(directory)) {
        std::string prefix = WithBackslashes(root);
        // Ends the match at a component boundary: without it, root Q:\root would accept
        // Q:\rootbeer\a and leave beer\a.
        if (!prefix.empty() && prefix.back() != '\\')
            prefix += '\\';
        if (!StartsWith(path, prefix))
            return false;
        path.erase(0, prefix.size());
    }
    size_t first = path.find_first_not_of('\\');
    size_t last = path.find_last_not_of('\\');
    relative = first == std::string::npos ? "" : path.substr(first, last - first + 1);
    return !relative.empty();
}

std::string RemotePath::BaseName(const std::string& path)
{
    size_t last = path.find_last_of("\\/");
    return last == std::string::npos ? path : path.substr(last + 1);
}

std::string RemotePath::Below(const std::string& directory, const std::string& relative)
{
    std::string joined = directory;
    // Returning early keeps directory from gaining a trailing separator.
    if (relative.empty())
        return joined;
    if (!joined.empty() && !IsSeparator(joined.back()))
        joined += '\\';
    return joined + WithBackslashes(relative);
}
