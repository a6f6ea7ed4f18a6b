/*
 * Cuts a byte stream that arrives in pieces of any size into headers and payloads. Feed takes what
 * the current part still needs and leaves the rest to the caller, who calls ExpectPayload after a
 * header that has one. Otherwise the next part is again a header.
 */
#include "protocol/MessageAssembler.h"

#include <algorithm>
#include <cstring>

void MessageAssembler::ExpectHeader()
{
    expecting_header_ = true;
    header_filled_ = 0;
    payload_left_ = 0;
}

void MessageAssembler::ExpectPayload(uint32_t length)
{
    expecting_header_ = false;
    payload_left_ = length;
    payload_.clear();
}

MessageAssembler::Result MessageAssembler::Feed(const char* data, size_t size, size_t& consumed)
{
    if (expecting_header_) {
        consumed = std::min(size, sizeof header_bytes_ - header_filled_);
        std::memcpy(header_bytes_ + header_filled_, data, consumed);
        header_filled_ += consumed;
        if (header_filled_ < sizeof header_bytes_)
            return Result::NeedMore;
        MessageHeader received = MessageHeader::Decode(header_bytes_);
        header_filled_ = 0;
        if (received.header_size != HEADER_SIZE)
            return Result::Invalid;
        header_ = received;
        return Result::Complete;
    }
    consumed = std::min<size_t>(size, payload_left_);
    // Bytes beyond the cap still count as consumed, so the next header starts at the right byte:
    // with 4090 kept and 10 more due, 6 are appended and payload_left_ drops by 10.
    const size_t room = kMaxKeptPayload - std::min(kMaxKeptPayload, payload_.size());
    payload_.append(data, std::min(consumed, room));
    payload_left_ -= static_cast<uint32_t>(consumed);
    if (payload_left_ > 0)
        return Result::NeedMore;
    expecting_header_ = true;
    return Result::Complete;
}

bool MessageAssembler::InProgress() const { return !expecting_header_ || header_filled_ > 0; }

std::string MessageAssembler::PayloadText() const
{
    return std::string(payload_.c_str(), strnlen(payload_.data(), payload_.size()));
}
