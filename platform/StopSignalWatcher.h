#pragma once
// Turns the signals that ask a process to stop (SIGINT, SIGTERM, SIGHUP,
// SIGQUIT) into calls of a handler on a thread of its own, so the handler
// may take locks, log and wake the reactor: nothing runs inside a signal
// handler.
//
// Start must be called on the first thread before any other thread exists,
// because it blocks those signals in the calling thread and every thread
// created after it inherits that mask.
namespace platform {

class StopSignalWatcher {
public:
    using Handler = void (*)(int signal_number);

    StopSignalWatcher() = default;
    ~StopSignalWatcher();
    StopSignalWatcher(const StopSignalWatcher&) = delete;
    StopSignalWatcher& operator=(const StopSignalWatcher&) = delete;

    // Blocks the stop signals and starts the watching thread. False, with
    // errno set, when the thread or its descriptors could not be made.
    bool Start(Handler handler);

    // Ends the watching thread; the signals stay blocked. Idempotent.
    void Stop();

private:
    struct Thread;
    Thread* thread = nullptr;
};

}  // namespace platform
