#pragma once
// The log lines of one thread, held while a batch is open on it and handed
// to ACE's log as one message when it is flushed. An event loop opens one
// for its life and flushes it after every pass, so the lines its
// connections log in a pass (a small upload logs five) cost one log call
// instead of one each: ACE's logger blocks and restores signals around
// every message, two system calls besides the write. Messages go to ACE's
// log as ACE_DEBUG's records would, with the process id read once instead
// of per message.
// Nothing is held past the pass that logged it, so a connection that ends
// or fails loses no line; a batch closing flushes what it still holds.
//
// A line on a thread without a batch is logged at once, as ACE_DEBUG would.
//
// Lines are filtered by ACE's priority mask as they come. A flushed
// message carries the most severe priority of its lines, and never more
// than ACE takes in one message: a batch that would grow past that is
// flushed first.
//
// Each batch belongs to the thread that opened it; batches do not nest.
#include <ace/Log_Priority.h>

#include <string>

class LogBatch {
public:
    // The most one flushed message holds (ACE cuts longer messages).
    static constexpr size_t kMaxMessage = 4000;

    // Opens the batch of the calling thread.
    LogBatch();
    // Flushes what is held and closes the batch.
    ~LogBatch();
    LogBatch(const LogBatch&) = delete;
    LogBatch& operator=(const LogBatch&) = delete;

    // Logs the lines held, as one message.
    void Flush();

    // A printf-style line (ending in a newline; cut to kMaxMessage bytes)
    // for this thread's batch, or for the log at once without one.
    static void Line(ACE_Log_Priority priority, const char* format, ...) __attribute__((format(printf, 2, 3)));

private:
    void Add(ACE_Log_Priority priority, const char* text, size_t length);

    std::string held_;
    ACE_Log_Priority priority_ = LM_DEBUG;
};
