#pragma once
// A fixed set of worker threads for the editor's frame: one parallel loop at a time, in
// which the calling thread takes part and which returns only when every index is done.
// std::thread in both builds (MinGW's posix threads on Windows): one implementation that
// the thread sanitizer understands, and no hand-made Win32 thread pool to keep in step.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

// The processors the system reports, at least 1.
int processorCount();

// Indices handed out at once by a loop of n over a pool of `workers` threads: n when there
// is no worker, otherwise max(1, ceil(n / (4 * (workers + 1)))).
int workUnitSize(int n, int workers);

class WorkerPool
{
public:
    // Starts numWorkers threads (none for 0 or less; the caller then does all the work).
    // Throws std::system_error when the system refuses a thread; those started are stopped.
    explicit WorkerPool(int numWorkers);
    // Finishes the pool.
    ~WorkerPool();

    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    int numWorkers() const { return int(threads_.size()); }

    // Calls body(i) for every i in [0, n), in chunks of workUnitSize(n, numWorkers())
    // indices, on the workers and on the calling thread; returns once all are done. The
    // first exception a body throws is rethrown here after the rest has finished. Loops
    // from several threads run one after the other; a body must not start a loop itself.
    template <typename Body>
    void parallelFor(int n, Body&& body)
    {
        using B = std::remove_reference_t<Body>;
        run(n, [](void* ctx, int i) { (*static_cast<B*>(ctx))(i); }, &body);
    }

    // Waits for the running loop, if any, then stops and joins the threads. Later loops run
    // on the calling thread alone. Idempotent.
    void finish();

private:
    using Fn = void (*)(void*, int);
    struct Job
    {
        Fn fn;
        void* ctx;
        int n;
        int unit;
        std::atomic<int> next{0};
    };

    void run(int n, Fn fn, void* ctx);
    void workerMain();
    // Takes chunks of job until none is left; answers how many indices this thread did.
    int work(Job& job);
    void fail(std::exception_ptr e);

    std::vector<std::thread> threads_;
    std::mutex callMutex_; // one loop at a time
    std::mutex mutex_;     // guards everything below
    std::condition_variable wake_;
    std::condition_variable done_;
    Job* job_ = nullptr;
    unsigned generation_ = 0; // bumped per loop, so a worker joins each loop once
    int completed_ = 0;       // indices done in the current loop
    int inJob_ = 0;           // workers still inside the current loop
    std::exception_ptr error_;
    bool stopping_ = false;
};

} // namespace platform
