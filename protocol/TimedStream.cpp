#include "protocol/TimedStream.h"

#include <ace/Time_Value.h>

TimedStream::TimedStream(int timeout_sec) : timeout_sec(timeout_sec) {}

bool TimedStream::RecvHeader(MessageHeader& header)
{
    uint8_t bytes[HEADER_SIZE];
    ACE_Time_Value timeout(timeout_sec);
    if (stream_.recv_n(bytes, sizeof bytes, &timeout) != static_cast<ssize_t>(sizeof bytes))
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
    if (capacity == 0)
        return -1;
    ACE_Time_Value timeout(timeout_sec);
    ssize_t count = stream_.recv_n(block.wr_ptr(), capacity, &timeout);
    if (count != static_cast<ssize_t>(capacity))
        return -1;
    block.wr_ptr(capacity);
    return count;
}

ssize_t TimedStream::SendBlock(const ACE_Message_Block& block, size_t& bytes_sent)
{
    bytes_sent = 0;
    ACE_Time_Value timeout(timeout_sec);
    ssize_t result = stream_.send_n(block.rd_ptr(), block.length(), &timeout, &bytes_sent);
    if (result != static_cast<ssize_t>(block.length()))
        return -1;
    return result;
}
