/*
 * Tests how settings are found and converted: the hive, the root name, the product and the section
 * lead to a key, and GetSettingString() and GetSettingInt() read a value from it or fall back to a
 * default. Most tests load a registry text, call StartUp() and then read. The hive, the root name
 * and the TKV_REGISTRY_ROOT environment variable are state of the whole process, so the order of
 * loading, starting up and reading matters.
 */
#include "settings/Settings.h"

#include "platform/Registry.h"
#include "settings/ProcessValues.h"
#include "tests/support/SettingsFixture.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

using platform::Registry;

namespace {

const char kSection[] = "QuorvelMgr";

class SettingsTest : public SettingsFixture {
protected:
    // The root comes back with at most kMaxPath - 1 characters, as the buffer also holds the
    // closing zero. Pass found to learn whether the value came from the registry or is the
    // default.
    static std::string ReadRoot(bool* found = nullptr)
    {
        char root[kMaxPath];
        bool read = GetSettingString(service_name, kSection, "Root", default_root, root, sizeof root);
        if (found != nullptr)
            *found = read;
        return root;
    }

    static int ReadPort(bool* found = nullptr)
    {
        // No case expects -1, so a call that leaves the port unwritten is noticed.
        int port = -1;
        bool read = GetSettingInt(service_name, kSection, "Port", default_port, &port);
        if (found != nullptr)
            *found = read;
        return port;
    }
};

}  // namespace

TEST_F(SettingsTest, NoKeyGivesTheDefaults)
{
    Registry::LoadTextForTesting("REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Other]\r\n");
    StartUp();
    bool found = true;
    EXPECT_EQ(9200, ReadPort(&found));
    EXPECT_FALSE(found);
    EXPECT_EQ("c:\\ServerRoot\\", ReadRoot(&found));
    EXPECT_FALSE(found);
}

TEST_F(SettingsTest, PortIsReadLikeAtoi)
{
    // A value that is text counts as found even when no number can be read from it, and then gives
    // 0, not the default. The dword equals 9300 but is not text, so the default 9200 applies. In
    // the last case 30 blanks and "12" make 32 characters, and the cut at 31 leaves just the 1.
    struct Case {
        std::string value;
        int port;
        bool found;
    } cases[] = {
        {"\"9300\"", 9300, true},
        {"\"\"", 0, true},
        {"\"port nine\"", 0, true},
        {"\"  42x\"", 42, true},
        {"\"\t-17\"", -17, true},
        {"\"99999999999\"", INT_MAX, true},
        {"dword:00002454", 9200, false},
        {"hex:39,33", 9200, false},
        // "9400" stored as REG_EXPAND_SZ.
        {"hex(2):39,34,30,30,00", 9400, true},
        // Only the first 31 characters count.
        {"\"" + std::string(30, ' ') + "12\"", 1, true},
    };
    for (const Case& c : cases) {
        Registry::LoadTextForTesting(SettingsFile("\"Port\"=" + c.value));
        StartUp();
        // Starting from the opposite value makes the check fail if the call does not set it.
        bool found = !c.found;
        EXPECT_EQ(c.port, ReadPort(&found)) << c.value;
        EXPECT_EQ(c.found, found) << c.value;
    }
}

TEST_F(SettingsTest, RootIsTakenLiterallyAndCut)
{
    // The slash needs no doubling in a registry text, so the value is exactly these 303 characters
    // and the cut can be compared with substr().
    const std::string long_root = "D:/" + std::string(300, 'r');
    struct Case {
        std::string value;
        std::string root;
    } cases[] = {
        {"\"D:\\\\Files\"", "D:\\Files"},
        // %SystemDrive%\Data as REG_EXPAND_SZ: never expanded.
        {"hex(2):25,53,79,73,74,65,6d,44,72,69,76,65,25,5c,44,61,74,61,00", "%SystemDrive%\\Data"},
        {"\"" + long_root + "\"", long_root.substr(0, kMaxPath - 1)},
    };
    for (const Case& c : cases) {
        Registry::LoadTextForTesting(SettingsFile("\"Root\"=" + c.value));
        StartUp();
        bool found = false;
        EXPECT_EQ(c.root, ReadRoot(&found)) << c.value;
        // A root that had to be cut still counts as found.
        EXPECT_TRUE(found);
    }
}

TEST_F(SettingsTest, KeyAndValueNamesIgnoreCase)
{
    Registry::LoadTextForTesting(
        "REGEDIT4\n[hkey_local_machine\\SOFTWARE\\harrowby\\VELMORA FILE SERVER\\quorvelmgr]\n\"pORT\"=\"9301\"\n");
    StartUp();
    EXPECT_EQ(9301, ReadPort());
}

TEST_F(SettingsTest, ReadsTheVersion5Export)
{
    Registry::LoadFileForTesting(QUORVEL_REGISTRY_FIXTURES "/a-v5.reg");
    StartUp();
    EXPECT_EQ(9300, ReadPort());
    EXPECT_EQ("%SystemDrive%\\Data", ReadRoot());
    char comment[64];
    // The null default is not used here because the value exists; the last test of this file shows
    // that it stands for an empty text.
    EXPECT_TRUE(GetSettingString(service_name, kSection, "Comment", nullptr, comment, sizeof comment));
    EXPECT_STREQ("He said \"hi\" in C:\\Temp\\", comment);
}

