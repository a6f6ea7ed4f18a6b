#include "client/QuorvelClient.h"

#include <ace/INET_Addr.h>
#include <ace/OS_NS_netdb.h>
#include <ace/SOCK_Connector.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <vector>

namespace {
// The server signals the end of a download only by sending
// MSG_TRANSFER_COMPLETE right behind the last chunk, and it reports the bytes
// left only modulo 2^32. When those say "nothing left" the completion is
// already on its way, unless a multiple of 4 GiB remains; this is how long
// we give it before asking for the next chunk instead.
constexpr int kCompletionWaitMs = 2000;

// What a reply of this code answers, for the message when none comes.
std::string Awaited(int32_t code)
{
    switch (code) {
    case MSG_VERSION:
        return "the handshake reply";
    case MSG_ROOT:
        return "the server root";
    case MSG_FILE_DATA:
        return "file data";
    case MSG_NEXT_CHUNK:
        return "the server to acknowledge a chunk";
    case MSG_TRANSFER_COMPLETE:
        return "the end of the download";
    case MSG_COMPLETE_ACK:
        return "the stored path";
    case MSG_ABORT_ACK:
        return "the server to acknowledge the abort";
    case MSG_DELETE_DONE:
        return "the delete reply";
    default:
        return "reply code " + std::to_string(code);
    }
}

// Appends a message, header and payload, to out.
void AppendMessage(std::vector<char>& out, int32_t code, int32_t arg1, int32_t arg2, const void* payload,
                   size_t count)
{
    MessageHeader header;
    header.code = code;
    header.arg1 = arg1;
    header.arg2 = arg2;
    const size_t at = out.size();
    out.resize(at + HEADER_SIZE + count);
    header.Encode(reinterpret_cast<uint8_t*>(out.data() + at));
    if (count > 0)
        std::memcpy(out.data() + at + HEADER_SIZE, payload, count);
}

// Whether a refusal is the system's "no such file" (2) or "no such path"
// (3): servers put the code first, "System Error Code: 2...", and the two
// codes mean the same on Linux and Windows servers, while every other
// refusal (outside the root, no access, a directory) carries another.
bool NamesMissingFile(const std::string& text)
{
    static const char kPrefix[] = "System Error Code: ";
    if (text.compare(0, sizeof kPrefix - 1, kPrefix) != 0)
        return false;
    const char* digits = text.c_str() + sizeof kPrefix - 1;
    char* end = nullptr;
    long code = std::strtol(digits, &end, 10);
    return end != digits && (code == 2 || code == 3);
}
}

QuorvelClient::QuorvelClient(int timeout_sec) : timeout_sec(timeout_sec) {}

QuorvelClient::~QuorvelClient() { Close(); }

QuorvelClient::Status QuorvelClient::Fail(Status status, const std::string& text)
{
    error = text;
    if (status == Status::ConnectionError || status == Status::ProtocolError)
        Close();
    return status;
}

