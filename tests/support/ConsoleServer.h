#pragma once
// A server started by a test as its own process, in console mode, with the
// settings file the test names and a scratch directory as its home and
// working directory. StartConsoleServer returns once the server answers a
// handshake on port (a test failure is added when it never does).
#include "client/QuorvelClient.h"
#include "tests/support/ChildProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

inline std::unique_ptr<ChildProcess> StartConsoleServer(const std::string& program,
                                                        const std::vector<std::string>& arguments, uint16_t port,
                                                        const std::string& registry, const std::string& stderr_file,
                                                        const std::string& home)
{
    auto server = std::make_unique<ChildProcess>(
        program, arguments, stderr_file, home,
        std::vector<std::string>{"QUORVEL_REGISTRY=" + registry, "XDG_DATA_HOME=" + home, "HOME=" + home});
    for (int attempt = 0; attempt < 250; ++attempt) {
        QuorvelClient probe(5);
        if (probe.Connect("127.0.0.1", port) == QuorvelClient::Status::Ok)
            return server;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ADD_FAILURE() << "the server did not start: " << server->Stderr();
    return server;
}
