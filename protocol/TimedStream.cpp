/*
 * Moves bytes between a non-blocking socket and the caller, and stamps a clock whenever bytes
 * really moved. open must succeed first, since the other calls rely on the socket never waiting.
 * Reads stamp last_input_ and writes last_output_, and the stall checks compare those times with
 * limit_. A full socket comes back from the write methods as 0, while an empty one comes back from
 * Receive as -1 with the error code.
 */
#include "protocol/TimedStream.h"

#include "platform/SystemError.h"

#include <ace/OS_NS_sys_sendfile.h>
#include <ace/OS_NS_sys_socket.h>

#include <cerrno>
#include <sys/socket.h>

namespace {

// Used by the writes only. EINTR counts too, so an interrupted write reports 0 bytes and can be
// tried again instead of failing the connection.
bool WouldBlock(int error) { return error == EWOULDBLOCK || error == EAGAIN || error == EINTR; }

// Linux moves at most this much in one call; longer ranges take several.
constexpr size_t kMaxTransfer = 0x7ffff000;

// What Close reads and drops at most, so that a client flooding the socket
// cannot hold the loop.
constexpr size_t kMaxDiscardedAtClose = 256 * 1024;

}  // namespace

TimedStream::TimedStream(int timeout_ms)
    : limit_(std::chrono::milliseconds(timeout_ms)), last_input_(Clock::now()), last_output_(Clock::now())
{
}

bool TimedStream::open(int& error)
{
    if (stream_.enable(ACE_NONBLOCK) == 0)
        return true;
    error = errno;
    return false;
}

ssize_t TimedStream::Receive(char* buffer, size_t size, int& error)
{
    const iovec piece{buffer, size};
    return Receive(&piece, 1, error);
}

ssize_t TimedStream::Receive(const iovec* pieces, int count, int& error)
{
    msghdr message{};
    message.msg_iov = const_cast<iovec*>(pieces);
    message.msg_iovlen = static_cast<size_t>(count);
    for (;;) {
        ssize_t got = recvmsg(stream_.get_handle(), &message, 0);
        if (got >= 0) {
            // The end of the stream is no progress, so it leaves the input clock alone.
            if (got > 0)
                last_input_ = Clock::now();
            return got;
        }
        error = errno;
        if (error != EINTR)
            return -1;
    }
}

ssize_t TimedStream::WriteBytes(const iovec* pieces, int count, bool more, int& error)
{
    msghdr message{};
    message.msg_iov = const_cast<iovec*>(pieces);
    message.msg_iovlen = static_cast<size_t>(count);
    // A peer gone away must fail this write, not end the process with SIGPIPE.
    ssize_t sent = ::sendmsg(stream_.get_handle(), &message, MSG_NOSIGNAL | (more ? MSG_MORE : 0));
    if (sent >= 0) {
        if (sent > 0)
            last_output_ = Clock::now();
        return sent;
    }
    error = errno;
    return WouldBlock(error) ? 0 : -1;
}

ssize_t TimedStream::WriteFile(const FileHandle& file, uint64_t offset, size_t count, int& error)
{
    // sendfile advances this local copy and leaves the file's own offset unchanged, so each call
    // must be given its offset.
    off_t position = static_cast<off_t>(offset);
    ssize_t sent = ACE_OS::sendfile(stream_.get_handle(), file.native_handle(), &position,
                                    count < kMaxTransfer ? count : kMaxTransfer);
    if (sent > 0) {
        last_output_ = Clock::now();
        return sent;
    }
    // count must be above 0, because a request for nothing would also return 0 and be taken for a
    // short file.
    if (sent == 0) {
        // The file ends before the range it promised.
        error = platform::kEndOfFile;
        return -1;
    }
    error = errno;
    return WouldBlock(error) ? 0 : -1;
}

void TimedStream::Close()
{
    if (stream_.get_handle() == ACE_INVALID_HANDLE)
        return;
    stream_.close_writer();
    char discard[4096];
    // The loop also ends when recv finds nothing waiting, which needs the non-blocking mode set by
    // open.
    for (size_t dropped = 0; dropped < kMaxDiscardedAtClose;) {
        ssize_t got = ACE_OS::recv(stream_.get_handle(), discard, sizeof discard, 0);
        if (got <= 0)
            break;
        dropped += static_cast<size_t>(got);
    }
    stream_.close();
}
