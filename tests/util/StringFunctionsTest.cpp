/*
 * Checks the bounded string helpers, whose size argument counts the terminator: a text that
 * doesn't fit is cut, and the result stays terminated.
 */
#include "util/StringFunctions.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

TEST(CopyString, CutsToSizeMinusOneAndTerminates)
{
    char buffer[5];
    EXPECT_STREQ("0123", CopyString(buffer, "0123456789", sizeof buffer));
    char one[1] = {'x'};
    EXPECT_STREQ("", CopyString(one, "0123456789", 1));
}

TEST(CopyString, ZeroFillsTheRest)
{
    char buffer[8];
    memset(buffer, 'x', sizeof buffer);
    CopyString(buffer, "ab", sizeof buffer);
    for (size_t i = 2; i < sizeof buffer; ++i)
        EXPECT_EQ('\0', buffer[i]) << i;
}

TEST(AppendString, AppendsCutsAndRepairs)
{
    char buffer[260] = "C:\\data\\";
    EXPECT_STREQ("C:\\data\\*.*", AppendString(buffer, "*.*", sizeof buffer));

    char full[4] = "abc";
    EXPECT_STREQ("abc", AppendString(full, "d", sizeof full));

    // With no terminator within the size, the last byte is given up for one and nothing is
    // appended.
    char unterminated[4] = {'w', 'x', 'y', 'z'};
    EXPECT_STREQ("wxy", AppendString(unterminated, "q", sizeof unterminated));

    // Two of the six bytes are used and one is kept for the terminator, so three more characters
    // fit.
    char cut[6] = "ab";
    EXPECT_STREQ("abcde", AppendString(cut, "cdefgh", sizeof cut));

    // With size 0 not even a terminator may be written.
    char untouched[2] = {'k', 'l'};
    AppendString(untouched, "m", 0);
    EXPECT_EQ('k', untouched[0]);
    EXPECT_EQ('l', untouched[1]);
}

TEST(FormatString, CutsAndReturnsTheLengthWritten)
{
    char buffer[6];
    // Returns the 5 characters stored, where snprintf would return the full 8.
    EXPECT_EQ(5, FormatString(buffer, sizeof buffer, "%d-%s", 1234, "abc"));
    EXPECT_STREQ("1234-", buffer);
    char roomy[32];
    EXPECT_EQ(8, FormatString(roomy, sizeof roomy, "%d-%s", 1234, "abc"));
    EXPECT_STREQ("1234-abc", roomy);
}
