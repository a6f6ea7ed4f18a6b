#pragma once
// The 16-byte header that starts every message on the wire, and the codes.
// Encoding and decoding are explicit little-endian, so the wire form does not
// depend on the host's byte order.
#include <cstddef>
#include <cstdint>

enum MessageCode : int32_t {
    MSG_ERROR = 1,
    MSG_HELLO = 2,
    MSG_VERSION = 3,
    MSG_GET_ROOT = 7,
    MSG_ROOT = 8,
    MSG_FILE_NAME = 9,
    MSG_DEST_DIRECTORY = 10,
    MSG_GET_FILE = 11,
    MSG_FILE_DATA = 12,
    MSG_NEXT_CHUNK = 13,
    MSG_TRANSFER_COMPLETE = 14,
    MSG_COMPLETE_ACK = 15,
    MSG_ABORT = 16,
    MSG_ABORT_ACK = 17,
    MSG_DELETE_FILE = 18,
    MSG_DELETE_DONE = 19,
};

constexpr int32_t HEADER_SIZE = 16;

struct MessageHeader {
    int32_t code = 0;
    int32_t arg1 = 0;
    int32_t arg2 = 0;
    int32_t header_size = HEADER_SIZE;

    // Writes the four fields, little-endian, into bytes[0..15].
    void Encode(uint8_t* bytes) const;

    // Reads the four fields from bytes[0..15].
    static MessageHeader Decode(const uint8_t* bytes);
};

// Little-endian 32-bit helpers, shared by the header and the version block.
void PutLittleEndian32(uint8_t* bytes, uint32_t value);
uint32_t GetLittleEndian32(const uint8_t* bytes);
