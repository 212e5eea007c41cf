/*
 * Runs one parallel loop at a time over a fixed set of threads. run puts a Job that lives on its
 * own stack into job_ and bumps generation_, which wakes the workers in workerMain. The workers
 * and the caller then pull chunks from the job's atomic counter in work. Each thread adds the
 * indices it finished to completed_ under mutex_, and run waits on done_ until all n are counted
 * and no worker is still inside the job. Only after that does the Job go out of scope, and fail
 * keeps the first exception for run to rethrow.
 */
#include "platform/workerpool.h"

#include <algorithm>

namespace platform {

int processorCount()
{
    const unsigned n = std::thread::hardware_concurrency();
    // hardware_concurrency answers 0 when the count is unknown; that becomes 1, and counts above
    // 1024 are capped.
    return n == 0 ? 1 : int(std::min(n, 1024u));
}

int workUnitSize(int n, int workers)
{
    if (workers <= 0)
        return n;
    // Using long long keeps n + d - 1 from overflowing int. Example: n = 1000 with 3 workers gives
    // d = 16 and ceil(1000 / 16) = 63 indices per chunk.
    const long long d = 4LL * (workers + 1);
    return int(std::max(1LL, (n + d - 1) / d));
}

WorkerPool::WorkerPool(int numWorkers)
{
    try {
        for (int i = 0; i < numWorkers; ++i)
            threads_.emplace_back([this] { workerMain(); });
    } catch (...) {
        finish();
        throw;
    }
}

WorkerPool::~WorkerPool() { finish(); }

void WorkerPool::finish()
{
    // Waits for a loop that another thread is running.
    std::lock_guard<std::mutex> call(callMutex_);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under mutex_ so no worker can miss it between testing its wait predicate and going
        // to sleep.
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_)
        if (t.joinable())
            t.join();
    // With no threads left, run picks a unit of n for later loops and does them on the caller.
    threads_.clear();
}

void WorkerPool::fail(std::exception_ptr e)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the first exception of a loop is kept; later ones are dropped.
    if (!error_)
        error_ = e;
}

int WorkerPool::work(Job& job)
{
    int done = 0;
    for (;;) {
        const int begin = job.next.fetch_add(job.unit, std::memory_order_relaxed);
        if (begin >= job.n)
            return done;
        const int end = std::min(job.n, begin + job.unit);
        try {
            for (int i = begin; i < end; ++i)
                job.fn(job.ctx, i);
        } catch (...) {
            fail(std::current_exception());
        }
        // The whole chunk counts as done even when a body threw part way, so completed_ still
        // reaches n and the wait in run ends.
        done += end - begin;
    }
}

void WorkerPool::run(int n, Fn fn, void* ctx)
{
    if (n <= 0)
        return;
    std::lock_guard<std::mutex> call(callMutex_);
    Job job;
    job.fn = fn;
    job.ctx = ctx;
    job.n = n;
    job.unit = std::max(1, workUnitSize(n, int(threads_.size())));
    // Example: n = 10 with 3 workers gives unit 1, so the loop is shared. With no workers the unit
    // is n, and the caller does it all without waking anyone.
    const bool shared = !threads_.empty() && n > job.unit;
    if (shared) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            job_ = &job;
            ++generation_;
            completed_ = 0;
            error_ = nullptr;
        }
        wake_.notify_all();
    }
    const int mine = work(job);
    std::exception_ptr error;
    if (shared) {
        std::unique_lock<std::mutex> lock(mutex_);
        completed_ += mine;
        // Workers that have not yet joined this loop never will: job_ is gone below.
        done_.wait(lock, [&] { return completed_ == n && inJob_ == 0; });
        job_ = nullptr;
        error = error_;
        error_ = nullptr;
    } else {
        std::lock_guard<std::mutex> lock(mutex_);
        error = error_;
        error_ = nullptr;
    }
    if (error)
        std::rethrow_exception(error);
}

void WorkerPool::workerMain()
{
    unsigned seen = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // A worker whose seen equals generation_ has already taken part in this loop and sleeps
        // on, even while job_ still points to it.
        wake_.wait(lock, [&] { return stopping_ || (job_ && generation_ != seen); });
        if (stopping_)
            return;
        seen = generation_;
        Job& job = *job_;
        // Counted in before the lock drops, so run cannot clear job_ while this worker still reads
        // the Job.
        ++inJob_;
        lock.unlock();
        const int mine = work(job);
        lock.lock();
        completed_ += mine;
        --inJob_;
        // Only a worker signals here; the caller adds its own share in run and tests the same
        // predicate there.
        if (completed_ == job.n && inJob_ == 0)
            done_.notify_one();
    }
}

} // namespace platform
