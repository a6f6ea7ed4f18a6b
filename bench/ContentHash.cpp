#include "bench/ContentHash.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {
constexpr uint64_t kPrime1 = 0x9E3779B185EBCA87ull;
constexpr uint64_t kPrime2 = 0xC2B2AE3D27D4EB4Full;
constexpr uint64_t kPrime3 = 0x165667B19E3779F9ull;

uint64_t Rotate(uint64_t value, int bits) { return (value << bits) | (value >> (64 - bits)); }

uint64_t Round(uint64_t lane, uint64_t word) { return Rotate(lane + word * kPrime2, 31) * kPrime1; }
}  // namespace

ContentHash::ContentHash() : lanes{kPrime1 + kPrime2, kPrime2, 0, 0 - kPrime1} {}

void ContentHash::Mix(const unsigned char* block)
{
    for (int i = 0; i < 4; ++i) {
        uint64_t word;
        std::memcpy(&word, block + 8 * i, sizeof word);
        lanes[i] = Round(lanes[i], word);
    }
}

void ContentHash::Update(const void* data, size_t count)
{
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    total += count;
    if (pending_count > 0) {
        size_t take = std::min(count, kBlock - pending_count);
        std::memcpy(pending + pending_count, bytes, take);
        pending_count += take;
        bytes += take;
        count -= take;
        if (pending_count < kBlock)
            return;
        Mix(pending);
        pending_count = 0;
    }
    for (; count >= kBlock; bytes += kBlock, count -= kBlock)
        Mix(bytes);
    std::memcpy(pending, bytes, count);
    pending_count = count;
}

uint64_t ContentHash::Value() const
{
    uint64_t value = Rotate(lanes[0], 1) + Rotate(lanes[1], 7) + Rotate(lanes[2], 12) + Rotate(lanes[3], 18);
    value ^= total * kPrime3;
    for (size_t i = 0; i < pending_count; ++i)
        value = Rotate(value ^ (pending[i] * kPrime3), 11) * kPrime1;
    value ^= value >> 33;
    value *= kPrime2;
    value ^= value >> 29;
    return value;
}

bool ContentHash::OfFile(const std::string& path, uint64_t& value, uint64_t& size)
{
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    constexpr size_t kBuffer = size_t{1} << 20;
    std::unique_ptr<char[]> buffer(new char[kBuffer]);
    ContentHash hash;
    size_t count;
    while ((count = std::fread(buffer.get(), 1, kBuffer, file)) > 0)
        hash.Update(buffer.get(), count);
    bool read_all = std::ferror(file) == 0;
    std::fclose(file);
    value = hash.Value();
    size = hash.total;
    return read_all;
}
