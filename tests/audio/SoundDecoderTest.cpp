// Decoding streams by content and rendering modules into 44100 Hz 16-bit stereo.
#include <cmath>
#include <fstream>
#include <iterator>

#include "SoundFiles.h"
#include "TestData.h"
#include "TrackerModule.h"
#include "audio/SoundDecoder.h"
#include "audio/Spectrum.h"

namespace zel {
namespace {

using test::binHz;

using test::readBytes;

// Spectrum of decoded stereo around a frame.
std::vector<float> spectrumAt(const std::vector<int16_t>& pcm, int64_t frame) {
    SpectrumAnalyzer analyzer;
    std::vector<float> out(SpectrumAnalyzer::kBins);
    analyzer.analyse(pcm.data(), int64_t(pcm.size() / 2), frame, out.data());
    return out;
}

class SoundDecoderTest : public test::SoundDir {};

struct StreamCase {
    const char* file;  // the name says nothing: the content decides
    int format, rate, channels;
    double seconds;
    double tolerance;  // on the decoded length, in seconds (MP3 frames pad the ends)
};

// Every stream comes out at 44100 Hz with its tone on the bin it was written for, whatever
// rate, channel count, container or file name it had.
TEST_F(SoundDecoderTest, StreamsDecodeByContentToTheOutputRate) {
    const StreamCase cases[] = {
        {"plain.wav", test::kWav, 44100, 2, 1.0, 0.0},
        {"mono48k.flac", test::kFlac, 48000, 1, 1.0, 0.001},
        {"low.ogg", test::kOgg, 22050, 2, 1.0, 0.001},
        {"song.mp3", test::kMp3, 44100, 2, 1.5, 0.1},
        {"mp3 named.wav", test::kMp3, 44100, 2, 1.5, 0.1},
        {"flac named.mp3", test::kFlac, 32000, 2, 1.0, 0.001},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto path = dir / c.file;
        test::writeSound(path, c.format, c.rate, c.channels, int64_t(c.seconds * c.rate),
                         test::sine(binHz(120), 0.5, c.rate));
        std::vector<int16_t> pcm;
        ASSERT_TRUE(decodeStream(readBytes(path), c.file, pcm));
        EXPECT_NEAR(double(pcm.size() / 2) / 44100.0, c.seconds, c.tolerance + 1e-4);
        const auto s = spectrumAt(pcm, int64_t(pcm.size() / 4));
        EXPECT_EQ(test::peakBin(s.data()), 120);
        EXPECT_NEAR(s[120], 0.5, 0.03);
        // Both sides carry the tone (mono is doubled).
        const size_t mid = pcm.size() / 2 & ~size_t(1);
        int16_t left = 0, right = 0;
        for (size_t i = mid; i < mid + 400; i += 2) {
            left = std::max<int16_t>(left, pcm[i]);
            right = std::max<int16_t>(right, pcm[i + 1]);
        }
        EXPECT_GT(left, 12000);
        EXPECT_GT(right, 12000);
    }
}

// Resampling must not leave images or aliases: a 44100 Hz tone written at 16 kHz (upsampled)
// and at 96 kHz (downsampled) carries almost nothing away from its own bins.
TEST_F(SoundDecoderTest, ResamplingKeepsTheSpectrumClean) {
    for (int rate : {16000, 96000}) {
        SCOPED_TRACE(rate);
        const auto path = dir / "tone.wav";
        test::writeSound(path, test::kWav, rate, 1, rate, test::sine(binHz(93), 0.9, rate));
        std::vector<int16_t> pcm;
        ASSERT_TRUE(decodeStream(readBytes(path), "tone.wav", pcm));
        EXPECT_NEAR(double(pcm.size() / 2), 44100.0, 1.0);
        const auto s = spectrumAt(pcm, 22050);
        EXPECT_NEAR(s[93], 0.9, 0.02);
        float stray = 0;
        for (int k = 0; k < 1024; ++k)
            if (std::abs(k - 93) > 2) stray = std::max(stray, s[k]);
        EXPECT_LT(stray, 0.003);
    }
}

// A file cut off in the middle plays the part it holds.
TEST_F(SoundDecoderTest, TruncatedMp3PlaysWhatItHolds) {
    const auto path = dir / "cut.mp3";
    test::writeSound(path, test::kMp3, 44100, 2, 4 * 44100, test::sine(binHz(120), 0.5, 44100));
    auto bytes = readBytes(path);
    bytes.resize(bytes.size() / 2 + 77);  // mid-frame
    std::vector<int16_t> pcm;
    ASSERT_TRUE(decodeStream(bytes, "cut.mp3", pcm));
    const double seconds = double(pcm.size() / 2) / 44100.0;
    EXPECT_GT(seconds, 1.7);
    EXPECT_LT(seconds, 2.3);
    const auto s = spectrumAt(pcm, 44100);
    EXPECT_EQ(test::peakBin(s.data()), 120);
}

TEST_F(SoundDecoderTest, UndecodableStreamsFailInOneLine) {
    const auto wavHeaderOnly = [&] {
        const auto path = dir / "empty.wav";
        test::writeSound(path, test::kWav, 44100, 2, 0, test::sine(100, 0, 44100));
        return readBytes(path);
    }();
    const std::string text = "loadstream data\\music.mp3\r\n";
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"nothing.mp3", {}},
        {"text.mp3", {text.begin(), text.end()}},
        {"empty.wav", wavHeaderOnly},
        {"module.mod", [] {
             const std::string mod = test::shortModule();
             return std::vector<uint8_t>(mod.begin(), mod.end());
         }()},
        // A metadata list whose sub-chunk size wraps libsndfile's position backwards: without
        // the list read as JUNK this takes hours.
        {"list-size-wraps.wav", readBytes(std::string(ZEL_SOURCE_DIR) +
                                          "/tests/fuzz-regressions/stream-list-size-wraps.wav")},
        // The same behind an ID3 tag, which libsndfile steps over before it looks at the format.
        {"id3-then-list-size-wraps.wav",
         readBytes(std::string(ZEL_SOURCE_DIR) +
                   "/tests/fuzz-regressions/stream-id3-then-list-size-wraps.wav")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int16_t> pcm;
        testing::internal::CaptureStderr();
        EXPECT_FALSE(decodeStream(c.bytes, c.name, pcm));
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.rfind("zelvanor: " + std::string(c.name) + ": ", 0), 0u) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        // The module's line says which command takes it.
        EXPECT_EQ(err.find("load it with loadmod") != std::string::npos,
                  std::string(c.name) == "module.mod")
            << err;
    }
}

