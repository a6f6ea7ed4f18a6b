#pragma once
// The listener and event loops of the server, run in this test process with
// a context of the test's choosing (a short time limit, no retry wait), so
// that what happens when a wait runs out can be seen in a fraction of a
// second. Log lines of its threads are captured for assertions.
#include "protocol/ConnectionContext.h"
#include "server/Connection_Acceptor.h"
#include "server/EventLoopGroup.h"
#include "tests/support/ServerLog.h"
#include "tests/support/TestServer.h"
#include "util/WorkerThread.h"

#include <ace/Dev_Poll_Reactor.h>
#include <ace/INET_Addr.h>
#include <ace/Log_Msg.h>
#include <ace/Log_Msg_Callback.h>
#include <ace/Log_Record.h>
#include <ace/Reactor.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// Who may connect to a LoopServer, and how many, for the admission tests.
struct LoopAdmitting {
    std::string allow_from;
    int max_connections = 0;
    int max_connections_per_client = 0;
};

class LoopServer {
public:
    // With disk_worker, completed uploads are synced, their flushes run there.
    LoopServer(const std::string& root, int timeout_ms, const LoopAdmitting& admitting = LoopAdmitting(), int idle_timeout_ms = 0,
               TransferLog* log = nullptr, WorkerThread* disk_worker = nullptr)
        : reactor(new ACE_Dev_Poll_Reactor(64), true),
          loops(1),
          allowed(admitting.allow_from),
          limits(admitting.max_connections, admitting.max_connections_per_client),
          admission(allowed, limits, log)
    {
        context.root = root;
        context.timeout_ms = timeout_ms;
        context.directory_retry_ms = 0;
        context.idle_timeout_ms = idle_timeout_ms;
        context.transfer_log = log;
        context.sync_on_complete = disk_worker != nullptr;
        context.disk_worker = disk_worker;
        const std::string unusable_root = context.root_directory.Open(root);
        if (!unusable_root.empty())
            throw std::runtime_error(unusable_root);
        port_ = TestServer::FreePort();
        std::atomic<bool> ready{false};
        thread = std::thread([this, &ready] {
            ACE_LOG_MSG->msg_callback(&log_);
            ACE_LOG_MSG->set_flags(ACE_Log_Msg::MSG_CALLBACK);
            reactor.owner(ACE_Thread::self());
            if (loops.Start() != 0)
                throw std::runtime_error("cannot start the event loops");
            acceptor = new CConnection_Acceptor(&reactor, loops, context, admission);
            ACE_INET_Addr address(port_, "127.0.0.1");
            if (acceptor->open(address) != 0)
                throw std::runtime_error("cannot listen");
            ready = true;
            while (!stop)
                reactor.handle_events();
            reactor.remove_handler(acceptor, ACE_Event_Handler::ACCEPT_MASK);
            loops.Stop();
            ACE_LOG_MSG->msg_callback(nullptr);
        });
        while (!ready)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    ~LoopServer()
    {
        stop = true;
        reactor.notify();
        thread.join();
    }

    uint16_t port() const { return port_; }

    // True once a log line containing text was written, waiting up to
    // wait_ms for it.
    bool Logged(const std::string& text, int wait_ms = 3000) const { return log_.Logged(text, wait_ms); }

private:
    ConnectionContext context;
    ACE_Reactor reactor;
    EventLoopGroup loops;
    AllowList allowed;
    ConnectionLimits limits;
    Admission admission;
    CConnection_Acceptor* acceptor = nullptr;
    uint16_t port_ = 0;
    std::atomic<bool> stop{false};
    std::thread thread;
    ServerLog log_;
};
