// Music on the audio layer: loading, positions in bytes, the timeline's start and switch steps,
// spectra of what is heard, and silent playback that follows the clock.
#include <chrono>
#include <cstdlib>
#include <thread>

#include "SoundFiles.h"
#include "TestData.h"
#include "audio/Music.h"
#include "audio/MusicTimeline.h"
#include "audio/SoundDecoder.h"
#include "platform/Clock.h"
#include "platform/FileResolver.h"

namespace zel {
namespace {

using test::binHz;

// A layer whose version is not the one Music expects, as a mismatched library would report.
class OtherVersionLayer : public AudioLayer {
public:
    using AudioLayer::AudioLayer;
    uint32_t version() const override { return 3; }
};

// A clock that moves 7 ms every time it is read and remembers what it said.
class ReadingClock : public Clock {
public:
    uint32_t millis() override {
        now += 7;
        readings.push_back(now);
        return now;
    }
    uint32_t now = 1000;
    std::vector<uint32_t> readings;
};

class MusicTest : public test::SoundDir {
protected:
    void SetUp() override {
        SoundDir::SetUp();
        files = std::make_unique<FileResolver>(dir.string());
        audio = std::make_unique<AudioLayer>(*files, &clock, /*followClock=*/true);
    }

    // One second of a tone on bin 120 at full scale, as a WAV file under data/.
    void writeTone(const char* name, double seconds = 1.0) {
        std::filesystem::create_directories(dir / "data");
        test::writeSound(dir / "data" / name, test::kWav, 44100, 2, int64_t(seconds * 44100),
                         test::sine(binHz(120), 1.0, 44100));
    }

    std::vector<float> heard(Music& music) {
        std::vector<float> s(1024, -1.0f);
        EXPECT_TRUE(music.spectrum(s.data()));
        return s;
    }

