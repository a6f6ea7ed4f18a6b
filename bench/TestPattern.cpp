/*
 * Builds one period of pseudo-random bytes in the constructor and answers every request from that
 * table, taking the offset modulo its length. Fill and Matches walk it the same way, so they agree
 * on every byte.
 */
#include "bench/TestPattern.h"

#include <algorithm>
#include <cstring>

namespace {
// splitmix64: cheap, and every seed gives a different stream.
uint64_t NextRandom(uint64_t& state)
{
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}
}  // namespace

TestPattern::TestPattern(uint64_t seed) : table(kPeriod)
{
    uint64_t state = seed;
    for (size_t i = 0; i < kPeriod; i += sizeof(uint64_t)) {
        uint64_t value = NextRandom(state);
        // The period of 1052669 bytes isn't a multiple of 8, so the last value gives only 5 bytes.
        std::memcpy(&table[i], &value, std::min(sizeof value, kPeriod - i));
    }
}

void TestPattern::Fill(uint64_t offset, char* buffer, size_t count) const
{
    size_t position = static_cast<size_t>(offset % kPeriod);
    while (count > 0) {
        // Stops at the table's end: 10 bytes from offset 1052665 are 4 from the end and 6 from the
        // start.
        size_t piece = std::min(count, kPeriod - position);
        std::memcpy(buffer, &table[position], piece);
        buffer += piece;
        count -= piece;
        position = 0;
    }
}

bool TestPattern::Matches(uint64_t offset, const char* data, size_t count) const
{
    size_t position = static_cast<size_t>(offset % kPeriod);
    while (count > 0) {
        size_t piece = std::min(count, kPeriod - position);
        if (std::memcmp(data, &table[position], piece) != 0)
            return false;
        data += piece;
        count -= piece;
        position = 0;
    }
    return true;
}
