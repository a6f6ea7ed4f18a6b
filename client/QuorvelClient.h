#pragma once
// A blocking client of the Quorvel protocol, one connection per object.
//
// Every command returns a Status. On ServerError the server's MSG_ERROR text
// is in error_text(); on ConnectionError the connection is unusable and
// error_text() says why, naming what the client waited for when the time
// limit ran out. Not thread-safe: one thread per client.
#include "protocol/MessageHeader.h"

#include <ace/SOCK_Stream.h>
#include <ace/Time_Value.h>

#include <netdb.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QuorvelClient {
public:
    enum class Status { Ok, ServerError, ConnectionError, ProtocolError };
    // What a download request tells of a file: the server hands it out, it
    // is not there, or the server refuses it for another reason.
    enum class FileState { Present, Missing, Unavailable };

    // Supplies up to capacity bytes of the file being uploaded; returns the
    // count (0 at the end) or -1 on a local read error.
    using ChunkSource = std::function<ssize_t(char* buffer, size_t capacity)>;
    // Takes each downloaded chunk; false stops the download (local error).
    using ChunkSink = std::function<bool(const char* data, size_t count)>;

    // timeout_sec bounds a connect as a whole and every single wait for the
    // server to send or take bytes.
    explicit QuorvelClient(int timeout_sec = 30);
    ~QuorvelClient();
    QuorvelClient(const QuorvelClient&) = delete;
    QuorvelClient& operator=(const QuorvelClient&) = delete;

    // Resolves host (a name, an IPv4 or IPv6 address, the latter also in
    // brackets), connects to each of its addresses in turn until one answers,
    // and completes the handshake; version receives the server's four
    // version numbers.
    Status Connect(const std::string& host, uint16_t port, uint32_t version[4] = nullptr);
    void Close();
    bool connected() const;

    // The server root, as the server reports it.
    Status GetRoot(std::string& root);

    // Uploads under file_name into directory (empty: the server's dated
    // directory), chunk bytes per message. stored_path receives the path
    // below the root that the server reports. A ServerError before source
    // was first asked for bytes is the server refusing the name or the
    // directory. source is asked for the first byte of the next chunk
    // before the current one goes out, and the last chunk carries the
    // completion with it; a refusal of that last chunk leaves the client
    // closed.
    Status Upload(const std::string& file_name, const std::string& directory, size_t chunk,
                  const ChunkSource& source, std::string& stored_path);

    // Downloads a file by its full server path in chunks of chunk bytes.
    Status Download(const std::string& server_path, int32_t chunk, const ChunkSink& sink);

    // Inside a download's sink: the low 32 bits of the count of file bytes
    // the server had not yet sent before the chunk being delivered, so the
    // first chunk tells the size of a file below 4 GiB.
    uint32_t unsent_before_chunk() const { return unsent; }

    // Deletes a file (and the directories it leaves empty) or, for a path
    // ending in a separator, a whole tree. Ok says only that the server dealt
    // with the request: its reply is the same whatever was deleted.
    Status Delete(const std::string& server_path);

    // Asks for the first byte of the file at server_path to learn whether the
    // server has it. Missing when the server's refusal carries system error 2
    // or 3 (no such file, no such path; the text is in error_text()),
    // Unavailable for any other refusal: outside the root, no access, a
    // directory. Before returning, the server has let go of the file again.
    // A refused download ends the connection, so this is always the last
    // request: the client is closed afterwards.
    Status CheckFile(const std::string& server_path, FileState& state);

    const std::string& error_text() const { return error; }

    // Raw access for tests and tools that speak the protocol by hand. The
    // client may hold bytes it received and has not handed out yet, so
    // whoever reads replies reads them through RecvBytes, never from
    // stream() itself.
    bool SendHeader(const MessageHeader& header);
    bool SendBytes(const void* bytes, size_t count);
    bool RecvHeader(MessageHeader& header);
    bool RecvBytes(void* bytes, size_t count);
    ACE_SOCK_Stream& stream() { return socket; }

private:
    Status Fail(Status status, const std::string& text);
    // A failed send or receive, as a ConnectionError that says whether the
    // time limit ran out or the connection went, and what for.
    Status SendFailed();
    Status ReceiveFailed(const std::string& awaited);
    // Sends MSG_GET_FILE; false when the request could not go out.
    bool RequestFile(const std::string& server_path, int32_t chunk);
    std::string Seconds() const;
    Status ReadError(const MessageHeader& header);
    Status Expect(int32_t code, MessageHeader& header);
    // Expects code with a text payload and its zero byte.
    Status ExpectText(int32_t code, std::string& text);
    bool SendMessage(int32_t code, int32_t arg1, int32_t arg2, const void* payload, size_t count);
    bool CompletionPending();
    // Receives what has arrived into buffer, waiting in poll while nothing
    // has: the count, 0 when the server closed, -1 on an error or when the
    // time limit ran out (wait_expired). A receive that sleeps inside the
    // call instead keeps the socket to itself while data arrives, and made
    // 1 MiB downloads about a tenth slower here.
    ssize_t ReceiveSome(char* buffer, size_t capacity);

    // Reads below this size go through the inbox.
    static constexpr size_t kInboxSize = 8192;

    int timeout_sec;
    ACE_SOCK_Stream socket;
    // Whether the last send or receive failed because its wait ran out.
    bool wait_expired = false;
    // The message or messages being sent, kept for the next ones.
    std::vector<char> outbox;
    // Bytes received and not yet handed out: inbox[inbox_start, inbox_end).
    std::unique_ptr<char[]> inbox;
    size_t inbox_start = 0;
    size_t inbox_end = 0;
    std::string error;
    uint32_t unsent = 0;
};