    FixedStepClock clock{50.0};  // one tick a frame
    std::unique_ptr<FileResolver> files;
    std::unique_ptr<AudioLayer> audio;
};

// playmusic at tick S reached at timeline time g starts the stream (trunc(g) - S) × 8820 bytes
// in. The soundtrack is silent but for a tone from 60 s to 61 s, so the spectrum shows whether
// the sound at that byte is what is heard.
TEST_F(MusicTest, MusicStartsAtTheMatchingPosition) {
    std::filesystem::create_directories(dir / "data");
    test::writeSound(dir / "data" / "long.flac", test::kFlac, 44100, 2, 62 * 44100,
                     [](int64_t f, int) {
                         return f >= 60 * 44100 && f < 61 * 44100
                                    ? std::sin(2 * std::numbers::pi * binHz(120) * f / 44100)
                                    : 0.0;
                     });
    const struct {
        int32_t startTick;
        double g;
        int64_t bytes;
        bool toneHeard;  // half a second later
    } cases[] = {
        {0, 1200.0, 10584000, true},  // a start offset of 1200 ticks: 60 s in
        {100, 1300.9, 10584000, true}, {0, 1195.0, 10539900, true},
        {0, 1170.0, 10319400, false},  {0, 0.0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "playmusic " << c.startTick << " at g " << c.g);
        Music music(*audio);
        ASSERT_TRUE(music.loadStream("DATA\\Long.flac"));
        ASSERT_TRUE(startMusicWhenDue(&music, c.startTick, c.g));
        EXPECT_TRUE(music.started);
        EXPECT_EQ(audio->position(music.stream), c.bytes);
        for (int i = 0; i < 10; ++i) clock.advance();
        EXPECT_EQ(audio->position(music.stream), c.bytes + 10 * 8820);
        const auto s = heard(music);
        EXPECT_NEAR(s[120], c.toneHeard ? 1.0 : 0.0, 0.01);
        music.freeLibrary();
    }
}

TEST_F(MusicTest, StartsOnlyWhenDueAndOnce) {
    writeTone("a.wav", 2.0);
    Music music(*audio);
    ASSERT_TRUE(music.loadStream("data/a.wav"));
    EXPECT_TRUE(startMusicWhenDue(&music, -1, 50.0));  // no playmusic line
    EXPECT_TRUE(startMusicWhenDue(&music, 10, 9.99));
    EXPECT_FALSE(music.started);
    EXPECT_FALSE(audio->playing(music.stream));
    EXPECT_TRUE(startMusicWhenDue(&music, 10, 12.5));
    EXPECT_EQ(audio->position(music.stream), 2 * 8820);
    clock.advance();
    EXPECT_TRUE(startMusicWhenDue(&music, 10, 20.0));  // started already: not moved again
    EXPECT_EQ(audio->position(music.stream), 3 * 8820);
    EXPECT_TRUE(startMusicWhenDue(nullptr, 0, 100.0));
}

TEST_F(MusicTest, ModulePlaysFromItsBeginningWhateverThePosition) {
    ZEL_SKIP_WITHOUT_TESTDATA();
    FileResolver testdata(ZEL_TESTDATA_DIR);
    AudioLayer layer(testdata, &clock, true);
    Music music(layer);
    ASSERT_TRUE(music.loadModule("music/TEST.XM"));
    EXPECT_EQ(music.stream, 0u);
    ASSERT_TRUE(startMusicWhenDue(&music, 0, 500.0));
    EXPECT_EQ(layer.position(music.module), 0);
    EXPECT_TRUE(layer.playing(music.module));
    clock.advance();
    EXPECT_EQ(layer.position(music.module), 8820);
    EXPECT_GT(music.lengthTicks(), 1.0);
    // The spectrum is read from the stream, and a module is none: the last spectrum stays.
    std::vector<float> s(1024, 0.25f);
    EXPECT_FALSE(music.spectrum(s.data()));
    EXPECT_EQ(s[120], 0.25f);
}

// A switch frees the layer, so the module handle is forgotten and the new stream plays from
// its beginning; the time the switch took is taken out of the timeline.
TEST_F(MusicTest, SwitchAfterModulePlaysTheStreamFromItsStart) {
    ZEL_SKIP_WITHOUT_TESTDATA();
    writeTone("next.wav");
    std::filesystem::copy_file(test::testdata("music/test.mod"), dir / "data" / "song.mod");
    ReadingClock readingClock;
    AudioLayer layer(*files, &readingClock, true);
    Music music(layer);
    ASSERT_TRUE(music.loadModule("data/song.mod"));
    ASSERT_TRUE(startMusicWhenDue(&music, 0, 300.0));
    const AudioHandle module = music.module;

    readingClock.readings.clear();
    double timeCorrection = 1.5;
    ASSERT_TRUE(switchMusic(music, "data\\next.wav", readingClock, timeCorrection));
    ASSERT_GE(readingClock.readings.size(), 2u);
    const double took = readingClock.readings.back() - readingClock.readings.front();
    EXPECT_EQ(music.module, 0u);
    EXPECT_EQ(layer.position(module), -1);  // the old handle means nothing any more
    ASSERT_NE(music.stream, 0u);
    EXPECT_TRUE(layer.playing(music.stream));
    EXPECT_GT(took, 0);
    EXPECT_DOUBLE_EQ(timeCorrection, 1.5 + took * 0.02);
    // Heard from its first sample: only the few milliseconds the clock moved since play().
    EXPECT_LT(layer.position(music.stream), 50 * 44100 / 1000 * 4);

    // On the capture clock a switch costs no timeline time.
    double fixedCorrection = 0;
    ASSERT_TRUE(switchMusic(music, "data/next.wav", clock, fixedCorrection));
    EXPECT_EQ(fixedCorrection, 0.0);
}

TEST_F(MusicTest, FailedLoadsFailWithOneLine) {
    ZEL_SKIP_WITHOUT_TESTDATA();
    writeTone("ok.wav");
    std::filesystem::copy_file(test::testdata("music/test.it"), dir / "data" / "song.it");
    const struct {
        const char* path;
        bool module;
    } cases[] = {
        {"data\\missing.mp3", false},
        {"data\\song.it", false},  // a module is no stream
        {"data\\ok.wav", true},    // nor a stream a module
        {"data\\missing.xm", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        Music music(*audio);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(c.module ? music.loadModule(c.path) : music.loadStream(c.path));
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.rfind("zelvanor: " + std::string(c.path) + ": ", 0), 0u) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
    Music music(*audio);
    ASSERT_TRUE(music.loadStream("data/ok.wav"));
    double correction = 0;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(switchMusic(music, "data/gone.mp3", clock, correction));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("data/gone.mp3"), std::string::npos);
}

TEST_F(MusicTest, WrongLayerVersionShowsTheMessageAndFails) {
    writeTone("a.wav");
    OtherVersionLayer layer(*files, &clock, true);
    std::vector<std::pair<std::string, std::string>> shown;
    Music music(layer,
                [&](const char* caption, const char* text) { shown.emplace_back(caption, text); });
    EXPECT_FALSE(music.loadStream("data/a.wav"));
    EXPECT_FALSE(music.loadModule("data/a.wav"));
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].first, "Incorrect BASS.DLL");
    EXPECT_EQ(shown[0].second, "BASS version 2.0 was not loaded");
    EXPECT_FALSE(layer.initialised());

