#pragma once
// The outbound data path of one connection: every byte the server sends
// leaves through Send, written at once when the socket takes it and queued
// otherwise, then drained by Drain when the reactor reports the socket
// writable. Reactor thread only; no locks.
//
// Bytes always reach the wire in the order of the Send calls: while blocks
// wait, a new block goes behind them instead of being written directly, and
// a block the socket took only in part is queued with its unsent rest only.
#include <ace/Message_Block.h>
#include <ace/Message_Queue.h>
#include <ace/Null_Condition.h>
#include <ace/Null_Mutex.h>
#include <ace/Synch_Traits.h>

#include <cstddef>
#include <sys/types.h>

class OutboundQueue {
public:
    // What the queue needs from its connection.
    class Sink {
    public:
        // Writes the block's unread bytes; the count when all went out, else
        // -1 with errno set. bytes_sent receives how many did go out.
        virtual ssize_t SendBlock(const ACE_Message_Block& block, size_t& bytes_sent) = 0;
        // Asks the reactor to call back when the socket becomes writable.
        virtual void RequestWriteNotification() = 0;
        // Captures the last system error as the connection's error report.
        virtual void ReportSendError() = 0;

    protected:
        ~Sink() = default;
    };

    // Queued bytes beyond which a new block is refused.
    static constexpr size_t kHighWaterMark = 16384;

    explicit OutboundQueue(Sink& sink);
    ~OutboundQueue();

    OutboundQueue(const OutboundQueue&) = delete;
    OutboundQueue& operator=(const OutboundQueue&) = delete;

    // Sends a copy of count bytes. True when they were written or queued;
    // false when they are lost (no memory, a write error other than
    // would-block, or more than kHighWaterMark bytes already waiting).
    bool Send(const void* bytes, size_t count);

    // Sends the unread bytes of block, taking over the caller's reference:
    // released once written, kept while queued. Same results as above; the
    // way for data already in a block to leave without another copy.
    bool Send(ACE_Message_Block* block);

    // Writes queued blocks in order. Returns -1 once the queue is empty (the
    // reactor then drops the write interest), 0 while bytes still wait.
    int Drain();

    // Releases every queued block unsent (connection teardown).
    void Flush();

    bool empty() const;
    size_t queued_bytes() const;

private:
    bool Enqueue(ACE_Message_Block* block);

    Sink& sink;
    mutable ACE_Message_Queue<ACE_NULL_SYNCH> queue;
};
