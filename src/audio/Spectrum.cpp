// The spectrum runs on kissfft's real transform; its output is unnormalised, so the window's
// coherent gain is divided out here.
#include "audio/Spectrum.h"

#include <kiss_fftr.h>

#include <cmath>
#include <numbers>

namespace zel {

SpectrumAnalyzer::SpectrumAnalyzer()
    : cfg_(kiss_fftr_alloc(kFftSize, 0, nullptr, nullptr)),
      window_(kFftSize),
      input_(kFftSize),
      spectrum_(2 * (kBins + 1)) {
    for (int i = 0; i < kFftSize; ++i)
        window_[i] = float(0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / kFftSize));
}

SpectrumAnalyzer::~SpectrumAnalyzer() {
    kiss_fftr_free(cfg_);
}

void SpectrumAnalyzer::analyse(const int16_t* stereo, int64_t frames, int64_t centre, float* out) {
    const int64_t first = centre - kFftSize / 2;
    for (int i = 0; i < kFftSize; ++i) {
        const int64_t f = first + i;
        float v = 0;
        if (f >= 0 && f < frames) v = (float(stereo[2 * f]) + float(stereo[2 * f + 1])) / 65536.0f;
        input_[i] = v * window_[i];
    }
    auto* bins = reinterpret_cast<kiss_fft_cpx*>(spectrum_.data());
    kiss_fftr(static_cast<kiss_fftr_cfg>(cfg_), input_.data(), bins);
    // A sine of amplitude A on bin k gives |X[k]| = A * sum(window) / 2 = A * N / 4.
    constexpr float kScale = 4.0f / kFftSize;
    for (int k = 0; k < kBins; ++k) out[k] = std::hypot(bins[k].r, bins[k].i) * kScale;
}

}  // namespace zel
