#include "protocol/PayloadBlock.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdint>
#include <cstring>

namespace {

TEST(PayloadBlock, HoldsExactlyTheLengthAndNothingForNoLength)
{
    for (int32_t length : {0, -1, INT32_MIN})
        EXPECT_FALSE(MakePayloadBlock(length)) << length;
    PayloadBlock block = MakePayloadBlock(5);
    ASSERT_TRUE(block);
    EXPECT_EQ(5u, block->space());
    std::memcpy(block->wr_ptr(), "ab\0cd", 5);
    block->wr_ptr(5);
    EXPECT_EQ("ab", PayloadText(*block));
}

// A length whose memory could not be had reached through the null data
// block that ACE leaves behind, and ended the server.
TEST(PayloadBlock, ALengthThatCannotBeAllocatedGivesNoBlock)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer's allocator ends the process instead of failing";
#else
    rlimit saved;
    ASSERT_EQ(0, getrlimit(RLIMIT_DATA, &saved));
    rlimit limited = saved;
    limited.rlim_cur = 1u << 30;
    ASSERT_EQ(0, setrlimit(RLIMIT_DATA, &limited));
    PayloadBlock block = MakePayloadBlock(INT32_MAX);
    ASSERT_EQ(0, setrlimit(RLIMIT_DATA, &saved));
    EXPECT_FALSE(block);
#endif
}

}  // namespace
