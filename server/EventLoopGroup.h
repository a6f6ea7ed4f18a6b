#pragma once
// The event loops that serve the connections, one thread each, and the
// choice of the loop a new connection goes to (each in turn).
//
// Made, started, used and stopped by the server loop's thread.
#include "server/EventLoop.h"

#include <cstddef>
#include <memory>
#include <vector>

class EventLoopGroup {
public:
    // Loops started by Start: count, or one per core for 0 or below.
    explicit EventLoopGroup(int count);
    ~EventLoopGroup();

    // Starts every loop: 0, or the error of the first that cannot start,
    // and then none is left running.
    int Start();

    // Stops every loop, closing its connections.
    void Stop();

    // A graceful stop: every loop closes its idle connections from now on
    // and reports those still transferring.
    void BeginDrain();

    // Connections still transferring on all loops, as last reported.
    size_t Busy() const;

    // The loop for the next connection.
    EventLoop& Next();

private:
    std::vector<std::unique_ptr<EventLoop>> loops_;
    size_t next_ = 0;
};
