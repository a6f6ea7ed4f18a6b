#pragma once
// Drives a running Quorvel server on 127.0.0.1 through the client library,
// one workload per call, and prints the figures of that one run as a
// ResultLine; for comparison, it also downloads from a web server there.
// Every transfer is checked before its figures count: sizes always, content
// by checksum for big uploads and by comparison with the test pattern for
// everything else.
//
// Each workload returns false with error() set when anything failed or was
// wrong, or when it ran past the deadline given at construction. Uploaded
// files are deleted from the host once checked. Called from one thread; the
// concurrent workload makes its own threads and joins them.
#include <chrono>
#include <cstdint>
#include <string>

class TestPattern;

class LoadGenerator {
public:
    // host_root is the server's root directory on this machine, where the
    // stored files are checked; deadline_sec bounds each workload.
    LoadGenerator(uint16_t port, std::string host_root, double deadline_sec);

    // One file of size bytes in chunks of chunk bytes, content from seed.
    bool Upload(uint64_t size, size_t chunk, uint64_t seed);

    // One file, by its path below the root, made by MakeFile with seed; the
    // data are checked at both ends of every chunk and then dropped.
    bool Download(const std::string& relative_path, uint64_t size, int32_t chunk, uint64_t seed);

    // The same download from a web server on the port: the file at url_path
    // in Range GETs of chunk bytes over one connection (HttpRangeClient),
    // checked as above.
    bool RangeDownload(const std::string& url_path, uint64_t size, size_t chunk, uint64_t seed);

    // count uploads of size bytes over one connection, then count downloads
    // of the same files over it. With barrier the client library's Upload is
    // used; without, the same messages minus its root query.
    bool SmallFiles(int count, size_t size, bool barrier);

    // clients connections upload size bytes each at the same moment.
    bool ConcurrentUploads(int clients, uint64_t size, size_t chunk);

    // Holds count handshaken connections, reads the resident memory of the
    // server process server_pid before and while, and times queries root
    // queries on one more connection meanwhile.
    bool HoldConnections(int count, int queries, int server_pid);

    // count root queries in a row on one connection.
    bool RootQueries(int count);

    // clients connections each send one upload chunk of upload_chunk bytes
    // (its acknowledgement left unread), then ask for the file at
    // relative_path in chunks of download_chunk bytes, and read nothing
    // more. While they idle, reads the peak and the present resident memory
    // of the server process server_pid, against its resident memory before.
    bool IdleChunks(int clients, uint32_t upload_chunk, const std::string& relative_path, int32_t download_chunk,
                    int server_pid);

    // Writes size bytes of the stream of seed to path.
    static bool MakeFile(const std::string& path, uint64_t size, uint64_t seed, std::string& error);

    // True when path holds exactly size bytes of the stream of seed.
    static bool CheckFile(const std::string& path, uint64_t size, uint64_t seed, std::string& error);

    const std::string& error() const { return error_; }

private:
    bool Fail(const std::string& text);
    bool Overdue() const;
    std::string HostPath(const std::string& relative_path) const;
    bool VerifyStored(const std::string& relative_path, const TestPattern& pattern, uint64_t size);

    uint16_t port;
    std::string host_root;
    std::chrono::steady_clock::time_point deadline;
    std::string error_;
};
