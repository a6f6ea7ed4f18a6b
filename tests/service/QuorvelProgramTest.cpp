// The quorvel program as an administrator runs it: console mode, its stop
// signals, its exit codes and its log lines.
#include "client/QuorvelClient.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/HostFile.h"
#include "tests/support/PortBlocker.h"
#include "tests/support/RawConnection.h"
#include "tests/support/ScratchDirectory.h"
#include "tests/support/TestServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

class QuorvelProgram : public ::testing::Test {
protected:
    std::vector<std::string> Environment() const
    {
        // QUORVEL_REGISTRY has to stay first: a test below overwrites element 0 to name its own
        // settings file. A test that wants settings can also write no-registry.reg itself before
        // it starts the server.
        return {"QUORVEL_REGISTRY=" + scratch.HostPath("no-registry.reg"), "XDG_DATA_HOME=" + scratch.path(),
                "HOME=" + scratch.path(), "NOTIFY_SOCKET="};
    }

    std::unique_ptr<ChildProcess> Start(const std::vector<std::string>& arguments)
    {
        return std::make_unique<ChildProcess>(QUORVEL_BINARY, arguments, scratch.HostPath("stderr.txt"),
                                              scratch.path(), Environment());
    }

    // Doubles as the wait for the server to come up: a failed connection is tried again after 20
    // ms, up to 200 times, which makes about 4 seconds of pauses. The first connection that
    // succeeds decides: version 1, 1, 0, 22 gives true, and another version gives false without a
    // further try.
    static bool Handshake(uint16_t port)
    {
        for (int attempt = 0; attempt < 200; ++attempt) {
            QuorvelClient client;
            uint32_t version[4] = {};
            if (client.Connect("127.0.0.1", port, version) == QuorvelClient::Status::Ok)
                return version[0] == 1 && version[1] == 1 && version[2] == 0 && version[3] == 22;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    ScratchDirectory scratch;
};

TEST_F(QuorvelProgram, ConsoleModeStopsCleanlyOnEachStopSignal)
{
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        uint16_t port = TestServer::FreePort();
        auto server = Start({"-d", "-p", std::to_string(port), "-f", scratch.path()});
        ASSERT_TRUE(Handshake(port)) << signal_number;
        server->Signal(signal_number);
        EXPECT_EQ(0, server->Wait()) << signal_number;
        std::string log = server->Stderr();
        size_t stop = log.find("Service control stop requested");
        size_t shutdown = log.find("Shutting down");
        // A text that is not found gives npos, the largest size_t, so a missing shutdown line
        // would pass the order check below by itself. That is why both are first checked for
        // presence.
        EXPECT_NE(std::string::npos, stop) << log;
        EXPECT_NE(std::string::npos, shutdown) << log;
        EXPECT_LT(stop, shutdown) << log;
    }
}

// Connections still open when the loop ends are closed by the framework at
// exit, after static objects are gone; their open files must close safely.
TEST_F(QuorvelProgram, StopsCleanlyWithAnUploadInTheMiddle)
{
    uint16_t port = TestServer::FreePort();
    auto server = Start({"-d", "-p", std::to_string(port), "-f", scratch.path()});
    ASSERT_TRUE(Handshake(port));
    RawConnection client(port);
    client.Handshake();
    // The names are sent with their terminating null: "a.txt" is 5 characters but 6 bytes, and
    // "open" is 5 bytes, matching the sizes passed.
    client.Send(MSG_FILE_NAME, 6, 0, std::string("a.txt", 6));
    client.Send(MSG_DEST_DIRECTORY, 5, 0, std::string("open", 5));
    client.Send(MSG_FILE_DATA, 3, 0, "abc");
    // The request for the next chunk shows that the server has taken the first one, so the signal
    // comes while the upload is under way.
    ASSERT_TRUE(HeaderIs(client.ReceiveHeader(), MSG_NEXT_CHUNK, 0));
    server->Signal(SIGTERM);
    EXPECT_EQ(0, server->Wait()) << server->Stderr();
}

TEST_F(QuorvelProgram, TheWordsAfterTheEndOfTheOptionsAreIgnored)
{
    uint16_t port = TestServer::FreePort();
    // Without the "--", the word "-x" would be a bad option and end the program with the usage and
    // exit code 1.
    auto server = Start({"-d", "-p", std::to_string(port), "-f", "D:\\x", "--", "-x"});
    ASSERT_TRUE(Handshake(port)) << server->Stderr();
    RawConnection client(port);
    client.Handshake();
    client.Send(MSG_GET_ROOT, 0, 0, "");
    // The root "D:\x" gains a backslash, making 5 characters, and the null sent after them makes
    // 6.
    EXPECT_TRUE(HeaderIs(client.ReceiveHeader(), MSG_ROOT, 6));
    EXPECT_EQ(std::string("D:\\x\\", 6), client.Receive(6));
    server->Signal(SIGTERM);
    EXPECT_EQ(0, server->Wait());
    EXPECT_EQ(std::string::npos, server->Stderr().find("Usage:")) << server->Stderr();
}

TEST_F(QuorvelProgram, VersionAndHelpGoToStandardOutputWithExitCodeZero)
{
    struct Case {
        std::vector<std::string> words;
        int exit_code;
        std::string stdout_start;
        bool usage_on_stderr;
    };
    // --version takes effect even after -d, so no server starts. Usage that was asked for goes to
    // standard output with exit code 0; usage after a bad option goes to standard error with 1.
    const Case cases[] = {
        {{"--version"}, 0, std::string("quorvel ") + QUORVEL_VERSION + "\n", false},
        {{"-d", "--version"}, 0, std::string("quorvel ") + QUORVEL_VERSION + "\n", false},
        {{"--help"}, 0, "Usage: service -in -r -s -k -tn -d -fn -pn\n  -i: Install", false},
        {{"--verbose"}, 1, "", true},
        {{"-x"}, 1, "", true},
    };
    for (const Case& c : cases) {
        ChildProcess program(QUORVEL_BINARY, c.words, scratch.HostPath("stderr.txt"), scratch.path(), Environment(),
                             scratch.HostPath("stdout.txt"));
        EXPECT_EQ(c.exit_code, program.Wait()) << c.words.back();
        std::string out = ReadHostFile(scratch.HostPath("stdout.txt"));
        // An empty stdout_start means that nothing at all may be printed there; comparing only the
        // start would accept any output.
        if (c.stdout_start.empty())
            EXPECT_EQ("", out) << c.words.back();
        else
            EXPECT_EQ(c.stdout_start, out.substr(0, c.stdout_start.size())) << c.words.back();
        EXPECT_EQ(c.usage_on_stderr, program.Stderr().find("Usage:") != std::string::npos) << c.words.back();
    }
    // The version line is all there is.
    ChildProcess version(QUORVEL_BINARY, {"--version"}, scratch.HostPath("stderr.txt"), scratch.path(),
                         Environment(), scratch.HostPath("stdout.txt"));
    ASSERT_EQ(0, version.Wait());
    EXPECT_EQ(std::string("quorvel ") + QUORVEL_VERSION + "\n", ReadHostFile(scratch.HostPath("stdout.txt")));
}

TEST_F(QuorvelProgram, OneLineSaysWhatTheStartRunsWith)
{
    uint16_t port = TestServer::FreePort();
    // The port is the low 16 bits of the number: if the free port is 40000, then 105536 is given
    // and 40000 is used. The settings line must show both.
    auto server = Start({"-d", "-p", std::to_string(port + 65536), "-f", scratch.path()});
    ASSERT_TRUE(server->WaitForStderr("Service listening")) << server->Stderr();
    server->Signal(SIGTERM);
    EXPECT_EQ(0, server->Wait());
    std::string server_form = scratch.path();
    // The server form of a path has backslashes and ends in one: /tmp/a becomes \tmp\a\, while the
    // host form after the equals sign is /tmp/a/.
    std::replace(server_form.begin(), server_form.end(), '/', '\\');
    std::string line = "Settings in effect: port " + std::to_string(port) + " (" + std::to_string(port + 65536) +
                       " given), listen address 0.0.0.0 (every IPv4 address), root " + server_form + "\\ = " +
                       scratch.path() + "/, code page 1252, settings file " + scratch.HostPath("no-registry.reg") + " (not read)\n";
    EXPECT_NE(std::string::npos, server->Stderr().find(line)) << line << server->Stderr();
}

// A settings file exported on a western Windows server is REGEDIT4 in
// Windows-1252: its root c:\Größe reaches clients as the old server sent
// it, (8, 10, 0, 16) and Windows-1252 bytes, and lives on the host in UTF-8.
// A code page the server cannot use stops it at start.
TEST_F(QuorvelProgram, ARootFromAWindowsExportIsToldInItsCodePage)
{
    // The closing bracket is left out so that the text can begin both the main section and its
    // Drives subsection.
    const std::string key = "[HKEY_LOCAL_MACHINE\\Software\\Harrowby\\Velmora File Server\\QuorvelMgr";
    const std::string drives = key + "\\Drives]\r\n\"Q\"=\"" + scratch.HostPath("drive-q") + "\"\r\n";
    scratch.MakeDirectory("drive-q");
    // A settings file doubles each backslash in a value, so four in the literal are two in the
    // file and one in the root. The literal is broken before "e" because a hex escape takes in
    // every hex digit that follows, and e is one.
    scratch.WriteFile("no-registry.reg", "REGEDIT4\r\n\r\n" + key + "]\r\n\"Root\"=\"Q:\\\\Gr\xF6\xDF" "e\"\r\n\r\n" + drives);
    uint16_t port = TestServer::FreePort();
    auto server = Start({"-d", "-p", std::to_string(port)});
    ASSERT_TRUE(Handshake(port)) << server->Stderr();
    RawConnection client(port);
    client.Handshake();
    client.Send(MSG_GET_ROOT);
    const std::string root = "Q:\\Gr\xF6\xDF" "e\\";
    // The root with its last backslash is nine bytes, one for each character, and the null makes
    // 10. The header before them takes 16.
    EXPECT_EQ(RawConnection::Header(MSG_ROOT, 10) + root + std::string(1, '\0'), client.Receive(16 + 10));
    // On the host the same two letters take two bytes each, C3 B6 and C3 9F. The directory is
    // there although nothing has been uploaded.
    EXPECT_TRUE(scratch.Exists("drive-q/Gr\xC3\xB6\xC3\x9F" "e"));
    server->Signal(SIGTERM);
    EXPECT_EQ(0, server->Wait());

    // The first server has ended, so the rewritten file matters only to the next start. It names
    // no root and no drives, which leaves the code page as the reason for the refusal.
    scratch.WriteFile("no-registry.reg", "REGEDIT4\r\n\r\n" + key + "]\r\n\"CodePage\"=\"932\"\r\n");
    auto refused = Start({"-d", "-p", std::to_string(TestServer::FreePort())});
    // Console mode ends as it does for a root it cannot use: exit code 0.
    EXPECT_EQ(0, refused->Wait());
    EXPECT_NE(std::string::npos, refused->Stderr().find("Unable to serve: CodePage 932: code page CP932 cannot be used"))
        << refused->Stderr();
    EXPECT_EQ(std::string::npos, refused->Stderr().find("Service listening")) << refused->Stderr();
}

// logrotate moves the file away and sends SIGUSR1: the server goes on and
// writes to a new file of the old name.
TEST_F(QuorvelProgram, TheReopenSignalMakesANewTransferLogFile)
{
    std::string log = scratch.HostPath("xferlog");
    std::string settings = "REGEDIT4\n[HKEY_LOCAL_MACHINE\\Software\\Harrowby\\Velmora File Server\\QuorvelMgr]\n"
                           "\"TransferLog\"=\"" + log + "\"\n";
    scratch.WriteFile("no-registry.reg", settings);
    uint16_t port = TestServer::FreePort();
    auto server = Start({"-d", "-p", std::to_string(port), "-f", scratch.path()});
    ASSERT_TRUE(Handshake(port)) << server->Stderr();
    ASSERT_TRUE(scratch.Exists("xferlog"));
    // Two rounds show that the signal still works after it has been handled once.
    for (int rotation = 1; rotation <= 2; ++rotation) {
        // A rename does not disturb an open file: the server still holds the moved one, so the old
        // name comes back only when it opens the log again.
        std::filesystem::rename(log, log + "." + std::to_string(rotation));
        server->Signal(SIGUSR1);
        // The other process handles the signal in its own time, so the test looks every 10 ms, up
        // to 500 times or about 5 seconds.
        for (int waited = 0; waited < 5000 && !scratch.Exists("xferlog"); waited += 10)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(scratch.Exists("xferlog")) << rotation;
    }
    EXPECT_TRUE(Handshake(port)) << server->Stderr();
    server->Signal(SIGTERM);
    EXPECT_EQ(0, server->Wait());
}

TEST_F(QuorvelProgram, ConsoleModeReportsAHostFormRootInServerForm)
{
    uint16_t port = TestServer::FreePort();
    // A root of the test's own: a missing root is made as the server starts.
    auto server = Start({"-d", "-p", std::to_string(port), "-f", scratch.HostPath("files")});
    ASSERT_TRUE(Handshake(port));
    QuorvelClient client;
    ASSERT_EQ(QuorvelClient::Status::Ok, client.Connect("127.0.0.1", port));
    std::string root;
    ASSERT_EQ(QuorvelClient::Status::Ok, client.GetRoot(root));
    std::string expected = scratch.HostPath("files") + "\\";
    std::replace(expected.begin(), expected.end(), '/', '\\');
    EXPECT_EQ(expected, root);
    server->Signal(SIGINT);
    EXPECT_EQ(0, server->Wait());
}

TEST_F(QuorvelProgram, ARootThatIsNotADirectoryEndsTheConsoleServerWithItsReason)
{
    scratch.WriteFile("plain", "not a directory");
    uint16_t port = TestServer::FreePort();
    auto server = Start({"-d", "-p", std::to_string(port), "-f", scratch.HostPath("plain")});
    // Console mode ends with 0 even though it could not serve, so only the log tells this from a
    // normal stop.
    EXPECT_EQ(0, server->Wait());
    std::string root = scratch.HostPath("plain") + "\\";
    std::replace(root.begin(), root.end(), '/', '\\');
    const std::string line =
        "Unable to use the file root " + root + " (" + scratch.HostPath("plain") + "/): Not a directory\n";
    EXPECT_NE(std::string::npos, server->Stderr().find(line)) << server->Stderr();
    EXPECT_EQ(std::string::npos, server->Stderr().find("Service listening")) << server->Stderr();
}

TEST_F(QuorvelProgram, APortInUseEndsTheConsoleServerWithItsReason)
{
    PortBlocker blocker;
    int port = blocker.port();

    // The low 16 bits are the port; the log shows the number as given.
    auto server = Start({"-d", "-p", std::to_string(port + 65536)});
    EXPECT_EQ(0, server->Wait());
    std::string log = server->Stderr();
    // This line appears even though the port cannot be opened, so it does not show that clients
    // can connect. Tests that talk to the server wait with Handshake instead.
    EXPECT_NE(std::string::npos, log.find("Service listening on port " + std::to_string(port + 65536))) << log;
    EXPECT_NE(std::string::npos, log.find("CConnection_Acceptor::open: Address already in use")) << log;
    EXPECT_NE(std::string::npos, log.find("NTQuorvel::svc: Address already in use")) << log;
}

TEST_F(QuorvelProgram, WithoutAServiceManagerServiceModeFailsAndEndsWithZero)
{
    auto server = Start({});
    EXPECT_EQ(0, server->Wait());
    EXPECT_NE(std::string::npos, server->Stderr().find("Couldn't start service: Transport endpoint is not connected"))
        << server->Stderr();
    EXPECT_NE(std::string::npos, server->Stderr().find("use -d to run in console mode")) << server->Stderr();
    std::string log = ReadHostFile(scratch.HostPath("ntsvc.log"));
    EXPECT_NE(std::string::npos, log.find("Starting service.")) << log;
    EXPECT_NE(std::string::npos, log.find("Couldn't start service")) << log;
}

TEST_F(QuorvelProgram, TheSettingsFileGivesRootPortAndDrivesAndTheCommandLineOverrides)
{
    uint16_t file_port = TestServer::FreePort();
    uint16_t line_port = TestServer::FreePort();
    scratch.MakeDirectory("data-drive");
    std::string drive = scratch.HostPath("data-drive");
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before a server reads it.
    std::ofstream(scratch.HostPath("settings.reg"))
        << "Windows Registry Editor Version 5.00\r\n\r\n"
           "[HKEY_LOCAL_MACHINE\\Software\\Harrowby\\Velmora File Server\\QuorvelMgr]\r\n"
           "\"Port\"=\"" << file_port << "\"\r\n"
           "\"Root\"=\"D:\\\\Data\"\r\n\r\n"
           "[HKEY_LOCAL_MACHINE\\Software\\Harrowby\\Velmora File Server\\QuorvelMgr\\Drives]\r\n"
           "\"D\"=\"" << drive << "\"\r\n";
    auto start = [&](const std::vector<std::string>& arguments) {
        std::vector<std::string> environment = Environment();
        environment[0] = "QUORVEL_REGISTRY=" + scratch.HostPath("settings.reg");
        return std::make_unique<ChildProcess>(QUORVEL_BINARY, arguments, scratch.HostPath("stderr.txt"),
                                              scratch.path(), environment);
    };

    auto server = start({"-d"});
    ASSERT_TRUE(Handshake(file_port)) << server->Stderr();
    QuorvelClient client;
    ASSERT_EQ(QuorvelClient::Status::Ok, client.Connect("127.0.0.1", file_port));
    std::string root;
    ASSERT_EQ(QuorvelClient::Status::Ok, client.GetRoot(root));
    EXPECT_EQ("D:\\Data\\", root);
    std::string stored;
    bool sent = false;
    // The callback hands over 3 bytes on its first call and 0 on the next, which ends the upload.
    ASSERT_EQ(QuorvelClient::Status::Ok,
              client.Upload("run.dat", "plate", 1024,
                            [&](char* buffer, size_t) -> ssize_t {
                                if (sent)
                                    return 0;
                                sent = true;
                                std::memcpy(buffer, "abc", 3);
                                return 3;
                            },
                            stored));
    // The server returns the name it stored the file under, relative to the root. Only the start
    // is compared, since the name may go on after "run".
    EXPECT_EQ(0u, stored.find("plate\\run"));
    // substr(6) drops "plate\", five letters and a backslash, so that the rest can follow a host
    // slash. Drive D stands for data-drive, so D:\Data is data-drive/Data on the host.
    std::string host = drive + "/Data/plate/" + stored.substr(6);
    EXPECT_EQ("abc", ReadHostFile(host)) << host;
    client.Close();
    server->Signal(SIGTERM);
    EXPECT_EQ(0, server->Wait());

    // The settings file still names file_port, so an answer on line_port shows that -p wins.
    server = start({"-d", "-p", std::to_string(line_port)});
    EXPECT_TRUE(Handshake(line_port)) << server->Stderr();
    server->Signal(SIGTERM);
    EXPECT_EQ(0, server->Wait());
}

// A package upgrade puts a new file at the program's path, or removes it,
// while the old server keeps running; clients must still be told the
// version of the server that answers them.
TEST_F(QuorvelProgram, ReplacingOrRemovingTheRunningFileKeepsTheVersionItAnswers)
{
    std::string program = scratch.HostPath("quorvel");
    // The test replaces and deletes the program file, so it works on a copy and leaves the built
    // program for the other tests.
    std::filesystem::copy_file(QUORVEL_BINARY, program);
    uint16_t port = TestServer::FreePort();
    ChildProcess server(program, {"-d", "-p", std::to_string(port), "-f", scratch.path()},
                        scratch.HostPath("stderr.txt"), scratch.path(), Environment());
    ASSERT_TRUE(Handshake(port)) << server.Stderr();

    std::ofstream(scratch.HostPath("quorvel.new")) << "#!/bin/sh\n";
    // The rename puts a new file under the name while the running process keeps the old one.
    // Writing into the old file would not do, as Linux refuses to open a running program for
    // writing. The script carries no version, so a server that looked one up by its path now would
    // fail the Handshake.
    std::filesystem::rename(scratch.HostPath("quorvel.new"), program);
    EXPECT_TRUE(Handshake(port)) << "after the file was replaced";
    std::filesystem::remove(program);
    EXPECT_TRUE(Handshake(port)) << "after the file was removed";

    server.Signal(SIGTERM);
    EXPECT_EQ(0, server.Wait());
}

TEST_F(QuorvelProgram, StartTogetherWithKillPrintsTheUsage)
{
    auto server = Start({"-s", "-k"});
    // Exit code 1 marks a wrong command line; a start or stop that is tried and fails ends with
    // 255.
    EXPECT_EQ(1, server->Wait());
    EXPECT_NE(std::string::npos, server->Stderr().find("Usage: service -in")) << server->Stderr();
}

}  // namespace