    Music quiet(layer);  // without a message box the message goes to stderr
    testing::internal::CaptureStderr();
    EXPECT_FALSE(quiet.loadStream("data/a.wav"));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("BASS version 2.0 was not loaded"),
              std::string::npos);
}

TEST_F(MusicTest, EndsWhenTheSoundtrackHasPlayed) {
    writeTone("one.wav");  // 44100 frames: 20 ticks
    Music music(*audio);
    ASSERT_TRUE(music.loadStream("data/one.wav"));
    EXPECT_DOUBLE_EQ(music.lengthTicks(), 20.0);
    EXPECT_FALSE(music.ended());
    EXPECT_EQ(heard(music)[120], 0.0f);  // not started: nothing heard yet
    ASSERT_TRUE(startMusicWhenDue(&music, 0, 5.0));
    for (int i = 0; i < 14; ++i) clock.advance();
    EXPECT_FALSE(music.ended());
    EXPECT_NEAR(heard(music)[120], 1.0, 0.01);
    clock.advance();
    EXPECT_TRUE(music.ended());
    EXPECT_FALSE(audio->playing(music.stream));
    EXPECT_EQ(audio->position(music.stream), audio->length(music.stream));

    // Started past its end, the music stays silent rather than starting over, also where
    // ticks × 8820 no longer fits 32 bits.
    for (double g : {400.0, 250000.0}) {
        SCOPED_TRACE(g);
        Music late(*audio);
        ASSERT_TRUE(late.loadStream("data/one.wav"));
        ASSERT_TRUE(startMusicWhenDue(&late, 0, g));
        EXPECT_TRUE(late.ended());
        EXPECT_EQ(audio->position(late.stream), audio->length(late.stream));
        EXPECT_EQ(heard(late)[120], 0.0f);
    }
}

// Tones on the three bins the beat value reads come through the whole chain with their
// amplitudes.
TEST_F(MusicTest, BeatValueOfAPlayingStream) {
    std::filesystem::create_directories(dir / "data");
    test::writeSound(dir / "data" / "beat.wav", test::kWav, 44100, 2, 44100, [](int64_t f, int) {
        const auto tone = [f](int bin, double a) {
            return a * std::sin(2 * std::numbers::pi * binHz(bin) * f / 44100);
        };
        return tone(660, 0.1) + tone(635, 0.2) + tone(120, 0.5);
    });
    Music music(*audio);
    ASSERT_TRUE(music.loadStream("data/beat.wav"));
    ASSERT_TRUE(startMusicWhenDue(&music, 0, 0.0));
    for (int i = 0; i < 8; ++i) clock.advance();
    const auto s = heard(music);
    const double expected = (0.1 * 1000 + 0.2 * 1500 + 0.5 * 80) * 60 * 10;  // 264000
    EXPECT_NEAR(beatValue(s.data(), 60), expected, expected * 0.01);
    EXPECT_EQ(beatValue(s.data(), 0), 0);
}

