// The two millisecond clocks: real time for playing, fixed steps for captures.
#include "platform/Clock.h"

#include <cmath>

namespace zel {

uint32_t SteadyClock::millis() {
    auto elapsed = std::chrono::steady_clock::now() - start_;
    // Wraps after about 49 days, like the timer it stands in for; callers take differences.
    return static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

uint32_t FixedStepClock::millis() {
    // Rounded from the exact product so that k steps of 1000/F never drift by a millisecond
    // (k * 33.333... may land a hair below the integer it should be).
    auto ms = static_cast<uint64_t>(std::llround(static_cast<double>(frames_) * step_));
    return start_ + static_cast<uint32_t>(ms);
}

}  // namespace zel
