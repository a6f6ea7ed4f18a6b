/*
 * Lays the four header fields out as 32-bit words at offsets 0, 4, 8 and 12 and reads them back,
 * low byte first.
 */
#include "protocol/MessageHeader.h"

void PutLittleEndian32(uint8_t* bytes, uint32_t value)
{
    bytes[0] = static_cast<uint8_t>(value);
    bytes[1] = static_cast<uint8_t>(value >> 8);
    bytes[2] = static_cast<uint8_t>(value >> 16);
    bytes[3] = static_cast<uint8_t>(value >> 24);
}

uint32_t GetLittleEndian32(const uint8_t* bytes)
{
    // Each byte is widened to unsigned before its shift, since a plain int would overflow for a
    // top byte of 0x80 or more.
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

void MessageHeader::Encode(uint8_t* bytes) const
{
    PutLittleEndian32(bytes, static_cast<uint32_t>(code));
    PutLittleEndian32(bytes + 4, static_cast<uint32_t>(arg1));
    PutLittleEndian32(bytes + 8, static_cast<uint32_t>(arg2));
    PutLittleEndian32(bytes + 12, static_cast<uint32_t>(header_size));
}

MessageHeader MessageHeader::Decode(const uint8_t* bytes)
{
    // Takes any values as they come; MessageAssembler::Feed checks header_size afterwards.
    MessageHeader header;
    header.code = static_cast<int32_t>(GetLittleEndian32(bytes));
    header.arg1 = static_cast<int32_t>(GetLittleEndian32(bytes + 4));
    header.arg2 = static_cast<int32_t>(GetLittleEndian32(bytes + 8));
    header.header_size = static_cast<int32_t>(GetLittleEndian32(bytes + 12));
    return header;
}
