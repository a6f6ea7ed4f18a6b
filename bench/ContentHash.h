#pragma once
// A 64-bit checksum of a byte stream, the same however the stream is cut
// into pieces, fast enough (four independent lanes) to check a gigabyte in
// well under a second. It detects corruption, not malice.
//
// One object per stream; not shared between threads.
#include <cstddef>
#include <cstdint>
#include <string>

class ContentHash {
public:
    ContentHash();

    void Update(const void* data, size_t count);

    // The checksum of everything given so far; Update may continue after.
    uint64_t Value() const;

    // The checksum of a whole file; false when it cannot be read.
    static bool OfFile(const std::string& path, uint64_t& value, uint64_t& size);

private:
    static constexpr size_t kBlock = 32;
    void Mix(const unsigned char* block);

    uint64_t lanes[4];
    unsigned char pending[kBlock];
    size_t pending_count = 0;
    uint64_t total = 0;
};
