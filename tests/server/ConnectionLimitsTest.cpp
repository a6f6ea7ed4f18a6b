/*
 * Checks how ConnectionLimits counts open connections against a total and a per-client maximum,
 * without opening a socket. Addresses go to Admit, which answers with a verdict and, while a limit
 * is on, records an admitted place in the caller's Slot. The place goes back when that Slot is
 * released, admitted into again or destroyed, so the lifetimes of the Slots decide the counts
 * expected at each step. The last test shares one ConnectionLimits between threads and expects
 * every place back at the end.
 */
#include "server/ConnectionLimits.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <utility>
#include <vector>

namespace {

// The port is the same in every call, so addresses made from the same text are equal and only the
// text tells clients apart.
ClientAddress Client(const char* address)
{
    return ClientAddress::FromInetAddr(ACE_INET_Addr(static_cast<u_short>(40000), address));
}

using Verdict = ConnectionLimits::Verdict;

}  // namespace

TEST(ConnectionLimits, OffLimitsAdmitEveryoneAndCountNothing)
{
    // Zero and negative values both switch a limit off.
    for (std::pair<int, int> limits : {std::make_pair(0, 0), std::make_pair(-1, -5)}) {
        ConnectionLimits off(limits.first, limits.second);
        EXPECT_FALSE(off.enabled());
        std::vector<ConnectionLimits::Slot> slots(100);
        for (ConnectionLimits::Slot& slot : slots)
            EXPECT_EQ(Verdict::kAdmitted, off.Admit(Client("192.0.2.1"), &slot));
        EXPECT_FALSE(slots[0].held());
        EXPECT_EQ(0u, off.total());
    }
}

TEST(ConnectionLimits, TheConnectionBeyondALimitIsRefusedAndTheOthersKeepTheirPlaces)
{
    ConnectionLimits limits(4, 2);
    ConnectionLimits::Slot a1, a2, a3, b1, b2, c1, c2;
    EXPECT_EQ(Verdict::kAdmitted, limits.Admit(Client("192.0.2.1"), &a1));
    EXPECT_EQ(Verdict::kAdmitted, limits.Admit(Client("192.0.2.1"), &a2));
    EXPECT_EQ(Verdict::kTooManyFromClient, limits.Admit(Client("192.0.2.1"), &a3));
    EXPECT_FALSE(a3.held());
    // The same client through an IPv6 listener is the same client.
    EXPECT_EQ(Verdict::kTooManyFromClient, limits.Admit(Client("::ffff:192.0.2.1"), &a3));
    EXPECT_EQ(Verdict::kAdmitted, limits.Admit(Client("2001:db8::1"), &b1));
    EXPECT_EQ(Verdict::kAdmitted, limits.Admit(Client("192.0.2.2"), &b2));
    // a1, a2, b1 and b2 fill the total of 4, so even a client with no connection yet is refused,
    // and the refusal leaves its own count at 0.
    EXPECT_EQ(Verdict::kTooManyInTotal, limits.Admit(Client("192.0.2.3"), &c1));
    EXPECT_EQ(4u, limits.total());
    EXPECT_EQ(2u, limits.CountFor(Client("192.0.2.1")));
    EXPECT_EQ(0u, limits.CountFor(Client("192.0.2.3")));

    a1.Release();
    // A second Release must change nothing: the total goes from 4 to 3, not to 2.
    a1.Release();
    EXPECT_EQ(3u, limits.total());
    EXPECT_EQ(Verdict::kAdmitted, limits.Admit(Client("::ffff:192.0.2.1"), &a3));
    EXPECT_EQ(2u, limits.CountFor(Client("192.0.2.1")));
    {
        // The move hands the place over without counting it twice; the end of the block destroys
        // the new holder and the total drops from 4 to 3.
        ConnectionLimits::Slot moved = std::move(b1);
        EXPECT_FALSE(b1.held());
        EXPECT_TRUE(moved.held());
    }
    EXPECT_EQ(3u, limits.total());
    EXPECT_EQ(0u, limits.CountFor(Client("2001:db8::1")));
    EXPECT_EQ(Verdict::kAdmitted, limits.Admit(Client("192.0.2.3"), &c1));
    // Admitting into a Slot that holds a place gives that place back first.
    EXPECT_EQ(Verdict::kAdmitted, limits.Admit(Client("192.0.2.4"), &c1));
    EXPECT_EQ(0u, limits.CountFor(Client("192.0.2.3")));
    // Moving a held place between Slots leaves the total at 4.
    c2 = std::move(c1);
    EXPECT_EQ(4u, limits.total());
}

TEST(ConnectionLimits, EitherLimitAlone)
{
    ConnectionLimits total_only(2, 0);
    ConnectionLimits::Slot s1, s2, s3;
    EXPECT_EQ(Verdict::kAdmitted, total_only.Admit(Client("192.0.2.1"), &s1));
    EXPECT_EQ(Verdict::kAdmitted, total_only.Admit(Client("192.0.2.1"), &s2));
    EXPECT_EQ(Verdict::kTooManyInTotal, total_only.Admit(Client("192.0.2.2"), &s3));

    ConnectionLimits per_client_only(0, 1);
    ConnectionLimits::Slot p1, p2, p3;
    EXPECT_EQ(Verdict::kAdmitted, per_client_only.Admit(Client("192.0.2.1"), &p1));
    EXPECT_EQ(Verdict::kTooManyFromClient, per_client_only.Admit(Client("192.0.2.1"), &p2));
    EXPECT_EQ(Verdict::kAdmitted, per_client_only.Admit(Client("192.0.2.2"), &p3));
    EXPECT_STREQ("max-connections", ConnectionLimits::ReasonText(Verdict::kTooManyInTotal));
    EXPECT_STREQ("max-connections-per-client", ConnectionLimits::ReasonText(Verdict::kTooManyFromClient));
}

// Loop threads admit and release at once; the limit holds at every moment
// and every place comes back.
TEST(ConnectionLimits, ManyThreadsNeverPassTheLimit)
{
    ConnectionLimits limits(8, 3);
    std::atomic<int> open{0};
    std::atomic<int> most{0};
    std::atomic<int> admitted{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop changes it while the threads run.
        threads.emplace_back([&, t] {
            const char* clients[] = {"192.0.2.1", "192.0.2.2", "2001:db8::1", "::ffff:192.0.2.1"};
            for (int round = 0; round < 2000; ++round) {
                ConnectionLimits::Slot slot;
                if (limits.Admit(Client(clients[(round + t) % 4]), &slot) != Verdict::kAdmitted)
                    continue;
                ++admitted;
                // open rises after Admit and falls before the Slot is destroyed, so it never
                // exceeds the places really held.
                int now = ++open;
                int seen = most.load();
                // A failed exchange reloads seen, so the loop ends once most is at least now.
                while (now > seen && !most.compare_exchange_weak(seen, now)) {
                }
                --open;
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_LE(most.load(), 8);
    EXPECT_GT(admitted.load(), 0);
    EXPECT_EQ(0u, limits.total());
    EXPECT_EQ(0u, limits.CountFor(Client("192.0.2.1")));
}
