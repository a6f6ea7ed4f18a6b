#include "protocol/OutboundQueue.h"

#include "tests/support/ScratchDirectory.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <deque>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// A socket stand-in: each write takes what the next scripted capacity allows.
class ScriptedSink : public OutboundQueue::Sink {
public:
    // Bytes the next writes take; when the script is empty, writes take all.
    std::deque<size_t> capacities;
    int error = 0;
    std::string wire;
    int write_requests = 0;
    int writes = 0;
    // Whether each byte write was told that file data follows.
    std::vector<bool> mores;

    ssize_t WriteBytes(const iovec* pieces, int count, bool more, int& error_code) override
    {
        mores.push_back(more);
        if (error != 0) {
            error_code = error;
            return -1;
        }
        ++writes;
        size_t take = NextCapacity();
        size_t written = 0;
        for (int i = 0; i < count && written < take; ++i) {
            size_t part = std::min(take - written, pieces[i].iov_len);
            wire.append(static_cast<const char*>(pieces[i].iov_base), part);
            written += part;
        }
        return static_cast<ssize_t>(written);
    }
    ssize_t WriteFile(const FileHandle& file, uint64_t offset, size_t count, int&) override
    {
        ++writes;
        size_t take = std::min(count, NextCapacity());
        std::string bytes(take, '\0');
        EXPECT_EQ(static_cast<ssize_t>(take), pread(file.native_handle(), &bytes[0], take, static_cast<off_t>(offset)));
        wire += bytes;
        return static_cast<ssize_t>(take);
    }
    void RequestWriteNotification() override { ++write_requests; }

private:
    size_t NextCapacity()
    {
        if (capacities.empty())
            return SIZE_MAX;
        size_t take = capacities.front();
        capacities.pop_front();
        return take;
    }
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

TEST(OutboundQueue, QueuesOnlyTheUnsentRestKeepsOrderAndGathersWhatWaits)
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
    EXPECT_EQ(9u, queue.queued_bytes());

    // The socket takes part of the first block only: it stays in front.
    sink.capacities = {1};
    EXPECT_TRUE(queue.Drain());
    EXPECT_EQ("abc", sink.wire);

    // Everything that waits leaves in one write.
    const int writes = sink.writes;
    EXPECT_TRUE(queue.Drain());
    EXPECT_EQ("abcdefghijk", sink.wire);
    EXPECT_EQ(writes + 1, sink.writes);
    EXPECT_TRUE(queue.empty());
}

TEST(OutboundQueue, HoldsEverythingAboveTheMarkAndSaysSo)
{
    ScriptedSink sink;
    OutboundQueue queue(sink);
    sink.capacities = {0};
    std::string block(OutboundQueue::kHighWaterMark, 'x');
    ASSERT_TRUE(queue.Send(block.data(), block.size()));
    EXPECT_FALSE(queue.AboveMark());
    // Bytes beyond the mark are kept, never dropped: the connection stops
    // reading commands instead.
    EXPECT_TRUE(queue.Send("y", 1));
    EXPECT_TRUE(queue.AboveMark());
    EXPECT_TRUE(queue.Send("z", 1));

    EXPECT_TRUE(queue.Drain());
    EXPECT_EQ(block + "yz", sink.wire);
    EXPECT_FALSE(queue.AboveMark());
}

