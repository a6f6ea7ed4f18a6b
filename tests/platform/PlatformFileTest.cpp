/*
 * Drives PlatformFile against real files in a scratch directory that is mapped as drive Q. Files
 * are prepared and inspected through host paths and opened through server paths, so both views of
 * one file are compared. The cases cover creation modes, refused file types, sharing between opens
 * in this process, and the file locks that a separately opened descriptor meets. Refusals are
 * checked together with LastError and, where an open could empty the file, with the contents left
 * behind.
 */
#include "platform/PlatformFile.h"

#include "platform/DriveTable.h"
#include "platform/FileDescriptor.h"
#include "platform/FileLock.h"
#include "platform/FileModes.h"
#include "platform/FileSystem.h"
#include "platform/SystemError.h"
#include "tests/support/ScratchDirectory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <thread>

namespace {

using namespace platform;

constexpr uint32_t kReadWrite = kAccessRead | kAccessWrite;

// Maps Q to the scratch directory before each test, so "Q:\\f" and scratch.HostPath("f") reach the
// same file.
class PlatformFileTest : public ::testing::Test {
protected:
    void SetUp() override { SetDriveDirectory('Q', scratch.path()); }

    // Opens the file with a PlatformFile of its own that shares reading only, so a writer still
    // holding the file makes it fail. It reads once into 256 bytes, which limits it to short
    // contents.
    std::string ReadAll(const std::string& server_path)
    {
        PlatformFile file;
        EXPECT_TRUE(file.Open(server_path, kAccessRead, kShareRead, kOpenExisting, kAttributeNormal));
        char buffer[256];
        uint32_t done = 0;
        EXPECT_TRUE(file.Read(buffer, sizeof buffer, &done));
        return std::string(buffer, done);
    }