// A jump and a pause, as a preview window makes them: the position goes where it is told, to
// the sample, the sound heard there is the sound of the file there, and a paused soundtrack
// holds still while the clock runs.
TEST_F(MusicTest, SeekAndPauseHoldThePositionToTheSample) {
    std::filesystem::create_directories(dir / "data");
    // A tone from 2 s to 3 s of a 4 s MP3, which libsndfile cannot seek exactly.
    test::writeSound(dir / "data" / "jump.mp3", test::kMp3, 44100, 2, 4 * 44100,
                     [](int64_t f, int) {
                         return f >= 2 * 44100 && f < 3 * 44100
                                    ? 0.8 * std::sin(2 * std::numbers::pi * binHz(120) * f / 44100)
                                    : 0.0;
                     });
    std::vector<int16_t> whole;
    ASSERT_TRUE(decodeStream(test::readBytes(dir / "data" / "jump.mp3"), "jump.mp3", whole));

    Music music(*audio);
    ASSERT_TRUE(music.loadStream("data/jump.mp3"));
    ASSERT_TRUE(startMusicWhenDue(&music, 0, 0.0));
    for (int i = 0; i < 5; ++i) clock.advance();
    EXPECT_LT(heard(music)[120], 0.01);

    ASSERT_TRUE(music.seek(50.0));  // 2.5 s: the tone
    EXPECT_EQ(audio->position(music.stream), 50 * 8820);
    // Heard from the place it was moved to; what comes before it is not heard.
    EXPECT_NEAR(heard(music)[120], 0.4, 0.03);
    std::vector<int16_t> got(2 * 4410);
    ASSERT_EQ(audio->read(music.stream, 50 * 2205, got.data(), 4410), 4410);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), whole.begin() + 50 * 2205 * 2));
    clock.advance();
    EXPECT_NEAR(heard(music)[120], 0.8, 0.03);

    ASSERT_TRUE(music.pause());
    const int64_t held = audio->position(music.stream);
    EXPECT_EQ(held, 51 * 8820);
    for (int i = 0; i < 30; ++i) clock.advance();
    EXPECT_EQ(audio->position(music.stream), held);
    EXPECT_FALSE(audio->playing(music.stream));
    EXPECT_EQ(heard(music)[120], 0.0f);  // nothing is heard while paused
    ASSERT_TRUE(music.resume());
    clock.advance();
    EXPECT_EQ(audio->position(music.stream), held + 8820);
    EXPECT_DOUBLE_EQ(music.positionTicks(), 52.0);

    // Backwards, to before the tone, and past the end: there it stays, silent and ended.
    ASSERT_TRUE(music.seek(10.0));
    EXPECT_EQ(audio->position(music.stream), 10 * 8820);
    EXPECT_LT(heard(music)[120], 0.01);
    EXPECT_FALSE(music.seek(500.0));
    EXPECT_EQ(audio->position(music.stream), audio->length(music.stream));
    EXPECT_TRUE(music.ended());

    // A module goes to the place too, though play() starts it over.
    ZEL_SKIP_WITHOUT_TESTDATA();
    FileResolver testdata(ZEL_TESTDATA_DIR);
    AudioLayer layer(testdata, &clock, true);
    Music mod(layer);
    ASSERT_TRUE(mod.loadModule("music/test.mod"));
    ASSERT_TRUE(renderModule(test::readBytes(test::testdata("music/test.mod")), "test.mod", whole));
    ASSERT_TRUE(mod.play(0));
    ASSERT_TRUE(mod.seek(20.0));
    ASSERT_EQ(layer.read(mod.module, 20 * 2205, got.data(), 4410), 4410);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), whole.begin() + 20 * 2205 * 2));
}

