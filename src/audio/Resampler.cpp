// Windowed-sinc resampler: a polyphase table of Blackman-windowed sinc taps, read with linear
// interpolation between neighbouring phases.
#include "audio/Resampler.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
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

std::vector<float> resample(const std::vector<float>& in, int channels, int inRate, int outRate) {
    if (inRate == outRate || channels <= 0 || inRate <= 0 || outRate <= 0) return in;
    const int64_t inFrames = int64_t(in.size()) / channels;
    const int64_t outFrames = inFrames * outRate / inRate;
    // Cutoff as a fraction of the input rate's Nyquist, a little below the lower of the two.
    const double cutoff = 0.95 * std::min(1.0, double(outRate) / inRate);
    const std::vector<float> table = buildTable(cutoff);

    std::vector<float> out(size_t(outFrames) * channels);
    const double step = double(inRate) / outRate;
    for (int64_t o = 0; o < outFrames; ++o) {
        const double x = double(o) * step;
        const int64_t base = int64_t(x);
        const double phase = (x - double(base)) * kPhases;
        const int p = std::min(int(phase), kPhases - 1);
        const float mix = float(phase - p);
        const float* lo = &table[p * kTaps];
        const float* hi = lo + kTaps;
        const int64_t first = base - kHalfTaps + 1;
        // Taps that fall before or after the input read silence and are skipped.
        const int t0 = int(std::max<int64_t>(0, -first));
        const int t1 = int(std::clamp<int64_t>(inFrames - first, 0, kTaps));
        float weights[kTaps];
        for (int t = t0; t < t1; ++t) weights[t] = lo[t] + (hi[t] - lo[t]) * mix;
        float* dst = &out[size_t(o * channels)];
        if (channels == 2) {
            float l = 0, r = 0;
            const float* src = in.data() + (first + t0) * 2;
            for (int t = t0; t < t1; ++t, src += 2) {
                l += weights[t] * src[0];
                r += weights[t] * src[1];
            }
            dst[0] = l;
            dst[1] = r;
            continue;
        }
        for (int c = 0; c < channels; ++c) {
            float acc = 0;
            for (int t = t0; t < t1; ++t)
                acc += weights[t] * in[size_t((first + t) * channels + c)];
            dst[c] = acc;
        }
    }
    return out;
}

}  // namespace zel
