#pragma once
// A server of the test's own on a loopback address, for what the real one
// never does. It accepts one connection and then, by its behaviour:
//   Silent        says nothing at all;
//   Handshake     answers the handshake (version 9.8.7.6), then says nothing;
//   DropDownload  answers the handshake, and a download with the first
//                 4096-byte chunk of a larger file, then closes;
//   HoldChunk     answers the handshake and an upload's root query, reads
//                 the first chunk but never acknowledges it, notes the code
//                 of the header that follows it (0: none came), then closes.
// A silent connection stays open until the client closes it or Finish.
// Test thread, and one thread of its own.
#include "protocol/MessageHeader.h"
#include "tests/support/RawConnection.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

class FakeServer {
public:
    enum class Behaviour { Silent, Handshake, DropDownload, HoldChunk };

    // family: AF_INET listens on 127.0.0.1, AF_INET6 on ::1.
    explicit FakeServer(Behaviour behaviour, int family = AF_INET) : behaviour(behaviour)
    {
        listener = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_storage address{};
        socklen_t length;
        if (family == AF_INET6) {
            auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
            v6->sin6_family = AF_INET6;
            v6->sin6_addr = in6addr_loopback;
            length = sizeof *v6;
        } else {
            auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
            v4->sin_family = AF_INET;
            v4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            length = sizeof *v4;
        }
        if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            listen(listener, 1) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                                        : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
        thread = std::thread([this] { Serve(); });
    }

    ~FakeServer()
    {
        Finish();
        if (listener >= 0)
            close(listener);
    }

    FakeServer(const FakeServer&) = delete;
    FakeServer& operator=(const FakeServer&) = delete;

    // False when the address cannot be had (no IPv6 loopback here).
    bool listening() const { return port != 0; }

    // Stops listening, ends the connection, waits for the server's thread
    // and returns the path a download asked for.
    std::string Finish()
    {
        if (listener >= 0)
            shutdown(listener, SHUT_RDWR);
        if (connection.load() >= 0)
            shutdown(connection.load(), SHUT_RDWR);
        if (thread.joinable())
            thread.join();
        if (connection.load() >= 0)
            close(connection.exchange(-1));
        return requested_path;
    }

    uint16_t port = 0;
    // HoldChunk: the code of the header that followed the unacknowledged
    // chunk; read after Finish.
    int32_t after_chunk = 0;

private:
    MessageHeader ReceiveHeader()
    {
        std::string bytes = Receive(HEADER_SIZE);
        MessageHeader header;
        if (bytes.size() == HEADER_SIZE)
            header = MessageHeader::Decode(reinterpret_cast<const uint8_t*>(bytes.data()));
        return header;
    }

    // Name, directory and root query, each with its payload, then the root.
    void AnswerUploadStart()
    {
        for (int i = 0; i < 3; ++i) {
            MessageHeader header = ReceiveHeader();
            if (header.arg1 > 0)
                Receive(static_cast<size_t>(header.arg1));
        }
        Send(RawConnection::Header(MSG_ROOT, 4) + std::string("C:\\", 3) + std::string(1, '\0'));
    }

    std::string Receive(size_t count)
    {
        std::string bytes(count, '\0');
        size_t got = 0;
        while (got < count) {
            ssize_t n = recv(connection, &bytes[got], count - got, 0);
            if (n <= 0)
                break;
            got += static_cast<size_t>(n);
        }
        bytes.resize(got);
        return bytes;
    }

    void Send(const std::string& bytes) { send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL); }

    void Serve()
    {
        connection = accept(listener, nullptr, nullptr);
        if (connection < 0)
            return;
        if (behaviour != Behaviour::Silent && Receive(HEADER_SIZE).size() == HEADER_SIZE) {
            std::string version(16, '\0');
            for (int i = 0; i < 4; ++i)
                PutLittleEndian32(reinterpret_cast<uint8_t*>(&version[4 * i]), static_cast<uint32_t>(9 - i));
            Send(RawConnection::Header(MSG_VERSION, 16) + version);
        }
        if (behaviour == Behaviour::DropDownload) {
            std::string request = Receive(HEADER_SIZE);
            if (request.size() == HEADER_SIZE) {
                MessageHeader header = MessageHeader::Decode(reinterpret_cast<const uint8_t*>(request.data()));
                requested_path = Receive(static_cast<size_t>(header.arg1)).c_str();
                Send(RawConnection::Header(MSG_FILE_DATA, 4096, 1 << 20) + std::string(4096, 'x'));
            }
            shutdown(connection, SHUT_RDWR);
            return;
        }
        if (behaviour == Behaviour::HoldChunk) {
            AnswerUploadStart();
            MessageHeader chunk = ReceiveHeader();
            if (chunk.code == MSG_FILE_DATA && chunk.arg1 > 0 &&
                Receive(static_cast<size_t>(chunk.arg1)).size() == static_cast<size_t>(chunk.arg1))
                after_chunk = ReceiveHeader().code;
            shutdown(connection, SHUT_RDWR);
            return;
        }
        // Reads and ignores whatever comes, until the client closes.
        while (!Receive(1).empty()) {
        }
    }

    Behaviour behaviour;
    int listener = -1;
    std::atomic<int> connection{-1};
    std::thread thread;
    std::string requested_path;
};
