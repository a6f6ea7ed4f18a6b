#pragma once
// One thread that runs the jobs handed to it, one after another in the
// order given: work that may take long (a flush to stable storage) leaves
// the event loops, which serve other connections meanwhile.
//
// Submit may be called from any thread. A job must not touch what its
// submitter may free before the job ends: it owns copies, or shares
// ownership. Stop (or the destructor) runs every job already submitted,
// then ends the thread.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class WorkerThread {
public:
    WorkerThread() = default;
    ~WorkerThread() { Stop(); }
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // False when the thread could not be started.
    bool Start();

    // Queues job behind those before it. False (the job is dropped) when
    // the thread is not running.
    bool Submit(std::function<void()> job);

    void Stop();

private:
    void Run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool running_ = false;
    bool stopping_ = false;
    std::thread thread_;
};
