// Wall-clock time of one frame split by the stage of the pipeline it went to, for the show
// benchmark. The drawing code marks the stages it enters; nothing is measured unless a device
// hands out a StageTimes (Device::stageTimes).
#pragma once

#include <chrono>
#include <cstdint>

namespace zel {

enum class Stage : int {
    Other,        // timeline, overlays' set-up, music, everything not below
    Motion,       // keyframe evaluation and the transform chain
    Lighting,     // vertex and corner colours
    Clipping,     // near-plane cut, projection, facing tests, screen clippers, batch fill
    Rasterizing,  // the device's draws, clears and copies
    Presenting,   // handing the finished frame on
};
constexpr int kStageCount = 6;

// Time goes to the stage entered last; entering a stage returns the one to go back to, so
// stages nest (a draw inside the clipping stage counts as rasterizing only).
class StageTimes {
public:
    static int64_t nowNanos() {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    // Starts a frame: all stages at zero, time from now on counted as Other.
    void beginFrame() {
        for (int64_t& n : nanos_) n = 0;
        current_ = Stage::Other;
        since_ = nowNanos();
    }
    // Counts the time up to now, so nanos() is complete.
    void endFrame() { enter(current_); }

    Stage enter(Stage s) {
        const int64_t now = nowNanos();
        nanos_[int(current_)] += now - since_;
        since_ = now;
        const Stage previous = current_;
        current_ = s;
        return previous;
    }
    int64_t nanos(Stage s) const { return nanos_[int(s)]; }

private:
    int64_t nanos_[kStageCount] = {};
    Stage current_ = Stage::Other;
    int64_t since_ = 0;
};

// Marks a stage for the life of the scope; does nothing without a StageTimes.
class StageScope {
public:
    StageScope(StageTimes* times, Stage s) : times_(times) {
        if (times_) previous_ = times_->enter(s);
    }
    ~StageScope() {
        if (times_) times_->enter(previous_);
    }
    StageScope(const StageScope&) = delete;
    StageScope& operator=(const StageScope&) = delete;

private:
    StageTimes* times_;
    Stage previous_ = Stage::Other;
};

}  // namespace zel
