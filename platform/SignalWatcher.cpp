/*
 * Blocks the given signals and reads them from a signalfd on a worker thread, which passes each
 * one to the handler. Start builds the descriptor and the stop event before the worker that polls
 * both. Stop signals the event, joins the worker and only then frees what it was using; the
 * destructor does the same.
 */
#include "platform/SignalWatcher.h"

#include "platform/WakeEvent.h"

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <sys/signalfd.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace platform {

struct SignalWatcher::Thread {
    int signal_fd = -1;
    WakeEvent stop;
    std::thread worker;

    ~Thread()
    {
        if (signal_fd >= 0)
            close(signal_fd);
    }

    void Run(const Handler& handler)
    {
        pollfd fds[2] = {{signal_fd, POLLIN, 0}, {stop.descriptor(), POLLIN, 0}};
        for (;;) {
            if (poll(fds, 2, -1) == -1) {
                if (errno == EINTR)
                    continue;
                return;
            }
            // The stop event is looked at before the signal descriptor, so once a stop is seen, a
            // signal that arrived with it is not handed on.
            if (fds[1].revents != 0)
                return;
            signalfd_siginfo info;
            if (read(signal_fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
                handler(static_cast<int>(info.ssi_signo));
        }
    }
};

SignalWatcher::~SignalWatcher() { Stop(); }

bool SignalWatcher::Start(const std::vector<int>& signal_numbers, Handler handler)
{
    if (thread != nullptr)
        return true;
    sigset_t signals;
    sigemptyset(&signals);
    for (int number : signal_numbers)
        sigaddset(&signals, number);
    // A signalfd delivers only signals that are blocked; an unblocked one would still take its
    // default action. pthread_sigmask returns its error instead of setting errno, hence the copy
    // below.
    int error = pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    if (error != 0) {
        errno = error;
        return false;
    }

    Thread* started = new Thread;
    started->signal_fd = signalfd(-1, &signals, SFD_CLOEXEC);
    if (started->signal_fd < 0 || !started->stop.Open()) {
        delete started;
        return false;
    }
    // The new thread inherits the mask in force while it is made: all
    // signals, so none meant for the other threads' watchers lands here.
    sigset_t everything;
    sigset_t previous;
    sigfillset(&everything);
    pthread_sigmask(SIG_SETMASK, &everything, &previous);
    try {
        // The closure owns the handler, so it lives as long as the worker runs.
        started->worker = std::thread([started, handler = std::move(handler)] { started->Run(handler); });
    } catch (const std::system_error& failure) {
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        errno = failure.code().value();
        delete started;
        return false;
    }
    // The caller gets back its own mask, which by now includes the watched signals.
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    thread = started;
    return true;
}

void SignalWatcher::Stop()
{
    if (thread == nullptr)
        return;
    thread->stop.Signal();
    // The worker uses the object until Run returns, so the join must come before the delete. The
    // handler must not call Stop, because the worker would then be joining itself.
    thread->worker.join();
    delete thread;
    thread = nullptr;
}

}  // namespace platform
