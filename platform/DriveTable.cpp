/*
 * Maps server paths to host paths through one process-wide table of 26 drive directories.
 * ToHostPath splits off the letter, turns backslashes into slashes and joins the rest to what
 * DriveDirectory returns: the mapped directory, or a subdirectory of the data directory. The data
 * directory is worked out from the user and environment on first need, unless SetDataDirectory
 * came before. Setters and lookups share the table's mutex.
 */
#include "platform/DriveTable.h"

#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <mutex>

namespace platform {

namespace {

struct Table {
    std::mutex mutex;
    bool data_directory_set = false;
    std::string data_directory;
    // An empty entry means the letter is not mapped, which is why SetDriveDirectory never stores
    // one.
    std::string drives[26];
};

Table& TheTable()
{
    static Table table;
    return table;
}

int DriveIndex(char letter)
{
    // The cast matters: toupper is undefined for negative values other than EOF, and a plain char
    // above 0x7F can be negative.
    const int upper = std::toupper(static_cast<unsigned char>(letter));
    return (upper >= 'A' && upper <= 'Z') ? upper - 'A' : -1;
}

std::string WithoutTrailingSlashes(std::string directory)
{
    while (!directory.empty() && directory.back() == '/')
        directory.pop_back();
    return directory;
}

}  // namespace

std::string DataDirectoryFor(unsigned uid, const char* xdg_data_home, const char* home)
{
    if (uid == 0)
        return "/var/lib/quorvel";
    // A relative XDG_DATA_HOME is invalid by the XDG rules and is ignored.
    if (xdg_data_home && xdg_data_home[0] == '/')
        return WithoutTrailingSlashes(xdg_data_home) + "/quorvel";
    return WithoutTrailingSlashes(home ? home : "") + "/.local/share/quorvel";
}

void SetDataDirectory(const std::string& directory)
{
    Table& table = TheTable();
    std::lock_guard<std::mutex> lock(table.mutex);
    table.data_directory = WithoutTrailingSlashes(directory);
    table.data_directory_set = true;
}

void SetDriveDirectory(char letter, const std::string& host_directory)
{
    const int index = DriveIndex(letter);
    if (index < 0)
        return;
    Table& table = TheTable();
    std::lock_guard<std::mutex> lock(table.mutex);
    table.drives[index] = WithoutTrailingSlashes(host_directory);
    // "/" loses its only character above; keep it meaning the host root.
    if (table.drives[index].empty())
        table.drives[index] = "/";
}

std::string DriveDirectory(char letter)
{
    const int index = DriveIndex(letter);
    if (index < 0)
        return std::string();
    Table& table = TheTable();
    std::lock_guard<std::mutex> lock(table.mutex);
    if (!table.drives[index].empty())
        return table.drives[index];
    // Worked out once and kept, so later changes to the environment have no effect.
    if (!table.data_directory_set) {
        table.data_directory = DataDirectoryFor(getuid(), getenv("XDG_DATA_HOME"), getenv("HOME"));
        table.data_directory_set = true;
    }
    // Both 'C' and 'c' have index 2 and so end in "/drive_c".
    return table.data_directory + "/drive_" + static_cast<char>('a' + index);
}

bool IsDefaultDrive(char letter)
{
    const int index = DriveIndex(letter);
    if (index < 0)
        return false;
    Table& table = TheTable();
    std::lock_guard<std::mutex> lock(table.mutex);
    return table.drives[index].empty();
}

char DriveLetterOf(const std::string& server_path)
{
    if (server_path.size() >= 2 && server_path[1] == ':' && DriveIndex(server_path[0]) >= 0)
        return server_path[0];
    return 0;
}

std::string ToHostPath(const std::string& server_path)
{
    const char letter = DriveLetterOf(server_path);
    // With C mapped to /srv, "C:\a\b" leaves "/a/b" here and becomes "/srv/a/b", while "C:a"
    // leaves "a" and becomes "/srv/a".
    std::string rest = letter ? server_path.substr(2) : server_path;
    for (char& c : rest)
        if (c == '\\')
            c = '/';
    if (!letter)
        return rest;
    // A drive at the host root is cleared to empty, so that joining "/a" gives "/a" and not "//a".
    std::string directory = DriveDirectory(letter);
    if (directory == "/")
        directory.clear();
    // "c:" and "c:name" (drive-relative on Windows) both sit in the drive's
    // directory itself; there is no per-drive current directory here.
    if (rest.empty())
        return directory.empty() ? "/" : directory;
    if (rest[0] != '/')
        return directory + "/" + rest;
    return directory + rest;
}

}  // namespace platform
