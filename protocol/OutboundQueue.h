#pragma once
// The outbound data path of one connection: every byte the server sends
// leaves through Send (bytes, copied) or SendFile (a range of an open file,
// never copied through user memory). Written at once when nothing waits and
// the socket takes it; otherwise kept in order and written by Drain when the
// loop reports the socket writable. Never blocks, never drops bytes: a
// client that stops reading is held off by its connection, which stops
// reading the client's commands while queued_bytes() is above the mark.
//
// Owned by one connection and used on its loop thread only; no locks.
#include "util/FileHandle.h"

#include <ace/Message_Block.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <sys/types.h>
#include <sys/uio.h>

class OutboundQueue {
public:
    // What the queue needs from its connection's socket.
    class Sink {
    public:
        // Writes the pieces in order as far as the socket takes them now:
        // the count written (0 when it takes nothing), or -1 with error set.
        // more: file data follows at once, so the bytes may wait for it to
        // share its packets.
        virtual ssize_t WriteBytes(const iovec* pieces, int count, bool more, int& error) = 0;
        // Writes count bytes of the file from offset, likewise.
        virtual ssize_t WriteFile(const FileHandle& file, uint64_t offset, size_t count, int& error) = 0;
        // Asks the loop to call Drain when the socket becomes writable.
        virtual void RequestWriteNotification() = 0;

    protected:
        ~Sink() = default;
    };

    // Queued bytes above which the connection reads no further commands.
    static constexpr size_t kHighWaterMark = 16384;

    explicit OutboundQueue(Sink& sink);
    ~OutboundQueue();

    OutboundQueue(const OutboundQueue&) = delete;
    OutboundQueue& operator=(const OutboundQueue&) = delete;

    // Sends a copy of count bytes. False when they are lost: no memory
    // (ENOMEM) or a socket error; last_error() says which.
    bool Send(const void* bytes, size_t count);

    // Sends a copy of the head bytes followed by the rest as one block, so
    // that they leave in one write. Same results as Send.
    bool Send(const void* head, size_t head_count, const void* rest, size_t rest_count);

    // Sends a copy of the lead bytes, then count bytes of file from
    // offset, sharing the file until they are out. The lead waits for the
    // file's first bytes, so that they share packets instead of the lead
    // leaving alone. Same results as Send.
    bool SendFile(const void* lead, size_t lead_count, std::shared_ptr<FileHandle> file, uint64_t offset,
                  size_t count);

    // Writes what waits, in order, as far as the socket takes it. False on
    // a socket error (last_error()); what waits then stays unsent.
    bool Drain();

    // While corked, bytes sent into an empty queue wait instead of trying
    // the socket at once, unless more than the mark waits; the first send
    // after Cork(false) takes them along, so that replies to commands read
    // together leave in one write. Uncork lifts the cork and tries the
    // socket with what waited; same results as Drain.
    void Cork(bool corked) { corked_ = corked; }
    bool Uncork();

    // Releases everything queued, unsent (connection teardown).
    void Flush();

    bool empty() const { return items_.empty(); }
    size_t queued_bytes() const { return queued_bytes_; }
    bool AboveMark() const { return queued_bytes_ > kHighWaterMark; }

    // The error code of the last failed send or drain.
    int last_error() const { return last_error_; }

private:
    // One piece of output: bytes in a block, or a range of a file.
    struct Item {
        ACE_Message_Block* block = nullptr;
        std::shared_ptr<FileHandle> file;
        uint64_t offset = 0;
        size_t length = 0;
    };

    // Queues a copy of the bytes (none: nothing); false with ENOMEM.
    bool PushBlock(const void* head, size_t head_count, const void* rest, size_t rest_count);
    void Push(Item item);
    // After a push: tries the socket when the queue was empty before it
    // (or since the cork went on) and no cork holds the bytes back.
    bool Pushed(bool was_empty);
    // Tries the socket with what was queued into an empty queue.
    bool Start();
    // Write the head of the queue: the leading byte blocks with one
    // gathering call, or the file range. socket_full tells whether the
    // socket took less than it was offered. False on a socket error.
    bool WriteBlocks(bool& socket_full);
    bool WriteFileRange(Item& item, bool& socket_full);
    void Release(Item& item);

    Sink& sink_;
    std::deque<Item> items_;
    size_t queued_bytes_ = 0;
    int last_error_ = 0;
    bool corked_ = false;
    // Bytes came into an empty queue and the socket has not been tried.
    bool start_due_ = false;
};
