/*
 * Reads version numbers from the running program and from files that carry no such record.
 */
#include "protocol/ModuleVersion.h"

#include "tests/support/ScratchDirectory.h"

#include <gtest/gtest.h>

namespace {

TEST(ModuleVersion, ReadsTheRecordOfTheRunningProgram)
{
    // This test program carries the same record as the server.
    ModuleVersion version;
    uint32_t most = 0;
    uint32_t least = 0;
    ASSERT_EQ(1, version.GetFileVersion(&most, &least));
    // Each word packs two numbers, the first in its upper half, so these four checks spell
    // 1.1.0.22.
    EXPECT_EQ(1u, most >> 16);
    EXPECT_EQ(1u, most & 0xFFFF);
    EXPECT_EQ(0u, least >> 16);
    EXPECT_EQ(22u, least & 0xFFFF);
    EXPECT_EQ(1u, version.translation_count());
}

TEST(ModuleVersion, FilesWithoutARecordReadAsNoVersion)
{
    ScratchDirectory scratch;
    scratch.WriteFile("text", "not an executable at all");
    // Only the four bytes that open an ELF file, with nothing behind them to parse.
    scratch.WriteFile("short", "\x7f" "ELF");
    for (std::string file : {std::string("/bin/sh"), scratch.HostPath("text"), scratch.HostPath("short"),
                             scratch.HostPath("missing")}) {
        ModuleVersion version;
        version.LoadVersionInfo(file.c_str());
        // Arbitrary nonzero values show that a failed call leaves the caller's variables
        // untouched.
        uint32_t most = 0xAAAA;
        uint32_t least = 0xBBBB;
        EXPECT_EQ(0, version.GetFileVersion(&most, &least)) << file;
        EXPECT_EQ(0xAAAAu, most) << file;
        EXPECT_EQ(0xBBBBu, least) << file;
    }
}

}  // namespace
