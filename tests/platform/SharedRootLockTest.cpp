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
        EXPECT_EQ("", root.Open("Q:\\root\\"));
    }

    ScratchDirectory scratch;
    RootDirectory root;
};

TEST_F(SharedRootLockTest, OneHolderAtATimeAndTheNextAfterIt)
{
    {
        SharedRootLock first(root, "Q:\\root\\", true);
        EXPECT_TRUE(first.held());
        EXPECT_TRUE(scratch.Exists(std::string("root/") + SharedRootLock::kFileName));
        // Not had within the wait: the steps go on without it.
        SharedRootLock second(root, "Q:\\root\\", true);
        EXPECT_FALSE(second.held());
    }
    SharedRootLock third(root, "Q:\\root\\", true);
    EXPECT_TRUE(third.held());
}

TEST_F(SharedRootLockTest, OffTakesNothingAndLeavesNoFile)
{
    SharedRootLock off(root, "Q:\\root\\", false);
    EXPECT_FALSE(off.held());
    EXPECT_FALSE(scratch.Exists(std::string("root/") + SharedRootLock::kFileName));
}

}  // namespace
