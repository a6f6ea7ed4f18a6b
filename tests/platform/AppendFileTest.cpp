/*
 * Drives platform::AppendFile on real files in a scratch directory and reads the results back
 * through plain host paths. One test follows a single object through a rename, a reopen, a failed
 * reopen and a close. Another has threads append while the main thread keeps renaming the file
 * away and reopening it. The last asks CanAppend about paths of different kinds and checks that
 * asking leaves no file behind. An expected error is read from platform::LastError() right after
 * the refused call, before another call can set it.
 */
#include "platform/AppendFile.h"

#include "platform/SystemError.h"
#include "tests/support/HostFile.h"
#include "tests/support/ScratchDirectory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

TEST(AppendFile, AppendsAndReopensByNameAfterTheFileWasMoved)
{
    ScratchDirectory scratch;
    std::string path = scratch.HostPath("log");
    scratch.WriteFile("log", "kept\n");
    platform::AppendFile file;
    ASSERT_TRUE(file.Open(path));
    EXPECT_TRUE(file.Append("one\n"));
    // A rename changes the name but not the open file, so "two" still goes to log.1. Only Reopen
    // looks the path up again and creates a new log.
    std::filesystem::rename(path, path + ".1");
    EXPECT_TRUE(file.Append("two\n"));
    ASSERT_TRUE(file.Reopen());
    EXPECT_TRUE(file.Append("three\n"));
    EXPECT_EQ("kept\none\ntwo\n", ReadHostFile(path + ".1"));
    EXPECT_EQ("three\n", ReadHostFile(path));
    struct stat status;
    ASSERT_EQ(0, stat(path.c_str(), &status));
    // Nothing was left at path after the rename, so these are the permissions Reopen gave the file
    // it created.
    EXPECT_EQ(0640u, status.st_mode & 0777);

    // A reopen that fails keeps the file that was open.
    std::filesystem::remove(path);
    // A directory under the log's name makes the open fail even for root, whom permission bits
    // would not stop.
    scratch.MakeDirectory("log");
    EXPECT_FALSE(file.Reopen());
    EXPECT_EQ(EISDIR, platform::LastError());
    // This line goes to the removed file, which no longer has a name, so only the result can be
    // checked.
    EXPECT_TRUE(file.Append("four\n"));
    file.Close();
    EXPECT_FALSE(file.Append("five\n"));
    EXPECT_EQ(EBADF, platform::LastError());
}

// Log rotation while loops append: every line lands whole, once, in one of
// the files, and no append fails for the descriptor swapped under it.
TEST(AppendFile, AppendsFromSeveralThreadsGoOnThroughReopens)
{
    ScratchDirectory scratch;
    const std::string path = scratch.HostPath("log");
    platform::AppendFile file;
    ASSERT_TRUE(file.Open(path));
    constexpr int kWriters = 3;
    constexpr int kLines = 2000;
    std::vector<std::thread> writers;
    // Each writer counts in its own element, so no lock is needed. The totals are read only after
    // the joins.
    std::vector<int> failures(kWriters, 0);
    for (int writer = 0; writer < kWriters; ++writer) {
        writers.emplace_back([&, writer] {
            for (int line = 0; line < kLines; ++line) {
                if (!file.Append("writer " + std::to_string(writer) + " line " + std::to_string(line) + "\n"))
                    ++failures[writer];
            }
        });
    }
    int rotations = 0;
    // Each rename needs the file that the previous Reopen created, or it throws. The counter
    // outlives the loop because the check below reads path.0 to path.199 by it.
    for (; rotations < 200; ++rotations) {
        std::filesystem::rename(path, path + "." + std::to_string(rotations));
        ASSERT_TRUE(file.Reopen());
    }
    for (std::thread& writer : writers)
        writer.join();

    std::vector<int> next(kWriters, 0);
    std::string all;
    // Joined from the oldest file to the live one, the text must show each writer's lines in the
    // order they were appended.
    for (int rotation = 0; rotation < rotations; ++rotation)
        all += ReadHostFile(path + "." + std::to_string(rotation));
    all += ReadHostFile(path);
    std::istringstream lines(all);
    std::string text;
    int writer = 0;
    int line = 0;
    while (std::getline(lines, text)) {
        ASSERT_EQ(2, std::sscanf(text.c_str(), "writer %d line %d", &writer, &line)) << text;
        ASSERT_TRUE(writer >= 0 && writer < kWriters) << text;
        ASSERT_EQ(next[writer]++, line) << "lost, repeated or out of order";
    }
    for (int w = 0; w < kWriters; ++w) {
        EXPECT_EQ(0, failures[w]) << "writer " << w;
        EXPECT_EQ(kLines, next[w]) << "writer " << w;
    }
}

TEST(AppendFile, CanAppendCreatesNothing)
{
    ScratchDirectory scratch;
    scratch.WriteFile("existing", "");
    scratch.MakeDirectory("directory");
    struct Case {
        std::string path;
        bool can;
        int error;
    } cases[] = {
        {scratch.HostPath("existing"), true, 0},
        {scratch.HostPath("new"), true, 0},
        {scratch.HostPath("missing/new"), false, ENOENT},
        {scratch.HostPath("directory"), false, EISDIR},
        {"/dev/null", false, EINVAL},
        {"", false, ENOENT},
    };
    for (const Case& c : cases) {
        // Cleared so that an error left by the previous case cannot pass for this one's.
        platform::SetLastError(0);
        EXPECT_EQ(c.can, platform::AppendFile::CanAppend(c.path)) << c.path;
        if (!c.can) {
            EXPECT_EQ(c.error, platform::LastError()) << c.path;
        }
    }
    EXPECT_FALSE(scratch.Exists("new"));
    // Root may write to a file of mode 0444, so the refusal can be tested only as another user.
    if (geteuid() != 0) {
        chmod(scratch.HostPath("existing").c_str(), 0444);
        EXPECT_FALSE(platform::AppendFile::CanAppend(scratch.HostPath("existing")));
        EXPECT_EQ(EACCES, platform::LastError());
    }
}
