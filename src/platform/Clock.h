// Millisecond time for the frame clock, the flare fades and music timing; in a capture the
// fixed-step clock stands in, so the same command gives the same frames.
#pragma once

#include <chrono>
#include <cstdint>

namespace zel {

class Clock {
public:
    virtual ~Clock() = default;
    // A 32-bit millisecond counter; differences are taken in 32-bit arithmetic.
    virtual uint32_t millis() = 0;
};

// Real time from a steady clock.
class SteadyClock final : public Clock {
public:
    uint32_t millis() override;

private:
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// Time that moves only when told: exactly msPerFrame per advance().
class FixedStepClock final : public Clock {
public:
    explicit FixedStepClock(double msPerFrame, uint32_t startMillis = 0)
        : step_(msPerFrame), start_(startMillis) {}
    uint32_t millis() override;
    void advance() { ++frames_; }
    uint64_t frames() const { return frames_; }
    double msPerFrame() const { return step_; }

private:
    double step_;
    uint32_t start_;
    uint64_t frames_ = 0;
};

}  // namespace zel
