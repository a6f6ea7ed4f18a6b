#pragma once
// One connection's socket with a limit on every single wait for it.
//
// Each connection handler owns one; it is used only on the reactor thread.
// The limit applies to each wait for readability or writability, not to a
// read or write as a whole: a slow but steady peer is never cut off.
#include "protocol/MessageHeader.h"

#include <ace/Message_Block.h>
#include <ace/SOCK_Stream.h>

class TimedStream {
public:
    static constexpr int kTimeoutSec = 30;

    explicit TimedStream(int timeout_sec = kTimeoutSec);

    // Prepares the connected socket for timed use. False when it cannot.
    bool open();

    // Reads one 16-byte header. False when the peer closed, a receive failed,
    // a wait timed out, or the received header_size differs from the one the
    // caller put in header; header is then left untouched.
    bool RecvHeader(MessageHeader& header);

    // Fills the empty block to its capacity and advances its write position.
    // Returns the count, or -1 for a capacity of 0, a close, an error or a
    // time-out.
    ssize_t RecvBlock(ACE_Message_Block& block);

    // Writes the block's unread bytes without moving its read position.
    // Returns their count when all were written, else -1 with errno set;
    // bytes_sent always receives how many did go out.
    ssize_t SendBlock(const ACE_Message_Block& block, size_t& bytes_sent);

    ACE_SOCK_Stream& stream() { return stream_; }

private:
    // Reads exactly count bytes; the count, or -1 on close, error or time-out.
    ssize_t ReceiveExactly(char* buffer, size_t count);

    int timeout_sec;
    ACE_SOCK_Stream stream_;
};
