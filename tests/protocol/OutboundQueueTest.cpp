#include "protocol/OutboundQueue.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace {

// A socket stand-in: each write takes what the next scripted capacity allows.
class ScriptedSink : public OutboundQueue::Sink {
public:
    // Bytes the next writes take; when the script is empty, writes take all.
    std::deque<size_t> capacities;
    int error_when_short = EWOULDBLOCK;
    std::string wire;
    int write_requests = 0;
    int reports = 0;

    ssize_t SendBlock(const ACE_Message_Block& block, size_t& bytes_sent) override
    {
        size_t take = block.length();
        if (!capacities.empty()) {
            take = std::min(take, capacities.front());
            capacities.pop_front();
        }
        wire.append(block.rd_ptr(), take);
        bytes_sent = take;
        if (take == block.length())
            return static_cast<ssize_t>(take);
        errno = error_when_short;
        return -1;
    }
    void RequestWriteNotification() override { ++write_requests; }
    void ReportSendError() override { ++reports; }
};

TEST(OutboundQueue, WritesAtOnceWhenTheSocketTakesEverything)
{
    ScriptedSink sink;
    OutboundQueue queue(sink);
    EXPECT_TRUE(queue.Send("hello", 5));
    EXPECT_TRUE(queue.Send("", 0));
    EXPECT_EQ("hello", sink.wire);
    EXPECT_TRUE(queue.empty());
    EXPECT_EQ(0, sink.write_requests);
}

TEST(OutboundQueue, QueuesOnlyTheUnsentRestAndKeepsOrder)
{
    ScriptedSink sink;
    OutboundQueue queue(sink);
    sink.capacities = {2};
    EXPECT_TRUE(queue.Send("abcdef", 6));
    EXPECT_EQ("ab", sink.wire);
    EXPECT_EQ(1, sink.write_requests);

    // While bytes wait, new ones go behind them, not straight to the socket.
    EXPECT_TRUE(queue.Send("ghi", 3));
    EXPECT_TRUE(queue.Send("jk", 2));
    EXPECT_EQ("ab", sink.wire);
    EXPECT_EQ(1, sink.write_requests);

    // The socket takes part of the first block only: it stays in front.
    sink.capacities = {1};
    EXPECT_EQ(0, queue.Drain());
    EXPECT_EQ("abc", sink.wire);

    EXPECT_EQ(-1, queue.Drain());
    EXPECT_EQ("abcdefghijk", sink.wire);
    EXPECT_TRUE(queue.empty());
}

TEST(OutboundQueue, RefusesNewBlocksOnlyBeyondTheHighWaterMark)
{
    ScriptedSink sink;
    OutboundQueue queue(sink);
    sink.capacities = {0};
    std::string block(OutboundQueue::kHighWaterMark, 'x');
    ASSERT_TRUE(queue.Send(block.data(), block.size()));
    EXPECT_EQ(OutboundQueue::kHighWaterMark, queue.queued_bytes());

    // Exactly at the mark one more block is still accepted...
    EXPECT_TRUE(queue.Send("y", 1));
    EXPECT_EQ(OutboundQueue::kHighWaterMark + 1, queue.queued_bytes());
    // ...beyond it the next one is refused and lost.
    EXPECT_FALSE(queue.Send("z", 1));
    EXPECT_EQ(OutboundQueue::kHighWaterMark + 1, queue.queued_bytes());

    EXPECT_EQ(-1, queue.Drain());
    EXPECT_EQ(block + "y", sink.wire);
}

TEST(OutboundQueue, APartlySentBlockGoesBackEvenWhenTheQueueIsFull)
{
    ScriptedSink sink;
    OutboundQueue queue(sink);
    sink.capacities = {0};
    std::string big(OutboundQueue::kHighWaterMark, 'a');
    ASSERT_TRUE(queue.Send(big.data(), big.size()));
    ASSERT_TRUE(queue.Send("bb", 2));
    sink.capacities = {10};
    EXPECT_EQ(0, queue.Drain());
    EXPECT_EQ(OutboundQueue::kHighWaterMark + 2, queue.queued_bytes());
    EXPECT_EQ(-1, queue.Drain());
    EXPECT_EQ(big + "bb", sink.wire);
}

TEST(OutboundQueue, AWriteErrorLosesTheBytesAndReportsIt)
{
    ScriptedSink sink;
    OutboundQueue queue(sink);
    sink.capacities = {3};
    sink.error_when_short = EPIPE;
    EXPECT_FALSE(queue.Send("abcdef", 6));
    EXPECT_EQ(1, sink.reports);
    EXPECT_TRUE(queue.empty());
    EXPECT_EQ(0, sink.write_requests);
}

TEST(OutboundQueue, FlushDropsWhatWaits)
{
    ScriptedSink sink;
    OutboundQueue queue(sink);
    sink.capacities = {0};
    ASSERT_TRUE(queue.Send("abc", 3));
    queue.Flush();
    EXPECT_TRUE(queue.empty());
    EXPECT_EQ("", sink.wire);
}

}  // namespace

namespace {

TEST(OutboundQueue, ABlockSentWithoutCopyIsHeldOnlyWhileItWaits)
{
    ScriptedSink sink;
    OutboundQueue queue(sink);
    ACE_Message_Block* chunk = new ACE_Message_Block(4);
    std::memcpy(chunk->wr_ptr(), "data", 4);
    chunk->wr_ptr(4);

    sink.capacities = {1};
    ASSERT_TRUE(queue.Send(chunk->duplicate()));
    EXPECT_EQ(2, chunk->reference_count());
    EXPECT_EQ(-1, queue.Drain());
    EXPECT_EQ("data", sink.wire);
    EXPECT_EQ(1, chunk->reference_count());

    ASSERT_TRUE(queue.Send(chunk->duplicate()));
    EXPECT_EQ(1, chunk->reference_count());
    EXPECT_EQ("datadata", sink.wire);
    chunk->release();
}

}  // namespace
