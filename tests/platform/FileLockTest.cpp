/*
 * Checks how FileLock turns access and sharing flags into a lock mode and which locks refuse each
 * other. The tests open one scratch file several times, because separate opens conflict even
 * within a process, and then repeat the check from a forked child. A refused Take reports
 * kSharingViolation.
 */
#include "platform/FileLock.h"

#include "platform/FileModes.h"
#include "platform/SystemError.h"
#include "tests/support/ScratchDirectory.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace platform;
using Mode = FileLock::Mode;

// Gives each test a file of its own and keeps the descriptors that OpenAgain hands out. They stay
// open until the test body has ended, so within a test a lock goes by Release or with its
// FileLock, not by a close.
class FileLockTest : public ::testing::Test {
protected:
    FileLockTest() { scratch.WriteFile("f", "contents"); }

    // A new open file description of the file, as another open (or
    // another server) would have.
    int OpenAgain(int flags = O_RDWR)
    {
        const int descriptor = open(scratch.HostPath("f").c_str(), flags | O_CLOEXEC);
        EXPECT_GE(descriptor, 0);
        opened.push_back(descriptor);
        return descriptor;
    }

    // Runs after the test body, when the FileLock locals that were given these descriptors are
    // already gone.
    ~FileLockTest() override
    {
        for (int descriptor : opened)
            close(descriptor);
    }

    ScratchDirectory scratch;
    std::vector<int> opened;
};

TEST_F(FileLockTest, ModesStandForTheOpensTheServerMakes)
{
    // Reading while others may read is shared; write access or no sharing makes it exclusive. An
    // open that also shares deletion takes no lock.
    EXPECT_EQ(Mode::kShared, FileLock::ModeFor(kAccessRead, kShareRead));
    EXPECT_EQ(Mode::kExclusive, FileLock::ModeFor(kAccessRead | kAccessWrite, kShareRead));
    EXPECT_EQ(Mode::kExclusive, FileLock::ModeFor(kAccessRead, kShareNone));
    EXPECT_EQ(Mode::kNone, FileLock::ModeFor(kAccessRead, kShareRead | kShareDelete));
}

TEST_F(FileLockTest, OnlyTwoSharedLocksMeetWithoutRefusal)
{
    struct Case {
        Mode held;
        Mode asked;
        bool taken;
    };
    const Case cases[] = {
        {Mode::kShared, Mode::kShared, true},
        {Mode::kShared, Mode::kExclusive, false},
        {Mode::kExclusive, Mode::kShared, false},
        {Mode::kExclusive, Mode::kExclusive, false},
        {Mode::kNone, Mode::kExclusive, true},
    };
    for (const Case& c : cases) {
        // Names the failing pair in one number: the held mode is the tens digit, the asked mode
        // the units.
        SCOPED_TRACE(static_cast<int>(c.held) * 10 + static_cast<int>(c.asked));
        FileLock held;
        // Taking kNone succeeds too, and then stands in nobody's way, as the last case shows.
        ASSERT_TRUE(held.Take(OpenAgain(), c.held));
        FileLock asked;
        EXPECT_EQ(c.taken, asked.Take(OpenAgain(), c.asked));
        if (!c.taken) {
            EXPECT_EQ(kSharingViolation, LastError());
            EXPECT_FALSE(asked.held());
            // Released before its descriptor closes, the lock is gone at once.
            held.Release();
            // The same object can try again after a refusal.
            EXPECT_TRUE(asked.Take(OpenAgain(), c.asked));
        }
    }
}

TEST_F(FileLockTest, AnExclusiveLockOnAReadOnlyOpenStillMeetsEveryOtherLock)
{
    for (Mode other : {Mode::kShared, Mode::kExclusive}) {
        // Its destructor has to release the lock at the end of each round: the descriptor stays
        // open, and a lock left behind would refuse the next Take.
        FileLock held;
        ASSERT_TRUE(held.Take(OpenAgain(), other));
        FileLock deleting;
        EXPECT_FALSE(deleting.Take(OpenAgain(O_RDONLY), Mode::kExclusive));
        EXPECT_EQ(kSharingViolation, LastError());
    }
    FileLock deleting;
    ASSERT_TRUE(deleting.Take(OpenAgain(O_RDONLY), Mode::kExclusive));
    FileLock writer;
    EXPECT_FALSE(writer.Take(OpenAgain(), Mode::kExclusive));
}

TEST_F(FileLockTest, AnotherProcessMeetsTheLock)
{
    FileLock held;
    ASSERT_TRUE(held.Take(OpenAgain(O_RDONLY), Mode::kShared));
    // The child's exit code says what it could take: 1 shared, 2 exclusive.
    auto in_child = [this] {
        // The child opens the file anew, since an inherited descriptor would share the parent's
        // open file description and so would not meet its lock as a stranger.
        const pid_t child = fork();
        if (child == 0) {
            const int descriptor = open(scratch.HostPath("f").c_str(), O_RDWR);
            FileLock shared;
            FileLock exclusive;
            const int code = (shared.Take(descriptor, Mode::kShared) ? 1 : 0);
            // Given back first, so that the exclusive attempt meets only what the parent holds.
            shared.Release();
            // _exit leaves at once, so the child neither goes on with the test nor runs the exit
            // handlers it inherited.
            _exit(code | (exclusive.Take(descriptor, Mode::kExclusive) ? 2 : 0));
        }
        int status = 0;
        waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    // 1 means that the child got the shared lock but not the exclusive one. Once the parent lets
    // go, both succeed and 1 | 2 gives 3. A child that did not exit normally gives -1.
    EXPECT_EQ(1, in_child());
    held.Release();
    EXPECT_EQ(3, in_child());
}

}  // namespace
