// The spectrum's scale and placement, and the beat value formed from it.
#include <limits>

#include "SoundFiles.h"
#include "audio/MusicTimeline.h"
#include "audio/Spectrum.h"

namespace zel {
namespace {

using test::binHz;

std::vector<int16_t> stereoTone(int64_t frames, double hz, double left, double right) {
    std::vector<int16_t> pcm(size_t(frames) * 2);
    for (int64_t f = 0; f < frames; ++f) {
        const double s = std::sin(2 * std::numbers::pi * hz * f / 44100.0);
        pcm[size_t(2 * f)] = int16_t(std::lround(s * left * 32767));
        pcm[size_t(2 * f + 1)] = int16_t(std::lround(s * right * 32767));
    }
    return pcm;
}

TEST(SpectrumTest, SineOnABinPeaksThereWithItsAmplitude) {
    const struct {
        int bin;
        double left, right, expected;  // amplitudes per side; the two sides are mixed to one
    } cases[] = {
        {120, 1.0, 1.0, 1.0},    {120, 0.5, 0.5, 0.5}, {120, 1.0, 0.0, 0.5},
        {660, 0.25, 0.25, 0.25}, {3, 1.0, 1.0, 1.0},
    };
    SpectrumAnalyzer analyzer;
    float s[1024];
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "bin " << c.bin << " left " << c.left << " right " << c.right);
        const auto pcm = stereoTone(8192, binHz(c.bin), c.left, c.right);
        analyzer.analyse(pcm.data(), 8192, 4000, s);
        EXPECT_EQ(test::peakBin(s), c.bin);
        EXPECT_NEAR(s[c.bin], c.expected, 0.01);
        // The Hann window spreads a bin-centred tone onto its two neighbours at half height
        // and nowhere else.
        EXPECT_NEAR(s[c.bin - 1], c.expected / 2, 0.01);
        EXPECT_NEAR(s[c.bin + 1], c.expected / 2, 0.01);
        for (int k = 0; k < 1024; ++k) {
            if (std::abs(k - c.bin) > 1) {
                ASSERT_LT(s[k], 0.001) << "bin " << k;
            }
        }
    }
}

// The window is centred on the given frame and anything beyond the sound is silence: at the
// start and end of a tone only half the window holds sound.
TEST(SpectrumTest, WindowIsCentredAndStopsAtTheEnds) {
    const auto pcm = stereoTone(44100, binHz(120), 1.0, 1.0);
    SpectrumAnalyzer analyzer;
    float s[1024];
    const struct {
        int64_t centre;
        double expected;
    } cases[] = {{22050, 1.0},        {0, 0.5},     {44100, 0.5},
                 {44100 + 1024, 0.0}, {-1024, 0.0}, {-500000, 0.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.centre);
        analyzer.analyse(pcm.data(), 44100, c.centre, s);
        EXPECT_NEAR(s[120], c.expected, 0.01);
    }
    const std::vector<int16_t> silence(2 * 4096, 0);
    analyzer.analyse(silence.data(), 4096, 2048, s);
    for (float v : s) ASSERT_EQ(v, 0.0f);
}

TEST(BeatValueTest, FormulaOnKnownSpectra) {
    // Values that are exact in binary, so the float arithmetic has one right answer.
    const struct {
        float s660, s635, s120;
        int32_t levelScale, expected;
    } cases[] = {
        {0.25f, 0.125f, 0.5f, 100, 477500},  // (250 + 187.5 + 40) * 100 * 10
        {0.25f, 0.125f, 0.5f, 60, 286500},
        {0.25f, 0.125f, 0.5f, 0, 0},
        {0, 0.0001220703125f, 0.0625f, 1, 51},  // (0.18310546875 + 5) * 10 = 51.83..., truncated
        {0, 0, 0, 100, 0},
        {1, 1, 1, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max()},
        {1, 1, 1, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::min()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.s660 << " " << c.s635 << " " << c.s120 << " x" << c.levelScale);
        float s[1024] = {};
        s[660] = c.s660;
        s[635] = c.s635;
        s[120] = c.s120;
        s[121] = 7;  // other bins do not count
        EXPECT_EQ(beatValue(s, c.levelScale), c.expected);
    }
}

}  // namespace
}  // namespace zel
