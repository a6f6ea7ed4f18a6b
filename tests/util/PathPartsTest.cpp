/*
 * Checks how PathParts splits a path into drive, directory, base name and extension, and joins
 * them again as full_path. The tests compare all five strings through ExpectParts, or single ones
 * where the limits matter: 255 characters for a part and 259 for the joined path. SetPath replaces
 * everything, while SetNameAndExtension replaces the name and extension and keeps the drive and
 * directory.
 */
#include "util/PathParts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The path is the input and also the label printed when a check fails; the other fields are the
// expected parts.
struct SplitCase {
    const char* path;
    const char* full_path;
    const char* drive;
    const char* dir;
    const char* base_name;
    const char* ext;
};

void ExpectParts(const SplitCase& c, const PathParts& parts)
{
    EXPECT_STREQ(c.full_path, parts.full_path()) << c.path;
    EXPECT_STREQ(c.drive, parts.drive()) << c.path;
    EXPECT_STREQ(c.dir, parts.dir()) << c.path;
    EXPECT_STREQ(c.base_name, parts.base_name()) << c.path;
    EXPECT_STREQ(c.ext, parts.ext()) << c.path;
}

TEST(PathParts, SplitsAndJoins)
{
    // The directory runs through the last separator of either kind, and the extension starts at
    // the last dot after it: "archive.tar.gz" gives ".gz", but "\a.b\c" has no extension. Whatever
    // character stands before a leading colon counts as the drive, even the digit in "1:".
    const SplitCase cases[] = {
        {"C:\\data\\run01.dat", "C:\\data\\run01.dat", "C:", "\\data\\", "run01", ".dat"},
        {"archive.tar.gz", "archive.tar.gz", "", "", "archive.tar", ".gz"},
        {"\\a.b\\c", "\\a.b\\c", "", "\\a.b\\", "c", ""},
        {"README", "README", "", "", "README", ""},
        {"c:/data/x.txt", "c:/data/x.txt", "c:", "/data/", "x", ".txt"},
        {"c:\\a/b\\c.d", "c:\\a/b\\c.d", "c:", "\\a/b\\", "c", ".d"},
        {"C:\\data\\", "C:\\data\\", "C:", "\\data\\", "", ""},
        {"C:\\data/", "C:\\data/", "C:", "\\data/", "", ""},
        {"C:\\logs\\.log", "C:\\logs\\.log", "C:", "\\logs\\", "", ".log"},
        {"d:file.txt", "d:file.txt", "d:", "", "file", ".txt"},
        {"e:", "e:", "e:", "", "", ""},
        {"1:\\x", "1:\\x", "1:", "\\", "x", ""},
        {"name.", "name.", "", "", "name", "."},
        {"", "", "", "", "", ""},
    };
    for (const SplitCase& c : cases)
        ExpectParts(c, PathParts(c.path));
}

TEST(PathParts, NullPathIsEmpty)
{
    // Starts from a real path, so that the null path has old parts to clear.
    PathParts parts("C:\\x\\y.z");
    parts.SetPath(nullptr);
    ExpectParts({"(null)", "", "", "", "", ""}, parts);
    ExpectParts({"(null)", "", "", "", "", ""}, PathParts());
}

TEST(PathParts, SetNameAndExtensionKeepsDriveAndDirectory)
{
    PathParts client_name;
    // The drive and directory of the argument are dropped, and this object has none of its own, so
    // full_path is the bare file name.
    client_name.SetNameAndExtension("D:\\x\\y\\run01.dat");
    ExpectParts({"D:\\x\\y\\run01.dat", "run01.dat", "", "", "run01", ".dat"}, client_name);

    PathParts path("C:\\data\\old.txt");
    path.SetNameAndExtension("new.tar.gz");
    ExpectParts({"new.tar.gz", "C:\\data\\new.tar.gz", "C:", "\\data\\", "new.tar", ".gz"}, path);
    // Nothing follows the last separator, so the old name and extension are cleared and the
    // directory alone is left.
    path.SetNameAndExtension("/a/b/");
    ExpectParts({"/a/b/", "C:\\data\\", "C:", "\\data\\", "", ""}, path);
}

