#pragma once
// Turns the signals that ask a process to stop (SIGINT, SIGTERM, SIGHUP,
// SIGQUIT) into calls of a handler on a thread of its own (SignalWatcher).
//
// Start must be called on the first thread before any other thread exists,
// because it blocks those signals in the calling thread and every thread
// created after it inherits that mask.
#include "platform/SignalWatcher.h"

namespace platform {

class StopSignalWatcher {
public:
    using Handler = void (*)(int signal_number);

    // Blocks the stop signals and starts the watching thread. False, with
    // errno set, when the thread or its descriptors could not be made.
    bool Start(Handler handler);

    // Ends the watching thread; the signals stay blocked. Idempotent.
    void Stop() { watcher.Stop(); }

private:
    SignalWatcher watcher;
};

}  // namespace platform
