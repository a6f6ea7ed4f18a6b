/*
 * Checks how server paths with drive letters and backslashes become host paths. A letter leads to
 * the directory mapped to it, or else to a drive directory under the data directory, whose own
 * place depends on the user and the environment. Mappings and data directory last beyond a test,
 * so the tests that depend on them set them first.
 */
#include "platform/DriveTable.h"

#include <gtest/gtest.h>

// Drive letters are process-wide: this file maps M, R and S and leaves D and
// C to the data directory; the other platform tests use Q, Y and Z.

namespace {

struct DataDirectoryCase {
    unsigned uid;
    // Null stands for an unset variable; an empty one is a case of its own, though both lead to
    // the fallback.
    const char* xdg_data_home;
    const char* home;
    const char* expected;
};

TEST(DriveTable, DataDirectoryFollowsUserAndEnvironment)
{
    // User 0 gets the system directory whatever the environment says. For others only an absolute
    // XDG directory counts; unset, empty and relative values fall back to .local/share under home.
    const DataDirectoryCase cases[] = {
        {0, "/xdg", "/root", "/var/lib/quorvel"},
        {1000, "/xdg", "/home/u", "/xdg/quorvel"},
        {1000, "/xdg/", "/home/u", "/xdg/quorvel"},
        {1000, nullptr, "/home/u", "/home/u/.local/share/quorvel"},
        {1000, "", "/home/u", "/home/u/.local/share/quorvel"},
        {1000, "relative", "/home/u", "/home/u/.local/share/quorvel"},
    };
    for (const DataDirectoryCase& c : cases)
        EXPECT_EQ(c.expected, platform::DataDirectoryFor(c.uid, c.xdg_data_home, c.home))
            << c.uid << " " << (c.xdg_data_home ? c.xdg_data_home : "(unset)");
}

TEST(DriveTable, UnmappedDriveLivesInDataDirectoryInLowerCase)
{
    // The trailing slash must not come out doubled in the paths built from it.
    platform::SetDataDirectory("/data/");
    EXPECT_EQ("/data/drive_d", platform::DriveDirectory('D'));
    EXPECT_EQ("/data/drive_d", platform::DriveDirectory('d'));
    // Holds only while no test in this process maps D.
    EXPECT_TRUE(platform::IsDefaultDrive('d'));
    EXPECT_EQ("", platform::DriveDirectory('1'));
}

TEST(DriveTable, MappedDriveIgnoresLetterCase)
{
    platform::SetDriveDirectory('m', "/srv/files/");
    EXPECT_EQ("/srv/files", platform::DriveDirectory('M'));
    EXPECT_EQ("/srv/files", platform::DriveDirectory('m'));
    EXPECT_FALSE(platform::IsDefaultDrive('M'));
}

TEST(DriveTable, ServerPathsBecomeHostPaths)
{
    platform::SetDataDirectory("/data");
    platform::SetDriveDirectory('M', "/srv/m");
    // A root mapping must not double the slash: R:\etc\x becomes /etc/x, and R: alone stays /.
    platform::SetDriveDirectory('R', "/");
    const struct {
        const char* server_path;
        const char* host_path;
    } cases[] = {
        {"M:\\a\\b.txt", "/srv/m/a/b.txt"},
        {"m:\\a\\b.txt", "/srv/m/a/b.txt"},
        {"M:\\a/b\\c", "/srv/m/a/b/c"},
        {"M:\\", "/srv/m/"},
        {"M:", "/srv/m"},
        {"M:a\\b", "/srv/m/a/b"},
        {"c:\\ServerRoot\\", "/data/drive_c/ServerRoot/"},
        {"R:\\etc\\x", "/etc/x"},
        {"R:", "/"},
        {"\\srv\\files\\a", "/srv/files/a"},
        {"/srv/files/a", "/srv/files/a"},
        {"sub\\x.dat", "sub/x.dat"},
        {"x.dat", "x.dat"},
        {"1:\\x", "1:/x"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.host_path, platform::ToHostPath(c.server_path)) << c.server_path;
}

TEST(DriveTable, DriveLetterOfNeedsALetterAndAColon)
{
    // The letter comes back in the case it was written in; 0 means that the path names no drive.
    EXPECT_EQ('c', platform::DriveLetterOf("c:\\x"));
    EXPECT_EQ('Z', platform::DriveLetterOf("Z:"));
    EXPECT_EQ(0, platform::DriveLetterOf("1:\\x"));
    EXPECT_EQ(0, platform::DriveLetterOf("\\c:"));
    EXPECT_EQ(0, platform::DriveLetterOf("c"));
}

}  // namespace
