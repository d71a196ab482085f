// The preview driven through the window's event queue, as a person at the keyboard would: the
// ticks of the frames drawn and where the music is heard after pausing, jumping and reloading.
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/App.h"
#include "app/CommandLine.h"
#include "app/Preview.h"

namespace fs = std::filesystem;
using namespace zel;

namespace {

// 20 s of quiet stereo sound.
void writeWav(const fs::path& path) {
    const uint32_t frames = 44100 * 20, bytes = frames * 4;
    auto le32 = [](uint32_t v) {
        return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    };
    std::ofstream out(path, std::ios::binary);
    out << "RIFF" << le32(36 + bytes) << "WAVEfmt " << le32(16) << std::string{1, 0, 2, 0}
        << le32(44100) << le32(44100 * 4) << std::string{4, 0, 16, 0} << "data" << le32(bytes);
    std::vector<int16_t> pcm(size_t(frames) * 2);
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = int16_t((i * 37) % 200 - 100);
    out.write(reinterpret_cast<const char*>(pcm.data()), bytes);
}

void pushKey(SDL_Keycode key, bool shift = false) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym.sym = key;
    e.key.keysym.mod = shift ? KMOD_LSHIFT : KMOD_NONE;
    SDL_PushEvent(&e);
}

class Preview : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        dir_ = fs::temp_directory_path() /
               ("zel-preview-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        writeWav(dir_ / "sound.wav");
        writeScript("0xFFFFFF");
    }
    void TearDown() override { fs::remove_all(dir_); }

    void writeScript(const std::string& fade) {
        std::ofstream(dir_ / "show.txt", std::ios::binary | std::ios::trunc)
            << "loadstream sound.wav\r\nplaymusic 0\r\nplayscene nothing 0 1.0\r\nfadefrom " << fade
            << " 0 400\r\n";
    }
    void writeBrokenScript() {
        std::ofstream(dir_ / "show.txt", std::ios::binary | std::ios::trunc)
            << "loadpic gone missing.png\r\nplayscene nothing 0 1.0\r\n";
    }
    int run(std::vector<std::string> more, const std::function<void(const PreviewFrame&)>& f) {
        std::vector<std::string> args = {"--preview", "--script", (dir_ / "show.txt").string(),
                                         "--data", dir_.string()};
        args.insert(args.end(), more.begin(), more.end());
        ParsedCommandLine p = parseCommandLine(args);
        EXPECT_EQ(p.action, CommandLineAction::Run) << p.error;
        ShowHooks hooks;
        hooks.displayAvailable = [] { return true; };
        hooks.previewFrame = f;
        return runShow(p.line, hooks);
    }

    fs::path dir_;
};

TEST_F(Preview, KeysPauseJumpAndReloadPictureAndMusicTogether) {
    int step = 0, framesInStep = 0;
    double held = 0.0, heldMusic = 0.0;
    const Player* first = nullptr;
    const double frame = 20.0 / 30.0;  // one frame at the default 30 a second
    auto next = [&](SDL_Keycode key, bool shift = false) {
        pushKey(key, shift);
        ++step;
        framesInStep = 0;
    };
    auto onFrame = [&](const PreviewFrame& f) {
        ++framesInStep;
        if (f.index > 500000) {  // a safety net; the steps take a few hundred frames
            ADD_FAILURE() << "stuck at step " << step;
            pushKey(SDLK_ESCAPE);
            return;
        }
        switch (step) {
            case 0:  // the first frame is drawn at the start offset
                EXPECT_EQ(f.tick, 40.0);
                first = f.player;
                next(SDLK_SPACE);
                break;
            case 1:  // paused: picture and music stand still
                ASSERT_TRUE(f.paused);
                if (framesInStep == 1) {
                    held = f.tick;
                    heldMusic = f.musicTicks;
                    EXPECT_NEAR(heldMusic, held, 2.0);
                    break;
                }
                EXPECT_EQ(f.tick, held);
                EXPECT_EQ(f.musicTicks, heldMusic);
                if (framesInStep == 5) next(SDLK_RIGHT);
                break;
            case 2:  // paused, Right: one frame on, and the music to the same place
                EXPECT_DOUBLE_EQ(f.tick, held + frame);
                EXPECT_NEAR(f.musicTicks, f.tick, 0.001);
                held = f.tick;
                next(SDLK_RIGHT, true);
                break;
            case 3:  // Shift: a second
                EXPECT_DOUBLE_EQ(f.tick, held + 20.0);
                EXPECT_NEAR(f.musicTicks, f.tick, 0.001);
                held = f.tick;
                next(SDLK_LEFT);
                break;
            case 4:
                EXPECT_DOUBLE_EQ(f.tick, held - frame);
                next(SDLK_HOME);
                break;
            case 5:  // back to the start offset; a broken script is loaded next
                EXPECT_EQ(f.tick, 40.0);
                EXPECT_NEAR(f.musicTicks, 40.0, 0.001);
                writeBrokenScript();
                next(SDLK_r);
                break;
            case 6:  // the old show plays on, where it was
                EXPECT_EQ(f.player, first);
                EXPECT_EQ(f.tick, 40.0);
                EXPECT_NEAR(f.musicTicks, 40.0, 0.001);
                writeScript("0xFF0000");
                next(SDLK_r);
                break;
            case 7:  // the new show, at the same tick, its music at the matching place
                EXPECT_NE(f.player, first);
                EXPECT_EQ(f.tick, 40.0);
                EXPECT_TRUE(f.paused);
                EXPECT_NEAR(f.musicTicks, 40.0, 0.05);
                next(SDLK_SPACE);
                break;
            case 8:  // playing again: both move on together (the sound device's buffer and
                     // a busy machine let the heard place wander a little)
                EXPECT_FALSE(f.paused);
                if (f.tick >= 44.0) {
                    EXPECT_NEAR(f.musicTicks, f.tick, 5.0);
                    held = f.tick;
                    next(SDLK_RIGHT);
                }
                break;
            case 9:  // playing, Right: five seconds on, and the music with it
                EXPECT_GE(f.tick, held + 100.0);
                EXPECT_LT(f.tick, held + 105.0);
                EXPECT_NEAR(f.musicTicks, f.tick, 5.0);
                next(SDLK_F1);
                break;
            case 10:
                EXPECT_TRUE(f.overlay);
                next(SDLK_ESCAPE);
                break;
            default:
                break;
        }
    };
    EXPECT_EQ(run({"x", "32", "24", "32", "window", "40"}, onFrame), kExitOk);
    EXPECT_EQ(step, 11);
}

