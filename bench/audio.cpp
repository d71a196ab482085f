// Costs of the music: decoding a stream at load (MP3 and resampled WAV), rendering a module, and
// the spectrum taken every frame.
#include <benchmark/benchmark.h>
#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <vector>

#include "audio/Resampler.h"
#include "audio/SoundDecoder.h"
#include "audio/Spectrum.h"

namespace {

constexpr int kSeconds = 30;

// kSeconds of a chord written by libsndfile in the given format, read back as bytes.
std::vector<uint8_t> soundFile(int format, int rate) {
    const auto path = std::filesystem::temp_directory_path() / "zel-bench-audio.snd";
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = format;
    SNDFILE* sf = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!sf) return {};
    if ((format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG) {
        double level = 0.2;
        sf_command(sf, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level);
        int mode = SF_BITRATE_MODE_CONSTANT;
        sf_command(sf, SFC_SET_BITRATE_MODE, &mode, sizeof mode);
    }
    std::vector<float> frames(size_t(rate) * 2);
    for (int s = 0; s < kSeconds; ++s) {
        for (int i = 0; i < rate; ++i) {
            const double t = double(s * rate + i) / rate;
            const float v = float(0.3 * std::sin(2 * std::numbers::pi * 220 * t) +
                                  0.2 * std::sin(2 * std::numbers::pi * 3300 * t));
            frames[2 * i] = frames[2 * i + 1] = v;
        }
        sf_writef_float(sf, frames.data(), rate);
    }
    sf_close(sf);
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in),
                               std::istreambuf_iterator<char>()};
    std::filesystem::remove(path);
    return bytes;
}

void decode(benchmark::State& state, int format, int rate) {
    const auto bytes = soundFile(format, rate);
    std::vector<int16_t> pcm;
    for (auto _ : state) {
        if (!zel::decodeStream(bytes, "bench", pcm)) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(pcm.data());
    }
    state.counters["sound_s_per_s"] =
        benchmark::Counter(kSeconds, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_DecodeMp3(benchmark::State& state) {
    decode(state, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100);
}
BENCHMARK(BM_DecodeMp3)->Unit(benchmark::kMillisecond);

void BM_DecodeWav48kResampled(benchmark::State& state) {
    decode(state, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000);
}
BENCHMARK(BM_DecodeWav48kResampled)->Unit(benchmark::kMillisecond);

void BM_RenderModule(benchmark::State& state) {
    std::ifstream in(std::filesystem::path(ZEL_SOURCE_DIR) / "../shared/testdata/music/test.mod",
                     std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                     std::istreambuf_iterator<char>()};
    std::vector<int16_t> pcm;
    for (auto _ : state) {
        if (!zel::renderModule(bytes, "test.mod", pcm)) state.SkipWithError("render failed");
        benchmark::DoNotOptimize(pcm.data());
    }
    state.counters["sound_s"] = double(pcm.size() / 2) / 44100.0;
}
BENCHMARK(BM_RenderModule)->Unit(benchmark::kMillisecond);

void BM_Spectrum(benchmark::State& state) {
    std::vector<int16_t> pcm(44100 * 2);
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = int16_t(10000 * std::sin(double(i) * 0.37));
    zel::SpectrumAnalyzer analyzer;
    float out[zel::SpectrumAnalyzer::kBins];
    int64_t at = 0;
    for (auto _ : state) {
        analyzer.analyse(pcm.data(), 44100, at, out);
        at = (at + 2205) % 44100;  // one 50 ms tick a frame
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_Spectrum)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
