#pragma once
// A blocking HTTP/1.1 client that downloads one file from a web server on
// 127.0.0.1 the way the server's own protocol downloads: over a single
// keep-alive connection, one "Range: bytes=a-b" GET per chunk, the next
// request only after the whole chunk has arrived. The benchmark sets a web
// server's figures beside the server's with it.
//
// Every response must be a 206 whose Content-Range names exactly the bytes
// asked for (cut short only at the end of the file) and whose Content-Length
// matches; anything else fails the download with the reason in
// error_text(). Not thread-safe: one thread per client.
#include <ace/SOCK_Stream.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class HttpRangeClient {
public:
    // Takes each chunk, in file order; false stops the download.
    using ChunkSink = std::function<bool(const char* data, size_t count)>;

    // timeout_sec bounds the connect and every single wait for the server
    // to take or send bytes.
    explicit HttpRangeClient(int timeout_sec = 30);
    ~HttpRangeClient();
    HttpRangeClient(const HttpRangeClient&) = delete;
    HttpRangeClient& operator=(const HttpRangeClient&) = delete;

    bool Connect(uint16_t port);

    // Fetches the file at path (the URL's path, "/download.bin") in chunks of
    // chunk bytes until the size that the first response's Content-Range
    // gives; false when a request or response failed or sink said stop.
    bool Download(const std::string& path, size_t chunk, const ChunkSink& sink);

    // The file's size as the last response gave it.
    uint64_t file_size() const { return total; }

    const std::string& error_text() const { return error; }

private:
    bool Fail(const std::string& text);
    // One GET for the bytes first..last; on success body holds them, cut at
    // the end of the file, and total the file's size.
    bool FetchRange(const std::string& path, uint64_t first, uint64_t last);
    // Reads until the blank line behind the response's header lines; the
    // bytes read past it, the body's start, stay in head after head_size.
    bool ReadHead(size_t& head_size, size_t& read);

    ACE_SOCK_Stream socket;
    int timeout_sec;
    std::vector<char> head;
    std::vector<char> body;
    uint64_t total = 0;
    std::string error;
};