TEST_F(Preview, WatchReloadsWhenTheScriptChanges) {
    const Player* first = nullptr;
    auto started = std::chrono::steady_clock::now();
    bool rewritten = false, reloaded = false;
    auto onFrame = [&](const PreviewFrame& f) {
        if (!first) first = f.player;
        const double waited =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        if (!rewritten && waited > 0.2) {
            writeScript("0x00FF00");
            rewritten = true;
        }
        if (f.player != first) reloaded = true;
        if (reloaded || waited > 10.0) pushKey(SDLK_ESCAPE);
        // The preview need not draw thousands of frames while it waits.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    EXPECT_EQ(run({"--watch", "x", "32", "24", "32", "window"}, onFrame), kExitOk);
    EXPECT_TRUE(reloaded);
}

TEST(PreviewLine, SaysTickSceneRateAndName) {
    EXPECT_EQ(previewLine(1234.56, true, 78.9, 29.97, 12.34, "d104"),
              "tick 1234.6   scene 78.90   30.0 fps   12.3 ms   d104");
    EXPECT_EQ(previewLine(-20, false, 0, 60, 1, ""),
              "tick -20.0   no scene yet   60.0 fps   1.0 ms");
}

}  // namespace

namespace {

// The F1 line is drawn over a copy of the frame at its top left; without a line the frame
// goes on untouched.
TEST(PreviewLine, IsDrawnOverACopyOfTheFrame) {
    struct Keep final : FrameSink {
        std::vector<uint32_t> got;
        bool present(const FrameView& f) override {
            const auto* p = static_cast<const uint32_t*>(f.pixels);
            got.assign(p, p + size_t(f.width) * size_t(f.height));
            return true;
        }
    } keep;
    PreviewOverlay overlay(keep);
    const int w = 320, h = 40;
    std::vector<uint32_t> frame(size_t(w) * h, 0x404040);
    const FrameView view{frame.data(), w, h, w * 4, PixelLayout::XRGB8888};
    ASSERT_TRUE(overlay.present(view));
    EXPECT_EQ(keep.got, frame);

    overlay.setText(previewLine(100, true, 10, 30, 5, "d104"));
    ASSERT_TRUE(overlay.present(view));
    EXPECT_EQ(frame, std::vector<uint32_t>(size_t(w) * h, 0x404040));  // the show's own frame
    size_t bright = 0, dimmed = 0;
    for (uint32_t v : keep.got) {
        bright += (v & 0xFF) > 0xC0;
        dimmed += v == 0x202020;
    }
    EXPECT_GT(bright, 50u);                                     // the text
    EXPECT_GT(dimmed, 500u);                                    // the box behind it
    EXPECT_EQ(keep.got[size_t(h - 1) * w + w - 1], 0x404040u);  // away from the line
}

}  // namespace
