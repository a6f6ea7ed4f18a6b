#include "protocol/OutboundQueue.h"

#include <ace/Log_Msg.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <new>

namespace {
// ACE counts a queue as full when it holds the high-water mark or more; ours
// is full only while it holds more, so one block may still join at exactly
// kHighWaterMark bytes.
constexpr size_t kAceHighWaterMark = OutboundQueue::kHighWaterMark + 1;
}

OutboundQueue::OutboundQueue(Sink& sink)
    : sink(sink), queue(kAceHighWaterMark, kAceHighWaterMark)
{
}

OutboundQueue::~OutboundQueue() { Flush(); }

bool OutboundQueue::Send(const void* bytes, size_t count)
{
    if (count == 0)
        return true;
    ACE_Message_Block* block = new (std::nothrow) ACE_Message_Block(count);
    // Without memory for the data ACE leaves the block without a data block.
    if (block == nullptr || block->data_block() == nullptr || block->base() == nullptr) {
        if (block != nullptr)
            block->release();
        errno = ENOMEM;
        return false;
    }
    std::memcpy(block->wr_ptr(), bytes, count);
    block->wr_ptr(count);
    return Send(block);
}

bool OutboundQueue::Send(ACE_Message_Block* block)
{
    const size_t count = block->length();
    if (count == 0) {
        block->release();
        return true;
    }
    if (queue.is_empty()) {
        size_t sent = 0;
        if (sink.SendBlock(*block, sent) == static_cast<ssize_t>(count)) {
            block->release();
            return true;
        }
        if (errno != EWOULDBLOCK && errno != EAGAIN) {
            block->release();
            sink.ReportSendError();
            ACE_ERROR((LM_ERROR, ACE_TEXT("SendData failed.\n")));
            return false;
        }
        block->rd_ptr(sent);
    }
    return Enqueue(block);
}

bool OutboundQueue::Enqueue(ACE_Message_Block* block)
{
    bool was_empty = queue.is_empty();
    ACE_Time_Value now = ACE_OS::gettimeofday();
    if (queue.enqueue_tail(block, &now) == -1) {
        ACE_ERROR((LM_ERROR, ACE_TEXT("Discarding data - enqueue failed\n")));
        block->release();
        return false;
    }
    if (was_empty)
        sink.RequestWriteNotification();
    return true;
}

int OutboundQueue::Drain()
{
    ACE_Message_Block* block = nullptr;
    ACE_Time_Value now = ACE_OS::gettimeofday();
    while (queue.dequeue_head(block, &now) != -1) {
        size_t sent = 0;
        if (sink.SendBlock(*block, sent) == -1)
            ACE_ERROR((LM_ERROR, ACE_TEXT("send error\n")));
        block->rd_ptr(sent);
        if (block->length() > 0) {
            // A partly sent block goes back to the front whatever the queue
            // holds: its rest must leave before anything behind it.
            queue.high_water_mark(std::numeric_limits<size_t>::max());
            queue.enqueue_head(block, &now);
            queue.high_water_mark(kAceHighWaterMark);
            break;
        }
        block->release();
    }
    return queue.is_empty() ? -1 : 0;
}

void OutboundQueue::Flush() { queue.flush(); }

bool OutboundQueue::empty() const { return queue.is_empty(); }

size_t OutboundQueue::queued_bytes() const
{
    return queue.message_bytes();
}
