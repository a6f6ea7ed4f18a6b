/*
 * Checks path handling as pure text: rows of literal roots and paths go through one RemotePath
 * function per test and the result is compared with a literal. The tests share no state and touch
 * no disk, so they can run in any order. Both slash kinds count as separators on the way in, while
 * joined or stripped results use backslashes. Failure messages print the input, which identifies
 * the row.
 */
#include "client/RemotePath.h"

#include <gtest/gtest.h>

namespace {

TEST(RemotePath, ResolvesRelativePathsAgainstTheRootAndKeepsFullOnes)
{
    // A full remote path comes back byte for byte, so q:/x keeps its slash. A relative one has its
    // slashes turned, keeps a trailing separator, and gets one inserted when the root lacks it:
    // \srv\files with a.txt gives \srv\files\a.txt.
    const struct {
        const char* root;
        const char* remote;
        const char* full;
    } cases[] = {
        {"c:\\ServerRoot\\", "a.txt", "c:\\ServerRoot\\a.txt"},
        {"c:\\ServerRoot\\", "2007\\Mar\\a.txt", "c:\\ServerRoot\\2007\\Mar\\a.txt"},
        {"c:\\ServerRoot\\", "2007/Mar/a.txt", "c:\\ServerRoot\\2007\\Mar\\a.txt"},
        {"c:\\ServerRoot\\", "Plate7/", "c:\\ServerRoot\\Plate7\\"},
        {"\\srv\\files\\", "Plate7\\Day2\\", "\\srv\\files\\Plate7\\Day2\\"},
        {"\\srv\\files", "a.txt", "\\srv\\files\\a.txt"},
        {"c:\\ServerRoot\\", "D:\\other\\a.txt", "D:\\other\\a.txt"},
        {"c:\\ServerRoot\\", "q:/x", "q:/x"},
        {"c:\\ServerRoot\\", "\\srv\\a.txt", "\\srv\\a.txt"},
        {"c:\\ServerRoot\\", "/srv/a.txt", "/srv/a.txt"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.full, RemotePath::Resolve(c.root, c.remote)) << c.root << " " << c.remote;
    }
}

TEST(RemotePath, TellsFullPathsFromRelativeOnes)
{
    // One letter and a colon are enough, as is a single leading separator of either kind.
    for (const char* full : {"c:\\a", "Z:", "\\a", "/a", "\\\\host\\share"})
        EXPECT_TRUE(RemotePath::IsFull(full)) << full;
    // A digit is not a drive, the colon must be the second character, and an empty path is
    // relative.
    for (const char* relative : {"a", "a\\b", "1:\\a", "ab:c", "", ".\\a"})
        EXPECT_FALSE(RemotePath::IsFull(relative)) << relative;
}

TEST(RemotePath, UploadDirectoryIsRelativeToTheRootWhateverFormItCameIn)
{
    // The drive letter matches in either case, but the rest of the root is case-sensitive. The
    // match must end at a separator, so ServerRoot2 is not below ServerRoot, and the root itself
    // does not count as below.
    const struct {
        const char* root;
        const char* directory;
        bool below;
        const char* relative;
    } cases[] = {
        {"c:\\ServerRoot\\", "Plate7", true, "Plate7"},
        {"c:\\ServerRoot\\", "Plate7/Day2/", true, "Plate7\\Day2"},
        {"c:\\ServerRoot\\", "Plate7\\Day2\\", true, "Plate7\\Day2"},
        {"c:\\ServerRoot\\", "..\\outside", true, "..\\outside"},
        {"c:\\ServerRoot\\", "c:\\ServerRoot\\Plate7", true, "Plate7"},
        {"c:\\ServerRoot\\", "C:/ServerRoot/Plate7/Day2", true, "Plate7\\Day2"},
        {"c:\\ServerRoot\\", "c:\\ServerRoot\\\\Plate7\\", true, "Plate7"},
        {"\\srv\\files\\", "/srv/files/Plate7", true, "Plate7"},
        {"\\srv\\files", "\\srv\\files\\Plate7", true, "Plate7"},
        {"c:\\ServerRoot\\", "c:\\Evil", false, ""},
        {"c:\\ServerRoot\\", "d:\\ServerRoot\\Plate7", false, ""},
        {"c:\\ServerRoot\\", "c:\\ServerRoot2\\Plate7", false, ""},
        {"c:\\ServerRoot\\", "c:\\serverroot\\Plate7", false, ""},
        {"c:\\ServerRoot\\", "\\Plate7", false, ""},
        {"c:\\ServerRoot\\", "c:\\ServerRoot\\", false, ""},
        {"c:\\ServerRoot\\", "c:\\ServerRoot", false, ""},
        {"\\srv\\files\\", "/srv/files/", false, ""},
    };
    for (const auto& c : cases) {
        std::string relative = "unchanged";
        EXPECT_EQ(c.below, RemotePath::UploadDirectory(c.root, c.directory, relative)) << c.root << " " << c.directory;
        // For refused rows only the return value is checked; their empty relative is a filler.
        if (c.below) {
            EXPECT_EQ(c.relative, relative) << c.root << " " << c.directory;
        }
    }
}

TEST(RemotePath, BaseNameIsWhatFollowsTheLastSeparatorOfEitherKind)
{
    const struct {
        const char* path;
        const char* base;
    } cases[] = {
        {"a.txt", "a.txt"}, {"x\\y\\a.txt", "a.txt"}, {"x/y\\a.txt", "a.txt"},
        {"x\\y/a.txt", "a.txt"}, {"x\\y\\", ""}, {"c:\\", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.base, RemotePath::BaseName(c.path)) << c.path;
}

TEST(RemotePath, BelowJoinsAFolderStructureWithBackslashes)
{
    // Only the relative part has its slashes turned: a/b with sub gives a/b\sub. An empty relative
    // part adds no separator.
    const struct {
        const char* directory;
        const char* relative;
        const char* joined;
    } cases[] = {
        {"Plate7", "", "Plate7"},
        {"Plate7", "sub", "Plate7\\sub"},
        {"Plate7", "sub/deeper", "Plate7\\sub\\deeper"},
        {"Plate7\\", "sub", "Plate7\\sub"},
        {"a/b", "sub", "a/b\\sub"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.joined, RemotePath::Below(c.directory, c.relative)) << c.directory << " " << c.relative;
}

}  // namespace
