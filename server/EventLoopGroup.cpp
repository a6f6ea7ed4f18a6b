/*
 * Passes starts, stops and drains to the loops in turn; only the constructor fills the list, so
 * references from Next last as long as the group.
 */
#include "server/EventLoopGroup.h"

#include <thread>

EventLoopGroup::EventLoopGroup(int count)
{
    size_t loops = count > 0 ? static_cast<size_t>(count) : std::thread::hardware_concurrency();
    // The core count may be unknown (0); Next needs at least one loop to index and divide by.
    if (loops == 0)
        loops = 1;
    for (size_t i = 0; i < loops; ++i)
        loops_.push_back(std::make_unique<EventLoop>());
}

EventLoopGroup::~EventLoopGroup() { Stop(); }

int EventLoopGroup::Start()
{
    for (auto& loop : loops_) {
        if (const int error = loop->Start(); error != 0) {
            // Loops without a running thread, the failed one included, ignore this.
            Stop();
            return error;
        }
    }
    return 0;
}

void EventLoopGroup::Stop()
{
    for (auto& loop : loops_)
        loop->Stop();
}

void EventLoopGroup::BeginDrain()
{
    for (auto& loop : loops_)
        loop->BeginDrain();
}

size_t EventLoopGroup::Busy() const
{
    size_t busy = 0;
    for (const auto& loop : loops_)
        busy += loop->busy();
    return busy;
}

EventLoop& EventLoopGroup::Next()
{
    EventLoop& loop = *loops_[next_];
    // With three loops: 0, 1, 2, 0.
    next_ = (next_ + 1) % loops_.size();
    return loop;
}
