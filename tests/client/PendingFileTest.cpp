/*
 * Checks that a download is written to a temporary file in the target's folder and takes the
 * target's name at Commit. Where an older file matters, the test runs once without it and once
 * with it. Dropping the object without Commit must leave the folder as it was, and a failed Open
 * must leave a reason in error().
 */
#include "client/PendingFile.h"
#include "tests/support/HostFile.h"
#include "tests/support/ScratchDirectory.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

namespace {

TEST(PendingFile, TheTargetAppearsOnlyAtCommit)
{
    for (bool existed : {false, true}) {
        ScratchDirectory scratch;
        std::string target = scratch.HostPath("run01.dat");
        if (existed)
            scratch.WriteFile("run01.dat", "older");
        PendingFile pending(target);
        ASSERT_TRUE(pending.Open()) << pending.error();
        ASSERT_TRUE(pending.Write("new ", 4));
        ASSERT_TRUE(pending.Write("bytes", 5));
        // Before Commit a reader still sees the older contents, or an empty result where no target
        // exists yet.
        EXPECT_EQ(existed ? "older" : "", ReadHostFile(target));
        // A temporary file in the target's own folder is on the same file system, which a rename
        // needs to put it in place in one step.
        EXPECT_EQ(scratch.path(), std::filesystem::path(pending.temporary_path()).parent_path().string());
        ASSERT_TRUE(pending.Commit()) << pending.error();
        EXPECT_EQ("new bytes", ReadHostFile(target));
        EXPECT_EQ(std::vector<std::string>{"run01.dat"}, DirectoryNames(scratch.path()));
    }
}

TEST(PendingFile, AnUncommittedDownloadLeavesTheTargetAsItWas)
{
    for (bool existed : {false, true}) {
        ScratchDirectory scratch;
        std::string target = scratch.HostPath("run01.dat");
        if (existed)
            scratch.WriteFile("run01.dat", "older");
        {
            // The object must be gone before the folder is listed, since its temporary file may
            // exist as long as it does.
            PendingFile pending(target);
            ASSERT_TRUE(pending.Open()) << pending.error();
            ASSERT_TRUE(pending.Write("partial", 7));
        }
        EXPECT_EQ(existed ? std::vector<std::string>{"run01.dat"} : std::vector<std::string>{},
                  DirectoryNames(scratch.path()));
        if (existed) {
            EXPECT_EQ("older", ReadHostFile(target));
        }
    }
}

TEST(PendingFile, TwoDownloadsOfOneTargetUseTheirOwnTemporaryFiles)
{
    ScratchDirectory scratch;
    PendingFile first(scratch.HostPath("a"));
    PendingFile second(scratch.HostPath("a"));
    // The names already differ before either file is opened, so two objects for one target cannot
    // write into each other's file.
    EXPECT_NE(first.temporary_path(), second.temporary_path());
    EXPECT_TRUE(first.Open());
    EXPECT_TRUE(second.Open());
}

TEST(PendingFile, AMissingDirectoryFailsAtOpenWithTheReason)
{
    ScratchDirectory scratch;
    PendingFile pending(scratch.HostPath("missing/a.txt"));
    EXPECT_FALSE(pending.Open());
    EXPECT_NE(std::string::npos, pending.error().find("No such file or directory")) << pending.error();
    // Commit after a failed Open has to report failure too, or a caller could take a missing file
    // for a stored one.
    EXPECT_FALSE(pending.Commit());
}

}  // namespace
