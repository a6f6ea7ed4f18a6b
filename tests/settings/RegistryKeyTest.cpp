/*
 * Tests the holder of an open registry key against a small text loaded into the registry. The
 * tests cover which value types are read as text, how a long value is cut to the buffer, and when
 * the holder lets its key go. The registry's count of open keys is the measure for the last point.
 */
#include "settings/RegistryKey.h"

#include "platform/Registry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using platform::Registry;

namespace {

class RegistryKeyTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The bytes of Expand spell %A% with a closing zero, while those of Bare have none, so the
        // reader has to end that text itself.
        Registry::LoadTextForTesting("REGEDIT4\n"
                                     "[HKEY_CURRENT_USER\\Software\\Harrowby]\n"
                                     "\"Plain\"=\"abcdef\"\n"
                                     "\"Expand\"=hex(2):25,41,25,00\n"
                                     "\"Binary\"=hex:61,62,00\n"
                                     "\"Number\"=dword:00000001\n"
                                     "\"Bare\"=hex(1):61,62\n"
                                     "@=\"default\"\n");
    }

    // The holders are locals of the test bodies and are gone by now, so a count above zero means
    // that a destructor or a failed call kept a key open.
    void TearDown() override
    {
        EXPECT_EQ(0u, Registry::Instance().OpenKeyCount()) << "a key was left open";
        Registry::ResetForTesting();
    }
};

}  // namespace

TEST_F(RegistryKeyTest, QueryStringReadsOnlyStringTypes)
{
    RegistryKey key;
    ASSERT_TRUE(key.Open(platform::kCurrentUserKey, "Software\\Harrowby", platform::kKeyRead));
    struct Case {
        const char* name;
        bool read;
        const char* text;
        bool expandable;
    } cases[] = {
        {"Plain", true, "abcdef", false},
        {"expand", true, "%A%", true},
        {nullptr, true, "default", false},
        {"", true, "default", false},
        {"Bare", true, "ab", false},
        {"Binary", false, "untouched", false},
        {"Number", false, "untouched", false},
        {"Missing", false, "untouched", false},
    };
    for (const Case& c : cases) {
        // The filled buffer shows that a refused value leaves it untouched. The flag starts as the
        // opposite of what is expected, so a call that does not set it fails the check.
        char buffer[32] = "untouched";
        bool expandable = !c.expandable;
        EXPECT_EQ(c.read, key.QueryString(c.name, buffer, sizeof buffer, &expandable)) << c.text;
        EXPECT_STREQ(c.text, buffer);
        if (c.read) {
            EXPECT_EQ(c.expandable, expandable) << c.text;
        }
    }
    EXPECT_TRUE(key.Close());
}

TEST_F(RegistryKeyTest, QueryStringCutsToTheBuffer)
{
    RegistryKey key;
    ASSERT_TRUE(key.Open(platform::kCurrentUserKey, "Software\\Harrowby", platform::kKeyRead));
    char buffer[5];
    // Filling the buffer with x proves that the closing zero is written by the call. Five bytes
    // hold four characters and the zero, one byte holds the zero alone, and a cut value still
    // counts as read.
    memset(buffer, 'x', sizeof buffer);
    EXPECT_TRUE(key.QueryString("Plain", buffer, sizeof buffer));
    EXPECT_STREQ("abcd", buffer);
    char one[1] = {'x'};
    EXPECT_TRUE(key.QueryString("Plain", one, sizeof one));
    EXPECT_STREQ("", one);
}

TEST_F(RegistryKeyTest, HolderKeepsOneKeyAtATime)
{
    RegistryKey key;
    char buffer[8];
    // An empty holder refuses to read, yet closing it succeeds.
    EXPECT_FALSE(key.QueryString("Plain", buffer, sizeof buffer));
    EXPECT_TRUE(key.Close());

    ASSERT_TRUE(key.Open(platform::kCurrentUserKey, "Software", platform::kKeyRead));
    // Create() on a key that exists opens it. The key held before is closed on the way, so the
    // count stays at one.
    ASSERT_TRUE(key.Create(platform::kCurrentUserKey, "Software\\Harrowby", kRegOptionNonVolatile,
                           platform::kKeyRead));
    EXPECT_EQ(1u, Registry::Instance().OpenKeyCount());
    EXPECT_TRUE(key.QueryString("Plain", buffer, sizeof buffer));

    // A read-only registry cannot create the key, and says so.
    EXPECT_FALSE(key.Create(platform::kCurrentUserKey, "Software\\New", kRegOptionNonVolatile, platform::kKeyRead));
    // The failed call has also given up the key held until then, instead of keeping the old one.
    EXPECT_EQ(platform::kNoRegistryKey, key.hkey());
    EXPECT_FALSE(key.Open(platform::kCurrentUserKey, "Software", platform::kKeyRead | 0x4));
    EXPECT_EQ(0u, Registry::Instance().OpenKeyCount());

    {
        RegistryKey scoped;
        ASSERT_TRUE(scoped.Open(platform::kCurrentUserKey, "Software", platform::kKeyRead));
        // Leaving the block has to close this key without a call to Close().
        EXPECT_EQ(1u, Registry::Instance().OpenKeyCount());
    }
    EXPECT_EQ(0u, Registry::Instance().OpenKeyCount());
}
