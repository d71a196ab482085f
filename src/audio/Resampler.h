// Sample-rate conversion for decoded streams, so every sound plays at the output rate.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zel {

// Converts interleaved float frames from inRate to outRate with a windowed-sinc filter whose
// cutoff sits below the lower Nyquist frequency, so downsampling does not alias and upsampling
// leaves no images. Fed in pieces: output frame o is the filter centred on input instant
// o * inRate / outRate, and depends on nothing else, so it comes out the same whatever the
// pieces were and wherever conversion started.
class Resampler {
public:
    Resampler(int channels, int inRate, int outRate);

    // Starts over at output frame `out`, with the next input pushed being input frame
    // inputFor(out).
    void restart(int64_t out);
    // The first input frame output frame `out` reads.
    int64_t inputFor(int64_t out) const;

    void push(const float* in, int64_t frames);
    // No more input: the output runs to inFrames * outRate / inRate, taps past the end read
    // silence.
    void finish();
    // Up to maxFrames output frames that the input so far decides; returns how many.
    int64_t pull(float* out, int64_t maxFrames);
    int64_t nextOutput() const { return next_; }

private:
    int channels_;
    int inRate_, outRate_;
    double step_;          // input frames per output frame
    int64_t outEnd_ = -1;  // output frames in all, once finished
    int64_t next_ = 0;     // next output frame
    int64_t inStart_ = 0;  // input frame of in_[0]
    int64_t inEnd_ = 0;    // one past the last input frame pushed
    std::vector<float> in_;
    std::vector<float> table_;
};

// The whole of `in` at once; equal rates return the input unchanged.
std::vector<float> resample(const std::vector<float>& in, int channels, int inRate, int outRate);

}  // namespace zel
