// The fixed-step clock must land on exact milliseconds however many frames pass.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "platform/Clock.h"

using zel::FixedStepClock;

TEST(FixedStepClock, StepsLandOnTheNearestMillisecond) {
    struct Case {
        double fps;
        uint32_t start;
    } cases[] = {{30, 0}, {20, 7}, {60, 0}, {24, 1000}, {29.97, 0}, {7, 0xFFFFFF00u}};
    for (const auto& c : cases) {
        FixedStepClock clock(1000.0 / c.fps, c.start);
        EXPECT_EQ(clock.millis(), c.start) << c.fps;
        for (int k = 1; k <= 100000; ++k) {
            clock.advance();
            auto expected = static_cast<uint32_t>(c.start + std::llround(k * 1000.0 / c.fps));
            ASSERT_EQ(clock.millis(), expected) << "fps " << c.fps << " frame " << k;
        }
        EXPECT_EQ(clock.frames(), 100000u);
    }
}

TEST(FixedStepClock, TimeOnlyMovesWhenAdvanced) {
    FixedStepClock clock(50.0);
    EXPECT_EQ(clock.millis(), clock.millis());
    clock.advance();
    clock.advance();
    EXPECT_EQ(clock.millis(), 100u);
    // Wrapping start: 32-bit differences still give one step per frame.
    FixedStepClock wrap(40.0, 0xFFFFFFF0u);
    uint32_t before = wrap.millis();
    wrap.advance();
    EXPECT_EQ(static_cast<uint32_t>(wrap.millis() - before), 40u);
}

TEST(SteadyClock, CountsMilliseconds) {
    zel::SteadyClock clock;
    uint32_t a = clock.millis();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    uint32_t b = clock.millis();
    // At least the time slept, and not microseconds or seconds.
    EXPECT_GE(b - a, 29u);
    EXPECT_LT(b - a, 30000u);
}
