// The replaced operator new behind AllocationLimit; the library's nothrow forms call it.
#include "memory/AllocationLimit.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace {
std::atomic<size_t> gLimit{SIZE_MAX};
}

namespace zeltest {
AllocationLimit::AllocationLimit(size_t bytes) {
    gLimit.store(bytes);
}
AllocationLimit::~AllocationLimit() {
    gLimit.store(SIZE_MAX);
}
}  // namespace zeltest

void* operator new(size_t bytes) {
    if (bytes >= gLimit.load(std::memory_order_relaxed)) throw std::bad_alloc();
    for (;;) {
        if (void* p = std::malloc(bytes ? bytes : 1)) return p;
        std::new_handler handler = std::get_new_handler();
        if (!handler) throw std::bad_alloc();
        handler();
    }
}

void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, size_t) noexcept {
    std::free(p);
}

// The array forms too: a sanitizer's runtime brings its own, which would not ask the limit.
void* operator new[](size_t bytes) {
    return operator new(bytes);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p, size_t) noexcept {
    std::free(p);
}
