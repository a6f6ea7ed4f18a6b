#include "protocol/TimedStream.h"

#include <ace/ACE.h>
#include <ace/Time_Value.h>

#include <cerrno>
#include <sys/socket.h>

namespace {

bool WouldBlock() { return errno == EWOULDBLOCK || errno == EAGAIN || errno == EINTR; }

}  // namespace

// The socket is non-blocking for its whole life (set once by open), so each
// read or write is one system call and a wait is one poll bounded by the
// limit; ACE's timed send_n and recv_n would switch the mode on and off
// around every call instead.
TimedStream::TimedStream(int timeout_sec) : timeout_sec(timeout_sec) {}

bool TimedStream::open() { return stream_.enable(ACE_NONBLOCK) == 0; }

ssize_t TimedStream::ReceiveExactly(char* buffer, size_t count)
{
    size_t done = 0;
    while (done < count) {
        ssize_t got = stream_.recv(buffer + done, count - done);
        if (got > 0) {
            done += static_cast<size_t>(got);
            continue;
        }
        if (got == 0 || !WouldBlock())
            return -1;
        ACE_Time_Value timeout(timeout_sec);
        if (ACE::handle_read_ready(stream_.get_handle(), &timeout) != 1)
            return -1;
    }
    return static_cast<ssize_t>(done);
}

bool TimedStream::RecvHeader(MessageHeader& header)
{
    uint8_t bytes[HEADER_SIZE];
    if (ReceiveExactly(reinterpret_cast<char*>(bytes), sizeof bytes) != static_cast<ssize_t>(sizeof bytes))
        return false;
    MessageHeader received = MessageHeader::Decode(bytes);
    if (received.header_size != header.header_size)
        return false;
    header = received;
    return true;
}

ssize_t TimedStream::RecvBlock(ACE_Message_Block& block)
{
    size_t capacity = block.space();
    if (capacity == 0 || ReceiveExactly(block.wr_ptr(), capacity) != static_cast<ssize_t>(capacity))
        return -1;
    block.wr_ptr(capacity);
    return static_cast<ssize_t>(capacity);
}

ssize_t TimedStream::SendBlock(const ACE_Message_Block& block, size_t& bytes_sent)
{
    bytes_sent = 0;
    const size_t count = block.length();
    while (bytes_sent < count) {
        // A peer gone away must fail this write, not end the process with SIGPIPE.
        ssize_t sent = stream_.send(block.rd_ptr() + bytes_sent, count - bytes_sent, MSG_NOSIGNAL);
        if (sent > 0) {
            bytes_sent += static_cast<size_t>(sent);
            continue;
        }
        if (sent == 0 || !WouldBlock())
            return -1;
        ACE_Time_Value timeout(timeout_sec);
        if (ACE::handle_write_ready(stream_.get_handle(), &timeout) != 1) {
            // A peer that takes nothing for the whole limit is a failure, not
            // a would-block: the bytes are not queued for later.
            errno = ETIME;
            return -1;
        }
    }
    return static_cast<ssize_t>(count);
}
