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

#include "TrackerModule.h"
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

TEST_F(CaptureRun, StoppingRulesWithoutFramesOrUntil) {
    std::ofstream(base_ / "data" / "short.mod", std::ios::binary) << test::shortModule();
    const std::string data = (base_ / "data").string();
    struct Case {
        const char* name;
        const char* script;
        int code;
        size_t frames;          // at 20 frames a second; give or take one with music
        const char* said;       // on stderr, or null for nothing at all
    } cases[] = {
        // The music (1.28 s) ends long before the fade (20 s): the capture ends with it, and
        // says how to get the rest.
        {"shortMusic",
         "loadmod short.mod\r\nplaymusic 0\r\nplayscene x 0 1\r\nfadefrom 0xFFFFFF 0 400\r\n",
         kExitOk, 26, "the music ends at tick 2"},
        // Music that nothing starts does not hold the capture open: the fade's end does.
        {"musicNeverPlayed", "loadmod short.mod\r\nplayscene x 0 1\r\nfadefrom 0 0 30\r\n",
         kExitOk, 31, nullptr},
        // Nothing ends by itself: no guess at a length, a request for one.
        {"noMusicNoEnd", "playscene x 0 1\r\nplayscene y 40 1\r\n", kExitUsage, 0,
         "give --frames N or --until TICK"},
        // The exit command ends the show, after the records, in one line and exit code 1.
        {"exitCommand", "playscene x 0 1\r\nfadefrom 0 0 10\r\nexit 40\r\n", kExitFailure, 40,
         "the script's exit command ended the show at tick 40"},
    };
    for (const Case& c : cases) {
        const int at = runs_;
        const std::string script = writeScript(std::string(c.name) + ".txt", c.script);
        ::testing::internal::CaptureStderr();
        const int code = run({"x", "16", "12", "32", "window", "--script", script, "--data", data,
                              "--capture", "DIR", "--fps", "20"});
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(code, c.code) << c.name << "\n" << err;
        const double frames = double(frameCount(capture(at)));
        const bool music = std::string(c.script).find("playmusic") != std::string::npos;
        EXPECT_NEAR(frames, double(c.frames), music ? 1.0 : 0.0) << c.name;
        if (c.said) {
            EXPECT_NE(err.find(c.said), std::string::npos) << c.name << ": " << err;
        } else {
            EXPECT_EQ(err.find("music ends"), std::string::npos) << c.name << ": " << err;
        }
        if (std::string(c.name) == "shortMusic") {
            EXPECT_NE(err.find("--until 400"), std::string::npos) << err;
        }
    }
}

TEST_F(CaptureRun, FramesOfAnEarlierLongerCaptureAreSaid) {
    const std::string script = writeScript("fade.txt", kFadeScript);
    const std::string dir = (base_ / "frames").string();
    auto capture = [&](const char* frames) {
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(run({"x", "16", "12", "32", "window", "--script", script, "--data",
                       (base_ / "data").string(), "--capture", dir, "--frames", frames}),
                  kExitOk);
        return ::testing::internal::GetCapturedStderr();
    };
    EXPECT_EQ(capture("5").find("earlier"), std::string::npos);
    EXPECT_NE(capture("2").find(dir + " also holds 3 frames of an earlier, longer capture, from "
                                      "frame-00002.png on\n"),
              std::string::npos);
    EXPECT_EQ(capture("5").find("earlier"), std::string::npos);
}

TEST_F(CaptureRun, AMissingFileIsSaidWithWhereItWasLookedFor) {
    const fs::path data = base_ / "data";
    fs::create_directories(data / "data");
    std::ofstream(data / "data" / "intro.lws", std::ios::binary)
        << "LWSC\n1\n\nFirstFrame 1\nLastFrame 60\nFrameStep 1\n\nLoadObject "
           "data\\objects\\pillar.lwo\n";
    const std::string root = fs::absolute(data).lexically_normal().string();
    struct Case {
        const char* name;
        const char* script;  // null: the built-in show
        std::string said;    // the whole of stderr
    } cases[] = {
        {"object of a scene", "loadscene intro data\\intro.lws\r\n",
         "zelvanor: data\\intro.lws: object data\\objects\\pillar.lwo: no such file under " +
             root + "\n"},
        {"picture", "loadpic logo data\\gfx\\logo.png\r\n",
         "zelvanor: data\\gfx\\logo.png: no such file under " + root + "\n"},
        {"music", "loadstream data\\music.mp3\r\n",
         "zelvanor: data\\music.mp3: no such file under " + root + "\n"},
        // Run without --data, where the show's own files are not.
        {"built-in show", nullptr,
         "zelvanor: data\\black.lws: no such file under " + root +
             " (the show's files are in the build folder: --data build, or ./play)\n"},
    };
    for (const Case& c : cases) {
        CommandLine line;
        line.screenWidth = 16;
        line.screenHeight = 12;
        line.headless = true;
        line.dataRoot = data.string();
        line.dataRootGiven = c.script != nullptr;
        if (c.script) line.scriptFile = writeScript(std::string(c.name) + ".txt", c.script);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(runShow(line), kExitFailure) << c.name;
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.said) << c.name;
    }
}