    ScratchDirectory scratch;
};

TEST_F(PlatformFileTest, WritesAndReadsBackThroughTheDrive)
{
    PlatformFile file;
    // The lower-case drive letter must reach the same directory as the upper-case one used for
    // reading back.
    ASSERT_TRUE(file.Open("q:\\data.bin", kReadWrite, kShareRead, kCreateAlways, kAttributeNormal));
    uint32_t done = 0;
    ASSERT_TRUE(file.Write("hello", 5, &done));
    EXPECT_EQ(5u, done);
    uint64_t size = 0;
    ASSERT_TRUE(file.GetSize(&size));
    EXPECT_EQ(5u, size);
    // The writer must let go first, or the open inside ReadAll would meet a sharing violation.
    ASSERT_TRUE(file.Close());
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ("hello", ReadAll("Q:\\data.bin"));
}

TEST_F(PlatformFileTest, CreationDispositions)
{
    // A null contents_after means the file must not exist afterwards, while "" means it exists and
    // is empty. The error column counts only for rows that are refused.
    const struct {
        uint32_t creation;
        bool exists;
        bool opened;
        int error;
        const char* contents_after;
    } cases[] = {
        {kOpenExisting, false, false, ENOENT, nullptr},
        {kOpenExisting, true, true, 0, "old"},
        {kCreateAlways, false, true, 0, ""},
        {kCreateAlways, true, true, 0, ""},
        {kCreateNew, true, false, EEXIST, "old"},
        {kOpenAlways, true, true, 0, "old"},
        {kTruncateExisting, true, true, 0, ""},
        {kTruncateExisting, false, false, ENOENT, nullptr},
    };
    for (const auto& c : cases) {
        // Removes what the previous row left, so that exists alone decides the starting state. On
        // the first row there is nothing to remove, and the failure is ignored.
        unlink(scratch.HostPath("f").c_str());
        if (c.exists)
            scratch.WriteFile("f", "old");
        PlatformFile file;
        EXPECT_EQ(c.opened, file.Open("Q:\\f", kReadWrite, kShareRead, c.creation, kAttributeNormal))
            << c.creation << " " << c.exists;
        if (!c.opened) {
            EXPECT_EQ(c.error, LastError()) << c.creation << " " << c.exists;
        }
        // Runs for refused rows too. For opened rows it ends the read-write hold that would keep
        // ReadAll out.
        file.Close();
        if (c.contents_after)
            EXPECT_EQ(c.contents_after, ReadAll("Q:\\f")) << c.creation << " " << c.exists;
        else
            EXPECT_FALSE(scratch.Exists("f"));
    }
}

TEST_F(PlatformFileTest, OpensOnlyRegularFiles)
{
    scratch.MakeDirectory("dir");
    ASSERT_EQ(0, mkfifo(scratch.HostPath("fifo").c_str(), 0600));
    PlatformFile file;
    EXPECT_FALSE(file.Open("Q:\\dir", kAccessRead, kShareRead, kOpenExisting, kAttributeNormal));
    EXPECT_EQ(EISDIR, LastError());
    // A FIFO with no writer would block a plain open for reading forever.
    EXPECT_FALSE(file.Open("Q:\\fifo", kAccessRead, kShareRead, kOpenExisting, kAttributeNormal));
    EXPECT_EQ(EINVAL, LastError());
}

TEST_F(PlatformFileTest, ReadOnlyFileOpensForReadingOnly)
{
    scratch.WriteFile("ro", "keep");
    ASSERT_EQ(0, chmod(scratch.HostPath("ro").c_str(), 0444));
    PlatformFile file;
    // kCreateAlways would empty a writable file, so the "keep" read below shows that the refusal
    // left the contents alone.
    EXPECT_FALSE(file.Open("Q:\\ro", kReadWrite, kShareRead, kCreateAlways, kAttributeNormal));
    EXPECT_EQ(EACCES, LastError());
    EXPECT_EQ("keep", ReadAll("Q:\\ro"));
}

TEST_F(PlatformFileTest, CreatedWithReadOnlyAttribute)
{
    PlatformFile file;
    ASSERT_TRUE(file.Open("Q:\\new", kReadWrite, kShareRead, kCreateAlways, kAttributeReadOnly));
    uint32_t done = 0;
    // The read-only attribute is for the file being created and must not stop the handle that
    // creates it from writing.
    EXPECT_TRUE(file.Write("x", 1, &done));
    file.Close();
    EXPECT_EQ(kAttributeReadOnly, GetFileAttributes("Q:\\new"));
}

TEST_F(PlatformFileTest, FileBeingWrittenCannotBeOpenedOrEmptiedByAnother)
{
    PlatformFile writer;
    ASSERT_TRUE(writer.Open("Q:\\up", kReadWrite, kShareRead, kCreateAlways, kAttributeNormal));
    uint32_t done = 0;
    ASSERT_TRUE(writer.Write("partial", 7, &done));

    PlatformFile other;
    EXPECT_FALSE(other.Open("Q:\\up", kAccessRead, kShareRead, kOpenExisting, kAttributeNormal));
    EXPECT_EQ(kSharingViolation, LastError());
    // This mode empties an existing file, so the sharing check has to come before any truncation.
    // The size of 7 read through the writer below proves that it did.
    EXPECT_FALSE(other.Open("Q:\\up", kReadWrite, kShareRead, kCreateAlways, kAttributeNormal));
    EXPECT_EQ(kSharingViolation, LastError());
    uint64_t size = 0;
    ASSERT_TRUE(writer.GetSize(&size));
    EXPECT_EQ(7u, size);

    ASSERT_TRUE(writer.Close());
    EXPECT_TRUE(other.Open("Q:\\up", kAccessRead, kShareRead, kOpenExisting, kAttributeNormal));
}

// Opens and deletes of one name on two threads: every open that holds the
// file without sharing deleting must hold a file that still has its name,
// however the two interleave.
TEST_F(PlatformFileTest, DeleteNeverUnlinksAFileHeldWithoutDeleteSharing)
{
    constexpr int kOpens = 20000;
    std::atomic<bool> opening{true};
    std::thread deleter([&] {
        // Deletes as fast as it can until the main thread clears the flag. Refused deletes are
        // expected and their results are ignored.
        while (opening.load())
            DeleteFile("Q:\\contested");
    });
    int held = 0;
    int unlinked_while_held = 0;
    for (int i = 0; i < kOpens; ++i) {
        PlatformFile file;
        // kOpenAlways creates the file again after a successful delete, so the contest goes on. An
        // open may be refused while a delete is in hand, and such a round is skipped.
        if (!file.Open("Q:\\contested", kReadWrite, kShareRead, kOpenAlways, kAttributeNormal))
            continue;
        ++held;
        struct stat status;
        // Asks the open descriptor and not the path, because after an unlink the path could be
        // missing or name a newer file.
        ASSERT_EQ(0, fstat(file.descriptor(), &status));
        // A link count of zero means that the name went away while this open still held the file.
        if (status.st_nlink == 0)
            ++unlinked_while_held;
    }
    opening = false;
    deleter.join();
    // Without this, a run in which every open was refused would also count zero unlinked files and
    // pass.
    EXPECT_GT(held, 0);
    EXPECT_EQ(0, unlinked_while_held) << "of " << held << " opens held";
}

TEST_F(PlatformFileTest, TwoReadersShareAFileButKeepWritersOut)
{
    scratch.WriteFile("down", "data");
    PlatformFile first;
    PlatformFile second;
    ASSERT_TRUE(first.Open("Q:\\down", kAccessRead, kShareRead, kOpenExisting, kAttributeNormal));
    ASSERT_TRUE(second.Open("Q:\\down", kAccessRead, kShareRead, kOpenExisting, kAttributeNormal));
    PlatformFile writer;
    EXPECT_FALSE(writer.Open("Q:\\down", kReadWrite, kShareRead, kCreateAlways, kAttributeNormal));
    EXPECT_EQ(kSharingViolation, LastError());
    first.Close();
    // One reader's close must end only its own hold. The second reader still shares reading alone,
    // so the writer stays out until that one closes as well.
    EXPECT_FALSE(writer.Open("Q:\\down", kReadWrite, kShareRead, kCreateAlways, kAttributeNormal));
    second.Close();
    EXPECT_TRUE(writer.Open("Q:\\down", kReadWrite, kShareRead, kCreateAlways, kAttributeNormal));
}

TEST_F(PlatformFileTest, HardLinkIsTheSameFile)
{
    PlatformFile writer;
    ASSERT_TRUE(writer.Open("Q:\\a", kReadWrite, kShareRead, kCreateAlways, kAttributeNormal));
    // Gives one inode two names. The conflict is found only if opens are matched by the file's
    // identity and not by its path.
    ASSERT_EQ(0, link(scratch.HostPath("a").c_str(), scratch.HostPath("b").c_str()));
    PlatformFile reader;
    EXPECT_FALSE(reader.Open("Q:\\b", kAccessRead, kShareRead, kOpenExisting, kAttributeNormal));
    EXPECT_EQ(kSharingViolation, LastError());
}

TEST_F(PlatformFileTest, SizeIsSixtyFourBits)
{
    // 5 GiB is 5368709120 bytes, more than 32 bits can hold: a size cut to 32 bits would come out
    // as 1073741824. The operand is widened to off_t before the shift so that the shift itself
    // doesn't overflow an int.
    const off_t five_gib = off_t{5} << 30;
    scratch.WriteFile("big", "");
    ASSERT_EQ(0, truncate(scratch.HostPath("big").c_str(), five_gib));
    PlatformFile file;
    ASSERT_TRUE(file.Open("Q:\\big", kAccessRead, kShareRead, kOpenExisting, kAttributeNormal));
    uint64_t size = 0;
    ASSERT_TRUE(file.GetSize(&size));
    EXPECT_EQ(static_cast<uint64_t>(five_gib), size);
}

TEST_F(PlatformFileTest, ReadAtEndSucceedsWithNothing)
{
    scratch.WriteFile("short", "abc");
    PlatformFile file;
    ASSERT_TRUE(file.Open("Q:\\short", kAccessRead, kShareRead, kOpenExisting, kAttributeNormal));
    char buffer[10];
    // Starts at a value that no read here can return, so the count must really be stored. The
    // second read must likewise overwrite the 3 with 0, as the end of the file is a success with
    // nothing read.
    uint32_t done = 99;
    EXPECT_TRUE(file.Read(buffer, sizeof buffer, &done));
    EXPECT_EQ(3u, done);
    EXPECT_TRUE(file.Read(buffer, sizeof buffer, &done));
    EXPECT_EQ(0u, done);
}

TEST_F(PlatformFileTest, EveryOpenHoldsTheLockAnotherServerMeets)
{
    scratch.WriteFile("f", "contents");
    // Opened directly, so it has an open file description of its own and bypasses the sharing
    // checks within PlatformFile. What it meets is the lock alone.
    FileDescriptor other_server(open(scratch.HostPath("f").c_str(), O_RDWR | O_CLOEXEC));
    {
        PlatformFile download;
        ASSERT_TRUE(download.Open("Q:\\f", kAccessRead, kShareRead, kOpenExisting, kAttributeNormal));
        FileLock lock;
        // An open for reading holds a shared lock: another shared lock fits beside it, an
        // exclusive one doesn't.
        EXPECT_TRUE(lock.Take(other_server.get(), FileLock::Mode::kShared));
        lock.Release();
        EXPECT_FALSE(lock.Take(other_server.get(), FileLock::Mode::kExclusive));
    }
    {
        PlatformFile upload;
        ASSERT_TRUE(upload.Open("Q:\\g", kReadWrite, kShareRead, kCreateAlways, kAttributeNormal));
        FileDescriptor other_open(open(scratch.HostPath("g").c_str(), O_RDONLY | O_CLOEXEC));
        FileLock lock;
        // An open for writing holds the lock exclusively, so even a shared lock is refused until
        // the upload closes.
        EXPECT_FALSE(lock.Take(other_open.get(), FileLock::Mode::kShared));
        upload.Close();
        EXPECT_TRUE(lock.Take(other_open.get(), FileLock::Mode::kExclusive));
    }

    // Refused by the other server's lock, as by a held share mode, and
    // nothing of the file is emptied.
    FileLock held;
    // Possible only because the download above has gone out of scope and given up its shared lock
    // on this file.
    ASSERT_TRUE(held.Take(other_server.get(), FileLock::Mode::kExclusive));
    PlatformFile refused;
    EXPECT_FALSE(refused.Open("Q:\\f", kAccessRead, kShareRead, kOpenExisting, kAttributeNormal));
    EXPECT_EQ(kSharingViolation, LastError());
    // Like the sharing check, the lock must be tested before the file is emptied. The final read
    // of "contents" depends on it.
    EXPECT_FALSE(refused.Open("Q:\\f", kReadWrite, kShareRead, kCreateAlways, kAttributeNormal));
    EXPECT_EQ(kSharingViolation, LastError());
    EXPECT_FALSE(refused.IsOpen());
    // ReadAll opens the file itself and would be refused while this lock is held.
    held.Release();
    EXPECT_EQ("contents", ReadAll("Q:\\f"));
}

}  // namespace
