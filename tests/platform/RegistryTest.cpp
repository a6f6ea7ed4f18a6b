/*
 * Checks the process-wide Registry from loading to lookup. Its contents come from text, from a
 * named file or, on first use, from the file named in the environment; keys are then opened by
 * hive and path, queried through handles and closed. Failures are reported through errno, and
 * problems in the file go to the log and are kept as warnings. As the instance is shared, each
 * test leaves it reset for the next.
 */
#include "platform/Registry.h"

#include "tests/support/LogCapture.h"
#include "tests/support/ScratchDirectory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>

using platform::Registry;
using platform::RegistryHandle;
using platform::RegistryValue;

namespace {

class RegistryTest : public testing::Test {
protected:
    void TearDown() override
    {
        // Cleared before the reset, so that a later first use can't load the path this test set.
        unsetenv("QUORVEL_REGISTRY");
        Registry::ResetForTesting();
    }

    // The string data of a value, or "<missing>".
    static std::string Data(const std::string& key_path, const std::string& name)
    {
        // Looks only under the local machine hive, and a missing key and a missing value give the
        // same result. The key is closed on the path that opened it, so lookups leave no open
        // handle behind. The data returned includes the string's terminating zero.
        Registry& registry = Registry::Instance();
        RegistryHandle key = platform::kNoRegistryKey;
        if (!registry.OpenKey(platform::kLocalMachineKey, key_path, platform::kKeyRead, &key))
            return "<missing>";
        RegistryValue value;
        bool found = registry.QueryValue(key, name, &value);
        registry.CloseKey(key);
        return found ? value.data : "<missing>";
    }
};

}  // namespace

TEST_F(RegistryTest, NamesIgnoreCase)
{
    // The @ line sets the default value, which is looked up by an empty name. The lookups also
    // vary case and add a trailing backslash.
    Registry::LoadTextForTesting("REGEDIT4\n[HKEY_LOCAL_MACHINE\\Software\\Harrowby]\n\"Port\"=\"1\"\n@=\"d\"\n");
    EXPECT_EQ(std::string("1\0", 2), Data("SOFTWARE\\harrowby", "PORT"));
    EXPECT_EQ(std::string("d\0", 2), Data("software\\HARROWBY\\", ""));
    EXPECT_EQ("<missing>", Data("Software\\Harrowby", "Root"));
    EXPECT_EQ("<missing>", Data("Software\\Elsewhere", "Port"));
}

TEST_F(RegistryTest, ChangesApplyInFileOrder)
{
    // Deleting "Software\\a" matches A without regard to case and takes the subkey B with it, and
    // the next line creates A afresh. GONE removes gone, and Twice overwrites twice, so 5 remains.
    // Deleting a key that never existed must change nothing.
    Registry::LoadTextForTesting("REGEDIT4\n"
                                 "[HKEY_LOCAL_MACHINE\\Software\\A\\B]\n\"old\"=\"1\"\n"
                                 "[-HKEY_LOCAL_MACHINE\\Software\\a]\n"
                                 "[HKEY_LOCAL_MACHINE\\Software\\A]\n\"new\"=\"2\"\n\"gone\"=\"3\"\n"
                                 "\"GONE\"=-\n\"twice\"=\"4\"\n\"Twice\"=\"5\"\n"
                                 "[-HKEY_LOCAL_MACHINE\\Software\\Never\\There]\n");
    EXPECT_EQ("<missing>", Data("Software\\A\\B", "old"));
    EXPECT_EQ(std::string("2\0", 2), Data("Software\\A", "new"));
    EXPECT_EQ("<missing>", Data("Software\\A", "gone"));
    EXPECT_EQ(std::string("5\0", 2), Data("Software\\A", "twice"));
}

TEST_F(RegistryTest, HandlesBehaveLikeOpenKeys)
{
    Registry::LoadTextForTesting("REGEDIT4\n[HKEY_CURRENT_USER\\Software\\Harrowby]\n");
    Registry& registry = Registry::Instance();

    RegistryHandle software = platform::kNoRegistryKey;
    ASSERT_TRUE(registry.OpenKey(platform::kCurrentUserKey, "Software", platform::kKeyRead, &software));
    RegistryHandle company = platform::kNoRegistryKey;
    // A handle already open can serve as the parent, with the path taken relative to it.
    ASSERT_TRUE(registry.OpenKey(software, "Harrowby", platform::kKeyRead, &company));
    EXPECT_NE(software, company);
    EXPECT_EQ(2u, registry.OpenKeyCount());

    // An arbitrary value that shows a failed OpenKey leaves its output untouched.
    RegistryHandle untouched = 12345;
    errno = 0;
    // The loaded text has Software only under the current user hive, so the same path is missing
    // here.
    EXPECT_FALSE(registry.OpenKey(platform::kLocalMachineKey, "Software", platform::kKeyRead, &untouched));
    EXPECT_EQ(ENOENT, errno);
    EXPECT_EQ(12345u, untouched);
    // The key exists, but asking for more than read access is refused.
    EXPECT_FALSE(registry.OpenKey(software, "Harrowby", platform::kKeyRead | 0x2, &untouched));
    EXPECT_EQ(EACCES, errno);
    EXPECT_FALSE(registry.OpenKey(999, "", platform::kKeyRead, &untouched));
    EXPECT_EQ(EBADF, errno);

    EXPECT_TRUE(registry.CloseKey(company));
    EXPECT_TRUE(registry.CloseKey(software));
    // A second close of the same handle is an error, not a silent success.
    EXPECT_FALSE(registry.CloseKey(software));
    EXPECT_EQ(EBADF, errno);
    // Closing a predefined hive succeeds even though it isn't counted among the open keys.
    EXPECT_TRUE(registry.CloseKey(platform::kCurrentUserKey));
    EXPECT_EQ(0u, registry.OpenKeyCount());

    RegistryValue value;
    // A handle that has been closed must not find its old key again.
    EXPECT_FALSE(registry.QueryValue(company, "x", &value));
    EXPECT_EQ(EBADF, errno);
}

