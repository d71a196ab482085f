// The signals are blocked rather than caught: a blocked signal stays pending for the run to
// see, and nothing runs in a handler.
#include "platform/InterruptGuard.h"

#include <pthread.h>

#include <ctime>

namespace zel {

namespace {

sigset_t interruptSignals() {
    sigset_t s;
    sigemptyset(&s);
    sigaddset(&s, SIGINT);
    sigaddset(&s, SIGTERM);
    sigaddset(&s, SIGHUP);
    return s;
}

}  // namespace

InterruptGuard::InterruptGuard() {
    sigset_t held = interruptSignals();
    sigaddset(&held, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &held, &old_);
}

InterruptGuard::~InterruptGuard() {
    // The run has answered an interrupt by stopping (its exit code says so), and a write into a
    // closed pipe leaves SIGPIPE waiting: neither may end the process once unblocked.
    sigset_t taken = interruptSignals();
    sigaddset(&taken, SIGPIPE);
    const timespec now{0, 0};
    while (sigtimedwait(&taken, nullptr, &now) > 0) {
    }
    pthread_sigmask(SIG_SETMASK, &old_, nullptr);
}

bool InterruptGuard::pending() const {
    sigset_t waiting;
    if (sigpending(&waiting) != 0) return false;
    return sigismember(&waiting, SIGINT) == 1 || sigismember(&waiting, SIGTERM) == 1 ||
           sigismember(&waiting, SIGHUP) == 1;
}

}  // namespace zel
