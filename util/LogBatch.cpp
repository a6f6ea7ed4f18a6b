#include "util/LogBatch.h"

#include <ace/Log_Msg.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace {

thread_local LogBatch* open_batch = nullptr;

void LogNow(ACE_Log_Priority priority, const char* text) { ACE_DEBUG((priority, ACE_TEXT("%s"), text)); }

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
