// A process whose memory runs out on demand: while a limit is set, every allocation through
// operator new of at least that many bytes fails with std::bad_alloc, as a full address space
// makes it fail. Only this test program replaces operator new.
#pragma once

#include <cstddef>

namespace zeltest {

class AllocationLimit {
public:
    explicit AllocationLimit(size_t bytes);
    ~AllocationLimit();
    AllocationLimit(const AllocationLimit&) = delete;
    AllocationLimit& operator=(const AllocationLimit&) = delete;
};

}  // namespace zeltest
