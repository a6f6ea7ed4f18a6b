/*
 * Points standard error at a scratch file, so that the stream check runs against a known device
 * and inode and the journal lines can be read back. The results are collected first and asserted
 * only once the real standard error is back in place.
 */
#include "platform/JournalStream.h"

#include "tests/support/HostFile.h"
#include "tests/support/ScratchDirectory.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

TEST(JournalStream, RecognisesTheStreamByDeviceAndInode)
{
    ScratchDirectory scratch;
    // Text still buffered belongs to the real standard error, not to the file compared below.
    std::fflush(stderr);
    int saved = dup(STDERR_FILENO);
    int file = open(scratch.HostPath("journal").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(file, STDERR_FILENO);
    close(file);
    struct stat status;
    fstat(STDERR_FILENO, &status);
    std::string device = std::to_string(status.st_dev);
    std::string inode = std::to_string(status.st_ino);

    bool same = platform::IsJournalStream((device + ":" + inode).c_str());
    bool other_inode = platform::IsJournalStream((device + ":" + std::to_string(status.st_ino + 1)).c_str());
    // Trailing text after the inode must spoil the match, so reading only the leading digits isn't
    // enough.
    bool malformed = platform::IsJournalStream((device + ":" + inode + "x").c_str());
    bool empty = platform::IsJournalStream("");
    bool unset = platform::IsJournalStream(nullptr);
    bool written = platform::WriteJournalLine(platform::kPriorityWarning, "transfer op=upload result=failed");
    platform::WriteJournalLine(platform::kPriorityInfo, "second");

    // Restored before the expectations run, so nothing they print can reach the file.
    dup2(saved, STDERR_FILENO);
    close(saved);
    EXPECT_TRUE(same);
    EXPECT_FALSE(other_inode);
    EXPECT_FALSE(malformed);
    EXPECT_FALSE(empty);
    EXPECT_FALSE(unset);
    EXPECT_TRUE(written);
    EXPECT_EQ("<4>transfer op=upload result=failed\n<6>second\n", ReadHostFile(scratch.HostPath("journal")));
}