TEST(OutboundQueue, ACorkGathersRepliesIntoOneWriteButNeverHoldsBackMoreThanTheMark)
{
    ScriptedSink sink;
    OutboundQueue queue(sink);
    queue.Cork(true);
    EXPECT_TRUE(queue.Send("ack", 3));
    EXPECT_TRUE(queue.Send("done", 4));
    EXPECT_EQ(0, sink.writes);
    EXPECT_TRUE(queue.Uncork());
    EXPECT_EQ("ackdone", sink.wire);
    EXPECT_EQ(1, sink.writes);
    EXPECT_TRUE(queue.empty());

    // Uncorked, a reply goes at once again.
    EXPECT_TRUE(queue.Send("!", 1));
    EXPECT_EQ("ackdone!", sink.wire);
    EXPECT_EQ(2, sink.writes);

    // The first send after the cork is lifted takes the held bytes along.
    queue.Cork(true);
    EXPECT_TRUE(queue.Send("ack", 3));
    queue.Cork(false);
    EXPECT_EQ("ackdone!", sink.wire);
    EXPECT_TRUE(queue.Send("done", 4));
    EXPECT_EQ("ackdone!ackdone", sink.wire);
    EXPECT_EQ(3, sink.writes);

    // Output that would stop the connection's reading goes at once, corked
    // or not, and what follows it waits as it always does.
    sink.wire.clear();
    queue.Cork(true);
    std::string block(OutboundQueue::kHighWaterMark, 'x');
    EXPECT_TRUE(queue.Send("a", 1));
    sink.capacities = {0};
    EXPECT_TRUE(queue.Send(block.data(), block.size()));
    EXPECT_EQ("", sink.wire);
    EXPECT_EQ(1, sink.write_requests);
    EXPECT_TRUE(queue.Send("b", 1));
    EXPECT_TRUE(queue.Uncork());
    // The socket was full: the uncork leaves the bytes to the writable
    // notification instead of asking again.
    EXPECT_EQ("", sink.wire);
    EXPECT_EQ(1, sink.write_requests);
    EXPECT_TRUE(queue.Drain());
    EXPECT_EQ("a" + block + "b", sink.wire);
}

TEST(OutboundQueue, AWriteErrorLosesTheBytesAndSaysWhy)
{
    ScriptedSink sink;
    OutboundQueue queue(sink);
    sink.error = EPIPE;
    EXPECT_FALSE(queue.Send("abcdef", 6));
    EXPECT_EQ(EPIPE, queue.last_error());

    sink.error = 0;
    sink.capacities = {0};
    ASSERT_TRUE(queue.Send("gh", 2));
    sink.error = ECONNRESET;
    EXPECT_FALSE(queue.Drain());
    EXPECT_EQ(ECONNRESET, queue.last_error());

    // Corked bytes meet the error when the cork comes off.
    queue.Flush();
    queue.Cork(true);
    EXPECT_TRUE(queue.Send("ij", 2));
    sink.error = EPIPE;
    EXPECT_FALSE(queue.Uncork());
    EXPECT_EQ(EPIPE, queue.last_error());
}

TEST(OutboundQueue, FlushDropsWhatWaits)
{
    ScriptedSink sink;
    OutboundQueue queue(sink);
    sink.capacities = {0};
    ASSERT_TRUE(queue.Send("abc", 3));
    queue.Flush();
    EXPECT_TRUE(queue.empty());
    EXPECT_EQ(0u, queue.queued_bytes());
    EXPECT_EQ("", sink.wire);
}

TEST(OutboundQueue, AFileRangeLeavesInOrderAndHoldsTheFileOnlyWhileItWaits)
{
    ScratchDirectory scratch;
    scratch.WriteFile("data", "0123456789");
    auto file = std::make_shared<FileHandle>();
    ASSERT_TRUE(file->Open((scratch.HostPath("data")).c_str(), true, platform::kAttributeNormal));

    ScriptedSink sink;
    OutboundQueue queue(sink);
    sink.capacities = {3};
    ASSERT_TRUE(queue.SendFile("head", 4, file, 2, 6));
    ASSERT_TRUE(queue.Send("tail", 4));
    // The lead is offered with the file's bytes behind it, to share packets.
    EXPECT_EQ("hea", sink.wire);
    EXPECT_EQ((std::vector<bool>{true}), sink.mores);
    EXPECT_EQ(2, file.use_count());

    sink.capacities = {1, 4};
    EXPECT_TRUE(queue.Drain());
    EXPECT_EQ("head2345", sink.wire);
    EXPECT_EQ((std::vector<bool>{true, true}), sink.mores);
    EXPECT_EQ(2, file.use_count());
    EXPECT_TRUE(queue.Drain());
    EXPECT_EQ("head234567tail", sink.wire);
    EXPECT_EQ(1, file.use_count());
}

}  // namespace
