#include "platform/Clock.h"

#include <cerrno>
#include <time.h>

namespace platform {

uint32_t TickCountMs()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000 +
                                 static_cast<uint64_t>(now.tv_nsec) / 1000000);
}

void SleepMs(unsigned ms)
{
    timespec remaining{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000};
    // A signal handled on this thread must not cut the wait short.
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR) {
    }
}

std::tm LocalTime()
{
    const time_t now = time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

}  // namespace platform
