/*
 * Passes a fixed set of signals to the general watcher and returns its result unchanged.
 */
#include "platform/StopSignalWatcher.h"

#include <csignal>

namespace platform {

bool StopSignalWatcher::Start(Handler handler)
{
    return watcher.Start({SIGINT, SIGTERM, SIGHUP, SIGQUIT}, handler);
}

}  // namespace platform
