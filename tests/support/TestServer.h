#pragma once
// The server loop running in this test process on a thread of its own, on a
// free loopback port, with its log lines captured for assertions.
//
// The service object is one per process, so one TestServer at a time.
// Drives that are not mapped live in a scratch data directory of the
// server's own, so a root such as the built-in one is made there.
#include "platform/DriveTable.h"
#include "service/NTQuorvel.h"
#include "settings/ProcessValues.h"
#include "tests/support/ScratchDirectory.h"
#include "tests/support/ServerLog.h"
#include "util/StringFunctions.h"

#include <ace/Log_Msg.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

class TestServer {
public:
    // root is the server-form root clients are told, e.g. "Q:\\root\\".
    explicit TestServer(const std::string& root = "c:\\ServerRoot\\")
    {
        platform::SetDataDirectory(data.path());
        CopyString(server_root, root.c_str(), sizeof server_root);
        port_ = FreePort();
        listen_port = port_;
        loop = std::thread([this] {
            ACE_LOG_MSG->msg_callback(&log_);
            ACE_LOG_MSG->set_flags(ACE_Log_Msg::MSG_CALLBACK);
            result = NTQuorvelSingleton::instance()->svc();
            ACE_LOG_MSG->clr_flags(ACE_Log_Msg::MSG_CALLBACK);
            ACE_LOG_MSG->msg_callback(nullptr);
        });
        WaitUntilListening();
    }

    ~TestServer() { Stop(); }

    // Asks the loop to stop, as a console control event would, and waits.
    int Stop()
    {
        if (loop.joinable()) {
            NTQuorvelSingleton::instance()->handle_control(SERVICE_CONTROL_STOP);
            loop.join();
        }
        return result;
    }

    uint16_t port() const { return port_; }

    // True once a log line containing text was written, waiting up to two
    // seconds for it.
    bool Logged(const std::string& text) const { return log_.Logged(text); }

    std::vector<std::string> log() const { return log_.lines(); }

    size_t ThreadsThatLogged(const std::string& text) const { return log_.ThreadsThatLogged(text); }

    static uint16_t FreePort()
    {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("no free port");
        close(fd);
        return ntohs(address.sin_port);
    }

private:
    void WaitUntilListening() const
    {
        for (int i = 0; i < 500; ++i) {
            int fd = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(port_);
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            bool up = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
            close(fd);
            if (up)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        throw std::runtime_error("server did not start listening");
    }

    ScratchDirectory data;
    uint16_t port_ = 0;
    int result = 0;
    std::thread loop;
    ServerLog log_;
};
