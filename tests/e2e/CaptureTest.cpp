// Whole runs of the program on small scripts: which frames a capture writes, at which ticks,
// and the exit codes.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "app/App.h"
#include "app/CommandLine.h"
#include "app/DeviceSetup.h"
#include "audio/AudioLayer.h"
#include "platform/Clock.h"
#include "platform/FileResolver.h"

namespace fs = std::filesystem;
using namespace zel;

namespace {

// No scene of that name exists, so each frame is a cleared screen under a white fade that
// runs out at tick 100: every tick from 0 to 100 has its own grey.
constexpr const char* kFadeScript =
    "// fade test\r\n"
    "playscene nothing 0 1.0\r\n"
    "fadefrom 0xFFFFFF 0 100\r\n";

class CaptureRun : public ::testing::Test {
protected:
    void SetUp() override {
        // Never a real window, whatever display the machine has.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        base_ = fs::temp_directory_path() /
                ("zel-e2e-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(base_);
        fs::create_directories(base_ / "data");
    }
    void TearDown() override { fs::remove_all(base_); }

    std::string writeScript(const std::string& name, const std::string& text) {
        fs::path p = base_ / name;
        std::ofstream(p, std::ios::binary) << text;
        return p.string();
    }

    // Runs the program as the command line would; "DIR" in an argument becomes the run's
    // capture folder.
    int run(std::vector<std::string> args, const ShowHooks& hooks = {}) {
        for (auto& a : args)
            if (a == "DIR") a = (base_ / ("capture" + std::to_string(runs_))).string();
        ++runs_;
        ParsedCommandLine p = parseCommandLine(args);
        EXPECT_EQ(p.action, CommandLineAction::Run) << p.error;
        return runShow(p.line, hooks);
    }
    fs::path capture(int run) const { return base_ / ("capture" + std::to_string(run)); }

    static size_t frameCount(const fs::path& dir) {
        size_t n = 0;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(dir, ec)) n += e.path().extension() == ".png";
        return n;
    }
    // The frame's pixels as 0xRRGGBB.
    static std::vector<uint32_t> pixels(const fs::path& file) {
        SDL_Surface* s = IMG_Load(file.c_str());
        if (!s) return {};
        SDL_Surface* rgb = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_RGB888, 0);
        SDL_FreeSurface(s);
        std::vector<uint32_t> out;
        for (int y = 0; y < rgb->h; ++y)
            for (int x = 0; x < rgb->w; ++x)
                out.push_back(static_cast<uint32_t*>(rgb->pixels)[y * rgb->pitch / 4 + x] &
                              0xFFFFFF);
        SDL_FreeSurface(rgb);
        return out;
    }
    static std::vector<uint32_t> frame(const fs::path& dir, int k) {
        char name[32];
        std::snprintf(name, sizeof name, "frame-%05d.png", k);
        return pixels(dir / name);
    }

    fs::path base_;
    int runs_ = 0;
};

TEST_F(CaptureRun, FramesUntilAndOffsetPickTheTicks) {
    std::string script = writeScript("fade.txt", kFadeScript);
    std::vector<std::string> common = {"--script", script, "--data", (base_ / "data").string()};
    auto with = [&](std::vector<std::string> more) {
        more.insert(more.end(), common.begin(), common.end());
        return more;
    };
    // Run 0, the reference: 20 frames a second, so frame k is tick k.
    ASSERT_EQ(run(with({"x", "64", "48", "32", "window", "--capture", "DIR", "--fps", "20",
                        "--frames", "61"})),
              kExitOk);
    EXPECT_EQ(frameCount(capture(0)), 61u);
    auto tick0 = frame(capture(0), 0), tick50 = frame(capture(0), 50),
         tick60 = frame(capture(0), 60);
    ASSERT_EQ(tick0.size(), 64u * 48u);
    EXPECT_NE(tick0, tick50);
    EXPECT_NE(tick50, tick60);
    EXPECT_GT(tick0[0] & 0xFF, tick50[0] & 0xFF);  // the white fade runs out

    // Run 1: --until 60 at 10 frames a second: ticks 0, 2, ..., 60.
    ASSERT_EQ(run(with({"x", "64", "48", "32", "window", "--capture", "DIR", "--fps", "10",
                        "--until", "60"})),
              kExitOk);
    EXPECT_EQ(frameCount(capture(1)), 31u);
    EXPECT_EQ(frame(capture(1), 25), tick50);
    EXPECT_EQ(frame(capture(1), 30), tick60);

    // Run 2: the start offset word moves the first frame to tick 50.
    ASSERT_EQ(run(with({"x", "64", "48", "32", "window", "50", "--capture", "DIR", "--fps", "20",
                        "--frames", "11"})),
              kExitOk);
    EXPECT_EQ(frameCount(capture(2)), 11u);
    EXPECT_EQ(frame(capture(2), 0), tick50);
    EXPECT_EQ(frame(capture(2), 10), tick60);

    // Run 3: neither --frames nor --until, no music: it ends after the last timed tick (100);
    // at 5 frames a second that is ticks 0, 4, ..., 100.
    ASSERT_EQ(run(with({"x", "64", "48", "32", "window", "--capture", "DIR", "--fps", "5"})),
              kExitOk);
    EXPECT_EQ(frameCount(capture(3)), 26u);
    EXPECT_EQ(frame(capture(3), 0), tick0);
}

