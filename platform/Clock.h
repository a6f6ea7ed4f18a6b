#pragma once
// Time as the server reads it: a millisecond tick for measuring intervals,
// a sleep, and the local calendar time. Any thread.
#include <cstdint>
#include <ctime>

namespace platform {

// Milliseconds of a monotonic clock, wrapping at 2^32 (about 49.7 days);
// only differences mean anything.
uint32_t TickCountMs();

// Blocks the calling thread for at least ms milliseconds.
void SleepMs(unsigned ms);

// The current time in the local time zone.
std::tm LocalTime();

}  // namespace platform
