#include "server/EventLoop.h"
#include "server/EventLoopGroup.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// For its life the open-file limit stands at the lowest free descriptor, so
// that the next descriptor the process asks for is refused (EMFILE).
class NoDescriptorLeft {
public:
    NoDescriptorLeft()
    {
        getrlimit(RLIMIT_NOFILE, &saved_);
        const int lowest_free = fcntl(STDERR_FILENO, F_DUPFD, 0);
        close(lowest_free);
        rlimit lowered = saved_;
        lowered.rlim_cur = static_cast<rlim_t>(lowest_free);
        setrlimit(RLIMIT_NOFILE, &lowered);
    }
    ~NoDescriptorLeft() { setrlimit(RLIMIT_NOFILE, &saved_); }

    NoDescriptorLeft(const NoDescriptorLeft&) = delete;
    NoDescriptorLeft& operator=(const NoDescriptorLeft&) = delete;

private:
    rlimit saved_{};
};

}  // namespace

// ACE makes a reactor even when it cannot open its epoll descriptor; a loop
// started on one would fail each wait at once and spin, logging a line per
// turn, while the connections handed to it were never served.
TEST(EventLoopTest, ALoopThatCannotOpenItsReactorSaysWhyAndLeavesNothingRunning)
{
    int loop_error = 0;
    int group_error = 0;
    EventLoop loop;
    EventLoopGroup group(2);
    {
        NoDescriptorLeft limit;
        loop_error = loop.Start();
        group_error = group.Start();
    }
    EXPECT_EQ(EMFILE, loop_error);
    EXPECT_EQ(nullptr, loop.reactor());
    EXPECT_EQ(EMFILE, group_error);

    // With descriptors to spare the same loop starts.
    EXPECT_EQ(0, loop.Start());
    EXPECT_NE(nullptr, loop.reactor());
    loop.Stop();
}
