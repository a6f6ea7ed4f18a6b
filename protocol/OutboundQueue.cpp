#include "protocol/OutboundQueue.h"

#include <cerrno>
#include <cstring>
#include <new>

namespace {
// Byte blocks gathered into one write.
constexpr int kMaxPieces = 64;
}

OutboundQueue::OutboundQueue(Sink& sink) : sink_(sink) {}

OutboundQueue::~OutboundQueue() { Flush(); }

bool OutboundQueue::Send(const void* bytes, size_t count) { return Send(bytes, count, nullptr, 0); }

bool OutboundQueue::Send(const void* head, size_t head_count, const void* rest, size_t rest_count)
{
    const bool was_empty = items_.empty();
    return PushBlock(head, head_count, rest, rest_count) && Pushed(was_empty);
}

bool OutboundQueue::SendFile(const void* lead, size_t lead_count, std::shared_ptr<FileHandle> file, uint64_t offset,
                             size_t count)
{
    const bool was_empty = items_.empty();
    if (!PushBlock(lead, lead_count, nullptr, 0))
        return false;
    if (count > 0) {
        Item item;
        item.file = std::move(file);
        item.offset = offset;
        item.length = count;
        Push(std::move(item));
    }
    return Pushed(was_empty);
}

bool OutboundQueue::PushBlock(const void* head, size_t head_count, const void* rest, size_t rest_count)
{
    const size_t count = head_count + rest_count;
    if (count == 0)
        return true;
    ACE_Message_Block* block = new (std::nothrow) ACE_Message_Block(count);
    // Without memory for the data ACE leaves the block without a data block.
    if (block == nullptr || block->data_block() == nullptr || block->base() == nullptr) {
        if (block != nullptr)
            block->release();
        last_error_ = ENOMEM;
        return false;
    }
    if (head_count > 0)
        std::memcpy(block->wr_ptr(), head, head_count);
    if (rest_count > 0)
        std::memcpy(block->wr_ptr() + head_count, rest, rest_count);
    block->wr_ptr(count);
    Item item;
    item.block = block;
    item.length = count;
    Push(std::move(item));
    return true;
}

void OutboundQueue::Push(Item item)
{
    queued_bytes_ += item.length;
    items_.push_back(std::move(item));
}

// Bytes go behind whatever waits, so they reach the wire in the order of
// the calls; only a queue that was empty tries the socket at once. Bytes
// behind others that could not go wait for the socket to become writable.
bool OutboundQueue::Pushed(bool was_empty)
{
    if (was_empty)
        start_due_ = true;
    // A cork holds back a reply or two, never enough output to have stopped
    // the connection's reading if it had gone at once.
    if (!start_due_ || (corked_ && !AboveMark()))
        return true;
    start_due_ = false;
    return Start();
}

bool OutboundQueue::Uncork()
{
    corked_ = false;
    return Pushed(false);
}

bool OutboundQueue::Start()
{
    if (!Drain())
        return false;
    if (!items_.empty())
        sink_.RequestWriteNotification();
    return true;
}

bool OutboundQueue::Drain()
{
    // A write the socket takes only in part means it is full: asking again
    // at once would only cost a call that takes nothing.
    bool socket_full = false;
    while (!items_.empty() && !socket_full) {
        Item& head = items_.front();
        if (!(head.block != nullptr ? WriteBlocks(socket_full) : WriteFileRange(head, socket_full)))
            return false;
    }
    return true;
}

bool OutboundQueue::WriteBlocks(bool& socket_full)
{
    iovec pieces[kMaxPieces];
    int count = 0;
    size_t offered = 0;
    auto it = items_.begin();
    for (; it != items_.end() && it->block != nullptr && count < kMaxPieces; ++it) {
        pieces[count].iov_base = it->block->rd_ptr();
        pieces[count].iov_len = it->block->length();
        offered += it->block->length();
        ++count;
    }
    const bool file_follows = it != items_.end() && it->block == nullptr;
    int error = 0;
    ssize_t written = sink_.WriteBytes(pieces, count, file_follows, error);
    if (written < 0) {
        last_error_ = error;
        return false;
    }
    size_t left = static_cast<size_t>(written);
    socket_full = left < offered;
    queued_bytes_ -= left;
    while (left > 0) {
        Item& head = items_.front();
        const size_t taken = left < head.block->length() ? left : head.block->length();
        head.block->rd_ptr(taken);
        head.length -= taken;
        left -= taken;
        if (head.length > 0)
            break;
        Release(head);
        items_.pop_front();
    }
    return true;
}

bool OutboundQueue::WriteFileRange(Item& item, bool& socket_full)
{
    int error = 0;
    ssize_t written = sink_.WriteFile(*item.file, item.offset, item.length, error);
    if (written < 0) {
        last_error_ = error;
        return false;
    }
    const size_t taken = static_cast<size_t>(written);
    socket_full = taken < item.length;
    item.offset += taken;
    item.length -= taken;
    queued_bytes_ -= taken;
    if (item.length == 0) {
        Release(item);
        items_.pop_front();
    }
    return true;
}

void OutboundQueue::Release(Item& item)
{
    if (item.block != nullptr)
        item.block->release();
    item.block = nullptr;
    item.file.reset();
}

void OutboundQueue::Flush()
{
    for (Item& item : items_)
        Release(item);
    items_.clear();
    queued_bytes_ = 0;
    start_due_ = false;
}
