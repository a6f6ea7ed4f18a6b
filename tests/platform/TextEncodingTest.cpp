/*
 * Checks conversions to UTF-8, and the validity test for it, against bytes written out by hand,
 * including malformed input.
 */
#include "platform/TextEncoding.h"

#include <gtest/gtest.h>

#include <string>

using platform::EightBitToUtf8;
using platform::IsValidUtf8;
using platform::Utf16LeToUtf8;
using platform::Windows1252ToUtf8;

namespace {

// Takes int values so that bytes above 0x7F need no cast, and keeps zero bytes, at which a plain
// literal would end.
std::string Bytes(std::initializer_list<int> values)
{
    std::string bytes;
    for (int value : values)
        bytes += static_cast<char>(value);
    return bytes;
}

}  // namespace

TEST(TextEncoding, Utf16LeToUtf8)
{
    // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. An unpaired surrogate
    // becomes U+FFFD, a zero unit is kept, and an odd last byte is dropped.
    struct Case {
        std::string utf16;
        std::string utf8;
    } cases[] = {
        {Bytes({'A', 0, 'b', 0}), "Ab"},
        {Bytes({0xE9, 0x00, 0xDC, 0x00}), "\xC3\xA9\xC3\x9C"},
        {Bytes({0xAC, 0x20}), "\xE2\x82\xAC"},
        // U+1F600 as a surrogate pair.
        {Bytes({0x3D, 0xD8, 0x00, 0xDE}), "\xF0\x9F\x98\x80"},
        // A high surrogate with no low one after it, and a lone low one.
        {Bytes({0x3D, 0xD8, 'x', 0}), "\xEF\xBF\xBDx"},
        {Bytes({0x00, 0xDE}), "\xEF\xBF\xBD"},
        {Bytes({'a', 0, 0, 0}), std::string("a\0", 2)},
        {Bytes({'a', 0, 'b'}), "a"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.utf8, Utf16LeToUtf8(c.utf16)) << c.utf8;
}

TEST(TextEncoding, Windows1252ToUtf8)
{
    EXPECT_EQ("Caf\xC3\xA9 \xC3\x9C" "bersicht", Windows1252ToUtf8("Caf\xE9 \xDC" "bersicht"));
    EXPECT_EQ("\xE2\x82\xAC\xE2\x80\x9C\xC5\xB8", Windows1252ToUtf8("\x80\x93\x9F"));
    // 0x81 has no character in Windows-1252 and passes through as U+0081 instead of failing.
    EXPECT_EQ("\xC2\x81\xC2\xA0\xC3\xBF", Windows1252ToUtf8("\x81\xA0\xFF"));
}

TEST(TextEncoding, IsValidUtf8)
{
    // F4 8F BF BF is U+10FFFF, the last code point, and F4 90 80 80 is one past it. C0 80 and E0
    // 80 80 are overlong, and ED A0 80 is a surrogate.
    struct Case {
        std::string bytes;
        bool valid;
    } cases[] = {
        {"plain", true},
        {"Caf\xC3\xA9", true},
        {"\xF0\x9F\x98\x80", true},
        {"\xF4\x8F\xBF\xBF", true},
        {"Caf\xE9", false},
        {"\xC0\x80", false},
        {"\xE0\x80\x80", false},
        {"\xED\xA0\x80", false},
        {"\xF4\x90\x80\x80", false},
        {"\xC3", false},
        {"\xC3x", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.valid, IsValidUtf8(c.bytes)) << c.bytes;
}

TEST(TextEncoding, EightBitKeepsUtf8AndReadsTheRestAsWindows1252)
{
    EXPECT_EQ("Caf\xC3\xA9", EightBitToUtf8("Caf\xC3\xA9"));
    // A lone E9 is not valid UTF-8, so the text is read as Windows-1252.
    EXPECT_EQ("Caf\xC3\xA9", EightBitToUtf8("Caf\xE9"));
}