TEST_F(CaptureRun, UntilEndsAWindowsShowFramesAreRefused) {
    const std::string script = writeScript("fade.txt", kFadeScript);
    ShowHooks window;  // the dummy driver stands in for a display
    window.displayAvailable = [] { return true; };
    std::vector<std::string> args = {"x",      "16",   "12",   "32",          "window",
                                     "--script", script, "--data", (base_ / "data").string()};
    auto with = [&](std::vector<std::string> more) {
        more.insert(more.begin(), args.begin(), args.end());
        return more;
    };
    EXPECT_EQ(run(with({"--until", "2"}), window), kExitOk);
    // ./play always offers its export; with a display the window plays, in real time.
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(run(with({"--no-display-video", "s.mp4", "--frames", "3"}), window), kExitUsage);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("option --frames needs --capture"),
              std::string::npos);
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

// A flat picture turned 30 degrees over black: drawn plainly, its edges are steps of only its
// own colour and black; drawn twice as large and filtered down, the edges pass through
// colours between, while inside and outside keep their exact values.
TEST_F(CaptureRun, SupersampleSmoothsEdgesAndKeepsFlatAreas) {
    constexpr uint32_t kColour = 0x8040C0;
    SDL_Surface* square = SDL_CreateRGBSurfaceWithFormat(0, 16, 16, 32, SDL_PIXELFORMAT_RGB888);
    ASSERT_NE(square, nullptr);
    SDL_FillRect(square, nullptr, kColour);
    ASSERT_EQ(IMG_SavePNG(square, (base_ / "data" / "square.png").c_str()), 0);
    SDL_FreeSurface(square);
    const std::string script =
        writeScript("turned.txt",
                    "loadpic square square.png\r\n"
                    "playscene nothing 0 1.0\r\n"
                    "showpic square 0 100 0.5 0.5 0.5 0.5 1.0 0.5 0.5 0.5 0.5 1.0\r\n"
                    "rotatepic square 0 100 0.5 0.5 30 30\r\n");
    for (const char* factor : {"1", "2"}) {
        std::vector<std::string> args = {"--script", script, "--data", (base_ / "data").string(),
                                         "--capture", "DIR", "--frames", "1", "x", "64", "48",
                                         "32", "window"};
        if (std::string(factor) != "1") args.insert(args.end(), {"--supersample", factor});
        ASSERT_EQ(run(args), kExitOk);
    }
    const auto plain = frame(capture(0), 0), smooth = frame(capture(1), 0);
    ASSERT_EQ(plain.size(), 64u * 48u);
    ASSERT_EQ(smooth.size(), 64u * 48u);
    size_t plainBetween = 0, smoothBetween = 0;
    for (size_t i = 0; i < plain.size(); ++i) {
        plainBetween += plain[i] != 0 && plain[i] != kColour;
        smoothBetween += smooth[i] != 0 && smooth[i] != kColour;
    }
    EXPECT_EQ(plainBetween, 0u);
    // The square's outline is about 4 x 32 pixels long, and nearly every edge pixel is mixed.
    EXPECT_GT(smoothBetween, 40u);
    // The middle of the square and the corners of the screen are flat in both.
    for (const auto* f : {&plain, &smooth}) {
        EXPECT_EQ((*f)[24 * 64 + 32], kColour);
        EXPECT_EQ((*f)[0], 0u);
        EXPECT_EQ((*f)[47 * 64 + 63], 0u);
    }
}

}  // namespace
