// Costs of the music: decoding a stream (MP3 and resampled WAV), rendering a module, the
// spectrum taken every frame, and the peak memory of playing a 1-minute and a 20-minute stream
// and module through as a video export does.
#include <benchmark/benchmark.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <vector>

#include "app/SoundtrackRecorder.h"
#include "audio/Music.h"
#include "audio/MusicTimeline.h"
#include "audio/SoundDecoder.h"
#include "audio/Spectrum.h"
#include "platform/Clock.h"
#include "platform/FileResolver.h"

namespace {

constexpr int kSeconds = 30;

// seconds of a chord written by libsndfile in the given format to path.
bool writeChord(const std::filesystem::path& path, int format, int rate, int seconds) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = format;
    SNDFILE* sf = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!sf) return false;
    if ((format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG) {
        double level = 0.2;
        sf_command(sf, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level);
        int mode = SF_BITRATE_MODE_CONSTANT;
        sf_command(sf, SFC_SET_BITRATE_MODE, &mode, sizeof mode);
    }
    std::vector<float> frames(size_t(rate) * 2);
    for (int s = 0; s < seconds; ++s) {
        for (int i = 0; i < rate; ++i) {
            const double t = double(s * rate + i) / rate;
            const float v = float(0.3 * std::sin(2 * std::numbers::pi * 220 * t) +
                                  0.2 * std::sin(2 * std::numbers::pi * 3300 * t));
            frames[2 * i] = frames[2 * i + 1] = v;
        }
        sf_writef_float(sf, frames.data(), rate);
    }
    sf_close(sf);
    return true;
}

// kSeconds of the chord, as bytes.
std::vector<uint8_t> soundFile(int format, int rate) {
    const auto path = std::filesystem::temp_directory_path() / "zel-bench-audio.snd";
    if (!writeChord(path, format, rate, kSeconds)) return {};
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

// Plays a sound from its beginning for up to `seconds` in a process of its own, on the
// fixed-step clock at 30 frames a second, taking every frame's spectrum and sound as a video
// export does; the child's peak resident size in MB, or -1 when it failed.
double peakMbOfPlaying(const std::filesystem::path& file, bool module, int seconds) {
    const pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        constexpr double kFps = 30.0;
        zel::FileResolver files(file.parent_path().string());
        zel::FixedStepClock clock(1000.0 / kFps);
        zel::AudioLayer audio(files, &clock, true);
        zel::Music music(audio);
        const std::string name = file.filename().string();
        if (!(module ? music.loadModule(name) : music.loadStream(name))) _exit(1);
        zel::SoundtrackRecorder recorder(kFps);
        std::vector<int16_t> sound;
        float spectrum[zel::Music::kSpectrumBins];
        for (int k = 0; k < seconds * int(kFps); ++k) {
            if (!zel::startMusicWhenDue(&music, 0, k * 20.0 / kFps)) _exit(1);
            if (music.ended()) break;
            music.spectrum(spectrum);
            recorder.record(audio, sound);
            benchmark::DoNotOptimize(sound.data());
            clock.advance();
        }
        _exit(0);
    }
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return -1;
    return double(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

// A generated MP3 of that many minutes (less a second, for the encoder's padding); the module is one that loops until the 20-minute cut,
// played for the minutes asked.
std::filesystem::path sound(bool module, int minutes) {
    if (module) return std::filesystem::path(ZEL_SOURCE_DIR) / "../shared/testdata/music/test.s3m";
    const auto path = std::filesystem::temp_directory_path() /
                      ("zel-bench-" + std::to_string(minutes) + "min.mp3");
    if (!std::filesystem::exists(path) &&
        !writeChord(path, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, minutes * 60 - 1))
        return {};
    return path;
}

// Peak memory of playing 1 and 20 minutes through: the same when the sound is decoded as it
// plays.
void peakMemory(benchmark::State& state, bool module) {
    const int minutes = int(state.range(0));
    const auto path = sound(module, minutes);
    double mb = -1;
    for (auto _ : state) mb = peakMbOfPlaying(path, module, minutes * 60);
    if (mb < 0) state.SkipWithError("the sound did not play");
    state.counters["peak_MB"] = mb;
    state.counters["minutes"] = minutes;
}

void BM_PeakMemoryMp3(benchmark::State& state) {
    peakMemory(state, false);
}
BENCHMARK(BM_PeakMemoryMp3)->Arg(1)->Arg(20)->Iterations(1)->Unit(benchmark::kSecond);

void BM_PeakMemoryModule(benchmark::State& state) {
    peakMemory(state, true);
}
BENCHMARK(BM_PeakMemoryModule)->Arg(1)->Arg(20)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
