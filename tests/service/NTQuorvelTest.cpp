// The service object's status reports, and its service-control actions as
// the command line runs them against a scratch systemd root.
#include "service/NTQuorvel.h"

#include "platform/ServiceNotifier.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/HostFile.h"
#include "tests/support/NotifySocket.h"
#include "tests/support/ScratchDirectory.h"
#include "tests/support/TestServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The order of the members matters: systemd takes its socket path from scratch, so scratch comes
// first. Destruction runs backwards, so service goes before the channel it was given a pointer to.
class NTQuorvelReports : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Environment() gives the whole "NOTIFY_SOCKET=path" text, while setenv wants name and
        // value apart. The prefix is 14 characters long, so substr(14) leaves the path alone.
        setenv("NOTIFY_SOCKET", systemd.Environment().substr(std::string("NOTIFY_SOCKET=").size()).c_str(), 1);
        service.set_status_channel(&channel);
    }

    // The environment belongs to the whole process. Left set, the variable would still name this
    // test's socket when later tests run.
    void TearDown() override { unsetenv("NOTIFY_SOCKET"); }

    ScratchDirectory scratch;
    NotifySocket systemd{scratch.HostPath("notify")};
    platform::ServiceNotifier channel;
    NTQuorvel service;
};

// The steps share one service object, so each row starts from the state the row before left, and
// reordering the rows changes the expected values. The checkpoint goes to 1 and 2, back to 0 on
// running, to 1 on stop pending and to 0 on stopped.
TEST_F(NTQuorvelReports, PendingStatesAdvanceTheCheckpointAfterEachReportAndOthersResetIt)
{
    struct Step {
        uint32_t state;
        uint32_t wait_hint;
        uint32_t hint_after;
        uint32_t checkpoint_after;
        const char* message;
    };
    // A pending state reported with hint 0 gets 5000, and a hint that is given is kept. The
    // running row leaves the 7000 of the row before in place. The message carries microseconds, so
    // 5000 ms goes out as 5000000.
    const Step steps[] = {
        {SERVICE_START_PENDING, 0, 5000, 1, "EXTEND_TIMEOUT_USEC=5000000"},
        {SERVICE_START_PENDING, 7000, 7000, 2, "EXTEND_TIMEOUT_USEC=7000000"},
        {SERVICE_RUNNING, 0, 7000, 0, "READY=1"},
        {SERVICE_STOP_PENDING, 0, 5000, 1, "STOPPING=1"},
        {SERVICE_STOPPED, 0, 5000, 0, "EXIT_STATUS=0"},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(0, service.report_status(step.state, step.wait_hint)) << step.message;
        EXPECT_EQ(step.state, service.status().current_state) << step.message;
        EXPECT_EQ(step.hint_after, service.status().wait_hint) << step.message;
        EXPECT_EQ(step.checkpoint_after, service.status().checkpoint) << step.message;
        EXPECT_TRUE(systemd.WaitFor(step.message)) << systemd.Transcript();
    }
}

TEST_F(NTQuorvelReports, InterrogateReportsTheCurrentStatusAgain)
{
    ASSERT_EQ(0, service.report_status(SERVICE_RUNNING));
    ASSERT_TRUE(systemd.WaitFor("READY=1"));
    EXPECT_EQ(0, service.handle_control(SERVICE_CONTROL_INTERROGATE));
    EXPECT_TRUE(systemd.WaitFor("READY=1")) << systemd.Transcript();
    EXPECT_EQ(SERVICE_RUNNING, service.status().current_state);
    EXPECT_FALSE(service.stop_requested_flag());
}

// No status channel is set here, so the report fails with -1, yet the new state is recorded. Only
// the return value tells a caller that nothing was sent.
TEST(NTQuorvel, ReportsFailWithoutAServiceManager)
{
    NTQuorvel service;
    EXPECT_EQ(-1, service.report_status(SERVICE_RUNNING));
    EXPECT_EQ(SERVICE_RUNNING, service.status().current_state);
}

TEST(NTQuorvel, AStopThatComesWhileStartingIsHeldAndEndsTheLoopAtOnce)
{
    NTQuorvel* service = NTQuorvelSingleton::instance();
    // listen_port is a global, not a member of the service, so it has to be set before svc()
    // starts.
    listen_port = TestServer::FreePort();
    // The stop of a service manager that gave up waiting for the start.
    service->handle_control(SERVICE_CONTROL_STOP);
    auto run = std::async(std::launch::async, [service] { return service->svc(); });
    if (run.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
        // The destructor of a future from std::async waits for its thread. FAIL() returns from the
        // test, so without this second stop the return would block for as long as the loop ran.
        service->handle_control(SERVICE_CONTROL_STOP);
        FAIL() << "the stop was lost: the loop ran on";
    }
    EXPECT_EQ(0, run.get());
    // The next run starts afresh.
    EXPECT_FALSE(service->stop_requested_flag());
}

