// What a fixed-step run hears and analyses, frame by frame, against figures taken from the
// decoder that held every sound whole in memory: the video's soundtrack and the spectrum of
// every frame must stay the same to the bit, whatever way the music is decoded.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/SoundtrackRecorder.h"
#include "audio/Music.h"
#include "audio/MusicTimeline.h"
#include "platform/Clock.h"
#include "platform/FileResolver.h"

namespace fs = std::filesystem;
using namespace zel;

namespace {

// FNV-1a, 64 bits.
struct Fnv {
    uint64_t h = 14695981039346656037ull;
    void add(const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 1099511628211ull;
    }
};

uint64_t fileHash(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in),
                                  std::istreambuf_iterator<char>()};
    Fnv f;
    f.add(bytes.data(), bytes.size());
    return f.h;
}

struct Run {
    const char* name;
    const char* file;  // under the data root
    bool module;
    int32_t offset;                    // start offset in ticks; playmusic 0
    int frames;                        // at 30 frames a second
    int32_t switchTick = -1;           // switchmusic at this tick; -1: none
    const char* switchFile = nullptr;  // the stream switched to
};

struct Figures {
    uint64_t spectra = 0, sound = 0;
    int64_t soundFrames = 0;
};

// The frame loop of a fixed-step run, reduced to its music: the start and the switch of the
// frame update, the spectrum it reads, the sound a video records, then the clock's step.
Figures play(const std::string& root, const Run& r) {
    constexpr double kFps = 30.0;
    FileResolver files(root);
    FixedStepClock clock(1000.0 / kFps);
    AudioLayer audio(files, &clock, true);
    Music music(audio);
    Figures out;
    if (!(r.module ? music.loadModule(r.file) : music.loadStream(r.file))) return out;
    SoundtrackRecorder recorder(kFps);
    Fnv spectra, sound;
    std::vector<int16_t> frameSound;
    float spectrum[Music::kSpectrumBins];
    double correction = 0;
    bool switched = false;
    for (int k = 0; k < r.frames; ++k) {
        const double g = r.offset + k * 20.0 / kFps - correction;
        EXPECT_TRUE(startMusicWhenDue(&music, 0, g));
        if (r.switchTick >= 0 && !switched && g >= r.switchTick) {
            EXPECT_TRUE(switchMusic(music, r.switchFile, clock, correction));
            switched = true;
        }
        std::fill(spectrum, spectrum + Music::kSpectrumBins, -1.0f);
        music.spectrum(spectrum);
        spectra.add(spectrum, sizeof spectrum);
        recorder.record(audio, frameSound);
        sound.add(frameSound.data(), frameSound.size() * sizeof(int16_t));
        out.soundFrames += int64_t(frameSound.size() / 2);
        clock.advance();
    }
    out.spectra = spectra.h;
    out.sound = sound.h;
    return out;
}

struct Expected {
    Run run;
    Figures figures;
};

void check(const std::string& root, const Expected* table, size_t n) {
    const bool print = std::getenv("ZEL_PRINT_SOUND_FIGURES") != nullptr;
    for (size_t i = 0; i < n; ++i) {
        const Expected& e = table[i];
        SCOPED_TRACE(e.run.name);
        const Figures f = play(root, e.run);
        if (print)
            std::printf("{\"%s\", 0x%016llxull, 0x%016llxull, %lld}\n", e.run.name,
                        (unsigned long long)f.spectra, (unsigned long long)f.sound,
                        (long long)f.soundFrames);
        EXPECT_EQ(f.soundFrames, e.figures.soundFrames);
        EXPECT_EQ(f.spectra, e.figures.spectra) << "the spectra differ";
        EXPECT_EQ(f.sound, e.figures.sound) << "the recorded sound differs";
    }
}