QuorvelClient::Status QuorvelClient::Connect(const std::string& host, uint16_t port, uint32_t version[4])
{
    Close();
    // An IPv6 address may come in brackets, as URLs write it.
    std::string name = host.size() > 2 && host.front() == '[' && host.back() == ']' ? host.substr(1, host.size() - 2)
                                                                                   : host;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    int resolved = ACE_OS::getaddrinfo(name.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (resolved != 0)
        return Fail(Status::ConnectionError,
                    "cannot resolve " + host + ": " +
                        (resolved == EAI_SYSTEM ? std::strerror(errno) : ACE_OS::gai_strerror(resolved)));
    std::unique_ptr<addrinfo, void (*)(addrinfo*)> addresses(found, ACE_OS::freeaddrinfo);

    // The limit covers the connect as a whole, however many addresses a
    // name has; each attempt gets what is left of it.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_sec);
    bool several = found->ai_next != nullptr;
    std::string reasons;
    for (const addrinfo* address = found; address != nullptr && !connected(); address = address->ai_next) {
        ACE_INET_Addr peer(reinterpret_cast<const sockaddr_in*>(address->ai_addr),
                           static_cast<int>(address->ai_addrlen));
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        int error = ETIME;
        if (left.count() > 0) {
            ACE_Time_Value timeout;
            timeout.msec(static_cast<long>(left.count()));
            ACE_SOCK_Connector connector;
            if (connector.connect(socket, peer, &timeout) == 0)
                break;
            error = errno;
            socket.close();
        }
        std::string reason = error == ETIME ? "no answer within " + Seconds() : std::strerror(error);
        reasons += (reasons.empty() ? "" : "; ") + (several ? std::string(peer.get_host_addr()) + ": " : "") + reason;
    }
    if (!connected())
        return Fail(Status::ConnectionError,
                    "cannot connect to " + host + " port " + std::to_string(port) + ": " + reasons);

    int no_delay = 1;
    socket.set_option(IPPROTO_TCP, TCP_NODELAY, &no_delay, sizeof no_delay);
    // Sends block, bounded by the socket's own time limit: one system call
    // each, where ACE's timed calls add a mode check (and a poll when the
    // socket is full). Receives wait in poll instead (ReceiveSome).
    socket.disable(ACE_NONBLOCK);
    timeval limit{};
    limit.tv_sec = timeout_sec;
    socket.set_option(SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);

    MessageHeader reply;
    if (!SendMessage(MSG_HELLO, 0, 0, nullptr, 0))
        return SendFailed();
    Status status = Expect(MSG_VERSION, reply);
    if (status != Status::Ok)
        return status;
    uint8_t block[16];
    if (reply.arg1 != 16)
        return Fail(Status::ProtocolError, "handshake: bad version reply");
    if (!RecvBytes(block, sizeof block))
        return ReceiveFailed("the handshake reply");
    if (version != nullptr)
        for (int i = 0; i < 4; ++i)
            version[i] = GetLittleEndian32(block + 4 * i);
    return Status::Ok;
}

void QuorvelClient::Close()
{
    if (socket.get_handle() != ACE_INVALID_HANDLE)
        socket.close();
    inbox_start = inbox_end = 0;
}

bool QuorvelClient::connected() const { return socket.get_handle() != ACE_INVALID_HANDLE; }

bool QuorvelClient::SendHeader(const MessageHeader& header)
{
    uint8_t bytes[HEADER_SIZE];
    header.Encode(bytes);
    return SendBytes(bytes, sizeof bytes);
}

bool QuorvelClient::SendBytes(const void* bytes, size_t count)
{
    const char* next = static_cast<const char*>(bytes);
    while (count > 0) {
        // A server gone away fails the send instead of killing the caller.
        const ssize_t sent = ::send(socket.get_handle(), next, count, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent <= 0) {
            wait_expired = sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
            return false;
        }
        next += sent;
        count -= static_cast<size_t>(sent);
    }
    return true;
}

bool QuorvelClient::RecvHeader(MessageHeader& header)
{
    uint8_t bytes[HEADER_SIZE];
    if (!RecvBytes(bytes, sizeof bytes))
        return false;
    header = MessageHeader::Decode(bytes);
    return true;
}

ssize_t QuorvelClient::ReceiveSome(char* buffer, size_t capacity)
{
    for (;;) {
        const ssize_t received = ::recv(socket.get_handle(), buffer, capacity, MSG_DONTWAIT);
        if (received >= 0) {
            wait_expired = false;
            return received;
        }
        const int error = errno;
        if (error == EINTR)
            continue;
        if (error != EAGAIN && error != EWOULDBLOCK) {
            wait_expired = false;
            return -1;
        }
        pollfd fd = {socket.get_handle(), POLLIN, 0};
        const int ready = poll(&fd, 1, timeout_sec * 1000);
        if (ready > 0 || (ready < 0 && errno == EINTR))
            continue;
        wait_expired = ready == 0;
        return -1;
    }
}

bool QuorvelClient::RecvBytes(void* bytes, size_t count)
{
    char* next = static_cast<char*>(bytes);
    while (count > 0) {
        if (inbox_start == inbox_end) {
            // Large reads go straight to the caller; small ones through the
            // inbox, so that replies that arrived together take one call.
            if (count >= kInboxSize) {
                const ssize_t received = ReceiveSome(next, count);
                if (received <= 0)
                    return false;
                next += received;
                count -= static_cast<size_t>(received);
                continue;
            }
            if (!inbox)
                inbox.reset(new char[kInboxSize]);
            const ssize_t received = ReceiveSome(inbox.get(), kInboxSize);
            if (received <= 0)
                return false;
            inbox_start = 0;
            inbox_end = static_cast<size_t>(received);
        }
        const size_t taken = std::min(count, inbox_end - inbox_start);
        std::memcpy(next, inbox.get() + inbox_start, taken);
        inbox_start += taken;
        next += taken;
        count -= taken;
    }
    return true;
}

std::string QuorvelClient::Seconds() const { return std::to_string(timeout_sec) + " s"; }

QuorvelClient::Status QuorvelClient::SendFailed()
{
    if (wait_expired)
        return Fail(Status::ConnectionError,
                    "timed out after " + Seconds() + " waiting for the server to take the request");
    return Fail(Status::ConnectionError, "connection lost while sending");
}

QuorvelClient::Status QuorvelClient::ReceiveFailed(const std::string& awaited)
{
    if (wait_expired)
        return Fail(Status::ConnectionError, "timed out after " + Seconds() + " waiting for " + awaited);
    return Fail(Status::ConnectionError, "connection lost while waiting for " + awaited);
}

bool QuorvelClient::SendMessage(int32_t code, int32_t arg1, int32_t arg2, const void* payload, size_t count)
{
    // Header and payload in one write: one segment for small messages.
    outbox.clear();
    AppendMessage(outbox, code, arg1, arg2, payload, count);
    return SendBytes(outbox.data(), outbox.size());
}

QuorvelClient::Status QuorvelClient::ReadError(const MessageHeader& header)
{
    std::string text;
    if (header.arg1 > 0) {
        text.resize(static_cast<size_t>(header.arg1));
        if (!RecvBytes(&text[0], text.size()))
            return ReceiveFailed("the text of an error reply");
    }
    error = text;
    return Status::ServerError;
}

QuorvelClient::Status QuorvelClient::Expect(int32_t code, MessageHeader& header)
{
    if (!RecvHeader(header))
        return ReceiveFailed(Awaited(code));
    if (header.header_size != HEADER_SIZE)
        return Fail(Status::ProtocolError, "malformed reply header");
    if (header.code == code)
        return Status::Ok;
    if (header.code == MSG_ERROR)
        return ReadError(header);
    return Fail(Status::ProtocolError, "unexpected reply code " + std::to_string(header.code));
}

QuorvelClient::Status QuorvelClient::GetRoot(std::string& root)
{
    if (!SendMessage(MSG_GET_ROOT, 0, 0, nullptr, 0))
        return SendFailed();
    return ExpectText(MSG_ROOT, root);
}

QuorvelClient::Status QuorvelClient::ExpectText(int32_t code, std::string& text)
{
    MessageHeader reply;
    Status status = Expect(code, reply);
    if (status != Status::Ok)
        return status;
    if (reply.arg1 <= 0 || reply.arg1 > 4096)
        return Fail(Status::ProtocolError, "bad text reply to code " + std::to_string(code));
    std::string bytes(static_cast<size_t>(reply.arg1), '\0');
    if (!RecvBytes(&bytes[0], bytes.size()))
        return ReceiveFailed(Awaited(code));
    text.assign(bytes.c_str());
    return Status::Ok;
}

QuorvelClient::Status QuorvelClient::Upload(const std::string& file_name, const std::string& directory,
                                            size_t chunk, const ChunkSource& source, std::string& stored_path)
{
    if (chunk == 0 || chunk > 0x7FFFFFFF)
        return Fail(Status::ProtocolError, "chunk size out of range");
    // The server acknowledges neither the name nor the directory; only a
    // failure answers. A root query behind them tells the two apart before
    // any file content goes out, so content is never read as commands. The
    // three leave in one write, for the server to take in one read.
    const size_t directory_count = directory.empty() ? 0 : directory.size() + 1;
    outbox.clear();
    AppendMessage(outbox, MSG_FILE_NAME, static_cast<int32_t>(file_name.size() + 1), 0, file_name.c_str(),
                  file_name.size() + 1);
    AppendMessage(outbox, MSG_DEST_DIRECTORY, static_cast<int32_t>(directory_count), 0, directory.c_str(),
                  directory_count);
    AppendMessage(outbox, MSG_GET_ROOT, 0, 0, nullptr, 0);
    if (!SendBytes(outbox.data(), outbox.size()))
        return SendFailed();
    std::string root;
    Status status = ExpectText(MSG_ROOT, root);
    if (status != Status::Ok)
        return status;

    // A chunk goes out once the source has been asked for the byte after
    // it, so that the last chunk is known as such and leaves with the
    // completion behind it in the same write: the end of an upload then
    // costs one round trip instead of two. Only that byte is read ahead
    // (it leads the next chunk); reading whole chunks ahead left each one
    // cold in the cache by the time it was sent, which cost a third of the
    // throughput with many uploads at once. A last chunk the server
    // cannot store is refused before the completion is read; that
    // completion then finds no upload, the server ends the connection,
    // and nothing is kept.
    MessageHeader reply;
    std::vector<char> buffer(HEADER_SIZE + chunk + HEADER_SIZE);
    char* const data = buffer.data() + HEADER_SIZE;
    ssize_t count = source(data, 1);
    while (count > 0) {
        const ssize_t rest = chunk > 1 ? source(data + 1, chunk - 1) : 0;
        char lead = 0;
        const ssize_t following = rest < 0 ? rest : source(&lead, 1);
        if (following < 0) {
            count = following;
            break;
        }
        count += rest;
        MessageHeader header;
        header.code = MSG_FILE_DATA;
        header.arg1 = static_cast<int32_t>(count);
        header.Encode(reinterpret_cast<uint8_t*>(buffer.data()));
        size_t length = HEADER_SIZE + static_cast<size_t>(count);
        const bool last = following == 0;
        if (last) {
            MessageHeader complete;
            complete.code = MSG_TRANSFER_COMPLETE;
            complete.Encode(reinterpret_cast<uint8_t*>(buffer.data() + length));
            length += HEADER_SIZE;
        }
        if (!SendBytes(buffer.data(), length))
            return SendFailed();
        status = Expect(MSG_NEXT_CHUNK, reply);
        if (status != Status::Ok) {
            if (last)
                Close();
            return status;
        }
        if (last)
            return ExpectText(MSG_COMPLETE_ACK, stored_path);
        data[0] = lead;
        count = following;
    }
    if (count < 0) {
        SendMessage(MSG_ABORT, 0, 0, nullptr, 0);
        Expect(MSG_ABORT_ACK, reply);
        return Fail(Status::ProtocolError, "cannot read the local file");
    }
    if (!SendMessage(MSG_TRANSFER_COMPLETE, 0, 0, nullptr, 0))
        return SendFailed();
    return ExpectText(MSG_COMPLETE_ACK, stored_path);
}

bool QuorvelClient::CompletionPending()
{
    if (inbox_start != inbox_end)
        return true;
    pollfd fd = {socket.get_handle(), POLLIN, 0};
    return poll(&fd, 1, kCompletionWaitMs) > 0;
}

QuorvelClient::Status QuorvelClient::Download(const std::string& server_path, int32_t chunk, const ChunkSink& sink)
{
    // A chunk of 0 never advances a download of a non-empty file.
    if (chunk <= 0)
        return Fail(Status::ProtocolError, "chunk size out of range");
    if (!RequestFile(server_path, chunk))
        return SendFailed();
    std::vector<char> buffer;
    for (;;) {
        MessageHeader reply;
        Status status = Expect(MSG_FILE_DATA, reply);
        if (status == Status::ServerError) {
            // A failed open is reported twice, then the server closes.
            Close();
            return status;
        }
        if (status != Status::Ok)
            return status;
        if (reply.arg1 < 0 || reply.arg1 > chunk)
            return Fail(Status::ProtocolError, "bad chunk length");
        size_t count = static_cast<size_t>(reply.arg1);
        if (buffer.size() < count)
            buffer.resize(count);
        if (!RecvBytes(buffer.data(), count))
            return ReceiveFailed(Awaited(MSG_FILE_DATA));
        unsent = static_cast<uint32_t>(reply.arg2);
        if (!sink(buffer.data(), count)) {
            Close();
            return Fail(Status::ProtocolError, "cannot write the local file");
        }
        uint32_t left = static_cast<uint32_t>(reply.arg2) - static_cast<uint32_t>(count);
        if (left == 0 && (count < static_cast<size_t>(chunk) || CompletionPending())) {
            status = Expect(MSG_TRANSFER_COMPLETE, reply);
            return status;
        }
        if (!SendMessage(MSG_NEXT_CHUNK, chunk, 0, nullptr, 0))
            return SendFailed();
    }
}

QuorvelClient::Status QuorvelClient::Delete(const std::string& server_path)
{
    if (!SendMessage(MSG_DELETE_FILE, static_cast<int32_t>(server_path.size() + 1), 0, server_path.c_str(),
                     server_path.size() + 1))
        return SendFailed();
    MessageHeader reply;
    return Expect(MSG_DELETE_DONE, reply);
}

bool QuorvelClient::RequestFile(const std::string& server_path, int32_t chunk)
{
    return SendMessage(MSG_GET_FILE, static_cast<int32_t>(server_path.size() + 1), chunk, server_path.c_str(),
                       server_path.size() + 1);
}

QuorvelClient::Status QuorvelClient::CheckFile(const std::string& server_path, FileState& state)
{
    if (!RequestFile(server_path, 1))
        return SendFailed();
    MessageHeader reply;
    Status status = Expect(MSG_FILE_DATA, reply);
    if (status == Status::ServerError) {
        state = NamesMissingFile(error) ? FileState::Missing : FileState::Unavailable;
        Close();
        return Status::Ok;
    }
    if (status != Status::Ok)
        return status;
    char first_byte;
    if (reply.arg1 < 0 || reply.arg1 > 1)
        return Fail(Status::ProtocolError, "bad chunk length");
    if (!RecvBytes(&first_byte, static_cast<size_t>(reply.arg1)))
        return ReceiveFailed(Awaited(MSG_FILE_DATA));
    state = FileState::Present;

    // The server holds the file open until the download ends, and an open
    // file cannot be deleted. It closes an unfinished download before it
    // opens the next file and answers only after that, so a request it must
    // refuse, the file's own directory, leaves the file free by the time its
    // refusal arrives.
    if (!RequestFile(server_path.substr(0, server_path.find_last_of("\\/") + 1), 1))
        return SendFailed();
    do {
        if (!RecvHeader(reply))
            return ReceiveFailed("the end of the check of " + server_path);
    } while (reply.code == MSG_TRANSFER_COMPLETE);
    Close();
    return reply.code == MSG_ERROR ? Status::Ok : Fail(Status::ProtocolError, "unexpected reply code " + std::to_string(reply.code));
}
