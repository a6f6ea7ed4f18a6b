/*
 * Pins down how repeated refusals are thinned out: a key is admitted once per interval, and the
 * next admitted call reports how many were held back in between. The caller passes the time in, so
 * the tests step through minutes without sleeping.
 */
#include "audit/RefusalThrottle.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Clock = RefusalThrottle::Clock;
using std::chrono::seconds;

}  // namespace

TEST(RefusalThrottle, OneRecordPerIntervalAndTheNextOneCountsTheRest)
{
    RefusalThrottle throttle(seconds(60));
    Clock::time_point start{};
    // Starts at a value that is neither 0 nor a plausible count, so the check for 0 proves that an
    // admitted first call writes the output.
    uint64_t suppressed = 99;
    EXPECT_TRUE(throttle.Admit("not-allowed 203.0.113.5", start, &suppressed));
    EXPECT_EQ(0u, suppressed);
    for (int i = 1; i <= 5; ++i)
        EXPECT_FALSE(throttle.Admit("not-allowed 203.0.113.5", start + seconds(i), &suppressed));
    // Another client or another reason is another key.
    EXPECT_TRUE(throttle.Admit("not-allowed 203.0.113.6", start + seconds(1), &suppressed));
    EXPECT_TRUE(throttle.Admit("max-connections 203.0.113.5", start + seconds(1), &suppressed));
    EXPECT_TRUE(throttle.Admit("not-allowed 203.0.113.5", start + seconds(60), &suppressed));
    EXPECT_EQ(5u, suppressed);
    EXPECT_FALSE(throttle.Admit("not-allowed 203.0.113.5", start + seconds(61), &suppressed));
    // Only the refusal at 61 s came after the admission at 60 s, so the count is 1 and not 6: an
    // admission starts the count afresh.
    EXPECT_TRUE(throttle.Admit("not-allowed 203.0.113.5", start + seconds(500), &suppressed));
    EXPECT_EQ(1u, suppressed);
}

TEST(RefusalThrottle, ManyClientsShareOneKeyBeyondTheBound)
{
    RefusalThrottle throttle(seconds(60), 3);
    Clock::time_point start{};
    uint64_t suppressed = 0;
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(throttle.Admit("k" + std::to_string(i), start, &suppressed));
    // k0 to k2 fill the bound of 3. k3 is admitted as the first user of the shared key, which k4
    // to k999 then find taken; three own keys and the shared one make the 4 below.
    EXPECT_TRUE(throttle.Admit("k3", start, &suppressed));
    for (int i = 4; i < 1000; ++i)
        EXPECT_FALSE(throttle.Admit("k" + std::to_string(i), start + seconds(1), &suppressed));
    EXPECT_EQ(4u, throttle.key_count());
    // Once the interval has run out, quiet keys make room again.
    EXPECT_TRUE(throttle.Admit("fresh", start + seconds(61), &suppressed));
    EXPECT_EQ(0u, suppressed);
    EXPECT_LE(throttle.key_count(), 3u);
}
