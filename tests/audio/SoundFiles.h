// Test helpers: sound files written with libsndfile into a fresh folder, and spectrum peaks.
#pragma once

#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <numbers>
#include <string>
#include <vector>

namespace zel::test {

// Frequency of spectrum bin k at the output rate (2048-point transform).
inline double binHz(int k) {
    // The constant is a double, so the integer k is not truncated: bins lie about 21.53 Hz apart
    // and bin 120 is at about 2584 Hz.
    return k * 44100.0 / 2048.0;
}

// Each constant joins a container type with a sample encoding. writeSound masks out the type part
// to pick its MP3 path.
inline constexpr int kMp3 = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
inline constexpr int kWav = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
inline constexpr int kFlac = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
inline constexpr int kOgg = SF_FORMAT_OGG | SF_FORMAT_VORBIS;

// sample(frame, channel) in [-1, 1].
using SampleFn = std::function<double(int64_t frame, int channel)>;

// The lambda captures by value, so it can outlive this call. It ignores the channel, so every
// channel carries the same tone.
inline SampleFn sine(double hz, double amplitude, int rate) {
    return
        [=](int64_t f, int) { return amplitude * std::sin(2 * std::numbers::pi * hz * f / rate); };
}

// Writes frames of sample() to path; fails the test when libsndfile cannot.
inline void writeSound(const std::filesystem::path& path, int format, int rate, int channels,
                       int64_t frames, const SampleFn& sample) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* sf = sf_open(path.c_str(), SFM_WRITE, &info);
    // With no handle to ask, sf_strerror(nullptr) gives the reason the open failed. ASSERT_ macros
    // return from the function, which is why this one is void.
    ASSERT_NE(sf, nullptr) << path << ": " << sf_strerror(nullptr);
    if ((format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG) {
        // The level has to be set before the bitrate mode.
        double level = 0.2;
        sf_command(sf, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level);
        int mode = SF_BITRATE_MODE_CONSTANT;
        sf_command(sf, SFC_SET_BITRATE_MODE, &mode, sizeof mode);
    }
    std::vector<float> block;
    // Blocks limit the memory used: 10000 frames go out as 4096, 4096 and 1808. With zero frames
    // nothing is written before the close.
    for (int64_t at = 0; at < frames; at += 4096) {
        const int64_t n = std::min<int64_t>(4096, frames - at);
        block.resize(size_t(n * channels));
        for (int64_t i = 0; i < n; ++i)
            for (int c = 0; c < channels; ++c)
                block[size_t(i * channels + c)] = float(sample(at + i, c));
        ASSERT_EQ(sf_writef_float(sf, block.data(), n), n);
    }
    sf_close(sf);
}

// max_element returns the first of equal maxima, so a tie gives the lower bin and an all-zero
// spectrum gives 0.
inline int peakBin(const float* spectrum, int bins = 1024) {
    return int(std::max_element(spectrum, spectrum + bins) - spectrum);
}

// A folder of its own for each test, removed afterwards.
class SoundDir : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        // Names of parameterised tests contain slashes, which would otherwise turn into nested
        // folders.
        std::replace(name.begin(), name.end(), '/', '_');
        dir = std::filesystem::temp_directory_path() /
              ("zel-audio-" + std::to_string(getpid()) + "-" + name);
        // Clears what an earlier run that ended before TearDown may have left under the same
        // process id and name.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::filesystem::path dir;
};

// Stream buffer iterators take the raw bytes without skipping whitespace. A file that cannot be
// opened yields an empty vector.
inline std::vector<uint8_t> readBytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// EXPECT_ is used because ASSERT_ cannot return from a function with a result, so the path comes
// back even when the file is missing.
inline std::filesystem::path testdata(const std::string& rel) {
    std::filesystem::path p = std::filesystem::path(ZEL_TESTDATA_DIR) / rel;
    EXPECT_TRUE(std::filesystem::exists(p)) << "test data missing, looked for " << p;
    return p;
}

}  // namespace zel::test
