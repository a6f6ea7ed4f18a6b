#pragma once
// One event-loop thread with a reactor of its own (epoll-based). The
// connections handed to it live on this thread for their whole life, so
// none of them ever waits for a thread that serves another loop.
//
// Made, started and stopped by the server loop's thread; reactor() may be
// used from any thread to hand a connection over (ACE's notify).
#include "protocol/ConnectionList.h"

#include <ace/OS_Log_Msg_Attributes.h>
#include <ace/Reactor.h>

#include <atomic>
#include <memory>
#include <thread>

class EventLoop {
public:
    EventLoop();
    // Stops the loop if it still runs.
    ~EventLoop();

    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    // Starts the thread, which logs where the thread that calls this logs.
    // 0 when it runs; else the error that kept the reactor or the thread
    // from being made, and nothing is left running.
    int Start();

    // Ends the loop after its current pass, lets it open what was handed to
    // it meanwhile, and closes every connection still on it (each logs its
    // disconnection). Waits for the thread.
    void Stop();

    // The start of a graceful stop: from now on the loop closes every
    // connection that has no transfer in progress, after each pass.
    void BeginDrain();

    // Connections still transferring since the loop last looked (after
    // BeginDrain; any thread).
    size_t busy() const { return busy_.load(); }

    ACE_Reactor* reactor() { return reactor_.get(); }

    // The connections on this loop; touched on the loop's thread only.
    ConnectionList& connections() { return connections_; }

private:
    void Run();

    std::unique_ptr<ACE_Reactor> reactor_;
    ConnectionList connections_;
    std::atomic<bool> stop_requested_{false};
    std::atomic<bool> draining_{false};
    std::atomic<size_t> busy_{0};
    // Where the starting thread logs, for the loop thread to take over.
    ACE_OS_Log_Msg_Attributes log_attributes_;
    std::thread thread_;
};
