/*
 * Feeds small registry texts to ReadOperationSettings() and checks the structure it returns. Each
 * case goes through Read(), which replaces the registry's contents, runs the fixture's start-up
 * and then reads every setting afresh. The tests cover absent values, the strict reading of
 * switches, the lenient reading of numbers and texts of great length.
 */
#include "settings/OperationSettings.h"

#include "platform/Registry.h"
#include "tests/support/SettingsFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

using platform::Registry;

namespace {

class OperationSettingsTest : public SettingsFixture {
protected:
    // The text is loaded before StartUp() runs, and both are repeated on every call, so cases in a
    // loop do not inherit each other's values.
    static OperationSettings Read(const std::string& values)
    {
        Registry::LoadTextForTesting(SettingsFile(values));
        StartUp();
        return ReadOperationSettings();
    }
};

}  // namespace

TEST_F(OperationSettingsTest, AbsentValuesLeaveEverythingOff)
{
    // An unrelated value makes sure the key itself exists, so it is the single values that are
    // absent here.
    OperationSettings settings = Read("\"Port\"=\"9300\"");
    EXPECT_EQ("", settings.listen_address);
    EXPECT_EQ("", settings.allow_from);
    EXPECT_EQ(0, settings.max_connections);
    EXPECT_EQ(0, settings.max_connections_per_client);
    EXPECT_EQ(0, settings.idle_timeout_seconds);
    EXPECT_EQ("", settings.transfer_log);
    EXPECT_FALSE(settings.atomic_uploads);
    EXPECT_FALSE(settings.sync_on_complete);
    EXPECT_FALSE(settings.shared_root_lock);
}

TEST_F(OperationSettingsTest, ReadsEachValue)
{
    // The lower-case name shows that value names ignore case. "  8 per client" gives 8: leading
    // blanks are skipped and reading stops at the first character that is no digit.
    OperationSettings settings = Read("\"ListenAddress\"=\"::1\"\r\n"
                                      "\"allowfrom\"=\"10.0.0.0/8, 192.0.2.7\"\r\n"
                                      "\"MaxConnections\"=\"200\"\r\n"
                                      "\"MaxConnectionsPerClient\"=\"  8 per client\"\r\n"
                                      "\"IdleTimeout\"=\"600\"\r\n"
                                      "\"TransferLog\"=\"/var/log/quorvel/xferlog\"\r\n");
    EXPECT_EQ("::1", settings.listen_address);
    EXPECT_EQ("10.0.0.0/8, 192.0.2.7", settings.allow_from);
    EXPECT_EQ(200, settings.max_connections);
    EXPECT_EQ(8, settings.max_connections_per_client);
    EXPECT_EQ(600, settings.idle_timeout_seconds);
    EXPECT_EQ("/var/log/quorvel/xferlog", settings.transfer_log);
}

// Only the text "1" turns a switch on: a value the server would read
// otherwise than meant leaves today's behaviour.
TEST_F(OperationSettingsTest, SwitchesAreOnForTheTextOneAlone)
{
    struct Case {
        std::string value;
        bool on;
    } cases[] = {
        {"\"1\"", true}, {"\"0\"", false}, {"\"\"", false}, {"\"yes\"", false}, {"\" 1\"", false},
        {"\"10\"", false}, {"dword:00000001", false},
        // "1" as REG_EXPAND_SZ
        {"hex(2):31,00", true},
    };
    // Each switch is set alone and the other two must stay off, which would catch a setting read
    // under another one's name.
    for (const Case& c : cases) {
        OperationSettings atomic = Read("\"AtomicUploads\"=" + c.value);
        EXPECT_EQ(c.on, atomic.atomic_uploads) << c.value;
        EXPECT_FALSE(atomic.sync_on_complete || atomic.shared_root_lock) << c.value;
        OperationSettings sync = Read("\"SyncOnComplete\"=" + c.value);
        EXPECT_EQ(c.on, sync.sync_on_complete) << c.value;
        EXPECT_FALSE(sync.atomic_uploads || sync.shared_root_lock) << c.value;
        OperationSettings shared = Read("\"SharedRootLock\"=" + c.value);
        EXPECT_EQ(c.on, shared.shared_root_lock) << c.value;
        EXPECT_FALSE(shared.atomic_uploads || shared.sync_on_complete) << c.value;
    }
}

TEST_F(OperationSettingsTest, NumbersReadLikePortAndNeverBelowZero)
{
    // Numbers too large for an int stop at 2147483647, and -5 is raised to 0. The dword holds 16
    // but is not text, so it counts as absent and gives 0.
    struct Case {
        std::string value;
        int limit;
    } cases[] = {
        {"\"12\"", 12}, {"\"\"", 0}, {"\"many\"", 0}, {"\"-5\"", 0}, {"\"99999999999\"", 2147483647},
        {"dword:00000010", 0},
        // "16" as REG_EXPAND_SZ
        {"hex(2):31,36,00", 16},
    };
    for (const Case& c : cases) {
        OperationSettings settings = Read("\"MaxConnections\"=" + c.value);
        EXPECT_EQ(c.limit, settings.max_connections) << c.value;
    }
}

// A list cut at a fixed length could end inside a prefix and so allow a
// wider range than written; texts are read whole.
TEST_F(OperationSettingsTest, TextsAreNeverCut)
{
    std::string list;
    // The 200 entries take 10, 11 or 12 characters with their commas, 2290 in all, and the last
    // one brings the list to 2301.
    for (int i = 0; i < 200; ++i)
        list += "192.0.2." + std::to_string(i) + ",";
    list += "10.1.2.0/24";
    // TransferLog holds a number here, so it stays empty as if it were not set.
    OperationSettings settings = Read("\"AllowFrom\"=\"" + list + "\"\r\n\"TransferLog\"=dword:00000001");
    EXPECT_EQ(list, settings.allow_from);
    EXPECT_EQ("", settings.transfer_log);
}
