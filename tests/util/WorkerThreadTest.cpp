/*
 * Checks that WorkerThread runs submitted jobs one after another on a thread of its own, and
 * accepts them only between Start and Stop.
 */
#include "util/WorkerThread.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace {

TEST(WorkerThreadTest, JobsRunInTheOrderGivenAwayFromTheSubmitter)
{
    WorkerThread worker;
    ASSERT_TRUE(worker.Start());
    std::mutex mutex;
    std::vector<int> order;
    std::vector<std::thread::id> threads;
    for (int i = 0; i < 50; ++i)
        ASSERT_TRUE(worker.Submit([&, i] {
            std::lock_guard<std::mutex> lock(mutex);
            order.push_back(i);
            threads.push_back(std::this_thread::get_id());
        }));
    // Stop returns once the waiting jobs have run, so the vectors can be read below without the
    // lock.
    worker.Stop();
    ASSERT_EQ(50u, order.size());
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(i, order[i]);
    for (const std::thread::id& id : threads)
        EXPECT_NE(std::this_thread::get_id(), id);
}

TEST(WorkerThreadTest, StopRunsWhatWaitsAndRefusesWhatComesAfter)
{
    WorkerThread worker;
    EXPECT_FALSE(worker.Submit([] {}));
    ASSERT_TRUE(worker.Start());
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    int ran = 0;
    // Holds the worker until released, so that the next job can still be waiting when Stop is
    // called.
    ASSERT_TRUE(worker.Submit([released] { released.wait(); }));
    ASSERT_TRUE(worker.Submit([&ran] { ++ran; }));
    // Stop waits for the blocked job, so it runs on another thread while this one releases that
    // job.
    std::thread stopper([&worker] { worker.Stop(); });
    release.set_value();
    stopper.join();
    EXPECT_EQ(1, ran);
    EXPECT_FALSE(worker.Submit([&ran] { ++ran; }));
    EXPECT_EQ(1, ran);
}

}  // namespace
