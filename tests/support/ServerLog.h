#pragma once
// The log lines of a server run in this test process, from every thread
// that logs for it (the loop that installs this callback, and the event
// loops, which take their starter's log destinations), for assertions.
#include <ace/Log_Msg_Callback.h>
#include <ace/Log_Record.h>

#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

class ServerLog : public ACE_Log_Msg_Callback {
public:
    // True once a line containing text was logged, waiting up to wait_ms.
    bool Logged(const std::string& text, int wait_ms = 2000) const
    {
        for (int waited = 0;; waited += 10) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                for (const std::string& line : lines_)
                    if (line.find(text) != std::string::npos)
                        return true;
            }
            if (waited >= wait_ms)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    std::vector<std::string> lines() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }

    // How many threads logged lines containing text: for "Connection
    // from", how many event loops served connections.
    size_t ThreadsThatLogged(const std::string& text) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::set<std::thread::id> threads;
        for (size_t i = 0; i < lines_.size(); ++i)
            if (lines_[i].find(text) != std::string::npos)
                threads.insert(threads_[i]);
        return threads.size();
    }

    void log(ACE_Log_Record& record) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.emplace_back(record.msg_data());
        threads_.push_back(std::this_thread::get_id());
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    std::vector<std::thread::id> threads_;
};
