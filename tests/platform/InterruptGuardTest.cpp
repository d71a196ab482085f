// Interrupts held back while a run works: seen as pending, taken at the end, never fatal.
#include <gtest/gtest.h>
#include <pthread.h>

#include <csignal>

#include "platform/InterruptGuard.h"

namespace {

bool blocked(int signal) {
    sigset_t mask;
    pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    return sigismember(&mask, signal) == 1;
}

bool waiting(int signal) {
    sigset_t set;
    sigpending(&set);
    return sigismember(&set, signal) == 1;
}

TEST(InterruptGuard, HoldsInterruptsAndTakesThemAtItsEnd) {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal);
        {
            zel::InterruptGuard guard;
            EXPECT_FALSE(guard.pending());
            ASSERT_EQ(std::raise(signal), 0);  // would end the test program unheld
            EXPECT_TRUE(guard.pending());
            EXPECT_TRUE(guard.pending());  // it stays pending until the guard ends
        }
        EXPECT_FALSE(waiting(signal));
        EXPECT_FALSE(blocked(signal));  // the mask is as it was
    }
}

TEST(InterruptGuard, ABrokenPipeIsNoInterruptAndNotFatal) {
    {
        zel::InterruptGuard guard;
        ASSERT_EQ(std::raise(SIGPIPE), 0);
        EXPECT_FALSE(guard.pending());
    }
    EXPECT_FALSE(waiting(SIGPIPE));
    EXPECT_FALSE(blocked(SIGPIPE));
}

}  // namespace
