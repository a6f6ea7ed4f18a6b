#pragma once
// One connection's socket: non-blocking reads and writes that report what
// moved at once (never waiting), and the clock of the connection's waits.
// A wait is a message whose bytes stop arriving or output the client stops
// taking; the connection fails it once it has made no progress for the
// time limit. Every call returns its error code; nothing is left in errno.
//
// Owned by one connection and used on its loop thread only.
#include "util/FileHandle.h"

#include <ace/SOCK_Stream.h>

#include <chrono>
#include <cstdint>
#include <sys/types.h>
#include <sys/uio.h>

class TimedStream {
public:
    using Clock = std::chrono::steady_clock;

    explicit TimedStream(int timeout_ms);

    // Makes the accepted socket non-blocking. False (error set) when it cannot.
    bool open(int& error);

    // Reads what has arrived, up to size bytes: the count, 0 at the end of
    // the stream, -1 with error set (EWOULDBLOCK when nothing waits).
    ssize_t Receive(char* buffer, size_t size, int& error);

    // As Receive, filling the pieces in turn.
    ssize_t Receive(const iovec* pieces, int count, int& error);

    // Writes the pieces as far as the socket takes them now: the count (0
    // when it is full), or -1 with error set. Never raises SIGPIPE. more:
    // more data follows at once, so the kernel may hold these bytes back to
    // send them in the same packets.
    ssize_t WriteBytes(const iovec* pieces, int count, bool more, int& error);

    // Writes count bytes of file from offset straight from the file system
    // to the socket. As WriteBytes, except that sendfile cannot be kept from
    // raising SIGPIPE (the event loops ignore that signal); a file that ends
    // early gives -1 with platform::kEndOfFile.
    ssize_t WriteFile(const FileHandle& file, uint64_t offset, size_t count, int& error);

    // Starts the clock of a wait for the client's bytes (a new part of a
    // message), or of a wait for the socket to take output.
    void RestartInputClock() { last_input_ = Clock::now(); }
    void RestartOutputClock() { last_output_ = Clock::now(); }

    // True once the wait has gone the whole limit without progress.
    bool InputStalled(Clock::time_point now) const { return now - last_input_ >= limit_; }
    bool OutputStalled(Clock::time_point now) const { return now - last_output_ >= limit_; }

    // When bytes last arrived (or a part of a message last began).
    Clock::time_point LastInput() const { return last_input_; }

    // When the current waits run out.
    Clock::time_point InputDeadline() const { return last_input_ + limit_; }
    Clock::time_point OutputDeadline() const { return last_output_ + limit_; }

    // Ends the connection in order: shuts the sending direction, so the
    // client reads every reply and then the end of the stream, drops what
    // the client sent that was never read (a close over unread bytes would
    // reset the connection instead), and closes the socket.
    void Close();

    ACE_SOCK_Stream& stream() { return stream_; }
    ACE_HANDLE handle() const { return stream_.get_handle(); }

private:
    ACE_SOCK_Stream stream_;
    Clock::duration limit_;
    Clock::time_point last_input_;
    Clock::time_point last_output_;
};