// Metadata lists before and after the sound are passed over, and sample bytes that spell a
// list marker play as they are.
TEST_F(SoundDecoderTest, MetadataListsLeaveTheSoundAsItIs) {
    const auto le32 = [](uint32_t v) {
        return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    };
    using namespace std::string_literals;
    const std::string samples = "LISTINFOLIST\x10\x00\x00\x00INFO"s;
    const std::string info = "INFOINAM" + le32(6) + std::string("Title\0", 6);
    const std::string body =
        "WAVEfmt " + le32(16) + std::string("\x01\x00\x01\x00", 4) + le32(44100) + le32(88200) +
        std::string("\x02\x00\x10\x00", 4) + "LIST" + le32(uint32_t(info.size())) + info + "data" +
        le32(uint32_t(samples.size())) + samples + "LIST" + le32(uint32_t(info.size())) + info;
    const std::string file = "RIFF" + le32(uint32_t(body.size())) + body;
    std::vector<int16_t> pcm;
    ASSERT_TRUE(decodeStream({file.begin(), file.end()}, "tagged.wav", pcm));
    ASSERT_EQ(pcm.size(), samples.size());  // mono 16-bit: one frame per two bytes, two channels
    // The samples pass through float at 1/32768 and come back at 32767, so one step is lost at
    // most; a marker read as JUNK would be thousands of steps off.
    for (size_t f = 0; f < samples.size() / 2; ++f) {
        const int written = int16_t(uint8_t(samples[2 * f]) | uint8_t(samples[2 * f + 1]) << 8);
        EXPECT_NEAR(pcm[2 * f], written, 1) << f;
        EXPECT_EQ(pcm[2 * f + 1], pcm[2 * f]) << f;
    }
}