// The actions as an administrator runs them: quorvel -i, -t, -r, -s, -k.
class NTQuorvelActions : public ::testing::Test {
protected:
    struct Result {
        int exit_code;
        std::string stderr_text;
    };

    // Runs one action to its end. The text is held by value, so an earlier Result stays usable
    // after the next run writes to the same stderr.txt.
    Result Quorvel(const std::vector<std::string>& arguments)
    {
        ChildProcess program(QUORVEL_BINARY, arguments, scratch.HostPath("stderr.txt"), scratch.path(),
                             {"QUORVEL_SYSTEMD_ROOT=" + root(), "QUORVEL_REGISTRY=" + scratch.HostPath("none.reg"),
                              "NOTIFY_SOCKET="});
        int exit_code = program.Wait(30000);
        return {exit_code, program.Stderr()};
    }

    std::string root() const { return scratch.HostPath("root"); }

    // The path has to begin with a slash: "/etc/x" is looked up as "root/etc/x" in the scratch
    // directory.
    bool Exists(const std::string& path) const { return scratch.Exists("root" + path); }

    std::string LinkTarget(const std::string& path) const
    {
        // The error_code overload does not throw: a missing file, or one that is no link, gives an
        // empty path, and the caller's comparison fails with a readable message.
        std::error_code error;
        return std::filesystem::read_symlink(root() + path, error).string();
    }

    static constexpr const char* kUnitFile = "/usr/local/lib/systemd/system/velmora-file-server.service";
    static constexpr const char* kWantsLink = "/etc/systemd/system/multi-user.target.wants/velmora-file-server.service";
    // The file name is that of kUnitFile, but systemd searches /etc before /usr/local/lib, so a
    // link to /dev/null here hides the unit and it cannot be started.
    static constexpr const char* kMaskLink = "/etc/systemd/system/velmora-file-server.service";

    ScratchDirectory scratch;
};

TEST_F(NTQuorvelActions, InstallWritesANotifyUnitRunningThisExecutableAndASecondInstallFails)
{
    Result installed = Quorvel({"-i", "2"});
    ASSERT_EQ(0, installed.exit_code) << installed.stderr_text;
    std::string unit = ReadHostFile(root() + kUnitFile);
    EXPECT_NE(std::string::npos, unit.find("Type=notify\n")) << unit;
    EXPECT_NE(std::string::npos, unit.find("Description=Velmora File Server\n")) << unit;
    std::string executable = std::filesystem::canonical(QUORVEL_BINARY).string();
    EXPECT_NE(std::string::npos, unit.find("ExecStart=\"" + executable + "\"\n")) << unit;
    EXPECT_EQ("/usr/local/lib/systemd/system/velmora-file-server.service", LinkTarget(kWantsLink));

    Result again = Quorvel({"-i", "3"});
    // An exit status keeps only eight bits, so 255 is what a status of -1 looks like to the
    // parent.
    EXPECT_EQ(255, again.exit_code);
    EXPECT_NE(std::string::npos, again.stderr_text.find("insert: File exists")) << again.stderr_text;
    // Type 3 would leave no wants link, so its survival shows that the refused install did not
    // apply its start type.
    EXPECT_EQ("/usr/local/lib/systemd/system/velmora-file-server.service", LinkTarget(kWantsLink));
}

TEST_F(NTQuorvelActions, EachStartTypeLeavesItsOwnLinks)
{
    struct Case {
        const char* type;
        bool enabled;
        bool masked;
    };
    // With the install below, the start types go 4, 2, 4, 3, 2, so a change must also take away
    // what the type before it left. From 4 to 2 the mask goes and the wants link comes; from 2 to
    // 4 it is the reverse; 3 has neither.
    const Case cases[] = {{"2", true, false}, {"4", false, true}, {"3", false, false}, {"2", true, false}};
    Result installed = Quorvel({"-i", "4"});
    ASSERT_EQ(0, installed.exit_code) << installed.stderr_text;
    EXPECT_EQ("/dev/null", LinkTarget(kMaskLink));
    EXPECT_FALSE(Exists(kWantsLink));
    for (const Case& change : cases) {
        Result changed = Quorvel({"-t", change.type});
        ASSERT_EQ(0, changed.exit_code) << change.type << changed.stderr_text;
        EXPECT_EQ(change.enabled, Exists(kWantsLink)) << change.type;
        EXPECT_EQ(change.masked, Exists(kMaskLink)) << change.type;
        EXPECT_TRUE(Exists(kUnitFile)) << change.type;
    }
}

