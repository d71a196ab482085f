// The resamplers streams could use, libsoxr (which they use, at its high quality) and
// libsamplerate, on the two conversions streams need most (48 kHz down and 22.05 kHz up to
// 44.1 kHz): the time for 10 s of stereo, and on a stepped sweep of tones every 100 Hz up to the
// input's Nyquist frequency, the worst gain error in the pass band (to 20 kHz, and to 10 kHz
// going up), the loudest alias of a tone above the output's Nyquist frequency, and the loudest
// stray component anywhere else. The 32-tap windowed sinc streams had before measured, on one
// core: 48 kHz 2.5 dB pass-band error, aliases at -14 dB, strays at -75 dB, 550 x real time;
// 22.05 kHz 2.3 dB, strays at -17 dB, 570 x. libsoxr's high quality: 0.01 dB, -136 dB, -134 dB,
// 1100 x; 0.00 dB, -133 dB, 5000 x.

#include <benchmark/benchmark.h>
#include <kiss_fftr.h>
#include <samplerate.h>
#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

namespace {

using Convert = std::function<std::vector<float>(const std::vector<float>&, int, int, int)>;

Convert soxr(unsigned long recipe) {
    return [recipe](const std::vector<float>& in, int channels, int inRate, int outRate) {
        const size_t frames = in.size() / size_t(channels);
        std::vector<float> out(frames * size_t(outRate) / size_t(inRate) + 64);
        size_t done = 0;
        const soxr_quality_spec_t q = soxr_quality_spec(recipe, 0);
        soxr_oneshot(inRate, outRate, unsigned(channels), in.data(), frames, nullptr, out.data(),
                     out.size() / size_t(channels), &done, nullptr, &q, nullptr);
        out.resize(done * size_t(channels));
        return out;
    };
}

Convert samplerate(int type) {
    return [type](const std::vector<float>& in, int channels, int inRate, int outRate) {
        const long frames = long(in.size()) / channels;
        std::vector<float> out(
            size_t(frames) * size_t(outRate) / size_t(inRate) * size_t(channels) + 64);
        SRC_DATA d{};
        d.data_in = in.data();
        d.data_out = out.data();
        d.input_frames = frames;
        d.output_frames = long(out.size()) / channels;
        d.src_ratio = double(outRate) / inRate;
        src_simple(&d, type, channels);
        out.resize(size_t(d.output_frames_gen) * size_t(channels));
        return out;
    };
}

struct Quality {
    double passbandDb = 0;  // largest gain error of a tone that passes
    double aliasDb = -400;  // loudest output of a tone that should be stopped
    double strayDb = -400;  // loudest component away from the tone
};

constexpr int kFft = 16384;

// Magnitudes of a Blackman-Harris-windowed transform of x, scaled so a sine of amplitude A on a
// bin reads A.
std::vector<double> spectrumOf(const std::vector<double>& x) {
    static kiss_fftr_cfg cfg = kiss_fftr_alloc(kFft, 0, nullptr, nullptr);
    std::vector<float> in(kFft);
    std::vector<kiss_fft_cpx> bins(kFft / 2 + 1);
    double sum = 0;
    for (int i = 0; i < kFft; ++i) {
        const double t = 2 * std::numbers::pi * i / kFft;
        const double w =
            0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
        in[size_t(i)] = float(x[size_t(i)] * w);
        sum += w;
    }
    kiss_fftr(cfg, in.data(), bins.data());
    std::vector<double> mag(kFft / 2 + 1);
    for (size_t k = 0; k < mag.size(); ++k) mag[k] = std::hypot(bins[k].r, bins[k].i) * 2 / sum;
    return mag;
}

double db(double v) {
    return 20 * std::log10(std::max(v, 1e-20));
}

double loudest(const std::vector<double>& mag) {
    return *std::max_element(mag.begin() + 1, mag.end());
}

Quality measure(const Convert& convert, int inRate, int outRate, double passTo) {
    Quality q;
    constexpr double kAmp = 0.5;
    for (double f = 100; f < inRate / 2.0 - 50; f += 100) {
        std::vector<float> in(size_t(inRate / 2));
        for (size_t i = 0; i < in.size(); ++i)
            in[i] = float(kAmp * std::sin(2 * std::numbers::pi * f * double(i) / inRate));
        const std::vector<float> out = convert(in, 1, inRate, outRate);
        // The middle of the output, away from the filters' start and end.
        const size_t start = (out.size() - kFft) / 2;
        std::vector<double> y(out.begin() + long(start), out.begin() + long(start) + kFft);
        if (f >= outRate / 2.0) {
            q.aliasDb = std::max(q.aliasDb, db(loudest(spectrumOf(y)) / kAmp));
            continue;
        }
        // Least-squares fit of the tone; what is left over is stray.
        const double w = 2 * std::numbers::pi * f / outRate;
        double ss = 0, cc = 0, sc = 0, ys = 0, yc = 0;
        for (int n = 0; n < kFft; ++n) {
            const double sn = std::sin(w * n), cn = std::cos(w * n);
            ss += sn * sn, cc += cn * cn, sc += sn * cn, ys += y[size_t(n)] * sn,
                yc += y[size_t(n)] * cn;
        }
        const double det = ss * cc - sc * sc;
        const double a = (ys * cc - yc * sc) / det, b = (yc * ss - ys * sc) / det;
        for (int n = 0; n < kFft; ++n) y[size_t(n)] -= a * std::sin(w * n) + b * std::cos(w * n);
        if (f <= passTo)
            q.passbandDb = std::max(q.passbandDb, std::abs(db(std::hypot(a, b) / kAmp)));
        q.strayDb = std::max(q.strayDb, db(loudest(spectrumOf(y)) / kAmp));
    }
    return q;
}

void run(benchmark::State& state, const Convert& convert, int inRate) {
    constexpr int kOut = 44100;
    std::vector<float> noise(size_t(inRate) * 10 * 2);
    uint32_t seed = 1;
    for (float& v : noise) {
        seed = seed * 1664525u + 1013904223u;
        v = float(int32_t(seed) >> 8) / float(1 << 23) * 0.5f;
    }
    for (auto _ : state) benchmark::DoNotOptimize(convert(noise, 2, inRate, kOut).data());
    state.counters["sound_s_per_s"] =
        benchmark::Counter(10, benchmark::Counter::kIsIterationInvariantRate);
    // Going up, the pass band is what the input holds: to 10 kHz of a 22.05 kHz stream.
    const Quality q = measure(convert, inRate, kOut, inRate < kOut ? 10000 : 20000);
    state.counters["passband_err_dB"] = q.passbandDb;
    if (inRate > kOut) state.counters["alias_dB"] = q.aliasDb;
    state.counters["stray_dB"] = q.strayDb;
}

void BM_SoxrHQ(benchmark::State& s) {
    run(s, soxr(SOXR_HQ), int(s.range(0)));
}
void BM_SoxrVHQ(benchmark::State& s) {
    run(s, soxr(SOXR_VHQ), int(s.range(0)));
}
void BM_SamplerateBest(benchmark::State& s) {
    run(s, samplerate(SRC_SINC_BEST_QUALITY), int(s.range(0)));
}
void BM_SamplerateMedium(benchmark::State& s) {
    run(s, samplerate(SRC_SINC_MEDIUM_QUALITY), int(s.range(0)));
}
BENCHMARK(BM_SoxrHQ)->Arg(48000)->Arg(22050)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SoxrVHQ)->Arg(48000)->Arg(22050)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SamplerateBest)->Arg(48000)->Arg(22050)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SamplerateMedium)->Arg(48000)->Arg(22050)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