TEST_F(RegistryTest, ReadsTheFileNamedByTheEnvironmentOnFirstUse)
{
    ScratchDirectory scratch;
    scratch.WriteFile("settings.reg", "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\X]\r\n\"Port\"=\"7\"\r\n");
    setenv("QUORVEL_REGISTRY", scratch.HostPath("settings.reg").c_str(), 1);
    // Drops what is loaded after the variable is set, so the lookup below counts as first use and
    // reads the file.
    Registry::ResetForTesting();
    EXPECT_EQ(std::string("7\0", 2), Data("Software\\X", "Port"));
}

TEST_F(RegistryTest, UnreadableFileIsAnEmptyRegistryAndOneWarning)
{
    ScratchDirectory scratch;
    struct Case {
        const char* what;
        std::string path;
    } cases[] = {
        {"missing", scratch.HostPath("absent.reg")},
        {"a directory", scratch.path()},
    };
    for (const Case& c : cases) {
        setenv("QUORVEL_REGISTRY", c.path.c_str(), 1);
        Registry::ResetForTesting();
        // The capture must start before Data, because the file is read, and the warning logged,
        // inside that first lookup.
        LogCapture log;
        EXPECT_EQ("<missing>", Data("Software", "")) << c.what;
        std::string text = log.text();
        // Position 0 means that the message starts with the path.
        EXPECT_EQ(0u, text.find(c.path + ": cannot read the registry file")) << text;
        EXPECT_EQ(1, std::count(text.begin(), text.end(), '\n')) << text;
    }
}

TEST_F(RegistryTest, LogsEveryProblemWithFileAndLine)
{
    ScratchDirectory scratch;
    scratch.WriteFile("bad.reg", "REGEDIT4\n[HKEY_LOCAL_MACHINE\\Software]\nrubbish\n\"Port\"=\"8\"\n\"x\"=dword:zz\n");
    LogCapture log;
    Registry::LoadFileForTesting(scratch.HostPath("bad.reg"));
    std::string text = log.text();
    EXPECT_NE(std::string::npos, text.find(scratch.HostPath("bad.reg") + ":3: ")) << text;
    EXPECT_NE(std::string::npos, text.find(scratch.HostPath("bad.reg") + ":5: ")) << text;
    EXPECT_EQ(2, std::count(text.begin(), text.end(), '\n')) << text;
    EXPECT_EQ(std::string("8\0", 2), Data("Software", "Port"));
    // The same warnings stay readable for the settings check.
    const std::vector<std::string>& warnings = Registry::Instance().warnings();
    ASSERT_EQ(2u, warnings.size());
    // The kept warnings are the logged lines without their line ends, in the same order.
    EXPECT_EQ(text, warnings[0] + "\n" + warnings[1] + "\n");
    EXPECT_EQ(scratch.HostPath("bad.reg"), Registry::Instance().file());
    EXPECT_TRUE(Registry::Instance().file_read());
}

TEST_F(RegistryTest, ListsNamesAsTheFileFirstSpelledThem)
{
    // PORT and port are one name, and the spelling seen first stays even though the value is set
    // again. Prot has its letters in another order and is a separate name. The value gone is
    // deleted and must not be listed.
    Registry::LoadTextForTesting("REGEDIT4\n"
                                 "[HKEY_LOCAL_MACHINE\\Software\\Harrowby\\QuorvelMgrr]\n"
                                 "[HKEY_LOCAL_MACHINE\\Software\\HARROWBY\\Drives]\n"
                                 "[HKEY_LOCAL_MACHINE\\Software\\harrowby]\n"
                                 "\"Prot\"=\"1\"\n\"PORT\"=\"2\"\n\"port\"=\"3\"\n@=\"d\"\n\"gone\"=\"x\"\n\"gone\"=-\n");
    Registry& registry = Registry::Instance();
    RegistryHandle company = platform::kNoRegistryKey;
    ASSERT_TRUE(registry.OpenKey(platform::kLocalMachineKey, "software\\harrowby", platform::kKeyRead, &company));
    std::vector<std::string> names;
    ASSERT_TRUE(registry.ListSubkeys(company, &names));
    // The names come back sorted, since the file mentions QuorvelMgrr before Drives.
    EXPECT_EQ((std::vector<std::string>{"Drives", "QuorvelMgrr"}), names);
    ASSERT_TRUE(registry.ListValues(company, &names));
    // The default value is listed under its empty name, which sorts first. The call also replaces
    // the subkey names left in the vector.
    EXPECT_EQ((std::vector<std::string>{"", "PORT", "Prot"}), names);
    ASSERT_TRUE(registry.ListSubkeys(platform::kLocalMachineKey, &names));
    EXPECT_EQ((std::vector<std::string>{"Software"}), names);
    registry.CloseKey(company);
    errno = 0;
    EXPECT_FALSE(registry.ListValues(company, &names));
    EXPECT_EQ(EBADF, errno);
}

TEST_F(RegistryTest, SplitKeyPathLeavesOutEmptyNames)
{
    // Leading, doubled and trailing backslashes yield no names, while the space inside "b c" is
    // kept.
    EXPECT_EQ((std::vector<std::string>{"a", "b c", "d"}), Registry::SplitKeyPath("\\a\\\\b c\\d\\"));
    EXPECT_TRUE(Registry::SplitKeyPath("").empty());
}
