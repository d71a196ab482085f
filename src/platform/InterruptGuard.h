// Interrupts held back while a long run (an export, a benchmark) works, so it can stop between
// frames and tidy up instead of being killed half-way.
#pragma once

#include <csignal>

namespace zel {

// Interrupts (SIGINT, SIGTERM, SIGHUP) held back for the life of the object, in this thread and
// in every thread it starts, so an export can stop between frames and tidy up. SIGPIPE is held
// back too: a pipe whose reader has gone is then an error to handle, not the end of the process.
class InterruptGuard {
public:
    InterruptGuard();
    ~InterruptGuard();  // takes the held signals, then restores the old signal mask
    InterruptGuard(const InterruptGuard&) = delete;
    InterruptGuard& operator=(const InterruptGuard&) = delete;

    // An interrupt is waiting (it stays waiting; the run stops at its next check).
    bool pending() const;

private:
    sigset_t old_;
};

}  // namespace zel
