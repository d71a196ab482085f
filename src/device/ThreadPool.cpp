// Worker threads that spin briefly, then park on a condition variable between draws.
#include "device/ThreadPool.h"

#include <sched.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <new>
#include <system_error>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace zel {

namespace {

// Long enough to cover the caller's recording of the next batch of a frame of small draws.
constexpr auto kSpinTime = std::chrono::microseconds(50);

void relax() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
}

// Spins until done() or for kSpinTime; whether done() held.
template <class Done>
bool spinUntil(Done&& done) {
    const auto until = std::chrono::steady_clock::now() + kSpinTime;
    for (;;) {
        for (int i = 0; i < 64; ++i) {
            if (done()) return true;
            relax();
        }
        if (std::chrono::steady_clock::now() >= until) return false;
    }
}

// The cores this process may run on.
int usableCores() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof(set), &set) != 0) return 1;
    return std::max(CPU_COUNT(&set), 1);
}

}  // namespace

ThreadPool::ThreadPool(int threads) {
    // More threads than cores: a spinning thread would hold up one that has work. Decided
    // before the workers start, as they read it.
    cores_ = usableCores();
    spin_ = threads > 1 && threads <= cores_;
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
        generation_.fetch_add(1, std::memory_order_release);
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
        pending_.store(int(workers_.size()), std::memory_order_relaxed);
        generation_.fetch_add(1, std::memory_order_release);  // publishes the job to spinners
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
    auto allDone = [this] { return pending_.load(std::memory_order_acquire) == 0; };
    if (!spin_ || !spinUntil(allDone)) {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, allDone);
    }
    std::lock_guard<std::mutex> lock(mutex_);  // workerThrew_ is written under it
    if (!thrown) thrown = std::exchange(workerThrew_, nullptr);
    workerThrew_ = nullptr;
    if (thrown) std::rethrow_exception(thrown);
}

void ThreadPool::work(int index) {
    uint64_t seen = 0;
    for (;;) {
        auto started = [&] { return generation_.load(std::memory_order_acquire) != seen; };
        if (!spin_ || !spinUntil(started)) {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, started);
        }
        // What start wrote before the generation it published (the job stays until finish
        // has seen every worker done with it).
        if (stopping_) return;
        seen = generation_.load(std::memory_order_acquire);
        void (*job)(void*, int) = job_;
        void* context = context_;
        std::exception_ptr thrown;
        try {
            job(context, index);
        } catch (...) {
            thrown = std::current_exception();
        }
        if (thrown) {
            std::lock_guard<std::mutex> lock(mutex_);
            if (!workerThrew_) workerThrew_ = thrown;
        }
        if (pending_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            // Under the mutex, so a caller between its test and its sleep cannot miss it.
            { std::lock_guard<std::mutex> lock(mutex_); }
            done_.notify_one();
        }
    }
}

}  // namespace zel
