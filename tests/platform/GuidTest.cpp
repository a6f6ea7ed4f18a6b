#include "platform/Guid.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(Guid, IsRandomVersionFourReadBigEndian)
{
    platform::Guid first{};
    platform::Guid second{};
    ASSERT_TRUE(platform::CreateGuid(first));
    ASSERT_TRUE(platform::CreateGuid(second));
    // The version sits in the high nibble of the UUID's seventh byte and the
    // variant in the top bits of its ninth: they land there only when the
    // fields are read big-endian.
    for (const platform::Guid& guid : {first, second}) {
        EXPECT_EQ(4, guid.Data3 >> 12);
        EXPECT_EQ(0x80, guid.Data4[0] & 0xC0);
    }
    EXPECT_NE(0, memcmp(&first, &second, sizeof first));
}

}  // namespace
