#pragma once
// The raw limits the server's figures are compared with: plain TCP on
// 127.0.0.1 with no protocol, each end a thread of this process on a port
// the system picks; and durable file creates on the uploads' disk. Each measurement prints its figures as a ResultLine and
// returns false with error() set when a socket or file call failed, a
// transfer came out wrong, or a socket wait took longer than 30 seconds.
//
// One measurement at a time, called from one thread.
#include <cstddef>
#include <cstdint>
#include <string>

class RawReference {
public:
    // Streams size bytes of the test pattern (seed 1) in sends of
    // write_size bytes; the receiving end writes them to path in writes of
    // write_size bytes, answers one byte and closes the file. Timed from
    // the first send to that byte; the file is checked, then deleted.
    bool StreamIntoFile(const std::string& path, uint64_t size, size_t write_size);

    // count round trips of request bytes out and response bytes back, each
    // read whole before the next goes out.
    bool PingPong(size_t request, size_t response, int count);

    // The machine's own rate of durable file creates, with no network: in
    // directory, count files one after the other, each created, given size
    // bytes of the test pattern (seed 1) in writes of at most 1 MiB,
    // fsync'd, closed, and then its directory fsync'd. Timed from the first
    // create to the last directory sync; every file is checked, then deleted.
    bool SyncedCreates(const std::string& directory, int count, uint64_t size);

    const std::string& error() const { return error_; }

private:
    bool Fail(const std::string& text);
    // Compares a file written from the pattern with it and removes it;
    // false, with the difference as the error, when they differ.
    bool CheckAndRemove(const std::string& path, uint64_t size);

    std::string error_;
};