// Streams are read from their file as they play: one cut short meanwhile ends where it now
// ends, and nothing hangs or reads past it.
TEST_F(MusicTest, FileCutShortWhilePlaying) {
    writeTone("cut.wav", 3.0);
    Music music(*audio);
    ASSERT_TRUE(music.loadStream("data/cut.wav"));
    EXPECT_DOUBLE_EQ(music.lengthTicks(), 60.0);
    ASSERT_TRUE(startMusicWhenDue(&music, 0, 0.0));
    for (int i = 0; i < 5; ++i) clock.advance();
    EXPECT_NEAR(heard(music)[120], 1.0, 0.01);
    std::filesystem::resize_file(dir / "data" / "cut.wav", 44 + 44100 * 4);  // 1 s is left
    for (int i = 0; i < 25; ++i) clock.advance();
    EXPECT_TRUE(music.ended());
    // What was read before the cut still plays: the blocks the decoder had read ahead.
    const int64_t frames = audio->length(music.stream) / 4;
    EXPECT_GE(frames, 44100);
    EXPECT_LT(frames, 2 * 44100);
    EXPECT_EQ(heard(music)[120], 0.0f);
    std::vector<int16_t> sound(2 * 100, 7);
    EXPECT_EQ(audio->read(music.stream, frames - 50, sound.data(), 100), 50);
    EXPECT_EQ(sound[150], 0);
}

// With no device the show plays on silently, saying so once, and the position comes from the
// clock it was given.
TEST_F(MusicTest, NoDeviceFallsBackToTheClock) {
    writeTone("a.wav");
    const char* old = std::getenv("SDL_AUDIODRIVER");
    const std::string saved = old ? old : "";
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    AudioLayer layer(*files, &clock, /*followClock=*/false);
    Music music(layer);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(music.loadStream("data/a.wav"));
    music.freeLibrary();  // a switch initialises again, without a second message
    ASSERT_TRUE(music.loadStream("data/a.wav"));
    const std::string err = testing::internal::GetCapturedStderr();
    if (old)
        setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
    else
        unsetenv("SDL_AUDIODRIVER");
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("silently"), std::string::npos) << err;
    EXPECT_FALSE(layer.audible());
    ASSERT_TRUE(startMusicWhenDue(&music, 0, 4.0));
    clock.advance();
    EXPECT_EQ(layer.position(music.stream), 5 * 8820);
}

// Through a real (dummy) device the position moves with the sound handed out, and what is
// heard is the tone.
TEST_F(MusicTest, DevicePlaybackAdvancesThePosition) {
    if (!std::getenv("SDL_AUDIODRIVER")) GTEST_SKIP() << "set SDL_AUDIODRIVER=dummy to run";
    writeTone("a.wav", 3.0);
    SteadyClock steady;
    AudioLayer layer(*files, &steady, /*followClock=*/false);
    Music music(layer);
    ASSERT_TRUE(music.loadStream("data/a.wav"));
    ASSERT_TRUE(layer.audible()) << "no device opened with SDL_AUDIODRIVER="
                                 << std::getenv("SDL_AUDIODRIVER");
    const auto before = std::chrono::steady_clock::now();
    ASSERT_TRUE(startMusicWhenDue(&music, 0, 0.0));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const int64_t pos = layer.position(music.stream);
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
    EXPECT_GT(pos, 0);
    EXPECT_LE(pos, int64_t(elapsed * 44100) * 4 + 4096 * 4);
    EXPECT_NEAR(heard(music)[120], 1.0, 0.01);

    // Moved while it plays, it goes on from the new place; paused, it holds still.
    ASSERT_TRUE(music.seek(40.0));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const int64_t moved = layer.position(music.stream);
    EXPECT_GE(moved, 40 * 8820);
    EXPECT_LT(moved, 40 * 8820 + 44100 * 4);
    ASSERT_TRUE(music.pause());
    const int64_t held = layer.position(music.stream);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(layer.position(music.stream), held);
    ASSERT_TRUE(music.resume());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_GT(layer.position(music.stream), held);
    EXPECT_NEAR(heard(music)[120], 1.0, 0.01);
}

}  // namespace
}  // namespace zel
