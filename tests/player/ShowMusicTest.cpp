// The music steps of the frame update on real (silent, clock-driven) sound: the beat value
// from the spectrum, the end of the soundtrack, and switching streams.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "ShowRig.h"

namespace zel {
namespace {

using test::scriptOf;
using test::Show;

// A full-scale sine of seconds length, 44100 Hz 16-bit stereo, at the centre frequency of the
// spectrum's bin (2048-sample transform).
std::string toneWav(int bin, double seconds) {
    const int frames = int(44100 * seconds);
    const uint32_t data = uint32_t(frames) * 4;
    std::string b(44 + data, '\0');
    auto put = [&b](size_t at, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) b[at + i] = char((v >> (8 * i)) & 0xFF);
    };
    b.replace(0, 4, "RIFF");
    put(4, 36 + data, 4);
    b.replace(8, 8, "WAVEfmt ");
    put(16, 16, 4);
    put(20, 1, 2);  // PCM
    put(22, 2, 2);
    put(24, 44100, 4);
    put(28, 44100 * 4, 4);
    put(32, 4, 2);
    put(34, 16, 2);
    b.replace(36, 4, "data");
    put(40, data, 4);
    const double w = 2 * M_PI * bin / 2048.0;
    for (int i = 0; i < frames; ++i) {
        const auto v = uint16_t(int16_t(std::lround(32767 * std::sin(w * i))));
        put(44 + size_t(i) * 4, v, 2);
        put(46 + size_t(i) * 4, v, 2);
    }
    return b;
}

TEST(ShowMusic, BeatValueOfTheSpectrumDrivesThePlayingScenes) {
    Show show(scriptOf({
                  "loadstream tone.wav",
                  "playmusic 0",
                  "playscene a 0 1 0 100",
                  "crossfade b 10 30 1 0",
                  "playscene quiet 40 1 0 0",  // level scale 0
              }),
              160, 120, true, nullptr, true);
    show.dir.write("tone.wav", toneWav(120, 3.0));
    ASSERT_TRUE(show.player->load());
    ASSERT_TRUE(show.player->hasMusic());
    Scene& a = show.scene("a", 0);
    Scene& b = show.scene("b", 0);
    Scene& quiet = show.scene("quiet", 0);

    show.frame(5);
    // s[120] x 80 x level scale 100 x 10: tens of thousands for a loud sine at bin 120.
    EXPECT_GT(show.player->beatOf(a), 20000);
    EXPECT_LT(show.player->beatOf(a), 100000);
    show.frame(15);
    EXPECT_GT(show.player->beatOf(b), 20000);  // the scene faded to gets the same beat
    EXPECT_EQ(show.player->beatOf(b), show.player->beatOf(a));
    show.frame(45);
    EXPECT_EQ(show.player->beatOf(quiet), 0);
}

TEST(ShowMusic, WithoutMusicTheSpectrumStaysZero) {
    Show show(scriptOf({"playmusic 0", "playscene a 0 1 0 100"}), 160, 120, true, nullptr, true);
    ASSERT_TRUE(show.player->load());
    EXPECT_FALSE(show.player->hasMusic());
    Scene& a = show.scene("a", 0);
    show.frame(10);
    EXPECT_EQ(show.player->beatOf(a), 0);
    EXPECT_FALSE(show.player->musicEnded(10));
}

TEST(ShowMusic, SoundtrackEndsAfterItsLength) {
    Show show(scriptOf({"loadstream tone.wav", "playmusic 0", "playscene a 0 1"}), 160, 120, true,
              nullptr, true);
    show.dir.write("tone.wav", toneWav(120, 1.0));
    ASSERT_TRUE(show.player->load());
    show.scene("a", 0);
    EXPECT_FALSE(show.player->musicEnded(0));  // not started yet
    show.frame(0);
    EXPECT_FALSE(show.player->musicEnded(0));
    for (int i = 0; i < 21; ++i) show.clock.advance();  // 1.05 s at 50 ms a frame
    show.frame(21);
    EXPECT_TRUE(show.player->musicEnded(21));
}

TEST(ShowMusic, SwitchLoadsTheNewStreamOrEndsTheShow) {
    for (bool present : {true, false}) {
        SCOPED_TRACE(present);
        Show show(scriptOf({
                      "loadstream low.wav",
                      "playmusic 0",
                      "playscene a 0 1 0 100",
                      "switchmusic 20 high.wav",
                  }),
                  160, 120, true, nullptr, true);
        show.dir.write("low.wav", toneWav(120, 3.0));
        if (present) show.dir.write("high.wav", toneWav(660, 3.0));
        ASSERT_TRUE(show.player->load());
        Scene& a = show.scene("a", 0);
        show.frame(10);
        const int32_t low = show.player->beatOf(a);
        EXPECT_GT(low, 0);
        show.frame(25);
        EXPECT_EQ(show.player->exitRequested(), !present);
        // Bin 660 weighs 1000 against bin 120's 80 once the new stream plays.
        if (present) {
            EXPECT_GT(show.player->beatOf(a), 8 * low);
        }
        // The fixed clock does not move while switching, so the timeline is not held back.
        EXPECT_EQ(show.player->timeCorrection(), 0.0);
    }
}

}  // namespace
}  // namespace zel
