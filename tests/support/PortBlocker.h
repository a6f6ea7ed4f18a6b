#pragma once
// A loopback port held by a listening socket of the test's own, so that a
// server started on it finds it in use. Released when the object goes.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>

class PortBlocker {
public:
    PortBlocker() : fd(socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        socklen_t length = sizeof address;
        if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 1) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("cannot hold a port");
        port_ = ntohs(address.sin_port);
    }
    ~PortBlocker() { close(fd); }
    PortBlocker(const PortBlocker&) = delete;
    PortBlocker& operator=(const PortBlocker&) = delete;

    uint16_t port() const { return port_; }

private:
    int fd;
    uint16_t port_ = 0;
};
