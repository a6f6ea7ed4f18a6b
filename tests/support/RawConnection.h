#pragma once
// A bare loopback connection for speaking the protocol byte by byte in
// tests: no handshake unless asked, every wait bounded.
#include "protocol/MessageHeader.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

class RawConnection {
public:
    explicit RawConnection(uint16_t port)
    {
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("cannot connect");
    }
    ~RawConnection() { Close(); }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    void Close()
    {
        if (fd >= 0)
            close(fd);
        fd = -1;
    }

    void SendBytes(const std::string& bytes)
    {
        if (send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size()))
            throw std::runtime_error("send failed");
    }

    void Send(int32_t code, int32_t arg1 = 0, int32_t arg2 = 0, const std::string& payload = "",
              int32_t header_size = HEADER_SIZE)
    {
        SendBytes(Header(code, arg1, arg2, header_size) + payload);
    }

    static std::string Header(int32_t code, int32_t arg1 = 0, int32_t arg2 = 0, int32_t header_size = HEADER_SIZE)
    {
        MessageHeader header{code, arg1, arg2, header_size};
        uint8_t bytes[HEADER_SIZE];
        header.Encode(bytes);
        return std::string(reinterpret_cast<char*>(bytes), sizeof bytes);
    }

    // Exactly count bytes, or fewer when the peer closed or nothing came
    // for timeout_ms.
    std::string Receive(size_t count, int timeout_ms = 5000)
    {
        std::string bytes;
        while (bytes.size() < count) {
            pollfd p = {fd, POLLIN, 0};
            if (poll(&p, 1, timeout_ms) <= 0)
                break;
            char buffer[65536];
            ssize_t got = recv(fd, buffer, std::min(sizeof buffer, count - bytes.size()), 0);
            if (got <= 0)
                break;
            bytes.append(buffer, static_cast<size_t>(got));
        }
        return bytes;
    }

    MessageHeader ReceiveHeader(int timeout_ms = 5000)
    {
        std::string bytes = Receive(HEADER_SIZE, timeout_ms);
        if (bytes.size() != HEADER_SIZE)
            throw std::runtime_error("no header received");
        return MessageHeader::Decode(reinterpret_cast<const uint8_t*>(bytes.data()));
    }

    void Handshake()
    {
        Send(MSG_HELLO);
        if (Receive(32).size() != 32)
            throw std::runtime_error("handshake failed");
    }

    // True when the peer has closed: end of stream within timeout_ms, with
    // no further bytes.
    bool ClosedByPeer(int timeout_ms = 5000)
    {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) <= 0)
            return false;
        char byte;
        return recv(fd, &byte, 1, 0) == 0;
    }

    // True when nothing arrives within timeout_ms and the connection is open.
    bool Silent(int timeout_ms = 200)
    {
        pollfd p = {fd, POLLIN, 0};
        return poll(&p, 1, timeout_ms) == 0;
    }

    int fd = -1;
};

// Whether a header equals the four given values.
inline bool HeaderIs(const MessageHeader& h, int32_t code, int32_t arg1, int32_t arg2 = 0)
{
    return h.code == code && h.arg1 == arg1 && h.arg2 == arg2 && h.header_size == HEADER_SIZE;
}
