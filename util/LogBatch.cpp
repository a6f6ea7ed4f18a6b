#include "util/LogBatch.h"

#include <ace/Log_Msg.h>
#include <ace/Log_Record.h>
#include <ace/OS_NS_sys_time.h>
#include <ace/OS_NS_unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>

namespace {

thread_local LogBatch* open_batch = nullptr;

// The record ACE_DEBUG would make of the text, but with the process id read
// once: ACE_DEBUG asks the kernel for it on every message, a call per loop
// pass that logs. Like ACE_DEBUG, it leaves errno as it was.
void LogNow(ACE_Log_Priority priority, const char* text)
{
    static const pid_t process = ACE_OS::getpid();
    const int saved_errno = errno;
    ACE_Log_Record record(priority, ACE_OS::gettimeofday(), process);
    record.msg_data(text);
    ACE_LOG_MSG->log(record, 0);
    errno = saved_errno;
}

}  // namespace

LogBatch::LogBatch()
{
    held_.reserve(kMaxMessage);
    open_batch = this;
}

LogBatch::~LogBatch()
{
    Flush();
    open_batch = nullptr;
}

void LogBatch::Flush()
{
    if (held_.empty())
        return;
    LogNow(priority_, held_.c_str());
    held_.clear();
}

void LogBatch::Add(ACE_Log_Priority priority, const char* text, size_t length)
{
    if (held_.size() + length > kMaxMessage)
        Flush();
    // The priorities are bits that grow with severity.
    priority_ = held_.empty() ? priority : std::max(priority_, priority);
    held_.append(text, length);
}

void LogBatch::Line(ACE_Log_Priority priority, const char* format, ...)
{
    if (!ACE_LOG_MSG->log_priority_enabled(priority))
        return;
    char text[kMaxMessage + 1];
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(text, sizeof text, format, arguments);
    va_end(arguments);
    if (length < 0)
        return;
    if (open_batch == nullptr)
        LogNow(priority, text);
    else
        open_batch->Add(priority, text, std::min(static_cast<size_t>(length), kMaxMessage));
}
