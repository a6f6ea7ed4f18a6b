#include "bench/HttpRangeClient.h"

#include <ace/ACE.h>
#include <ace/INET_Addr.h>
#include <ace/SOCK_Connector.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <strings.h>
#include <sys/socket.h>

namespace {

// A web server's response header is a few hundred bytes; more means the
// reply is not the one asked for.
constexpr size_t kHeadLimit = 8192;
constexpr char kBlankLine[] = "\r\n\r\n";

// The fields of a response header that a Range GET depends on.
struct RangeReply {
    int status = 0;
    bool has_length = false;
    uint64_t length = 0;
    bool has_range = false;
    uint64_t first = 0;
    uint64_t last = 0;
    uint64_t total = 0;
};

// Reads the status line and the two fields from the header lines in
// text[0, size); header names compare without case, as HTTP has them.
RangeReply ParseHead(const char* text, size_t size)
{
    RangeReply reply;
    std::string head(text, size);
    if (head.compare(0, 7, "HTTP/1.") == 0 && head.size() > 12)
        reply.status = std::atoi(head.c_str() + 9);
    for (size_t start = head.find("\r\n"); start != std::string::npos && start + 2 < head.size();) {
        start += 2;
        size_t end = head.find("\r\n", start);
        std::string line = head.substr(start, end - start);
        start = end;
        size_t colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        std::string name = line.substr(0, colon);
        const char* value = line.c_str() + colon + 1;
        while (*value == ' ' || *value == '\t')
            ++value;
        unsigned long long first = 0;
        unsigned long long last = 0;
        unsigned long long total = 0;
        if (strcasecmp(name.c_str(), "Content-Length") == 0) {
            reply.has_length = true;
            reply.length = std::strtoull(value, nullptr, 10);
        } else if (strcasecmp(name.c_str(), "Content-Range") == 0 &&
                   std::sscanf(value, "bytes %llu-%llu/%llu", &first, &last, &total) == 3) {
            reply.has_range = true;
            reply.first = first;
            reply.last = last;
            reply.total = total;
        }
    }
    return reply;
}

std::string RangeText(uint64_t first, uint64_t last)
{
    return std::to_string(first) + "-" + std::to_string(last);
}

}  // namespace

HttpRangeClient::HttpRangeClient(int timeout_sec) : timeout_sec(timeout_sec), head(kHeadLimit) {}

HttpRangeClient::~HttpRangeClient() { socket.close(); }

bool HttpRangeClient::Fail(const std::string& text)
{
    error = text;
    return false;
}

bool HttpRangeClient::Connect(uint16_t port)
{
    ACE_INET_Addr server(port, "127.0.0.1");
    ACE_Time_Value timeout(timeout_sec);
    ACE_SOCK_Connector connector;
    if (connector.connect(socket, server, &timeout) != 0)
        return Fail("cannot connect to port " + std::to_string(port) + ": " + std::strerror(errno));
    int no_delay = 1;
    socket.set_option(IPPROTO_TCP, TCP_NODELAY, &no_delay, sizeof no_delay);
    // Non-blocking once, as the server's client library does, so that both
    // clients pay the same system calls per wait.
    socket.enable(ACE_NONBLOCK);
    return true;
}

bool HttpRangeClient::Download(const std::string& path, size_t chunk, const ChunkSink& sink)
{
    if (chunk == 0)
        return Fail("chunk size out of range");
    total = 0;
    uint64_t offset = 0;
    do {
        if (!FetchRange(path, offset, offset + chunk - 1))
            return false;
        if (!sink(body.data(), body.size()))
            return Fail("stopped at byte " + std::to_string(offset));
        offset += body.size();
    } while (offset < total);
    return true;
}

bool HttpRangeClient::FetchRange(const std::string& path, uint64_t first, uint64_t last)
{
    std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nRange: bytes=" + RangeText(first, last) +
                          "\r\n\r\n";
    ACE_Time_Value timeout(timeout_sec);
    if (socket.send_n(request.data(), request.size(), MSG_NOSIGNAL, &timeout) !=
        static_cast<ssize_t>(request.size())) {
        int error_number = errno;
        return Fail("cannot send the request for bytes " + RangeText(first, last) + ": " +
                    std::strerror(error_number));
    }

    size_t head_size = 0;
    size_t read = 0;
    if (!ReadHead(head_size, read))
        return false;
    RangeReply reply = ParseHead(head.data(), head_size);
    std::string asked = "bytes " + RangeText(first, last);
    if (reply.status != 206)
        return Fail(asked + ": status " + std::to_string(reply.status) + ", not 206");
    // The server cuts the range at the end of the file and nowhere else.
    if (!reply.has_range || reply.first != first || reply.last < first || reply.last > last ||
        reply.last >= reply.total || (reply.last < last && reply.last + 1 != reply.total))
        return Fail(asked + ": the response's Content-Range does not match");
    uint64_t count = reply.last - first + 1;
    if (!reply.has_length || reply.length != count)
        return Fail(asked + ": Content-Length " + std::to_string(reply.length) + ", not " + std::to_string(count));
    size_t early = read - head_size;
    if (early > count)
        return Fail(asked + ": more bytes came than the response holds");

    body.resize(static_cast<size_t>(count));
    std::memcpy(body.data(), head.data() + head_size, early);
    size_t rest = body.size() - early;
    if (rest > 0 && socket.recv_n(body.data() + early, rest, &timeout) != static_cast<ssize_t>(rest)) {
        bool timed_out = errno == ETIME;
        return Fail(asked + ": " + (timed_out ? "timed out" : "connection lost") + " in the body");
    }
    total = reply.total;
    return true;
}

bool HttpRangeClient::ReadHead(size_t& head_size, size_t& read)
{
    ACE_Time_Value timeout(timeout_sec);
    read = 0;
    while (read < head.size()) {
        // First try, then wait: the way recv_n reads on a non-blocking socket.
        ssize_t got = socket.recv(head.data() + read, head.size() - read);
        if (got < 0 && errno == EWOULDBLOCK) {
            if (ACE::handle_read_ready(socket.get_handle(), &timeout) != 1)
                return Fail(errno == ETIME ? "timed out waiting for the response" : std::strerror(errno));
            continue;
        }
        if (got <= 0)
            return Fail(got == 0 ? "the server closed the connection" : std::strerror(errno));
        // The blank line may straddle two reads.
        size_t from = read > 3 ? read - 3 : 0;
        read += static_cast<size_t>(got);
        auto end = std::search(head.begin() + static_cast<long>(from), head.begin() + static_cast<long>(read),
                               kBlankLine, kBlankLine + 4);
        if (end != head.begin() + static_cast<long>(read)) {
            head_size = static_cast<size_t>(end - head.begin()) + 4;
            return true;
        }
    }
    return Fail("response header longer than " + std::to_string(kHeadLimit) + " bytes");
}
