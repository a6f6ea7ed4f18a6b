#include "server/EventLoop.h"

#include "platform/ProcessLimits.h"
#include "util/LogBatch.h"

#include <ace/ACE.h>
#include <ace/Dev_Poll_Reactor.h>
#include <ace/Log_Msg.h>
#include <ace/Log_Msg_Callback.h>
#include <ace/Thread.h>

#include <cerrno>
#include <new>
#include <system_error>

EventLoop::EventLoop() = default;

EventLoop::~EventLoop() { Stop(); }

int EventLoop::Start()
{
    // File data leaves through sendfile, which has no flag to keep a peer
    // that reset from raising SIGPIPE: the loops are safe only where that
    // signal is ignored, whoever runs them.
    platform::IgnoreBrokenPipeSignal();
    // Sized to the descriptor limit in force, so that any descriptor the
    // process can open can be registered.
    auto* implementation = new (std::nothrow) ACE_Dev_Poll_Reactor(ACE::max_handles());
    if (implementation == nullptr)
        return ENOMEM;
    // ACE makes the reactor even when it cannot open its epoll descriptor or
    // notification pipe, and a loop on it would fail every wait at once: the
    // constructor's failed open leaves its error in errno (ACE's log of it
    // keeps errno as it was).
    if (!implementation->initialized()) {
        const int error = errno;
        delete implementation;
        return error != 0 ? error : EIO;
    }
    reactor_.reset(new (std::nothrow) ACE_Reactor(implementation, true));
    if (!reactor_) {
        delete implementation;
        return ENOMEM;
    }
    // ACE keeps log destinations per thread: the loop takes the starter's.
    ACE_Log_Msg::init_hook(log_attributes_);
    ACE_Log_Msg_Callback* callback = ACE_LOG_MSG->msg_callback();
    try {
        thread_ = std::thread([this, callback] {
            ACE_Log_Msg::inherit_hook(nullptr, log_attributes_);
            ACE_LOG_MSG->msg_callback(callback);
            Run();
            ACE_LOG_MSG->msg_callback(nullptr);
        });
    } catch (const std::system_error& failure) {
        reactor_.reset();
        return failure.code().value();
    }
    return 0;
}

void EventLoop::Run()
{
    reactor_->owner(ACE_Thread::self());
    LogBatch log_lines;
    while (!stop_requested_.load()) {
        // While draining, a pass ends at least every tenth of a second, so
        // that connections whose transfer has finished are closed soon.
        ACE_Time_Value pass(0, 100000);
        reactor_->handle_events(draining_.load() ? &pass : nullptr);
        if (draining_.load())
            busy_ = connections_.CloseIdle();
        log_lines.Flush();
    }
    // Connections handed over before the stop are opened, so that they end
    // with the others.
    ACE_Time_Value no_wait = ACE_Time_Value::zero;
    reactor_->handle_events(no_wait);
    connections_.CloseAll();
}

void EventLoop::BeginDrain()
{
    if (!thread_.joinable())
        return;
    busy_ = 1;
    draining_ = true;
    reactor_->notify();
}

void EventLoop::Stop()
{
    if (!thread_.joinable())
        return;
    stop_requested_ = true;
    reactor_->notify();
    thread_.join();
    // Closed here, after the join: the loop may see the flag before the
    // notification arrives, and must not close the notification pipe while
    // this thread still writes to it.
    reactor_.reset();
}
