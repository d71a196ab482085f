// The soundtrack of a fixed-step run as it is heard, frame by frame, for a video export: the
// sound of every playing channel from where the clock has it, so a show started part-way, a
// late playmusic or a music switch sound in the video as they would have played.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "audio/AudioLayer.h"

namespace zel {

class SoundtrackRecorder {
public:
    // Frame k of the video covers [k, k + 1) / fps seconds; the sound written for frames 0..k
    // is always round((k + 1) * rate / fps) sample frames long, so picture and sound never drift.
    explicit SoundtrackRecorder(double fps) : fps_(fps) {}

    // Call once per video frame, after the frame's update and before the clock moves on: the
    // frame's share of sound, interleaved stereo 16-bit, replaces out.
    void record(const AudioLayer& audio, std::vector<int16_t>& out);

    int64_t framesRecorded() const { return frames_; }

private:
    // A channel that moves on as the clock does continues from where the last frame's sound
    // ended; only a jump (a new position, a restart) further than this re-reads the clock.
    // The fixed-step clock rounds to whole milliseconds, so neighbouring frames disagree by up
    // to about one.
    static constexpr int64_t kSlackFrames = AudioLayer::kRate / 500;  // 2 ms

    double fps_;
    int64_t frames_ = 0;                   // video frames recorded
    int64_t written_ = 0;                  // sample frames written
    std::map<AudioHandle, int64_t> next_;  // per playing channel: its next sample frame
};

}  // namespace zel