// MP3 files made by other encoders: one with ID3 frames before the audio (16 kHz mono), one
// VBR with a Xing header.
TEST_F(SoundDecoderTest, RealMp3FilesDecode) {
    ZEL_SKIP_WITHOUT_TESTDATA();
    for (const char* name : {"music/id3_frames.mp3", "music/vbr_xing_header.mp3"}) {
        SCOPED_TRACE(name);
        std::vector<int16_t> pcm;
        ASSERT_TRUE(decodeStream(readBytes(test::testdata(name)), name, pcm));
        EXPECT_GT(pcm.size() / 2, 44100u / 2);
        EXPECT_TRUE(
            std::any_of(pcm.begin(), pcm.end(), [](int16_t v) { return std::abs(v) > 1000; }));
    }
}

// What a hostile stream cannot do: NaN samples play as silence instead of converting to
// nothing in particular; rates far from any real one (which resampling would turn into
// gigabytes, or into no sound at all) fail; a stream longer than 20 minutes is cut there; of
// many channels only two are kept. Each fault is one line that names the file.
TEST_F(SoundDecoderTest, HostileStreamsStayWithinBounds) {
    constexpr int kFloatWav = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    const test::SampleFn nanEvery7 = [](int64_t f, int) { return f % 7 == 3 ? double(NAN) : 0.25; };
    const test::SampleFn quiet = [](int64_t f, int) { return f % 2 ? 0.001 : -0.001; };
    const struct {
        const char* file;
        int format, rate;
        int64_t frames;
        test::SampleFn sample;
        int64_t decoded;   // frames at 44100 Hz; -1: the file fails
        const char* said;  // part of the one line on stderr; null: nothing said
    } cases[] = {
        {"nan.wav", kFloatWav, 44100, 700, nanEvery7, 700, nullptr},
        {"one hertz.wav", test::kWav, 1, 2000, quiet, -1, "1 Hz"},
        {"megahertz.wav", test::kWav, 1000000, 2000, quiet, -1, "1000000 Hz"},
        {"long.flac", test::kFlac, 44100, 21 * 60 * 44100, quiet, 20 * 60 * 44100, "20 minutes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto path = dir / c.file;
        test::writeSound(path, c.format, c.rate, 1, c.frames, c.sample);
        std::vector<int16_t> pcm;
        testing::internal::CaptureStderr();
        const bool ok = decodeStream(readBytes(path), c.file, pcm);
        const std::string err = testing::internal::GetCapturedStderr();
        ASSERT_EQ(ok, c.decoded >= 0);
        if (ok) {
            EXPECT_EQ(int64_t(pcm.size() / 2), c.decoded);
        }
        if (c.said) {
            EXPECT_EQ(err.rfind("zelvanor: " + std::string(c.file) + ": ", 0), 0u) << err;
            EXPECT_NE(err.find(c.said), std::string::npos) << err;
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        } else {
            EXPECT_EQ(err, "");
        }
    }
    // The NaN file: silence where the NaNs were, the quarter-level samples around them.
    std::vector<int16_t> pcm;
    ASSERT_TRUE(decodeStream(readBytes(dir / "nan.wav"), "nan.wav", pcm));
    for (size_t f = 0; f < 14; ++f) EXPECT_EQ(pcm[2 * f], f % 7 == 3 ? 0 : 8192) << f;
    // Of four channels the first two play, left and right.
    test::writeSound(dir / "four.wav", kFloatWav, 44100, 4, 100,
                     [](int64_t, int channel) { return 0.125 * (channel + 1); });
    ASSERT_TRUE(decodeStream(readBytes(dir / "four.wav"), "four.wav", pcm));
    ASSERT_EQ(pcm.size(), 200u);
    EXPECT_EQ(pcm[100], 4096);
    EXPECT_EQ(pcm[101], 8192);
}

std::vector<int16_t> readAll(SoundSource& s) {
    std::vector<int16_t> out(size_t(std::max<int64_t>(s.length(), 0) + 100000) * 2);
    out.resize(size_t(s.read(out.data(), int64_t(out.size() / 2))) * 2);
    return out;
}

// A seek lands where playing through from the beginning would be, sample for sample, whether
// libsndfile seeks the format (PCM, FLAC) or the sound is decoded up to the place (MP3, Vorbis,
// modules), with and without resampling, forwards and backwards, and past the end.
TEST_F(SoundDecoderTest, SeeksLandOnTheSamplesOfPlayingThrough) {
    const auto chord = [](int rate) {
        return [rate](int64_t f, int c) {
            return 0.3 * std::sin(2 * std::numbers::pi * 440 * f / rate + c) +
                   0.2 * std::sin(2 * std::numbers::pi * 3111 * f / rate);
        };
    };
    struct Case {
        const char* file;
        int format, rate, channels;  // format 0: a file from the test data
        bool module;
    } cases[] = {
        {"pcm.wav", test::kWav, 44100, 2, false},
        {"down.wav", test::kWav, 96000, 2, false},
        {"mono48k.flac", test::kFlac, 48000, 1, false},
        {"low.ogg", test::kOgg, 22050, 2, false},
        {"cbr.mp3", test::kMp3, 44100, 2, false},
        {"music/id3_frames.mp3", 0, 0, 0, false},  // 16 kHz mono
        {"music/vbr_xing_header.mp3", 0, 0, 0, false},
        {"music/test.mod", 0, 0, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        std::filesystem::path path = dir / c.file;
        if (c.format)
            test::writeSound(path, c.format, c.rate, c.channels, 3 * c.rate, chord(c.rate));
        else if (std::filesystem::is_directory(ZEL_TESTDATA_DIR))
            path = test::testdata(c.file);
        else
            continue;  // the shared files are not there; the streams written here still are
        const auto open = [&] {
            return c.module ? openModule(readBytes(path), c.file)
                            : openStream(memoryBytes(readBytes(path)), c.file);
        };
        const auto through = open();
        ASSERT_TRUE(through);
        const std::vector<int16_t> all = readAll(*through);
        const int64_t frames = int64_t(all.size() / 2);
        ASSERT_GT(frames, 20000);
        EXPECT_TRUE(through->lengthExact());
        EXPECT_EQ(through->length(), frames);

        const auto s = open();
        for (int64_t at : {frames / 2, int64_t(1151), int64_t(0), frames - 10, int64_t(4103),
                           frames + 1000, int64_t(17), frames / 3}) {
            SCOPED_TRACE(at);
            s->seek(at);
            const int64_t want = std::clamp<int64_t>(frames - at, 0, 3000);
            std::vector<int16_t> got(6000);
            ASSERT_EQ(s->read(got.data(), 3000), want);
            EXPECT_TRUE(std::equal(got.begin(), got.begin() + want * 2, all.begin() + at * 2));
            EXPECT_EQ(s->position(), std::min(at, frames) + want);
        }
    }
}

// Each module renders once through; one that would run on for longer than 20 minutes is cut.
TEST_F(SoundDecoderTest, ModulesRenderFromStartToEnd) {
    ZEL_SKIP_WITHOUT_TESTDATA();
    const struct {
        const char* file;
        double seconds;
        bool audible;  // the XM and IT files hold no sample data
    } cases[] = {
        {"music/test.mod", 2.04, true},
        {"music/test.xm", 6.91, false},
        {"music/test.it", 7.68, false},
        {"music/test.s3m", 1200.0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        std::vector<int16_t> pcm;
        ASSERT_TRUE(renderModule(readBytes(test::testdata(c.file)), c.file, pcm));
        EXPECT_NEAR(double(pcm.size() / 2) / 44100.0, c.seconds, 0.1);
        EXPECT_EQ(std::any_of(pcm.begin(), pcm.end(), [](int16_t v) { return v != 0; }), c.audible);
    }
    const auto mp3 = dir / "song.mp3";
    test::writeSound(mp3, test::kMp3, 44100, 2, 44100, test::sine(440, 0.5, 44100));
    std::vector<int16_t> pcm;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(renderModule(readBytes(mp3), "song.mp3", pcm));
    EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("zelvanor: song.mp3: ", 0), 0u);
}

}  // namespace
}  // namespace zel
