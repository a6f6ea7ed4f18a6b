/*
 * Exercises a file wrapper through its open, read, write and close calls, on a scratch directory
 * mapped to drive Q. Opening with a path alone means writing, and a second argument of true means
 * reading. Results come back as a bool with an optional byte count, and the last failure's code
 * stays in last_error through later successes. Handles open at the same time limit one another, so
 * the order of opening and closing matters in several tests.
 */
#include "util/FileHandle.h"

#include "platform/DriveTable.h"
#include "platform/SystemError.h"
#include "tests/support/ScratchDirectory.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

class FileHandleTest : public ::testing::Test {
protected:
    void SetUp() override { platform::SetDriveDirectory('Q', scratch.path()); }

    ScratchDirectory scratch;
};

TEST_F(FileHandleTest, StartsClosedWithoutError)
{
    FileHandle file;
    EXPECT_FALSE(file.IsOpen());
    EXPECT_STREQ("", file.name());
    EXPECT_EQ(0u, file.last_error());
}

TEST_F(FileHandleTest, WriteModeCreatesOrEmptiesAndReadModeReadsBack)
{
    scratch.WriteFile("f.dat", "old contents");
    {
        // The inner block ends the writer's life before the file is opened again; a file still
        // open for writing would refuse the reader.
        FileHandle file("Q:\\f.dat");
        ASSERT_TRUE(file.IsOpen());
        EXPECT_STREQ("Q:\\f.dat", file.name());
        // The 12 old characters are gone as soon as the file is open, before anything is written.
        EXPECT_EQ(0u, file.GetSize());
        EXPECT_EQ(0u, file.last_error());
        uint32_t written = 0;
        EXPECT_TRUE(file.Write("0123456789", 10, &written));
        EXPECT_EQ(10u, written);
        EXPECT_EQ(10u, file.GetSize());
    }
    FileHandle file("Q:\\f.dat", true);
    ASSERT_TRUE(file.IsOpen());
    char buffer[10];
    uint32_t read = 0;
    // Asking for exactly the 10 bytes there are is a full read, so it succeeds and records no end
    // of file.
    EXPECT_TRUE(file.Read(buffer, sizeof buffer, &read));
    EXPECT_EQ(10u, read);
    EXPECT_EQ(0, memcmp("0123456789", buffer, 10));
    EXPECT_EQ(0u, file.last_error());
}

TEST_F(FileHandleTest, ShortReadGivesTheBytesAndEndOfFile)
{
    // With 140 bytes, the first read takes 100 and the second finds 40. That second read returns
    // false, yet its count and bytes are good, so a caller must look at the count before giving
    // up.
    scratch.WriteFile("f", std::string(140, 'x'));
    FileHandle file("Q:\\f", true);
    char buffer[100];
    ASSERT_TRUE(file.Read(buffer, 100));
    uint32_t read = 0;
    memset(buffer, 0, sizeof buffer);
    EXPECT_FALSE(file.Read(buffer, 100, &read));
    EXPECT_EQ(40u, read);
    EXPECT_EQ(std::string(40, 'x'), std::string(buffer, 40));
    EXPECT_EQ(static_cast<uint32_t>(platform::kEndOfFile), file.last_error());
}

TEST_F(FileHandleTest, FailedOpenKeepsTheSystemCode)
{
    FileHandle file("Q:\\missing.dat", true);
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(static_cast<uint32_t>(ENOENT), file.last_error());
    // Later successes do not clear it.
    EXPECT_TRUE(file.Open("Q:\\new.dat", false, platform::kAttributeNormal));
    // Closing a handle that is already closed succeeds too.
    EXPECT_TRUE(file.Close());
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(static_cast<uint32_t>(ENOENT), file.last_error());
}

TEST_F(FileHandleTest, FailedWriteStoresCountAndError)
{
    scratch.WriteFile("ro", "abc");
    // Read mode is what makes the write fail; the file itself is an ordinary writable one.
    FileHandle file("Q:\\ro", true);
    ASSERT_TRUE(file.IsOpen());
    // Starting from 99 shows that a failed write stores the zero itself.
    uint32_t written = 99;
    EXPECT_FALSE(file.Write("x", 1, &written));
    EXPECT_EQ(0u, written);
    EXPECT_EQ(static_cast<uint32_t>(EBADF), file.last_error());
}

TEST_F(FileHandleTest, CloseClearsOnlyTheFirstCharacterOfTheName)
{
    FileHandle file("Q:\\f.dat");
    ASSERT_TRUE(file.IsOpen());
    EXPECT_TRUE(file.Close());
    EXPECT_FALSE(file.IsOpen());
    // The name now reads as an empty string, but the rest of the buffer is untouched: "Q:\f.dat"
    // leaves ":\f.dat" from the second character on.
    EXPECT_EQ('\0', file.name()[0]);
    EXPECT_STREQ(":\\f.dat", file.name() + 1);
    EXPECT_TRUE(file.Close());
    EXPECT_EQ(0u, file.last_error());
}

TEST_F(FileHandleTest, NameKeeps259CharactersOfALongerPath)
{
    // 3 + 200 + 1 + 96 make 300 characters, with both names short enough for the host. The file is
    // opened by its full path; just the stored name is cut to 259.
    const std::string dir(200, 'd');
    const std::string name(96, 'n');
    scratch.MakeDirectory(dir);
    const std::string path = "Q:\\" + dir + "\\" + name;
    ASSERT_EQ(300u, path.size());
    FileHandle file(path.c_str());
    EXPECT_TRUE(file.IsOpen());
    EXPECT_EQ(path.substr(0, 259), file.name());
    EXPECT_TRUE(scratch.Exists(dir + "/" + name));
}

TEST_F(FileHandleTest, FileBeingWrittenIsNotSharedButTwoReadersAre)
{
    FileHandle writer("Q:\\up.dat");
    ASSERT_TRUE(writer.IsOpen());
    FileHandle reader("Q:\\up.dat", true);
    EXPECT_FALSE(reader.IsOpen());
    EXPECT_EQ(static_cast<uint32_t>(platform::kSharingViolation), reader.last_error());
    // The writer has to go before the two readers below can open the file.
    writer.Close();

    FileHandle first("Q:\\up.dat", true);
    FileHandle second("Q:\\up.dat", true);
    EXPECT_TRUE(first.IsOpen());
    EXPECT_TRUE(second.IsOpen());
    // Both readers are still open here, and either is enough to keep a writer out.
    FileHandle overwriter("Q:\\up.dat");
    EXPECT_FALSE(overwriter.IsOpen());
    EXPECT_EQ(static_cast<uint32_t>(platform::kSharingViolation), overwriter.last_error());
}

TEST_F(FileHandleTest, OpenExWithExplicitModes)
{
    FileHandle file;
    EXPECT_TRUE(file.OpenEx("Q:\\x", platform::kAccessWrite, platform::kShareNone, platform::kCreateNew,
                            platform::kAttributeNormal));
    FileHandle other;
    // Sharing has to suit both sides: this open offers to share reading and writing, but the first
    // handle shares nothing, so it is refused.
    EXPECT_FALSE(other.OpenEx("Q:\\x", platform::kAccessRead, platform::kShareRead | platform::kShareWrite,
                              platform::kOpenExisting, platform::kAttributeNormal));
    EXPECT_EQ(static_cast<uint32_t>(platform::kSharingViolation), other.last_error());
}

}  // namespace
