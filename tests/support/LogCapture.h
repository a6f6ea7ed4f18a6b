#pragma once
// Sends the ACE log of this thread into memory while it lives: the text as
// it would have been printed, and each message's priority.
#include <ace/Log_Msg.h>
#include <ace/Log_Msg_Callback.h>
#include <ace/Log_Record.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

class LogCapture : private ACE_Log_Msg_Callback {
public:
    LogCapture()
        : log_(ACE_Log_Msg::instance()), old_stream_(log_->msg_ostream()), old_callback_(log_->msg_callback()),
          old_flags_(log_->flags())
    {
        log_->msg_ostream(&stream_, false);
        log_->msg_callback(this);
        log_->clr_flags(ACE_Log_Msg::STDERR);
        log_->set_flags(ACE_Log_Msg::OSTREAM | ACE_Log_Msg::MSG_CALLBACK);
    }

    ~LogCapture() override
    {
        log_->msg_ostream(old_stream_, false);
        log_->msg_callback(old_callback_);
        log_->clr_flags(ACE_Log_Msg::OSTREAM | ACE_Log_Msg::MSG_CALLBACK);
        log_->set_flags(old_flags_);
    }

    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string text() const { return stream_.str(); }

    // Each message with its priority, in order.
    const std::vector<std::pair<ACE_Log_Priority, std::string>>& messages() const { return messages_; }

    // The process id each message was logged with, in order.
    const std::vector<long>& pids() const { return pids_; }

private:
    void log(ACE_Log_Record& record) override
    {
        messages_.emplace_back(static_cast<ACE_Log_Priority>(record.type()), record.msg_data());
        pids_.push_back(record.pid());
    }

    ACE_Log_Msg* log_;
    ACE_OSTREAM_TYPE* old_stream_;
    ACE_Log_Msg_Callback* old_callback_;
    unsigned long old_flags_;
    std::ostringstream stream_;
    std::vector<std::pair<ACE_Log_Priority, std::string>> messages_;
    std::vector<long> pids_;
};
