/*
 * Runs queued jobs on one thread, with mutex_ guarding the queue and both flags; Submit and Stop
 * change them under it, then wake Run.
 */
#include "util/WorkerThread.h"

#include <system_error>

bool WorkerThread::Start()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (running_)
        return true;
    try {
        // The new thread blocks on mutex_ until Start returns, so after a restart it sees
        // stopping_ already cleared.
        thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        return false;
    }
    running_ = true;
    stopping_ = false;
    return true;
}

bool WorkerThread::Submit(std::function<void()> job)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!running_ || stopping_)
            return false;
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
    return true;
}

void WorkerThread::Stop()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!running_)
            return;
        stopping_ = true;
    }
    wake_.notify_one();
    // Joined with mutex_ released, since Run needs it to drain the queue.
    thread_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = false;
}

void WorkerThread::Run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        // An empty queue here means stopping_ is set, so jobs still queued run before the thread
        // ends.
        if (jobs_.empty())
            return;
        std::function<void()> job = std::move(jobs_.front());
        jobs_.pop_front();
        // The job runs unlocked: submitters never wait for it.
        lock.unlock();
        job();
        lock.lock();
    }
}
