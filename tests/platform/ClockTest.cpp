/*
 * Checks the millisecond counter against a sleep and the local time against the C library's clock.
 */
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <ctime>

namespace {

TEST(Clock, TicksAdvanceAtLeastBySleptMilliseconds)
{
    const uint32_t before = platform::TickCountMs();
    platform::SleepMs(30);
    // The 32-bit difference stays right if the counter wraps between the reads: 5 - 0xFFFFFFF0
    // gives 21.
    EXPECT_GE(static_cast<uint32_t>(platform::TickCountMs() - before), 30u);
}

TEST(Clock, LocalTimeIsNow)
{
    const time_t before = time(nullptr);
    std::tm local = platform::LocalTime();
    const time_t after = time(nullptr);
    // mktime turns the local fields back into whole seconds, which must lie between the two
    // readings around the call.
    const time_t read = mktime(&local);
    EXPECT_LE(before, read);
    EXPECT_GE(after, read);
}

}  // namespace
