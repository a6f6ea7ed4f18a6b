#pragma once
// Turns SIGUSR1, the signal that log rotation sends to have log files
// reopened by name, into calls of a handler on a thread of its own
// (SignalWatcher). Without it the signal's default action would end the
// process.
//
// Start must be called on the first thread before any other thread exists,
// because it blocks the signal in the calling thread and every thread
// created after it inherits that mask.
#include "platform/SignalWatcher.h"

#include <functional>

namespace platform {

class ReopenSignalWatcher {
public:
    // Blocks SIGUSR1 and starts the watching thread. False, with errno set,
    // when the thread or its descriptors could not be made.
    bool Start(std::function<void()> reopen);

    // Ends the watching thread; the signal stays blocked. Idempotent.
    void Stop() { watcher.Stop(); }

private:
    SignalWatcher watcher;
};

}  // namespace platform
