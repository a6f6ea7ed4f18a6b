#include "platform/ReopenSignalWatcher.h"
#include "platform/StopSignalWatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>
#include <unistd.h>

namespace {

std::atomic<int> stops{0};
std::atomic<int> reopens{0};

bool WaitFor(const std::atomic<int>& counter, int value)
{
    for (int waited = 0; waited < 5000; waited += 5) {
        if (counter.load() >= value)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Both watchers in one process, as the server runs them: each signal
// reaches its own handler, and neither watching thread takes (and dies of)
// the other's signal. Run in a fresh process, where no thread made
// before the watchers could take the signals instead.
[[noreturn]] void RunBothWatchers()
{
    platform::ReopenSignalWatcher reopen;
    if (!reopen.Start([] { ++reopens; }))
        std::_Exit(2);
    platform::StopSignalWatcher stop;
    if (!stop.Start([](int) { ++stops; }))
        std::_Exit(3);
    for (int round = 1; round <= 3; ++round) {
        kill(getpid(), SIGUSR1);
        if (!WaitFor(reopens, round))
            std::_Exit(4);
        kill(getpid(), SIGTERM);
        if (!WaitFor(stops, round))
            std::_Exit(5);
    }
    reopen.Stop();
    stop.Stop();
    std::_Exit(reopens.load() == 3 && stops.load() == 3 ? 0 : 6);
}

}  // namespace

TEST(SignalWatcher, EachSignalReachesItsOwnWatcher)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(RunBothWatchers(), ::testing::ExitedWithCode(0), "");
}
