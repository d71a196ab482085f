// The soundtrack a video export writes, sample for sample against what the clock says is heard.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/SoundtrackRecorder.h"
#include "audio/AudioLayer.h"
#include "platform/Clock.h"
#include "platform/FileResolver.h"

namespace fs = std::filesystem;
using namespace zel;

namespace {

constexpr int64_t kFrames = 3 * AudioLayer::kRate;  // three seconds of sound

// Left holds the sample frame's own index (mod 16000) plus one, right its negative, so every
// sample says where in the sound it came from and silence (0) stands apart. Below 2^14 the
// decoder's float round trip gives each value back exactly.
int16_t rampLeft(int64_t frame) {
    return int16_t(frame % 16000 + 1);
}

void writeRampWav(const fs::path& file) {
    auto u32 = [](std::ofstream& o, uint32_t v) { o.write(reinterpret_cast<char*>(&v), 4); };
    auto u16 = [](std::ofstream& o, uint16_t v) { o.write(reinterpret_cast<char*>(&v), 2); };
    std::ofstream o(file, std::ios::binary);
    const uint32_t bytes = uint32_t(kFrames * 4);
    o.write("RIFF", 4);
    u32(o, 36 + bytes);
    o.write("WAVEfmt ", 8);
    u32(o, 16);
    u16(o, 1);  // PCM
    u16(o, 2);
    u32(o, AudioLayer::kRate);
    u32(o, AudioLayer::kRate * 4);
    u16(o, 4);
    u16(o, 16);
    o.write("data", 4);
    u32(o, bytes);
    for (int64_t f = 0; f < kFrames; ++f) {
        const int16_t l = rampLeft(f), r = int16_t(-l);
        o.write(reinterpret_cast<const char*>(&l), 2);
        o.write(reinterpret_cast<const char*>(&r), 2);
    }
}

}  // namespace

TEST(SoundtrackRecorder, FollowsStartsAndJumpsSampleForSample) {
    const fs::path dir = fs::temp_directory_path() / ("zel-soundtrack-" + std::to_string(getpid()));
    fs::create_directories(dir);
    writeRampWav(dir / "ramp.wav");

    struct Case {
        double fps;
        int playFrame;    // play() at this video frame
        int64_t startAt;  // from this sample frame
        int jumpFrame;    // setPosition at this video frame (-1: none)
        int64_t jumpTo;
        int frames;
    } cases[] = {
        {30.0, 0, 0, -1, 0, 40},
        {29.97, 0, 12345, -1, 0, 61},         // 33.37 ms frames: rounded clock milliseconds
        {7.0, 3, 500, -1, 0, 12},             // silence before play
        {30.0, 0, 1000, 10, 100000, 30},      // a jump re-reads the clock
        {24.0, 0, kFrames - 5000, -1, 0, 8},  // the sound ends: silence after it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "fps " << c.fps << " start " << c.startAt);
        FileResolver files(dir.string());
        FixedStepClock clock(1000.0 / c.fps);
        AudioLayer audio(files, &clock, true);
        ASSERT_TRUE(audio.init());
        const AudioHandle h = audio.loadStream("ramp.wav");
        ASSERT_NE(h, 0u);
        ASSERT_EQ(audio.length(h), kFrames * 4);

        SoundtrackRecorder recorder(c.fps);
        std::vector<int16_t> all, frame;
        std::vector<int64_t> frameStarts;
        for (int k = 0; k < c.frames; ++k) {
            if (k == c.playFrame) {
                audio.setPosition(h, c.startAt * 4);
                audio.play(h);
            }
            if (k == c.jumpFrame) audio.setPosition(h, c.jumpTo * 4);
            frameStarts.push_back(int64_t(all.size() / 2));
            recorder.record(audio, frame);
            all.insert(all.end(), frame.begin(), frame.end());
            clock.advance();
        }
        // As long as the picture, to the sample.
        ASSERT_EQ(int64_t(all.size() / 2), std::llround(c.frames * AudioLayer::kRate / c.fps));

        // What should sound at each output sample: nothing before play, then the ramp from the
        // start (or the jump) on, nothing past the end of the sound.
        auto expected = [&](int64_t j) -> int16_t {
            int64_t from = -1, since = 0;
            if (c.playFrame < c.frames && j >= frameStarts[c.playFrame]) {
                from = c.startAt;
                since = frameStarts[c.playFrame];
            }
            if (c.jumpFrame >= 0 && j >= frameStarts[c.jumpFrame]) {
                from = c.jumpTo;
                since = frameStarts[c.jumpFrame];
            }
            if (from < 0) return 0;
            const int64_t at = from + (j - since);
            return at < kFrames ? rampLeft(at) : 0;
        };
        int64_t wrong = 0, firstWrong = -1;
        for (int64_t j = 0; j < int64_t(all.size() / 2); ++j) {
            const int16_t want = expected(j);
            if (all[size_t(2 * j)] != want || all[size_t(2 * j + 1)] != -want) {
                if (firstWrong < 0) firstWrong = j;
                ++wrong;
            }
        }
        EXPECT_EQ(wrong, 0) << "first wrong sample " << firstWrong;
    }
    fs::remove_all(dir);
}
