#pragma once
// A blocking client of the Quorvel protocol, one connection per object.
//
// Every command returns a Status. On ServerError the server's MSG_ERROR text
// is in error_text(); on ConnectionError the connection is unusable and
// error_text() says why. Not thread-safe: one thread per client.
#include "protocol/MessageHeader.h"

#include <ace/SOCK_Stream.h>

#include <cstdint>
#include <functional>
#include <string>

class QuorvelClient {
public:
    enum class Status { Ok, ServerError, ConnectionError, ProtocolError };

    // Supplies up to capacity bytes of the file being uploaded; returns the
    // count (0 at the end) or -1 on a local read error.
    using ChunkSource = std::function<ssize_t(char* buffer, size_t capacity)>;
    // Takes each downloaded chunk; false stops the download (local error).
    using ChunkSink = std::function<bool(const char* data, size_t count)>;

    explicit QuorvelClient(int timeout_sec = 30);
    ~QuorvelClient();
    QuorvelClient(const QuorvelClient&) = delete;
    QuorvelClient& operator=(const QuorvelClient&) = delete;

    // Connects and completes the handshake; version receives the server's
    // four version numbers.
    Status Connect(const std::string& host, uint16_t port, uint32_t version[4] = nullptr);
    void Close();
    bool connected() const;

    // The server root, as the server reports it.
    Status GetRoot(std::string& root);

    // Uploads under file_name into directory (empty: the server's dated
    // directory), chunk bytes per message. stored_path receives the path
    // below the root that the server reports.
    Status Upload(const std::string& file_name, const std::string& directory, size_t chunk,
                  const ChunkSource& source, std::string& stored_path);

    // Downloads a file by its full server path in chunks of chunk bytes.
    Status Download(const std::string& server_path, int32_t chunk, const ChunkSink& sink);

    // Inside a download's sink: the low 32 bits of the count of file bytes
    // the server had not yet sent before the chunk being delivered, so the
    // first chunk tells the size of a file below 4 GiB.
    uint32_t unsent_before_chunk() const { return unsent; }

    // Deletes a file (and the directories it leaves empty) or, for a path
    // ending in a separator, a whole tree.
    Status Delete(const std::string& server_path);

    const std::string& error_text() const { return error; }

    // Raw access for tests and tools that speak the protocol by hand.
    bool SendHeader(const MessageHeader& header);
    bool SendBytes(const void* bytes, size_t count);
    bool RecvHeader(MessageHeader& header);
    bool RecvBytes(void* bytes, size_t count);
    ACE_SOCK_Stream& stream() { return socket; }

private:
    Status Fail(Status status, const std::string& text);
    Status ReadError(const MessageHeader& header);
    Status Expect(int32_t code, MessageHeader& header);
    // Expects code with a text payload and its zero byte.
    Status ExpectText(int32_t code, std::string& text);
    bool SendMessage(int32_t code, int32_t arg1, int32_t arg2, const void* payload, size_t count);
    bool CompletionPending();

    int timeout_sec;
    ACE_SOCK_Stream socket;
    std::string error;
    uint32_t unsent = 0;
};
