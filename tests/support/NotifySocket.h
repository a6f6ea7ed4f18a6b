#pragma once
// A notification socket that stands in for systemd: a Unix datagram socket
// bound to a path, whose messages (sd_notify's "KEY=value" lines) a test
// reads back in the order they came.
#include <sys/socket.h>
#include <sys/un.h>
#include <poll.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

class NotifySocket {
public:
    explicit NotifySocket(const std::string& socket_path) : path(socket_path)
    {
        descriptor = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (descriptor < 0 || path.size() >= sizeof address.sun_path)
            throw std::runtime_error("cannot make a notification socket at " + path);
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        if (bind(descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("cannot bind " + path);
    }

    ~NotifySocket()
    {
        close(descriptor);
        unlink(path.c_str());
    }

    NotifySocket(const NotifySocket&) = delete;
    NotifySocket& operator=(const NotifySocket&) = delete;

    // The environment entry that points a program at this socket.
    std::string Environment() const { return "NOTIFY_SOCKET=" + path; }

    // Reads messages until one after the last one found contains text,
    // waiting up to timeout_ms for each; true when one did. Successive calls
    // so check the order of the reports.
    bool WaitFor(const std::string& text, int timeout_ms = 10000)
    {
        for (;;) {
            for (; next < received.size(); ++next) {
                if (received[next].find(text) != std::string::npos) {
                    ++next;
                    return true;
                }
            }
            pollfd readable{descriptor, POLLIN, 0};
            if (poll(&readable, 1, timeout_ms) != 1)
                return false;
            char buffer[4096];
            ssize_t length = recv(descriptor, buffer, sizeof buffer, 0);
            if (length > 0)
                received.emplace_back(buffer, static_cast<size_t>(length));
        }
    }

    // Every message read so far, in order.
    const std::vector<std::string>& messages() const { return received; }

    // All messages read so far, one after the other, for failure output.
    std::string Transcript() const
    {
        std::string all;
        for (const std::string& message : received)
            all += message + "--\n";
        return all;
    }

private:
    std::string path;
    int descriptor = -1;
    std::vector<std::string> received;
    size_t next = 0;
};