TEST(PathParts, GetDirectory)
{
    char buffer[260];
    // Filled with 'x' so that the loop below can tell whether the bytes from the terminator to the
    // end were zeroed.
    memset(buffer, 'x', sizeof buffer);
    EXPECT_STREQ("C:\\data\\", PathParts("C:\\data\\run01.dat").GetDirectory(buffer, sizeof buffer));
    for (size_t i = strlen(buffer); i < sizeof buffer; ++i)
        ASSERT_EQ('\0', buffer[i]) << i;
    EXPECT_STREQ("", PathParts("run01.dat").GetDirectory(buffer, sizeof buffer));
    EXPECT_STREQ("c:", PathParts("c:x").GetDirectory(buffer, sizeof buffer));
    EXPECT_STREQ("\\a/b/", PathParts("\\a/b/c").GetDirectory(buffer, sizeof buffer));

    // Room for four characters and the terminator.
    char small[5];
    EXPECT_STREQ("C:\\d", PathParts("C:\\data\\run01.dat").GetDirectory(small, sizeof small));
}

TEST(PathParts, PartsAreCutTo255Characters)
{
    const std::string long_name(300, 'n');
    PathParts name(long_name.c_str());
    EXPECT_EQ(std::string(255, 'n'), name.base_name());
    // The join is made from the parts already cut, so it has 255 characters as well.
    EXPECT_EQ(std::string(255, 'n'), name.full_path());

    const std::string long_ext = "a." + std::string(300, 'e');
    PathParts ext(long_ext.c_str());
    EXPECT_STREQ("a", ext.base_name());
    // The dot counts as part of the extension: 301 characters are cut to 255.
    EXPECT_EQ(255u, strlen(ext.ext()));
}

TEST(PathParts, JoinedPathIsCutTo259AndSplitAgain)
{
    // A directory of 255 characters and a name of 20: the join is 277 long.
    const std::string dir = "\\" + std::string(253, 'd') + "\\";
    const std::string path = "C:" + dir + std::string(16, 'b') + ".ext";
    PathParts parts(path.c_str());
    const std::string full = parts.full_path();
    // Drive and directory take 2 + 255 = 257 of the 259 characters. Two are left for the name, so
    // "bb" remains and the extension is lost.
    ASSERT_EQ(259u, full.size());
    EXPECT_EQ(path.substr(0, 259), full);
    EXPECT_STREQ("C:", parts.drive());
    EXPECT_EQ(dir, parts.dir());
    EXPECT_EQ(std::string(2, 'b'), parts.base_name());
    EXPECT_STREQ("", parts.ext());

    PathParts renamed("C:\\short\\x.y");
    const std::string name = std::string(250, 'n') + ".txt";
    renamed.SetPath(path.c_str());
    // The kept drive and directory again fill 257 characters, which leaves "nn" of the new name.
    renamed.SetNameAndExtension(name.c_str());
    EXPECT_EQ(259u, strlen(renamed.full_path()));
    EXPECT_EQ(dir, renamed.dir());
    EXPECT_EQ(std::string(2, 'n'), renamed.base_name());
}

TEST(PathParts, DirectoryCutAt255GetsASeparatorWhenJoined)
{
    // The directory part is cut to 255 characters, losing its separator; the
    // join adds a backslash, and splitting that again cuts it off once more.
    const std::string path = "\\" + std::string(260, 'd') + "\\f";
    PathParts parts(path.c_str());
    // A separator, 254 letters, the added backslash and the name make 257 characters, within the
    // 259, so the name survives.
    const std::string expected = "\\" + std::string(254, 'd') + "\\f";
    EXPECT_EQ(expected, parts.full_path());
    EXPECT_EQ("\\" + std::string(254, 'd'), parts.dir());
    EXPECT_STREQ("f", parts.base_name());
}

}  // namespace
