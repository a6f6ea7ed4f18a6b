#pragma once
// The content of every file the benchmark sends: a pseudo-random stream
// chosen by a seed, so that what arrived can be checked without keeping a
// copy of what went out. The stream repeats after kPeriod bytes, a length
// that no chunk size divides, so a chunk stored twice or out of place never
// looks right by accident.
//
// Immutable after construction; any thread may read it.
#include <cstddef>
#include <cstdint>
#include <vector>

class TestPattern {
public:
    static constexpr size_t kPeriod = (size_t{1} << 20) + 4093;

    explicit TestPattern(uint64_t seed);

    // Copies count bytes of the stream, starting at offset, into buffer.
    void Fill(uint64_t offset, char* buffer, size_t count) const;

    // True when data equals count bytes of the stream starting at offset.
    bool Matches(uint64_t offset, const char* data, size_t count) const;

private:
    std::vector<char> table;
};
