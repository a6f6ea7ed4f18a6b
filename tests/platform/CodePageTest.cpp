/*
 * Checks which numbers IsKnownCodePage accepts; the multi-byte page 932 counts as known, though
 * CodePageConverter::Open refuses it.
 */
#include "platform/CodePage.h"

#include <gtest/gtest.h>

TEST(CodePage, KnowsTheWindowsCodePagesTheCLibraryConverts)
{
    for (int known : {1252, 1250, 850, 437, 932, 65001})
        EXPECT_TRUE(platform::IsKnownCodePage(known)) << known;
    for (int unknown : {0, -1252, 1, 99999})
        EXPECT_FALSE(platform::IsKnownCodePage(unknown)) << unknown;
}
