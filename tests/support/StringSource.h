#pragma once
// An upload source that hands out the bytes of a string, chunk by chunk.
#include "client/QuorvelClient.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

inline QuorvelClient::ChunkSource StringSource(const std::string& contents)
{
    auto offset = std::make_shared<size_t>(0);
    return [&contents, offset](char* buffer, size_t capacity) -> ssize_t {
        size_t count = std::min(capacity, contents.size() - *offset);
        std::memcpy(buffer, contents.data() + *offset, count);
        *offset += count;
        return static_cast<ssize_t>(count);
    };
}
