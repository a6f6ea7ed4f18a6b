#include "platform/StopSignalWatcher.h"

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <initializer_list>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace platform {

struct StopSignalWatcher::Thread {
    int signal_fd = -1;
    int wake_fd = -1;
    std::thread worker;

    ~Thread()
    {
        if (signal_fd >= 0)
            close(signal_fd);
        if (wake_fd >= 0)
            close(wake_fd);
    }

    void Run(Handler handler)
    {
        pollfd fds[2] = {{signal_fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
        for (;;) {
            if (poll(fds, 2, -1) == -1) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (fds[1].revents != 0)
                return;
            signalfd_siginfo info;
            if (read(signal_fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
                handler(static_cast<int>(info.ssi_signo));
        }
    }
};

StopSignalWatcher::~StopSignalWatcher() { Stop(); }

bool StopSignalWatcher::Start(Handler handler)
{
    if (thread != nullptr)
        return true;
    sigset_t signals;
    sigemptyset(&signals);
    for (int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        sigaddset(&signals, number);
    if (pthread_sigmask(SIG_BLOCK, &signals, nullptr) != 0)
        return false;

    Thread* started = new Thread;
    started->signal_fd = signalfd(-1, &signals, SFD_CLOEXEC);
    started->wake_fd = eventfd(0, EFD_CLOEXEC);
    if (started->signal_fd < 0 || started->wake_fd < 0) {
        delete started;
        return false;
    }
    try {
        started->worker = std::thread(&Thread::Run, started, handler);
    } catch (const std::system_error& error) {
        errno = error.code().value();
        delete started;
        return false;
    }
    thread = started;
    return true;
}

void StopSignalWatcher::Stop()
{
    if (thread == nullptr)
        return;
    uint64_t one = 1;
    ssize_t written = write(thread->wake_fd, &one, sizeof one);
    (void)written;
    thread->worker.join();
    delete thread;
    thread = nullptr;
}

}  // namespace platform
