#pragma once
// Turns a set of signals into calls of a handler on a thread of its own, so
// the handler may take locks, log and wake loops: nothing runs inside a
// signal handler. StopSignalWatcher and ReopenSignalWatcher are the two
// uses.
//
// Start must be called on the first thread before any thread that must not
// take these signals exists: it blocks them in the calling thread, and
// every thread created after it inherits that mask. The watching thread
// itself blocks every signal, so no signal that another watcher (or the
// default action) is meant for ever lands on it.
#include <functional>
#include <vector>

namespace platform {

class SignalWatcher {
public:
    using Handler = std::function<void(int signal_number)>;

    SignalWatcher() = default;
    ~SignalWatcher();
    SignalWatcher(const SignalWatcher&) = delete;
    SignalWatcher& operator=(const SignalWatcher&) = delete;

    // Blocks the signals and starts the watching thread. False, with errno
    // set, when the thread or its descriptors could not be made. A second
    // Start while running does nothing and succeeds.
    bool Start(const std::vector<int>& signal_numbers, Handler handler);

    // Ends the watching thread; the signals stay blocked. Idempotent.
    void Stop();

private:
    struct Thread;
    Thread* thread = nullptr;
};

}  // namespace platform
