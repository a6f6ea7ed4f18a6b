#pragma once
// Turns a connection's incoming bytes into messages, one part at a time: a
// 16-byte header, then the payload its command reads, of which only the
// first bytes the command can use are kept. A pure codec: bytes in, a
// result out, no socket and no time, so it is tested with tables.
//
// Owned by one connection and used on its loop thread only.
#include "protocol/MessageHeader.h"

#include <cstddef>
#include <cstdint>
#include <string>

class MessageAssembler {
public:
    enum class Result {
        Complete,  // the part is whole: header() or payload() holds it
        NeedMore,  // every byte offered was taken; the part is not whole yet
        Invalid,   // a header whose header_size is not 16
    };

    // Payload bytes kept beyond this are read and dropped: no command uses
    // more than a path's worth of text, whatever length a client declares.
    static constexpr size_t kMaxKeptPayload = 4096;

    // The next part is a header (the state after construction and after a
    // complete part of any kind).
    void ExpectHeader();

    // The next part is a payload of length bytes (at least 1).
    void ExpectPayload(uint32_t length);

    // Takes bytes of the current part from data[0..size); consumed receives
    // how many were taken, never more than the part needs.
    Result Feed(const char* data, size_t size, size_t& consumed);

    // True while a part has begun: a payload is expected or some bytes of a
    // header have arrived. A connection in this state is waiting for its
    // client, and the time limit runs.
    bool InProgress() const;

    bool expecting_header() const { return expecting_header_; }

    // The last complete header.
    const MessageHeader& header() const { return header_; }

    // The payload text: the kept bytes up to the first zero byte, or all of
    // them when there is none.
    std::string PayloadText() const;

private:
    bool expecting_header_ = true;
    uint8_t header_bytes_[HEADER_SIZE] = {};
    size_t header_filled_ = 0;
    MessageHeader header_;
    uint32_t payload_left_ = 0;
    std::string payload_;
};
