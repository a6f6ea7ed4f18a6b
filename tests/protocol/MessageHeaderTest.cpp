/*
 * Checks the sixteen-byte message header in both directions against one table of fields and their
 * exact bytes.
 */
#include "protocol/MessageHeader.h"

#include <gtest/gtest.h>

#include <array>

namespace {

struct WireCase {
    MessageHeader header;
    std::array<uint8_t, 16> bytes;
};

// Each field takes four bytes, lowest first: 0x01020304 is 4, 3, 2, 1, and -5 is FB FF FF FF in
// two's complement.
const WireCase kCases[] = {
    {{MSG_GET_ROOT, 0, 0, 16}, {7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 16, 0, 0, 0}},
    {{MSG_ERROR, -1, 0, 16}, {1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 16, 0, 0, 0}},
    {{MSG_FILE_DATA, 0x01020304, static_cast<int32_t>(0x80000000u), 16},
     {12, 0, 0, 0, 4, 3, 2, 1, 0, 0, 0, 0x80, 16, 0, 0, 0}},
    {{-5, 1000, 0x7FFFFFFF, 12}, {0xFB, 0xFF, 0xFF, 0xFF, 0xE8, 3, 0, 0, 0xFF, 0xFF, 0xFF, 0x7F, 12, 0, 0, 0}},
};

TEST(MessageHeader, EncodesLittleEndian)
{
    for (const WireCase& c : kCases) {
        std::array<uint8_t, 16> bytes{};
        c.header.Encode(bytes.data());
        EXPECT_EQ(c.bytes, bytes) << "code " << c.header.code;
    }
}

TEST(MessageHeader, DecodesWhatItEncodes)
{
    // Decodes the table's bytes and not the output of Encode, so a matching mistake in both
    // directions cannot cancel out. A header size of 12 is decoded as it stands.
    for (const WireCase& c : kCases) {
        MessageHeader decoded = MessageHeader::Decode(c.bytes.data());
        EXPECT_EQ(c.header.code, decoded.code);
        EXPECT_EQ(c.header.arg1, decoded.arg1);
        EXPECT_EQ(c.header.arg2, decoded.arg2);
        EXPECT_EQ(c.header.header_size, decoded.header_size);
    }
}

}  // namespace
