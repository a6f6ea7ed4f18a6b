/*
 * Exercises file removal, directory creation and tree deletion on a scratch directory mapped to
 * drive Q. Calls go in with drive paths, while setup and most checks use host paths, so a wrong
 * path translation would show up as well. The functions answer true or false, and the reason for a
 * failure is read from platform::LastError straight after the call.
 */
#include "util/DirectoryFunctions.h"

#include "platform/DriveTable.h"
#include "platform/FileSystem.h"
#include "platform/SystemError.h"
#include "tests/support/ScratchDirectory.h"
#include "util/FileHandle.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace {

class DirectoryFunctionsTest : public ::testing::Test {
protected:
    void SetUp() override { platform::SetDriveDirectory('Q', scratch.path()); }

    // Mode 0444 has no write bit, which the platform layer reports as the read-only attribute.
    void MakeReadOnly(const std::string& relative)
    {
        ASSERT_EQ(0, chmod(scratch.HostPath(relative).c_str(), 0444));
    }

    ScratchDirectory scratch;
};

TEST_F(DirectoryFunctionsTest, RemoveFileDeletesAPlainFileEitherWay)
{
    scratch.WriteFile("a", "x");
    scratch.WriteFile("b", "x");
    EXPECT_TRUE(RemoveFile("Q:\\a", false));
    EXPECT_TRUE(RemoveFile("Q:\\b", true));
    EXPECT_FALSE(scratch.Exists("a"));
    EXPECT_FALSE(scratch.Exists("b"));
    // Both files are gone by now, so a missing file counts as a failure in either mode.
    EXPECT_FALSE(RemoveFile("Q:\\a", false));
    EXPECT_FALSE(RemoveFile("Q:\\a", true));
    EXPECT_EQ(ENOENT, platform::LastError());
}

TEST_F(DirectoryFunctionsTest, ReadOnlyFileGoesOnlyWhenClearing)
{
    scratch.WriteFile("ro", "x");
    MakeReadOnly("ro");
    // The host itself would allow this, as unlinking depends on the directory's permissions and
    // not the file's. The refusal comes from the read-only rule kept on top.
    EXPECT_FALSE(RemoveFile("Q:\\ro", false));
    EXPECT_TRUE(scratch.Exists("ro"));
    EXPECT_TRUE(RemoveFile("Q:\\ro", true));
    EXPECT_FALSE(scratch.Exists("ro"));
}

TEST_F(DirectoryFunctionsTest, ReadOnlyIsPutBackWhenTheDeleteStillFails)
{
    scratch.WriteFile("held", "x");
    MakeReadOnly("held");
    // An open reader blocks the delete even after the read-only attribute has been cleared.
    FileHandle reader("Q:\\held", true);
    ASSERT_TRUE(reader.IsOpen());
    EXPECT_FALSE(RemoveFile("Q:\\held", true));
    // The sharing error has to survive the step that puts the attribute back.
    EXPECT_EQ(platform::kSharingViolation, platform::LastError());
    EXPECT_EQ(platform::kAttributeReadOnly, platform::GetFileAttributes("Q:\\held"));
    reader.Close();
    EXPECT_TRUE(RemoveFile("Q:\\held", true));
}

TEST_F(DirectoryFunctionsTest, RemoveFileOfTheEmptyPathDeletesNothing)
{
    EXPECT_FALSE(RemoveFile("", false));
    EXPECT_FALSE(RemoveFile("", true));
}

TEST_F(DirectoryFunctionsTest, MakeDirectoryTreeMakesFourMissingLevels)
{
    EXPECT_TRUE(MakeDirectoryTree("Q:\\a\\b\\c\\d"));
    EXPECT_EQ(platform::kAttributeDirectory, platform::GetFileAttributes("Q:\\a\\b\\c\\d"));
    // Levels a to d exist already, so e, f and g are new. A lower-case drive letter, mixed
    // separators and one closing backslash are all accepted.
    EXPECT_TRUE(MakeDirectoryTree("q:\\a/b\\c/d\\e\\f\\g\\"));
    EXPECT_TRUE(scratch.Exists("a/b/c/d/e/f/g"));
}

TEST_F(DirectoryFunctionsTest, MakeDirectoryTreeOfWhatExists)
{
    scratch.MakeDirectory("dir");
    scratch.WriteFile("dir/file", "x");
    // An existing directory and the empty path count as made; a file in the way fails, whether it
    // is the last level or one above it.
    const struct {
        const char* path;
        bool made;
    } cases[] = {
        {"Q:\\dir", true},
        {"Q:\\dir\\", true},
        {"Q:\\", true},
        {"", true},
        {"Q:\\dir\\file", false},
        {"Q:\\dir\\file\\sub", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.made, MakeDirectoryTree(c.path)) << c.path;
}

TEST_F(DirectoryFunctionsTest, TrailingSeparatorsOnlyWorkOneLevelDeep)
{
    scratch.MakeDirectory("dir");
    // "dir" exists, so "one" and "two" need a single new level. With "x" missing too, a doubled
    // backslash or a forward slash at the end makes the call fail before even "x" is made.
    const struct {
        const char* path;
        bool made;
    } cases[] = {
        {"Q:\\dir\\one\\\\", true},
        {"Q:\\dir\\two/", true},
        {"Q:\\dir\\x\\y\\\\", false},
        {"Q:\\dir\\x\\y/", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.made, MakeDirectoryTree(c.path)) << c.path;
    EXPECT_FALSE(scratch.Exists("dir/x"));
}

TEST_F(DirectoryFunctionsTest, MakeDirectoryTreeOnAMissingDriveFails)
{
    // The drive is mapped to a host directory that does not exist, and the call must not create
    // it.
    platform::SetDriveDirectory('Z', scratch.HostPath("unmounted"));
    EXPECT_FALSE(MakeDirectoryTree("Z:\\"));
    EXPECT_FALSE(MakeDirectoryTree("Z:\\a\\b"));
    EXPECT_FALSE(scratch.Exists("unmounted"));
}

TEST_F(DirectoryFunctionsTest, DeleteTreeRemovesATree)
{
    scratch.MakeDirectory("t/a/b");
    scratch.MakeDirectory("t/empty");
    scratch.WriteFile("t/a/b/f", "x");
    scratch.WriteFile("t/top", "x");
    // A read-only file inside the tree must not stop the deletion.
    MakeReadOnly("t/top");
    EXPECT_TRUE(DeleteTree("Q:\\t"));
    EXPECT_FALSE(scratch.Exists("t"));
}

TEST_F(DirectoryFunctionsTest, DeleteTreeRefusals)
{
    EXPECT_FALSE(DeleteTree("Q:\\missing"));
    EXPECT_FALSE(DeleteTree(""));
    scratch.MakeDirectory("long");
    // The prefix has 8 characters, and 511 more make 519. The refusal must leave the existing
    // parent directory alone.
    const std::string too_long = "Q:\\long\\" + std::string(511, 'x');
    ASSERT_EQ(519u, too_long.size());
    EXPECT_FALSE(DeleteTree(too_long.c_str()));
    EXPECT_EQ(ENAMETOOLONG, platform::LastError());
    EXPECT_TRUE(scratch.Exists("long"));
}

}  // namespace
