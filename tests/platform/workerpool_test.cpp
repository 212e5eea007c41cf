/*
 * Tests platform::WorkerPool and workUnitSize. parallelFor(n, f) calls f for each index in [0, n),
 * shares chunks of the range between the worker threads and the calling thread, and returns once
 * all are done. The tests cover chunk sizes and exactly-once coverage. They also check that the
 * caller takes part and that zero workers or a finished pool run everything on the caller.
 * Finally, the first exception must be rethrown after every index, and loops from two threads must
 * share one pool.
 */
#include "platform/workerpool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using platform::WorkerPool;
using platform::workUnitSize;

// By these cases the chunk is a quarter of each thread's share, counting the caller, rounded up.
// So 130 over 1 worker gives 130 / 2 / 4 = 16.25, that is 17, and 33 over 7 gives 33 / 8 / 4 ≈
// 1.03, that is 2. With no worker the whole range is one chunk.
TEST(WorkUnitSize, ChunksOfAQuarterShare)
{
    struct Case
    {
        int n, workers, expected;
    } cases[] = {
        {100, 0, 100}, // no worker: the caller takes everything at once
        {0, 0, 0},     {1, 7, 1},   {32, 7, 1}, {33, 7, 2}, {64, 7, 2},
        {65, 7, 3},    {130, 1, 17}, {2, 1, 1}, {8, 1, 1},  {9, 1, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(workUnitSize(c.n, c.workers), c.expected) << c.n << " over " << c.workers;
}

TEST(WorkerPool, EveryIndexRunsExactlyOnce)
{
    for (int workers : {0, 1, 3, 7}) {
        WorkerPool pool(workers);
        EXPECT_EQ(pool.numWorkers(), workers);
        for (int n : {1, 2, 31, 32, 33, 1000}) {
            // Indices run on several threads, hence atomics. A skipped or repeated index leaves a
            // count other than 1.
            std::vector<std::atomic<int>> hits(static_cast<size_t>(n));
            pool.parallelFor(n, [&](int i) { hits[size_t(i)].fetch_add(1); });
            for (int i = 0; i < n; ++i)
                ASSERT_EQ(hits[size_t(i)].load(), 1) << "index " << i << " of " << n << ", " << workers << " workers";
        }
    }
}

TEST(WorkerPool, ReturnsOnlyWhenSlowIndicesAreDone)
{
    WorkerPool pool(3);
    std::atomic<int> finished{0};
    pool.parallelFor(16, [&](int) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        finished.fetch_add(1);
    });
    // The count is read right after parallelFor returns, so every slow index must already have
    // finished.
    EXPECT_EQ(finished.load(), 16);
}

TEST(WorkerPool, CallerTakesPartAndWorkersToo)
{
    WorkerPool pool(2);
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<bool> callerWorked{false};
    std::mutex m;
    std::set<std::thread::id> seen;
    // The workers' indices wait for the caller to do one of its own: the loop would hang
    // (and the wait time out) if the caller only waited.
    pool.parallelFor(24, [&](int) {
        const bool onCaller = std::this_thread::get_id() == caller;
        if (onCaller) {
            callerWorked = true;
        } else {
            // The limit stops a caller that only waits from hanging the test; it then fails on
            // callerWorked instead.
            const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!callerWorked && std::chrono::steady_clock::now() < limit)
                std::this_thread::yield();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        std::lock_guard<std::mutex> lock(m);
        seen.insert(std::this_thread::get_id());
    });
    EXPECT_TRUE(callerWorked.load());
    EXPECT_TRUE(seen.count(caller));
    // The caller and at least one worker must each have run an index.
    EXPECT_GE(seen.size(), 2u) << "no worker thread took part";
}

TEST(WorkerPool, NoWorkerRunsAllOnTheCaller)
{
    WorkerPool pool(0);
    const std::thread::id caller = std::this_thread::get_id();
    int others = 0;
    pool.parallelFor(50, [&](int) { others += std::this_thread::get_id() != caller; });
    EXPECT_EQ(others, 0);
}

TEST(WorkerPool, FirstExceptionReachesTheCallerAfterTheRest)
{
    WorkerPool pool(3);
    std::atomic<int> ran{0};
    EXPECT_THROW(pool.parallelFor(40,
                                  [&](int i) {
                                      ran.fetch_add(1);
                                      // Only index 5 throws, yet all 40 must run before the
                                      // exception reaches the caller.
                                      if (i == 5)
                                          throw std::runtime_error("index 5");
                                  }),
                 std::runtime_error);
    EXPECT_EQ(ran.load(), 40);
    // The pool stays usable.
    std::atomic<int> again{0};
    pool.parallelFor(40, [&](int) { again.fetch_add(1); });
    EXPECT_EQ(again.load(), 40);
}

TEST(WorkerPool, FinishStopsThreadsAndLaterLoopsRunOnTheCaller)
{
    WorkerPool pool(3);
    pool.finish();
    EXPECT_EQ(pool.numWorkers(), 0);
    // A second finish must be harmless.
    pool.finish();
    const std::thread::id caller = std::this_thread::get_id();
    int others = 0;
    pool.parallelFor(30, [&](int) { others += std::this_thread::get_id() != caller; });
    EXPECT_EQ(others, 0);
}

TEST(WorkerPool, LoopsFromTwoThreadsEachCompleteOnTheirOwn)
{
    WorkerPool pool(3);
    std::atomic<int> failures{0};
    auto loops = [&] {
        for (int k = 0; k < 20; ++k) {
            std::atomic<int> count{0};
            pool.parallelFor(64, [&](int) { count.fetch_add(1); });
            // Each call has its own counter, so an index given to the other thread's loop or an
            // early return leaves it short of 64.
            if (count.load() != 64)
                failures.fetch_add(1);
        }
    };
    std::thread a(loops), b(loops);
    a.join();
    b.join();
    EXPECT_EQ(failures.load(), 0);
}

} // namespace
