// Service mode as systemd runs it, with a notification socket made by the
// test standing in for systemd.
#include "service/ServiceHost.h"

#include "client/QuorvelClient.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/HostFile.h"
#include "tests/support/NotifySocket.h"
#include "tests/support/PortBlocker.h"
#include "tests/support/ScratchDirectory.h"
#include "tests/support/TestServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <csignal>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

namespace {

// Both tests run the real binary as a child process and watch it from three sides: the messages on
// the notification socket, the log file and the standard error stream. Every test gets its own
// directory and socket.
class ServiceMode : public ::testing::Test {
protected:
    // The service is pointed at a registry file that the fixture never creates, so port and root
    // come from the command line. XDG_DATA_HOME and HOME lead into the scratch directory too,
    // which keeps a run away from the user's own files.
    std::unique_ptr<ChildProcess> StartService(int port)
    {
        return std::make_unique<ChildProcess>(
            QUORVEL_BINARY, std::vector<std::string>{"-p", std::to_string(port), "-f", scratch.path()},
            scratch.HostPath("stderr.txt"), scratch.path(),
            std::vector<std::string>{systemd.Environment(), "QUORVEL_REGISTRY=" + scratch.HostPath("none.reg"),
                                     "XDG_DATA_HOME=" + scratch.path(), "HOME=" + scratch.path()});
    }

    std::string ServiceLog() const
    {
        return ReadHostFile(scratch.HostPath("ntsvc.log"));
    }

    // Members are built in this order and destroyed in reverse. The socket's path lies inside the
    // scratch directory, so the directory has to come first and outlive the socket.
    ScratchDirectory scratch;
    NotifySocket systemd{scratch.HostPath("notify")};
};

TEST_F(ServiceMode, ReportsReadyStopsOnSigtermWithAClientConnectedAndReportsAStoppedExit)
{
    uint16_t port = TestServer::FreePort();
    auto service = StartService(port);
    ASSERT_TRUE(systemd.WaitFor("STATUS=Starting")) << systemd.Transcript() << service->Stderr();
    ASSERT_TRUE(systemd.WaitFor("READY=1")) << systemd.Transcript() << service->Stderr();

    // The running state is reported before the loop opens its listener, so
    // the first connection may come too early and is tried again.
    QuorvelClient client;
    uint32_t version[4] = {};
    QuorvelClient::Status connected = client.Connect("127.0.0.1", port, version);
    // Up to 250 more attempts with 20 ms between them give the listener about five seconds to
    // open.
    for (int attempt = 0; attempt < 250 && connected != QuorvelClient::Status::Ok; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        connected = client.Connect("127.0.0.1", port, version);
    }
    ASSERT_EQ(QuorvelClient::Status::Ok, connected) << service->Stderr();
    EXPECT_EQ(22u, version[3]);

    // The client object lives to the end of the test, so the stop has to finish while its
    // connection is still open.
    service->Signal(SIGTERM);
    EXPECT_TRUE(systemd.WaitFor("STOPPING=1")) << systemd.Transcript();
    EXPECT_TRUE(systemd.WaitFor("EXIT_STATUS=0")) << systemd.Transcript();
    EXPECT_EQ(0, service->Wait());

    // The log is read after Wait(), when the process can add no more lines.
    std::string log = ServiceLog();
    for (const char* line : {"Starting service.", "Root: ", "Settings in effect: port ", "Service::svc", "Connection from",
                             "Service control stop requested", "Shutting down", "Service stopped."}) {
        EXPECT_NE(std::string::npos, log.find(line)) << line << "\n" << log;
        EXPECT_NE(std::string::npos, service->Stderr().find(line)) << line << "\n" << service->Stderr();
    }
    // find() returns npos, the largest value, for a missing text, so a missing later line would
    // pass these comparisons. The loop above has already checked that each line is present.
    EXPECT_LT(log.find("Service control stop requested"), log.find("Shutting down")) << log;
    EXPECT_LT(log.find("Shutting down"), log.find("Service stopped.")) << log;
}

TEST_F(ServiceMode, APortInUseEndsTheServiceWithTheSocketErrorInItsStoppedReport)
{
    // The blocker is built before the service starts and holds the port until the test ends.
    PortBlocker blocker;

    auto service = StartService(blocker.port());
    EXPECT_TRUE(systemd.WaitFor("READY=1")) << systemd.Transcript();
    // This has to be an ASSERT: back() below needs at least one message. It also relies on the
    // stopped report being the last message sent.
    ASSERT_TRUE(systemd.WaitFor("EXIT_STATUS=" + std::to_string(EADDRINUSE))) << systemd.Transcript();
    const std::string& stopped = systemd.messages().back();
    EXPECT_NE(std::string::npos, stopped.find("ERRNO=" + std::to_string(EADDRINUSE))) << stopped;
    EXPECT_NE(std::string::npos, stopped.find("STATUS=Stopped: Address already in use")) << stopped;
    // The socket error travels in the stopped report alone; the process itself still exits with 0.
    EXPECT_EQ(0, service->Wait());
    EXPECT_NE(std::string::npos, ServiceLog().find("NTQuorvel::svc: Address already in use")) << ServiceLog();
}

}  // namespace
