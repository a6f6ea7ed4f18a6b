/*
 * Runs the two built programs against each other: SetUp creates the scratch directories, starts a
 * server on a free port and waits until it answers, and TearDown stops it. In between a test calls
 * Run for a finished result, or Start to deal with a client that is still running. The client's
 * output goes to files in the scratch directory, from which Run collects it.
 */
#pragma once
// quorvel-client as scripts run it, against a quorvel server started for
// each test: the fixture and the helpers of its tests.
#include "client/QuorvelClient.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/HostFile.h"
#include "tests/support/ScratchDirectory.h"
#include "tests/support/TestServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace client_tool {

struct Result {
    int code;
    std::string out;
    std::string err;
};

inline std::string RandomBytes(size_t count, unsigned seed)
{
    // The generator's sequence is laid down by the C++ standard, so the same seed gives the same
    // bytes on each run, and a failure can be repeated.
    std::mt19937 generator(seed);
    std::string bytes(count, '\0');
    for (char& byte : bytes)
        byte = static_cast<char>(generator());
    return bytes;
}

inline std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

inline size_t Count(const std::string& text, const std::string& what)
{
    size_t count = 0;
    // The search goes on one character after the last hit, so overlapping hits count too: "aa" is
    // found twice in "aaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

class QuorvelClientTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        scratch.MakeDirectory("root");
        scratch.MakeDirectory("work");
        root = scratch.HostPath("root");
        work = scratch.HostPath("work");
        port = TestServer::FreePort();
        // The registry file, the data directory and the home all point into the scratch directory,
        // which keeps the server away from those of the user who runs the tests.
        server = std::make_unique<ChildProcess>(
            QUORVEL_BINARY, std::vector<std::string>{"-d", "-p", std::to_string(port), "-f", root},
            scratch.HostPath("server.txt"), scratch.path(),
            std::vector<std::string>{"QUORVEL_REGISTRY=" + scratch.HostPath("no-registry.reg"),
                                     "XDG_DATA_HOME=" + scratch.path(), "HOME=" + scratch.path(),
                                     "NOTIFY_SOCKET="});
        // If the server does not answer, the test body is skipped, but googletest still calls
        // TearDown, which can rely on server being set by now.
        ASSERT_TRUE(WaitForServer(port));
    }

    void TearDown() override
    {
        // Every test thus also checks that the server ends with code 0 on SIGTERM.
        server->Signal(SIGTERM);
        EXPECT_EQ(0, server->Wait());
    }

    static bool WaitForServer(uint16_t port)
    {
        // 250 pauses of 20 ms allow about 5 seconds, plus the time the attempts take. A new client
        // is used for each attempt, so nothing is left over from a failed one.
        for (int attempt = 0; attempt < 250; ++attempt) {
            QuorvelClient client;
            if (client.Connect("127.0.0.1", port) == QuorvelClient::Status::Ok)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    // Starts the client in the work directory against this test's server
    // (unless the arguments name a port of their own).
    std::unique_ptr<ChildProcess> Start(std::vector<std::string> arguments,
                                        const std::vector<std::string>& environment = {}, bool with_port = true)
    {
        // The options go in front, where they cannot end up behind a "--" among the test's own
        // arguments.
        if (with_port)
            arguments.insert(arguments.begin(), {"-H", "127.0.0.1", "-p", std::to_string(port)});
        // The output files have fixed names, so clients running at the same time in one test would
        // share them.
        return std::make_unique<ChildProcess>(QUORVEL_CLIENT_BINARY, arguments, scratch.HostPath("client-err.txt"),
                                              work, environment, scratch.HostPath("client-out.txt"));
    }

    // Runs the client to its end, as Start does; a client still running
    // after wait_ms gives the code -1.
    Result Run(const std::vector<std::string>& arguments, const std::vector<std::string>& environment = {},
               bool with_port = true, int wait_ms = 60000)
    {
        std::unique_ptr<ChildProcess> client = Start(arguments, environment, with_port);
        // The wait comes before the files are read, as the output is complete only once the client
        // has ended.
        int code = client->Wait(wait_ms);
        return {code, ReadHostFile(scratch.HostPath("client-out.txt")), client->Stderr()};
    }

    // The root as the server reports it: '\' separators and one at the end.
    std::string ServerRoot() const
    {
        std::string server_form = root + "/";
        std::replace(server_form.begin(), server_form.end(), '/', '\\');
        return server_form;
    }

    // Members are destroyed in reverse order, so the server object goes first and the scratch
    // directory it works in goes last.
    ScratchDirectory scratch;
    std::string root;
    std::string work;
    uint16_t port = 0;
    std::unique_ptr<ChildProcess> server;
};

}  // namespace client_tool
