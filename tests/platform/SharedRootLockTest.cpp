/*
 * Takes the lock file in a shared root several times within one process and checks who holds it.
 * The third argument turns locking on, and the fourth marks the last try, which changes a refusal
 * from busy to going on without the lock.
 */
#include "platform/SharedRootLock.h"

#include "platform/DriveTable.h"
#include "tests/support/ScratchDirectory.h"

#include <gtest/gtest.h>

namespace {

using namespace platform;

class SharedRootLockTest : public ::testing::Test {
protected:
    SharedRootLockTest()
    {
        SetDriveDirectory('Q', scratch.path());
        scratch.MakeDirectory("root");
        // EXPECT and not ASSERT, because ASSERT returns from the function and a constructor does
        // not allow that.
        EXPECT_EQ("", root.Open("Q:\\root\\"));
    }

    ScratchDirectory scratch;
    RootDirectory root;
};

TEST_F(SharedRootLockTest, OneHolderAtATimeAndTheNextAfterIt)
{
    {
        // Holds the lock until the inner scope ends, which is what lets `third` take it
        // afterwards.
        SharedRootLock first(root, "Q:\\root\\", true, false);
        EXPECT_TRUE(first.held());
        EXPECT_FALSE(first.busy());
        EXPECT_TRUE(scratch.Exists(std::string("root/") + SharedRootLock::kFileName));
        // Held: asked once, without waiting, the caller is told to come back.
        SharedRootLock second(root, "Q:\\root\\", true, false);
        EXPECT_FALSE(second.held());
        EXPECT_TRUE(second.busy());
        // The last try goes on without it.
        SharedRootLock last(root, "Q:\\root\\", true, true);
        EXPECT_FALSE(last.held());
        EXPECT_FALSE(last.busy());
    }
    SharedRootLock third(root, "Q:\\root\\", true, false);
    EXPECT_TRUE(third.held());
}

TEST_F(SharedRootLockTest, OffTakesNothingAndLeavesNoFile)
{
    SharedRootLock off(root, "Q:\\root\\", false, false);
    EXPECT_FALSE(off.held());
    EXPECT_FALSE(off.busy());
    // With locking off even the lock file must not appear in the root.
    EXPECT_FALSE(scratch.Exists(std::string("root/") + SharedRootLock::kFileName));
}

}  // namespace
