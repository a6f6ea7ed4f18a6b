#include "audit/TransferLog.h"

#include "platform/Clock.h"
#include "platform/JournalStream.h"
#include "platform/SystemError.h"
#include "util/LogBatch.h"


namespace {

const char kConnectRequest[] = "connect";

ACE_Log_Priority LoggerPriority(int priority)
{
    if (priority <= platform::kPriorityWarning)
        return LM_WARNING;
    return priority == platform::kPriorityNotice ? LM_NOTICE : LM_INFO;
}

}  // namespace

TransferLog::TransferLog(const std::string& xferlog_path, bool to_journal)
    : to_journal_(to_journal), file_path_(xferlog_path)
{
    if (file_path_.empty())
        return;
    if (!file_.Open(file_path_)) {
        file_failing_ = true;
        WriteLine(platform::kPriorityWarning, file_path_ + ": cannot open the transfer log, records go to the journal only: " +
                                                  platform::ErrorText(platform::LastError()));
    }
}

void TransferLog::Write(const TransferRecord& record)
{
    TransferRecord written = record;
    if (!AdmitRefusal(&written))
        return;
    WriteLine(written.Priority(), written.KeyValueText());
    if (file_path_.empty() || written.operation == TransferRecord::Operation::kRefused)
        return;
    WriteFileLine(written.XferlogText(platform::LocalTime()) + "\n");
}

bool TransferLog::AdmitRefusal(TransferRecord* record)
{
    if (record->operation != TransferRecord::Operation::kRefused || record->request != kConnectRequest)
        return true;
    std::lock_guard<std::mutex> guard(throttle_lock_);
    return throttle_.Admit(record->reason + " " + TransferRecord::ClientHost(record->client), RefusalThrottle::Clock::now(),
                           &record->suppressed);
}

void TransferLog::WriteLine(int priority, const std::string& line)
{
    if (to_journal_)
        platform::WriteJournalLine(priority, line);
    else
        LogBatch::Line(LoggerPriority(priority), "%s\n", line.c_str());
}

void TransferLog::WriteFileLine(const std::string& line)
{
    const bool written = file_.Append(line);
    const int error = platform::LastError();
    // One warning when the file starts failing, none for every line after.
    const bool warn = !file_failing_.exchange(!written) && !written;
    if (warn)
        WriteLine(platform::kPriorityWarning, file_path_ + ": cannot write the transfer log, records go to the journal only: " +
                                                  platform::ErrorText(error));
}

void TransferLog::Reopen()
{
    if (file_path_.empty())
        return;
    const bool reopened = file_.IsOpen() ? file_.Reopen() : file_.Open(file_path_);
    const int error = platform::LastError();
    file_failing_ = !reopened;
    if (!reopened)
        WriteLine(platform::kPriorityWarning, file_path_ + ": cannot reopen the transfer log: " + platform::ErrorText(error));
}

bool TransferLog::file_open() const { return file_.IsOpen(); }
