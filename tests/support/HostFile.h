#pragma once
// Reading back what landed on the host's disk.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// The whole contents of a file; empty when it cannot be read.
inline std::string ReadHostFile(const std::string& host_path)
{
    std::ifstream file(host_path, std::ios::binary);
    std::stringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

// The host path of a path the server gave below its root ('\' separators),
// for the root's host directory.
inline std::string StoredHostPath(const std::string& root_host_directory, std::string stored)
{
    std::replace(stored.begin(), stored.end(), '\\', '/');
    return root_host_directory + "/" + stored;
}

// The names in a directory, sorted.
inline std::vector<std::string> DirectoryNames(const std::string& directory)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}
