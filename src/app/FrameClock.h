// The frame clock: ticks (1/20 s) of show time, and the fixed-step schedule that captures and
// headless runs draw their frames on.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "platform/Clock.h"

namespace zel {

// Real-time play: after each frame's update the clock adds the milliseconds that passed
// (a 32-bit difference, so the counter may wrap) times 0.02.
class FrameClock {
public:
    explicit FrameClock(Clock& clock) : clock_(clock) {}
    void start() { lastMillis_ = clock_.millis(); }
    void advance() {
        uint32_t now = clock_.millis();
        ticks_ += static_cast<uint32_t>(now - lastMillis_) * 0.02;
        lastMillis_ = now;
    }
    double ticks() const { return ticks_; }

private:
    Clock& clock_;
    double ticks_ = 0.0;
    uint32_t lastMillis_ = 0;
};

// What the show can say about its own length.
struct ShowLength {
    bool hasMusic = false;
    int32_t lastTimedTick = 0;
    std::function<bool(double t)> musicEnded;  // called only when hasMusic
};

// Frame k is drawn at tick offset + k * 20 / fps, exactly, whatever the fps. A run ends after
// `frames` frames, or before the first frame past `untilTick`; with neither, before the first
// frame at which the music has ended, or (no music) the first frame past the last timed tick.
class FrameSchedule {
public:
    FrameSchedule(double fps, int32_t startOffset, std::optional<int64_t> frames,
                  std::optional<int32_t> untilTick)
        : fps_(fps), offset_(startOffset), frames_(frames), until_(untilTick) {}

    double tickOf(int64_t k) const { return offset_ + static_cast<double>(k) * 20.0 / fps_; }
    double msPerFrame() const { return 1000.0 / fps_; }
    bool draws(int64_t k, const ShowLength& show) const;
    // The frame count that --frames and --until allow; nullopt when the show's length decides.
    std::optional<int64_t> bound() const;

private:
    double fps_;
    int32_t offset_;
    std::optional<int64_t> frames_;
    std::optional<int32_t> until_;
};

}  // namespace zel
