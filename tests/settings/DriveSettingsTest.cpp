/*
 * Loads a registry text with usable and unusable drive values, applies it and checks which letters
 * change their directory. The hive and root name are set before ApplyDriveSettings() because they
 * decide which key is read.
 */
#include "settings/DriveSettings.h"

#include "platform/DriveTable.h"
#include "platform/Registry.h"
#include "settings/Settings.h"

#include <gtest/gtest.h>

using platform::Registry;

TEST(DriveSettings, MapsLettersFromTheDrivesKey)
{
    Registry::LoadTextForTesting(
        "Windows Registry Editor Version 5.00\r\n\r\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Harrowby\\Velmora File Server\\QuorvelMgr\\Drives]\r\n"
        "\"C\"=\"/srv/files\"\r\n"
        "\"d\"=\"/srv/data\"\r\n"
        "\"E\"=\"\"\r\n"
        "\"F\"=dword:00000001\r\n"
        "\"GH\"=\"/srv/not-a-drive\"\r\n");
    SetRegistryHive(platform::kLocalMachineKey);
    SetRegistryRootName("Harrowby");
    // The directories are noted before the call, so the test needs no knowledge of the defaults.
    // An empty text, a dword and the two-letter name GH must leave E, F and G as they were.
    const std::string e_before = platform::DriveDirectory('E');
    const std::string f_before = platform::DriveDirectory('F');
    const std::string g_before = platform::DriveDirectory('G');

    ApplyDriveSettings();

    EXPECT_EQ("/srv/files", platform::DriveDirectory('C'));
    EXPECT_EQ("/srv/data", platform::DriveDirectory('D'));
    EXPECT_EQ("/srv/files/Data/x.txt", platform::ToHostPath("c:\\Data\\x.txt"));
    EXPECT_EQ(e_before, platform::DriveDirectory('E'));
    EXPECT_EQ(f_before, platform::DriveDirectory('F'));
    EXPECT_EQ(g_before, platform::DriveDirectory('G'));
    EXPECT_EQ(0u, Registry::Instance().OpenKeyCount());
    Registry::ResetForTesting();
}
