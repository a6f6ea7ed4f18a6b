/*
 * Checks how lines given to LogBatch::Line reach the log: at once when the calling thread has no
 * batch open, otherwise held and joined into one message by Flush or by the batch's destructor. A
 * LogCapture opened first in a test collects what is logged, as pairs of priority and text, so the
 * number of messages shows where a flush took place. Tests that change the log's flags or masks,
 * or close stderr, put them back before they check anything.
 */
#include "util/LogBatch.h"

#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

TEST(LogBatchTest, WithoutABatchEachLineIsLoggedAtOnce)
{
    LogCapture capture;
    LogBatch::Line(LM_DEBUG, "Connection from %s\n", "127.0.0.1:5000");
    LogBatch::Line(LM_WARNING, "OpenFile time %d\n", 7);
    // An ASSERT, since the lines below index messages that must exist.
    ASSERT_EQ(2u, capture.messages().size());
    EXPECT_EQ(LM_DEBUG, capture.messages()[0].first);
    EXPECT_EQ("Connection from 127.0.0.1:5000\n", capture.messages()[0].second);
    EXPECT_EQ(LM_WARNING, capture.messages()[1].first);
    EXPECT_EQ("Connection from 127.0.0.1:5000\nOpenFile time 7\n", capture.text());
}

TEST(LogBatchTest, MessagesCarryTheProcessId)
{
    LogCapture capture;
    // One line goes straight to the log and one through a batch, so the process id is checked on
    // both paths.
    LogBatch::Line(LM_DEBUG, "alone\n");
    {
        LogBatch batch;
        LogBatch::Line(LM_DEBUG, "held\n");
    }
    ASSERT_EQ(2u, capture.pids().size());
    EXPECT_EQ(static_cast<long>(getpid()), capture.pids()[0]);
    EXPECT_EQ(static_cast<long>(getpid()), capture.pids()[1]);
}

// Callers log between a failed call and reading its errno.
TEST(LogBatchTest, LoggingLeavesErrnoAsItWasEvenWhenTheLogCannotBeWritten)
{
    std::fflush(stderr);
    // The duplicate keeps the real stderr reachable while descriptor 2 is closed; dup2 puts it
    // back below.
    const int kept_stderr = dup(2);
    ASSERT_GE(kept_stderr, 0);
    ACE_Log_Msg* log = ACE_Log_Msg::instance();
    const unsigned long flags = log->flags();
    log->clr_flags(flags);
    log->set_flags(ACE_Log_Msg::STDERR);
    close(2);
    // Set after close, which could change errno itself. Writing to a closed descriptor fails with
    // EBADF, so finding ENOSPC afterwards means that it was restored.
    errno = ENOSPC;
    LogBatch::Line(LM_ERROR, "lost at once\n");
    const int after_line = errno;
    errno = EACCES;
    {
        LogBatch batch;
        LogBatch::Line(LM_ERROR, "lost in a batch\n");
    }
    // Read after the closing brace, because the batch's destructor is what tries to write the held
    // line.
    const int after_batch = errno;
    dup2(kept_stderr, 2);
    close(kept_stderr);
    log->clr_flags(ACE_Log_Msg::STDERR);
    log->set_flags(flags);
    EXPECT_EQ(ENOSPC, after_line);
    EXPECT_EQ(EACCES, after_batch);
}

TEST(LogBatchTest, ABatchHoldsItsLinesUntilFlushedAndThenLogsThemAsOneInOrder)
{
    LogCapture capture;
    {
        LogBatch batch;
        LogBatch::Line(LM_DEBUG, "one\n");
        LogBatch::Line(LM_INFO, "two %d\n", 2);
        LogBatch::Line(LM_DEBUG, "three\n");
        EXPECT_TRUE(capture.messages().empty());
        batch.Flush();
        ASSERT_EQ(1u, capture.messages().size());
        // The most severe of its lines.
        EXPECT_EQ(LM_INFO, capture.messages()[0].first);
        EXPECT_EQ("one\ntwo 2\nthree\n", capture.messages()[0].second);

        // Nothing is held any more, so a second flush must not log an empty message.
        batch.Flush();
        EXPECT_EQ(1u, capture.messages().size());
        LogBatch::Line(LM_DEBUG, "four\n");
    }
    // Closing the batch flushes what it still held; after it, lines go at once.
    LogBatch::Line(LM_DEBUG, "five\n");
    // One message each from the explicit flush, the closing of the batch and the line logged after
    // it.
    ASSERT_EQ(3u, capture.messages().size());
    EXPECT_EQ(LM_DEBUG, capture.messages()[1].first);
    EXPECT_EQ("four\n", capture.messages()[1].second);
    EXPECT_EQ("one\ntwo 2\nthree\nfour\nfive\n", capture.text());
}

TEST(LogBatchTest, AFullBatchIsFlushedBeforeItGrowsPastWhatOneMessageHolds)
{
    LogCapture capture;
    const std::string line(999, 'x');
    std::string expected;
    {
        LogBatch batch;
        // Nine lines make 9,000 bytes: two messages of four lines and, when the batch closes, one
        // of a single line.
        for (int i = 0; i < 9; ++i) {
            LogBatch::Line(LM_DEBUG, "%s\n", line.c_str());
            expected += line + "\n";
        }
    }
    // Four lines of 1,000 bytes fit one message; nothing is cut.
    ASSERT_EQ(3u, capture.messages().size());
    for (const auto& message : capture.messages())
        EXPECT_LE(message.second.size(), LogBatch::kMaxMessage);
    EXPECT_EQ(expected, capture.text());
}

TEST(LogBatchTest, LinesOfPrioritiesTheLogIgnoresAreDropped)
{
    LogCapture capture;
    ACE_Log_Msg* log = ACE_Log_Msg::instance();
    // A priority is logged when the thread's or the process's mask has it.
    const u_long old_thread = log->priority_mask(ACE_Log_Msg::THREAD);
    const u_long old_process = log->priority_mask(ACE_Log_Msg::PROCESS);
    log->priority_mask(old_thread & ~LM_DEBUG, ACE_Log_Msg::THREAD);
    log->priority_mask(old_process & ~LM_DEBUG, ACE_Log_Msg::PROCESS);
    {
        LogBatch batch;
        LogBatch::Line(LM_DEBUG, "dropped\n");
        LogBatch::Line(LM_INFO, "kept\n");
    }
    // Restored before the checks because the masks outlive this test: a failed ASSERT returns at
    // once and would leave LM_DEBUG off for later tests.
    log->priority_mask(old_thread, ACE_Log_Msg::THREAD);
    log->priority_mask(old_process, ACE_Log_Msg::PROCESS);
    ASSERT_EQ(1u, capture.messages().size());
    EXPECT_EQ(LM_INFO, capture.messages()[0].first);
    EXPECT_EQ("kept\n", capture.messages()[0].second);
}

TEST(LogBatchTest, ABatchBelongsToItsThreadAlone)
{
    LogCapture capture;
    LogBatch batch;
    std::string other_thread;
    // ACE keeps one ACE_Log_Msg per thread, so this thread needs its own capture. The batch opened
    // above must not hold its line. The join makes other_thread ready to read.
    std::thread([&other_thread] {
        LogCapture other;
        LogBatch::Line(LM_DEBUG, "elsewhere\n");
        other_thread = other.text();
    }).join();
    EXPECT_EQ("elsewhere\n", other_thread);
    EXPECT_TRUE(capture.messages().empty());
}

}  // namespace
