/*
 * Wraps a non-blocking eventfd whose counter starts at zero, so it becomes readable only after a
 * Signal.
 */
#include "platform/WakeEvent.h"

#include <sys/eventfd.h>

#include <cerrno>
#include <cstdint>

namespace platform {

bool WakeEvent::Open()
{
    descriptor_ = FileDescriptor(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    return static_cast<bool>(descriptor_);
}

void WakeEvent::Signal()
{
    // An eventfd write takes eight bytes and adds them to the counter.
    const uint64_t one = 1;
    ssize_t written;
    do
        written = write(descriptor_.get(), &one, sizeof one);
    while (written < 0 && errno == EINTR);
}

}  // namespace platform
