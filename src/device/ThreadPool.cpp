// Worker threads parked on a condition variable between draws.
#include "device/ThreadPool.h"

#include <algorithm>
#include <exception>
#include <new>
#include <system_error>
#include <utility>

namespace zel {

ThreadPool::ThreadPool(int threads) {
    // Threads the system cannot start leave a smaller pool: the bands are fewer, not lost.
    try {
        workers_.reserve(size_t(std::max(threads - 1, 0)));
        for (int i = 1; i < threads; ++i) workers_.emplace_back([this, i] { work(i); });
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
}

ThreadPool::~ThreadPool() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& t : workers_) t.join();
}

void ThreadPool::start(void (*job)(void*, int), void* context) {
    if (workers_.empty()) {
        job_ = job;
        context_ = context;
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        job_ = job;
        context_ = context;
        pending_ = int(workers_.size());
        ++generation_;
    }
    wake_.notify_all();
}

void ThreadPool::finish() {
    // What a job throws (memory that runs out) is thrown here, on the caller, once every
    // thread has let go of the context; a worker thread must not end the process with it.
    std::exception_ptr thrown;
    try {
        job_(context_, 0);
    } catch (...) {
        thrown = std::current_exception();
    }
    if (workers_.empty()) {
        if (thrown) std::rethrow_exception(thrown);
        return;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return pending_ == 0; });
    if (!thrown) thrown = std::exchange(workerThrew_, nullptr);
    workerThrew_ = nullptr;
    if (thrown) std::rethrow_exception(thrown);
}

void ThreadPool::work(int index) {
    uint64_t seen = 0;
    for (;;) {
        void (*job)(void*, int);
        void* context;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
            if (stopping_) return;
            seen = generation_;
            job = job_;
            context = context_;
        }
        std::exception_ptr thrown;
        try {
            job(context, index);
        } catch (...) {
            thrown = std::current_exception();
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (thrown && !workerThrew_) workerThrew_ = thrown;
            if (--pending_ == 0) done_.notify_one();
        }
    }
}

}  // namespace zel
