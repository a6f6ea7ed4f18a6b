/*
 * Checks that GuidToText writes a GUID as upper-case hexadecimal in five dashed groups and returns
 * the number of characters written, without the terminator.
 */
#include "util/GuidText.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(GuidToText, AllZeroGuid)
{
    const platform::Guid zero{};
    char buffer[37];
    EXPECT_EQ(36, GuidToText(zero, buffer, sizeof buffer));
    EXPECT_STREQ("00000000-0000-0000-0000-000000000000", buffer);
}

TEST(GuidToText, FieldsInNumericOrderUpperCase)
{
    const platform::Guid guid{0x0a1b2c3d, 0x4e5f, 0x6a7b, {0x8c, 0x9d, 0xae, 0xbf, 0xc0, 0xd1, 0xe2, 0xf3}};
    char buffer[64];
    EXPECT_EQ(36, GuidToText(guid, buffer, sizeof buffer));
    EXPECT_STREQ("0A1B2C3D-4E5F-6A7B-8C9D-AEBFC0D1E2F3", buffer);
}

TEST(GuidToText, CutsToTheBuffer)
{
    const platform::Guid guid{0xffffffff, 0xffff, 0xffff, {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}};
    // Ten bytes hold nine characters and the terminator: the eight digits of the first field and
    // its dash.
    char buffer[10];
    EXPECT_EQ(9, GuidToText(guid, buffer, sizeof buffer));
    EXPECT_STREQ("FFFFFFFF-", buffer);
}

}  // namespace
