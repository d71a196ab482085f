// Magnitude spectrum of the sound around a play position, for the music-driven scene effects.
#pragma once

#include <cstdint>
#include <vector>

namespace zel {

class SpectrumAnalyzer {
public:
    static constexpr int kFftSize = 2048;
    static constexpr int kBins = kFftSize / 2;  // 1024 magnitudes, bin k at k * 44100 / 2048 Hz

    SpectrumAnalyzer();
    ~SpectrumAnalyzer();
    SpectrumAnalyzer(const SpectrumAnalyzer&) = delete;
    SpectrumAnalyzer& operator=(const SpectrumAnalyzer&) = delete;

    // Hann-windowed FFT of the 2048 frames centred on frame `centre` of interleaved 16-bit stereo,
    // both sides mixed to one; frames outside the sound count as silence. A full-scale sine on a
    // bin's frequency gives 1.0 in that bin.
    void analyse(const int16_t* stereo, int64_t frames, int64_t centre, float* out);

private:
    void* cfg_;  // kiss_fftr_cfg
    std::vector<float> window_;
    std::vector<float> input_;
    std::vector<float> spectrum_;  // kiss_fft_cpx pairs
};

}  // namespace zel