TEST_F(SettingsTest, ReadsTheRegedit4Export)
{
    Registry::LoadFileForTesting(QUORVEL_REGISTRY_FIXTURES "/b-regedit4.reg");
    StartUp();
    bool found = true;
    EXPECT_EQ(9200, ReadPort(&found));
    EXPECT_FALSE(found);
    EXPECT_EQ("D:\\Files", ReadRoot());
    char text[64];
    EXPECT_TRUE(GetSettingString(service_name, kSection, "Label", nullptr, text, sizeof text));
    // The literal is split because b and e are hexadecimal digits and would otherwise be taken
    // into the \x9C escape. The expected bytes are UTF-8.
    EXPECT_STREQ("Caf\xC3\xA9 \xC3\x9C" "bersicht", text);
    EXPECT_TRUE(GetSettingString(service_name, kSection, "Odd \"name\" \\ here", nullptr, text, sizeof text));
    EXPECT_STREQ("\"quoted\" \\\\server\\share\\", text);
}

TEST_F(SettingsTest, HiveWithoutSoftwareFallsBackToCurrentUser)
{
    // The local machine hive exists in this text but has no Software key, which is why it is
    // refused.
    Registry::LoadTextForTesting(SettingsFile("\"Port\"=\"9301\"", "HKEY_CURRENT_USER") +
                                 "[HKEY_LOCAL_MACHINE\\System]\r\n");
    registry_hive = platform::kCurrentUserKey;
    EXPECT_FALSE(SetRegistryHive(platform::kLocalMachineKey));
    EXPECT_EQ(platform::kCurrentUserKey, registry_hive);
    // Refusing this key must also leave the hive alone, as the port read below HKEY_CURRENT_USER
    // shows.
    EXPECT_FALSE(SetRegistryHive(platform::kNoRegistryKey));
    SetRegistryRootName("Harrowby");
    EXPECT_EQ(9301, ReadPort());

    // Both hives now hold a port, so 9302 proves that the local machine's is read. The second key
    // is written with the short hive name HKCU.
    Registry::LoadTextForTesting(SettingsFile("\"Port\"=\"9302\"") + SettingsKey("\"Port\"=\"9301\"", "HKCU"));
    EXPECT_TRUE(SetRegistryHive(platform::kLocalMachineKey));
    EXPECT_EQ(platform::kLocalMachineKey, registry_hive);
    EXPECT_EQ(9302, ReadPort());
}

TEST_F(SettingsTest, RootNameTravelsThroughTheEnvironment)
{
    // The same product key exists under two root names with different ports, so the port tells
    // which root was used.
    Registry::LoadTextForTesting(SettingsFile("\"Port\"=\"9301\"") +
                                 "[HKEY_LOCAL_MACHINE\\Software\\Other\\Velmora File Server\\QuorvelMgr]\r\n"
                                 "\"Port\"=\"9302\"\r\n");
    StartUp();
    ASSERT_NE(nullptr, getenv("TKV_REGISTRY_ROOT"));
    EXPECT_STREQ("Harrowby", getenv("TKV_REGISTRY_ROOT"));
    EXPECT_STREQ("Harrowby", GetRegistryRootName());
    EXPECT_EQ(9301, ReadPort());

    // The variable is looked at on each read: a change takes effect at once and is copied into
    // registry_root_name.
    setenv("TKV_REGISTRY_ROOT", "Other", 1);
    EXPECT_EQ(9302, ReadPort());
    EXPECT_STREQ("Other", registry_root_name);

    // With the variable gone, the name copied last stays in force.
    unsetenv("TKV_REGISTRY_ROOT");
    EXPECT_STREQ("Other", GetRegistryRootName());
}

TEST_F(SettingsTest, LongRootNameIsCutInTheBufferOnly)
{
    // The buffer holds 63 characters and a closing zero, so 70 are too many. The call reports the
    // cut by returning false but still puts the whole name into the environment.
    const std::string name(70, 'n');
    EXPECT_FALSE(SetRegistryRootName(name.c_str()));
    EXPECT_EQ(name.substr(0, 63), registry_root_name);
    EXPECT_EQ(name, getenv("TKV_REGISTRY_ROOT"));
    // The whole name no longer fits, so the buffer keeps its cut copy.
    EXPECT_EQ(name.substr(0, 63), GetRegistryRootName());
    // 63 characters are the longest name that fits, so this is the edge of the same rule.
    EXPECT_TRUE(SetRegistryRootName(std::string(63, 'n').c_str()));
}

TEST_F(SettingsTest, SectionAndProductKeys)
{
    Registry::LoadTextForTesting(SettingsFile("\"Port\"=\"1\""));
    StartUp();
    RegistryKey key;
    EXPECT_TRUE(OpenProductKey(service_name, key));
    EXPECT_NE(platform::kNoRegistryKey, key.hkey());
    EXPECT_EQ(1u, Registry::Instance().OpenKeyCount());
    // A failed open also drops the key held before, so callers cannot go on reading from the wrong
    // product.
    EXPECT_FALSE(OpenProductKey("Another Product", key));
    EXPECT_EQ(platform::kNoRegistryKey, key.hkey());

    EXPECT_TRUE(OpenSectionKey(kSection, service_name, key));
    // A null section name is refused and likewise leaves the holder empty.
    EXPECT_FALSE(OpenSectionKey(nullptr, service_name, key));
    EXPECT_EQ(platform::kNoRegistryKey, key.hkey());
    EXPECT_TRUE(OpenSectionKey(kSection, service_name, key));
    EXPECT_FALSE(OpenSectionKey("OtherMgr", service_name, key));
    EXPECT_EQ(0u, Registry::Instance().OpenKeyCount());

    // With a null default a missing value gives an empty text; the x put in first shows that the
    // call wrote it.
    char buffer[8] = "x";
    EXPECT_FALSE(GetSettingString(service_name, kSection, "Missing", nullptr, buffer, sizeof buffer));
    EXPECT_STREQ("", buffer);
}
