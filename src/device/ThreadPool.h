// A small fixed pool of worker threads that run the stages of one flush of the pipeline.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace zel {

class ThreadPool {
public:
    // threads counts the calling thread too; 1 runs everything on the caller.
    explicit ThreadPool(int threads);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    int size() const { return int(workers_.size()) + 1; }
    // Whether every thread may have a core to itself (the process may use as many).
    bool ownCores() const { return spin_; }
    // The cores the process could use when the pool started.
    int cores() const { return cores_; }

    // Calls job(context, i) for every i in [0, size()), one index per thread, the caller taking
    // index 0, and returns when all have finished; what a job threw is thrown then.
    void run(void (*job)(void* context, int index), void* context) {
        start(job, context);
        finish();
    }
    // run in two halves: start sets the workers going on indices [1, size()) and returns;
    // finish runs index 0 on the caller, then waits for the workers. Every start is followed
    // by one finish before the next start.
    void start(void (*job)(void* context, int index), void* context);
    void finish();

private:
    void work(int index);

    std::vector<std::thread> workers_;
    // Waiting threads spin a little before they sleep, when every thread has a core of its
    // own: a sleeping thread takes tens of microseconds to wake, as long as a batch of small
    // triangles takes to draw on many cores.
    bool spin_ = false;
    int cores_ = 1;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::atomic<uint64_t> generation_{0};  // changed under mutex_; read unlocked while spinning
    std::atomic<int> pending_{0};          // the workers still running the job
    bool stopping_ = false;
    void (*job_)(void*, int) = nullptr;
    void* context_ = nullptr;
    std::exception_ptr workerThrew_;  // the first a worker's job threw in this run
};

}  // namespace zel
