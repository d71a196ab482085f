// Windowed-sinc resampler: a polyphase table of Blackman-windowed sinc taps, read with linear
// interpolation between neighbouring phases.
#include "audio/Resampler.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zel {

namespace {

constexpr int kHalfTaps = 16;  // taps on each side of the output instant
constexpr int kTaps = 2 * kHalfTaps;
constexpr int kPhases = 256;  // table resolution between two input samples

// table[p * kTaps + t]: weight of input sample (floor(x) - kHalfTaps + 1 + t) for an output
// instant at fractional offset p / kPhases past floor(x).
std::vector<float> buildTable(double cutoff) {
    std::vector<float> table((kPhases + 1) * kTaps);
    for (int p = 0; p <= kPhases; ++p) {
        const double frac = double(p) / kPhases;
        double sum = 0;
        for (int t = 0; t < kTaps; ++t) {
            const double d = double(t - kHalfTaps + 1) - frac;  // input minus output, in samples
            const double x = d * cutoff;
            const double sinc =
                x == 0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
            // Blackman window over |d| < kHalfTaps.
            const double w = 0.42 + 0.5 * std::cos(std::numbers::pi * d / kHalfTaps) +
                             0.08 * std::cos(2 * std::numbers::pi * d / kHalfTaps);
            const double v = std::abs(d) < kHalfTaps ? sinc * w : 0.0;
            table[p * kTaps + t] = float(v);
            sum += v;
        }
        // Unity gain at DC for every phase, so a constant signal stays constant.
        for (int t = 0; t < kTaps; ++t) table[p * kTaps + t] = float(table[p * kTaps + t] / sum);
    }
    return table;
}

}  // namespace

Resampler::Resampler(int channels, int inRate, int outRate)
    : channels_(channels),
      inRate_(inRate),
      outRate_(outRate),
      step_(double(inRate) / outRate),
      // Cutoff as a fraction of the input rate's Nyquist, a little below the lower of the two.
      table_(buildTable(0.95 * std::min(1.0, double(outRate) / inRate))) {}

int64_t Resampler::inputFor(int64_t out) const {
    return std::max<int64_t>(0, int64_t(double(out) * step_) - kHalfTaps + 1);
}

void Resampler::restart(int64_t out) {
    next_ = out;
    outEnd_ = -1;
    inStart_ = inEnd_ = inputFor(out);
    in_.clear();
}

void Resampler::push(const float* in, int64_t frames) {
    // What the next output no longer reads goes first, so the buffer stays a few blocks long.
    const int64_t keep = inputFor(next_);
    if (keep > inStart_) {
        const int64_t drop = std::min(keep, inEnd_) - inStart_;
        in_.erase(in_.begin(), in_.begin() + drop * channels_);
        inStart_ += drop;
    }
    in_.insert(in_.end(), in, in + frames * channels_);
    inEnd_ += frames;
}

void Resampler::finish() {
    outEnd_ = std::max(inEnd_ * outRate_ / inRate_, next_);
}

int64_t Resampler::pull(float* out, int64_t maxFrames) {
    int64_t done = 0;
    for (; done < maxFrames; ++done) {
        const int64_t o = next_;
        if (outEnd_ >= 0 && o >= outEnd_) break;
        const double x = double(o) * step_;
        const int64_t base = int64_t(x);
        const int64_t first = base - kHalfTaps + 1;
        // Until the input has ended, every tap must have arrived.
        if (outEnd_ < 0 && first + kTaps > inEnd_) break;
        const double phase = (x - double(base)) * kPhases;
        const int p = std::min(int(phase), kPhases - 1);
        const float mix = float(phase - p);
        const float* lo = &table_[p * kTaps];
        const float* hi = lo + kTaps;
        // Taps that fall before or after the input read silence and are skipped.
        const int t0 = int(std::max<int64_t>(0, -first));
        const int t1 = int(std::clamp<int64_t>(inEnd_ - first, 0, kTaps));
        float weights[kTaps];
        for (int t = t0; t < t1; ++t) weights[t] = lo[t] + (hi[t] - lo[t]) * mix;
        float* dst = out + done * channels_;
        const float* src = in_.data() + (first + t0 - inStart_) * channels_;
        if (channels_ == 2) {
            float l = 0, r = 0;
            for (int t = t0; t < t1; ++t, src += 2) {
                l += weights[t] * src[0];
                r += weights[t] * src[1];
            }
            dst[0] = l;
            dst[1] = r;
        } else {
            for (int c = 0; c < channels_; ++c) {
                float acc = 0;
                for (int t = t0; t < t1; ++t) acc += weights[t] * src[(t - t0) * channels_ + c];
                dst[c] = acc;
            }
        }
        ++next_;
    }
    return done;
}

std::vector<float> resample(const std::vector<float>& in, int channels, int inRate, int outRate) {
    if (inRate == outRate || channels <= 0 || inRate <= 0 || outRate <= 0) return in;
    Resampler r(channels, inRate, outRate);
    const int64_t inFrames = int64_t(in.size()) / channels;
    r.push(in.data(), inFrames);
    r.finish();
    std::vector<float> out(size_t(inFrames * outRate / inRate) * channels);
    out.resize(size_t(r.pull(out.data(), int64_t(out.size()) / channels) * channels));
    return out;
}

}  // namespace zel
