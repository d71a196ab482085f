// Supersampled captures and videos: frames drawn N times wider and higher are filtered down to
// the asked size, an N x N box of pixels averaged in linear light, before they go on.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/FrameSink.h"

namespace zel {

class SupersampleSink final : public FrameSink {
public:
    // factor: 2, 3 or 4. target: where the filtered frames go (not owned; may be set later).
    // threads: how many share the filtering of a frame.
    SupersampleSink(int factor, FrameSink* target, int threads);

    void setTarget(FrameSink* target) { target_ = target; }
    // Filters a frame whose sides are factor times the asked ones and hands it on.
    bool present(const FrameView& frame) override;

    // Time spent filtering, for the benchmark.
    double filterSeconds() const { return filterSeconds_; }
    uint64_t frames() const { return frames_; }

private:
    int factor_;
    int threads_;
    FrameSink* target_;
    std::vector<uint8_t> out_;
    double filterSeconds_ = 0.0;
    uint64_t frames_ = 0;
};

// The filter itself, exposed for tests: src is factor x (width, height) pixels of layout, dst
// receives width x height pixels of the same layout, rows packed; threads share the rows.
void boxFilterDown(const FrameView& src, int factor, std::vector<uint8_t>& dst, int threads = 1);

}  // namespace zel
