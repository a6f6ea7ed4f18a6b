#include "client/RemotePath.h"

#include <algorithm>
#include <cctype>

namespace {
bool IsSeparator(char c) { return c == '\\' || c == '/'; }
}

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
    std::string relative = remote;
    std::replace(relative.begin(), relative.end(), '/', '\\');
    return full + relative;
}

std::string RemotePath::BaseName(const std::string& path)
{
    size_t last = path.find_last_of("\\/");
    return last == std::string::npos ? path : path.substr(last + 1);
}

std::string RemotePath::Below(const std::string& directory, const std::string& relative)
{
    std::string joined = directory;
    if (relative.empty())
        return joined;
    std::string tail = relative;
    std::replace(tail.begin(), tail.end(), '/', '\\');
    if (!joined.empty() && !IsSeparator(joined.back()))
        joined += '\\';
    return joined + tail;
}