// The show's own soundtrack: the first two minutes from the start and from a start offset of
// one minute, a start past the end of the music, and a switch to the same stream, which
// starts it over.
TEST(SoundFigures, ShowSoundtrackAsHeardAndAnalysed) {
    const std::string root = ZEL_BINARY_DIR;
    const fs::path mp3 = fs::path(root) / "data" / "soundtrack.mp3";
    ASSERT_TRUE(fs::exists(mp3)) << mp3 << " is made by the build (target showgen_data)";
    // The figures below were taken from this very file; a different one has other figures.
    ASSERT_EQ(fileHash(mp3), 0xe403439f51566b8eull)
        << "the generated soundtrack is not the one of the figures";
    const Expected table[] = {
        {{"from 0", "data\\soundtrack.mp3", false, 0, 3600},
         {0xbf2e78d1b687a117ull, 0x4ce64fab9aa70ca9ull, 5292000}},
        {{"from 1200", "data\\soundtrack.mp3", false, 1200, 3600},
         {0xc049d1ef59f81e97ull, 0x9365092bb51c0e7bull, 5292000}},
        {{"past the end", "data\\soundtrack.mp3", false, 9000, 60},
         {0xcd3d81a7020d2325ull, 0xa7df48a9003d9da5ull, 88200}},
        {{"switch at 600", "data\\soundtrack.mp3", false, 0, 1800, 600, "data\\soundtrack.mp3"},
         {0x2932f453f4c30e75ull, 0x11d284f35795a671ull, 2646000}},
    };
    check(root, table, std::size(table));
}

// Streams made by other tools: an MP3 at 44.1 kHz mono VBR, which libsndfile seeks a few
// samples off, and one at 16 kHz mono, resampled. Resampling went over to libsoxr, whose
// sound is not the windowed sinc's, so that one's figures are of libsoxr.
TEST(SoundFigures, OtherStreams) {
    const std::string root = ZEL_TESTDATA_DIR;
    if (!fs::is_directory(root)) GTEST_SKIP() << "no test data in " << root;
    const Expected table[] = {
        {{"vbr xing", "music/vbr_xing_header.mp3", false, 0, 150},
         {0xec1cc7b61d4d4dc0ull, 0xc7af5717824c9a01ull, 220500}},
        {{"vbr xing from 37", "music/vbr_xing_header.mp3", false, 37, 150},
         {0x92e8a265f681b2cbull, 0x3e2220c9a7a85eddull, 220500}},
        {{"id3 16k mono", "music/id3_frames.mp3", false, 0, 120},
         {0xd1f6470cf0b45f43ull, 0x79e4248cf2aca82dull, 176400}},
        {{"id3 16k mono from 20", "music/id3_frames.mp3", false, 20, 120},
         {0x380e97b7e2199340ull, 0x3b9f6d6990665ca9ull, 176400}},
    };
    check(root, table, std::size(table));
}

// Modules, one of which runs on until the 20-minute cut. libopenmpt dithered its 16-bit output
// with a new seed for every module, so these sounded a little different on every run; they are
// rendered without dither now, and the figures are of that. Two runs must agree.
TEST(SoundFigures, ModulesSoundTheSameEveryRun) {
    const std::string root = ZEL_TESTDATA_DIR;
    if (!fs::is_directory(root)) GTEST_SKIP() << "no test data in " << root;
    const Expected table[] = {
        {{"mod", "music/test.mod", true, 0, 90},
         {0xd847397600626325ull, 0xc7d6591551569177ull, 132300}},
        {{"mod from 500, switched", "music/test.mod", true, 500, 90, 510,
          "music/vbr_xing_header.mp3"},
         {0x0383a5c05557600cull, 0xac929c523dffda84ull, 132300}},
        {{"s3m two minutes", "music/test.s3m", true, 0, 3600},
         {0xf0df13236e2c2325ull, 0x20ca65cd3df6e1a7ull, 5292000}},
    };
    check(root, table, std::size(table));
    const Figures again = play(root, table[0].run);
    EXPECT_EQ(again.sound, play(root, table[0].run).sound);
}

}  // namespace
