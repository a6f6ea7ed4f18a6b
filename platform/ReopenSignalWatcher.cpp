/*
 * Wraps the caller's handler for a signal watcher limited to SIGUSR1.
 */
#include "platform/ReopenSignalWatcher.h"

#include <csignal>
#include <utility>

namespace platform {

bool ReopenSignalWatcher::Start(std::function<void()> reopen)
{
    // The signal number is dropped, since only one signal is watched.
    return watcher.Start({SIGUSR1}, [reopen = std::move(reopen)](int) { reopen(); });
}

}  // namespace platform
