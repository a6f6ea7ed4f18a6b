// quorvel-client's side of the network: names and addresses, time limits,
// and servers that stop talking, played by a fake server of the test's own.
#include "tests/client/ClientToolFixture.h"
#include "tests/client/FakeServer.h"

#include <gtest/gtest.h>

namespace {

using namespace client_tool;

TEST_F(QuorvelClientTool, HostNamesResolveWithTheResolversOwnErrorTexts)
{
    // localhost may have an IPv6 address first, which this server does not
    // listen on: the client goes on to the next one.
    Result by_name = Run({"-H", "localhost", "-p", std::to_string(port), "ping"}, {}, false);
    EXPECT_EQ(0, by_name.code) << by_name.err;
    EXPECT_EQ("1.1.0.22\n", by_name.out);

    // The .invalid domain is reserved and never resolves. An unknown host gives exit code 3, the
    // same as a server that cannot be reached.
    Result unknown = Run({"-H", "nosuchhost.invalid", "-p", std::to_string(port), "ping"}, {}, false);
    EXPECT_EQ(3, unknown.code);
    EXPECT_EQ(0u, unknown.err.find("quorvel-client: cannot resolve nosuchhost.invalid: ")) << unknown.err;
    // Resolver error codes have their own texts, from gai_strerror. Passed to strerror they would
    // come out as "Unknown error".
    EXPECT_EQ(std::string::npos, unknown.err.find("Unknown error")) << unknown.err;
}

TEST_F(QuorvelClientTool, IPv6AddressesWorkWithAndWithoutBrackets)
{
    for (const char* host : {"::1", "[::1]"}) {
        SCOPED_TRACE(host);
        // A fresh server for each spelling, because one accepts a single connection.
        FakeServer fake(FakeServer::Behaviour::Handshake, AF_INET6);
        if (!fake.listening())
            GTEST_SKIP() << "no IPv6 loopback on this machine";
        Result ping = Run({"-H", host, "-p", std::to_string(fake.port), "ping"}, {}, false);
        EXPECT_EQ(0, ping.code) << ping.err;
        EXPECT_EQ("9.8.7.6\n", ping.out);
    }
}

TEST_F(QuorvelClientTool, ASilentServerTimesOutNamingWhatTheClientWaitedFor)
{
    // The silent server stalls the client at the handshake, while the other one answers that and
    // stalls the command's first reply. In the last case -t 2 must win over QUORVEL_TIMEOUT=50:
    // with the environment's limit the client would outlast the 15 seconds given to Run.
    const struct {
        FakeServer::Behaviour behaviour;
        std::vector<std::string> arguments;
        std::vector<std::string> environment;
        std::string reason;
    } cases[] = {
        {FakeServer::Behaviour::Silent, {"-t", "1", "ping"}, {}, "timed out after 1 s waiting for the handshake reply"},
        {FakeServer::Behaviour::Handshake, {"root"}, {"QUORVEL_TIMEOUT=1"},
         "timed out after 1 s waiting for the server root"},
        {FakeServer::Behaviour::Handshake, {"-t", "2", "get", "c:\\runs\\run01.dat"}, {"QUORVEL_TIMEOUT=50"},
         "timed out after 2 s waiting for file data"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        FakeServer fake(c.behaviour);
        std::vector<std::string> arguments = {"-H", "127.0.0.1", "-p", std::to_string(fake.port)};
        // The case's arguments go last because they end with the command, and the connection
        // options stand before it.
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        // Far below the default limit of 30 s: a client that ignored the
        // given limit would still be waiting.
        Result result = Run(arguments, c.environment, false, 15000);
        EXPECT_EQ(3, result.code) << result.err;
        EXPECT_NE(std::string::npos, result.err.find(c.reason)) << result.err;
        // This matters for the get case: no data came, so neither a target nor a temporary file
        // may be left.
        EXPECT_EQ(std::vector<std::string>{}, DirectoryNames(work));
    }
}

TEST_F(QuorvelClientTool, ADroppedDownloadNeverLeavesAPartialFileUnderTheTargetName)
{
    // The first pass has no local file, the second an older copy that must survive.
    for (bool existed : {false, true}) {
        SCOPED_TRACE(existed);
        if (existed)
            scratch.WriteFile("work/run01.dat", "the older copy");
        FakeServer dropping(FakeServer::Behaviour::DropDownload);
        // The fake server sends 4096 bytes of a file it announces as 1 << 20 bytes, so the
        // connection ends with data received but the file far from whole.
        Result result = Run({"-H", "127.0.0.1", "-p", std::to_string(dropping.port), "-c", "4096", "get",
                             "c:\\runs\\run01.dat"},
                            {}, false);
        EXPECT_EQ(3, result.code) << result.err;
        EXPECT_NE(std::string::npos, result.err.find("connection lost")) << result.err;
        // Finish joins the server's thread before it returns the path, so the string is not read
        // while that thread may still write it.
        EXPECT_EQ("c:\\runs\\run01.dat", dropping.Finish());
        EXPECT_EQ(existed ? std::vector<std::string>{"run01.dat"} : std::vector<std::string>{}, DirectoryNames(work));
        if (existed) {
            EXPECT_EQ("the older copy", ReadHostFile(work + "/run01.dat"));
        }
    }
}

}  // namespace