TEST_F(CaptureRun, WithMusicItEndsWithTheMusic) {
    // A two-second module; the only timed record is at tick 0, so a run that ignored the music
    // would stop after one frame.
    std::string script = writeScript("music.txt",
                                     "loadmod\tmusic\\TEST.MOD\r\n"
                                     "playmusic 0\r\n"
                                     "playscene nothing 0 1.0\r\n");
    FileResolver files(ZEL_TESTDATA_DIR);
    FixedStepClock clock(50.0);
    AudioLayer audio(files, &clock, true);
    ASSERT_TRUE(audio.init());
    AudioHandle module = audio.loadModule("music\\test.mod");
    ASSERT_NE(module, 0u);
    double seconds = audio.length(module) / double(AudioLayer::kBytesPerFrame * AudioLayer::kRate);
    ASSERT_GT(seconds, 1.0);

    ASSERT_EQ(run({"x", "16", "16", "32", "window", "--script", script, "--data", ZEL_TESTDATA_DIR,
                   "--capture", "DIR", "--fps", "20"}),
              kExitOk);
    // Frames at 50 ms steps while the music still plays.
    EXPECT_NEAR(static_cast<double>(frameCount(capture(0))), std::ceil(seconds * 20), 1.0);
}

TEST_F(CaptureRun, ExitCodes) {
    std::string fade = writeScript("fade.txt", kFadeScript);
    std::string exits = writeScript("exit.txt", std::string(kFadeScript) + "exit 3\r\n");
    std::string missing = writeScript("missing.txt", "loadpic p data\\nothing.png\r\n");
    std::string data = (base_ / "data").string();
    std::vector<std::string> small = {"x", "32", "24", "32", "window"};
    auto args = [&](std::vector<std::string> more) {
        std::vector<std::string> a = small;
        a.insert(a.end(), more.begin(), more.end());
        return a;
    };

    // The script's exit command ends the run with 1; frames before it are written.
    EXPECT_EQ(run(args({"--script", exits, "--data", data, "--capture", "DIR", "--fps", "20"})),
              kExitFailure);
    EXPECT_EQ(frameCount(capture(0)), 3u);
    // A file that cannot be loaded: 1, and no frame of the show.
    EXPECT_EQ(run(args({"--script", missing, "--data", data, "--capture", "DIR"})), kExitFailure);
    EXPECT_EQ(frameCount(capture(1)), 0u);
    // A script file that is not there.
    EXPECT_EQ(run(args({"--script", (base_ / "none.txt").string(), "--data", data, "--headless"})),
              kExitFailure);
    // A device that cannot be set up is a failure, said on stderr, not a success.
    ShowHooks noDevice;
    noDevice.adjustDevice = [](DeviceParams& p) { p.deviceAvailable = false; };
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(run(args({"--script", fade, "--data", data, "--headless"}), noDevice), kExitFailure);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("graphics device"), std::string::npos);
    // Headless plays to the end and writes nothing.
    EXPECT_EQ(run(args({"--script", fade, "--data", data, "--headless", "--fps", "2"})), kExitOk);
    // A data root that does not exist, and no display without --capture: 2.
    EXPECT_EQ(run(args({"--script", fade, "--data", (base_ / "nowhere").string(), "--headless"})),
              kExitUsage);
    EXPECT_EQ(run(args({"--script", fade, "--data", data})), kExitUsage);
}

}  // namespace