TEST_F(NTQuorvelActions, InstallingWithAStartTypeSystemdHasNoneForInstallsNothing)
{
    // Type 1 gets past the option parser, which ends a bad command line with exit code 1, and is
    // refused by the install itself with 255.
    Result installed = Quorvel({"-i", "1"});
    EXPECT_EQ(255, installed.exit_code);
    EXPECT_NE(std::string::npos, installed.stderr_text.find("insert: Invalid argument")) << installed.stderr_text;
    EXPECT_FALSE(Exists(kUnitFile));
}

TEST_F(NTQuorvelActions, RemoveTakesTheUnitAndItsLinksAndFailsWhenNothingIsInstalled)
{
    ASSERT_EQ(0, Quorvel({"-i", "2"}).exit_code);
    // Changing to type 4 swaps the wants link for the mask, so the removal finds a unit file and a
    // mask link.
    ASSERT_EQ(0, Quorvel({"-t", "4"}).exit_code);
    Result removed = Quorvel({"-r"});
    ASSERT_EQ(0, removed.exit_code) << removed.stderr_text;
    EXPECT_FALSE(Exists(kUnitFile));
    EXPECT_FALSE(Exists(kWantsLink));
    EXPECT_FALSE(Exists(kMaskLink));

    Result again = Quorvel({"-r"});
    EXPECT_EQ(255, again.exit_code);
    EXPECT_NE(std::string::npos, again.stderr_text.find("remove: No such file or directory")) << again.stderr_text;
    Result change = Quorvel({"-t", "3"});
    EXPECT_EQ(255, change.exit_code);
    EXPECT_NE(std::string::npos, change.stderr_text.find("set startup: No such file or directory"))
        << change.stderr_text;
}

// With the package installed its unit lives where packages put units; -i
// must not shadow it with one of ours and -r must not delete it, while -t
// works on it as on our own.
TEST_F(NTQuorvelActions, APackagedUnitIsNeitherShadowedNorRemovedButItsStartTypeChanges)
{
    const std::string packaged_text = "[Unit]\nDescription=packaged\n\n[Service]\nType=notify\n"
                                      "ExecStart=/usr/sbin/quorvel\n\n[Install]\nWantedBy=multi-user.target\n";
    for (std::string directory : {"/usr/lib/systemd/system", "/lib/systemd/system"}) {
        std::string packaged = directory + "/velmora-file-server.service";
        scratch.MakeDirectory("root" + directory);
        scratch.WriteFile("root" + packaged, packaged_text);

        Result installed = Quorvel({"-i", "2"});
        EXPECT_EQ(255, installed.exit_code) << directory;
        EXPECT_NE(std::string::npos, installed.stderr_text.find("insert: File exists")) << installed.stderr_text;
        EXPECT_NE(std::string::npos, installed.stderr_text.find("comes with the installed package (" + root() + packaged))
            << installed.stderr_text;
        EXPECT_FALSE(Exists(kUnitFile)) << directory;

        Result enabled = Quorvel({"-t", "2"});
        ASSERT_EQ(0, enabled.exit_code) << directory << enabled.stderr_text;
        EXPECT_TRUE(Exists(kWantsLink)) << directory;
        Result masked = Quorvel({"-t", "4"});
        ASSERT_EQ(0, masked.exit_code) << directory << masked.stderr_text;
        EXPECT_EQ("/dev/null", LinkTarget(kMaskLink)) << directory;

        Result removed = Quorvel({"-r"});
        EXPECT_EQ(255, removed.exit_code) << directory;
        EXPECT_NE(std::string::npos, removed.stderr_text.find("remove: Operation not permitted")) << removed.stderr_text;
        EXPECT_NE(std::string::npos, removed.stderr_text.find("removing the package removes it")) << removed.stderr_text;
        EXPECT_EQ(packaged_text, ReadHostFile(root() + packaged)) << directory;
        EXPECT_EQ("/dev/null", LinkTarget(kMaskLink)) << directory;

        ASSERT_EQ(0, Quorvel({"-t", "3"}).exit_code) << directory;
        // Both passes use the same root. Without this, the second pass would still find the first
        // one's unit in /usr/lib/systemd/system and would not test /lib on its own.
        std::filesystem::remove_all(root());
    }
}

TEST_F(NTQuorvelActions, StartAndStopNeedARunningSystemd)
{
    // The unit is installed first so that the failures below come from the absent systemd and not
    // from a missing unit.
    ASSERT_EQ(0, Quorvel({"-i", "3"}).exit_code);
    struct Case {
        const char* option;
        const char* message;
    };
    for (const Case& action : {Case{"-s", "start: Operation not supported"}, Case{"-k", "stop: Operation not supported"}}) {
        Result result = Quorvel({action.option});
        EXPECT_EQ(255, result.exit_code) << action.option;
        EXPECT_NE(std::string::npos, result.stderr_text.find(action.message)) << result.stderr_text;
    }
}

}  // namespace
