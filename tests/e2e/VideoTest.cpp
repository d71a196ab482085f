// Video exports and the show benchmark as whole runs: what ends up in the file (checked with
// ffprobe), what is left behind when an export fails or is interrupted, and the benchmark's
// figures and per-frame file.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "TestData.h"
#include "app/App.h"
#include "app/CommandLine.h"
#include "platform/FindProgram.h"

// Runs whole shows and judges them from outside: by exit code, by the files left in a folder, by
// captured output and by what ffprobe and ffmpeg read back from the result. Most runs happen
// inside the test process through runShow, with hooks standing in for the display or for ffmpeg;
// the interrupted export is a child process, since it has to receive a signal. The fixture gives
// each test its own folder and script, and the helpers above it start programs and collect their
// output and exit codes.
extern char** environ;

namespace fs = std::filesystem;
using namespace zel;

namespace {

// Music from the test data, the show's own black screen under a white fade.
constexpr const char* kMusicScript =
    "loadmod\tmusic\\test.mod\r\n"
    "playmusic 0\r\n"
    "playscene nothing 0 1.0\r\n"
    "fadefrom 0xFFFFFF 0 30\r\n";

// Starts a program without a shell; outFd (when not -1) becomes its standard output or, with
// toStderr, its standard error.
pid_t spawn(std::vector<std::string> args, int outFd, bool toStderr = false) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (outFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, outFd, toStderr ? STDERR_FILENO : STDOUT_FILENO);
    // The pointers lead into args' own strings, which stay alive as args is a by-value parameter;
    // the list must end in a null pointer.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn takes argv[0] as a path and does not search PATH, so callers pass a full path.
    // The child gets this process's environment, including the SDL drivers that SetUp sets.
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Gives the exit code only for a program that ended by itself; death by a signal and a failed wait
// both give -1.
int waitExit(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs a program to its end and returns its standard output (or its standard error).
std::string output(std::vector<std::string> args, int* code = nullptr, bool stderrInstead = false) {
    int p[2];
    if (pipe(p) != 0) return {};
    pid_t pid = spawn(std::move(args), p[1], stderrInstead);
    // The parent must drop its copy of the write end, or the read loop below would wait forever
    // for the end of the output. If the spawn failed, no writer is left and the loop ends at once.
    close(p[1]);
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = read(p[0], buf, sizeof buf)) > 0;) out.append(buf, size_t(n));
    close(p[0]);
    // Waiting comes after reading to the end: a child with more output than the pipe holds would
    // block on writing and not exit.
    const int c = pid > 0 ? waitExit(pid) : -1;
    if (code) *code = c;
    return out;
}

// "key=value" lines of ffprobe's default writer, for one stream or the format.
std::string probe(const std::string& file, const std::string& select, const std::string& key) {
    const std::string ffprobe = findProgram("ffprobe");
    // -count_frames makes ffprobe read the stream through, which is what fills nb_read_frames.
    std::vector<std::string> args = {ffprobe, "-v", "error", "-count_frames"};
    // An empty select asks about the container instead of a stream: probe(file, "", "duration")
    // becomes format=duration.
    if (!select.empty()) args.insert(args.end(), {"-select_streams", select});
    // nokey=1 leaves the bare value, so a result can be compared with "45" directly once the line
    // end is stripped.
    args.insert(args.end(), {"-show_entries", (select.empty() ? "format=" : "stream=") + key, "-of",
                             "default=noprint_wrappers=1:nokey=1", file});
    std::string out = output(args);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

class VideoRun : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        // The process id and the test's name together keep tests that run at the same time out of
        // each other's folders.
        base_ = fs::temp_directory_path() /
                ("zel-video-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // An earlier process with the same id may have left a folder behind, and its files would
        // upset the checks on what exists.
        fs::remove_all(base_);
        fs::create_directories(base_);
        script_ = (base_ / "music.txt").string();
        // The temporary stream closes at the end of the statement, so the script is complete on
        // disk before a run reads it.
        std::ofstream(script_, std::ios::binary) << kMusicScript;
    }
    void TearDown() override { fs::remove_all(base_); }

    std::vector<std::string> show(std::vector<std::string> more) const {
        std::vector<std::string> a = {"--script", script_, "--data", ZEL_TESTDATA_DIR};
        a.insert(a.end(), more.begin(), more.end());
        return a;
    }
    // The check on the action does not stop the test, so runShow is called even when it fails; the
    // parser's message is then in the log.
    int run(const std::vector<std::string>& args, const ShowHooks& hooks = {}) {
        ParsedCommandLine p = parseCommandLine(args);
        EXPECT_EQ(p.action, CommandLineAction::Run) << p.error;
        return runShow(p.line, hooks);
    }
    // Files in the folder whose name says they are a partial export.
    size_t partials() const {
        // Looks at the folder itself and not below it; each name that matches adds one.
        size_t n = 0;
        for (const auto& e : fs::directory_iterator(base_))
            n += e.path().filename().string().find(".partial") != std::string::npos;
        return n;
    }

    fs::path base_;
    std::string script_;
};

TEST_F(VideoRun, ExportHoldsTheFramesTheirDurationAndTheSound) {
    ZEL_SKIP_WITHOUT_TESTDATA();
    if (findProgram("ffmpeg").empty()) GTEST_SKIP() << "ffmpeg is not installed";
    const std::string file = (base_ / "show.mp4").string();
    // 63 x 47: odd sides, which the export pads for 4:2:0.
    ASSERT_EQ(run(show({"--video", file, "--frames", "45", "x", "63", "47", "32", "window"})),
              kExitOk);
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(partials(), 0u);

    // Without a display, --no-display-video turns a windowed start into an export.
    const std::string fallback = (base_ / "fallback.mkv").string();
    ShowHooks noDisplay;
    // The hook answers for the display, so the fallback is taken on a machine with a screen too.
    noDisplay.displayAvailable = [] { return false; };
    ASSERT_EQ(run(show({"--no-display-video", fallback, "x", "32", "24", "32", "window", "20"}),
                  noDisplay),
              kExitOk);
    ASSERT_TRUE(fs::exists(fallback));

    // Skipping only here means the exports above have already been run and checked without
    // ffprobe.
    if (findProgram("ffprobe").empty()) GTEST_SKIP() << "ffprobe is not installed";
    EXPECT_EQ(probe(file, "v:0", "nb_read_frames"), "45");
    // The odd width 63 is padded to 64.
    EXPECT_EQ(probe(file, "v:0", "width"), "64");
    // 45 frames at 30 a second last 1.5 s; the tolerance of 0.05 s is one and a half frames.
    EXPECT_NEAR(std::atof(probe(file, "", "duration").c_str()), 1.5, 0.05);
    EXPECT_EQ(probe(file, "a:0", "codec_type"), "audio");
    EXPECT_NEAR(std::atof(probe(file, "a:0", "duration").c_str()), 1.5, 0.05);
    // The module is heard, not silence.
    int code = -1;
    // volumedetect reports through ffmpeg's log, so standard error is read here; the null output
    // discards the decoded sound.
    const std::string levels =
        output({findProgram("ffmpeg"), "-hide_banner", "-nostdin", "-i", file, "-map", "0:a:0",
                "-af", "volumedetect", "-f", "null", "-"},
               &code, true);
    ASSERT_EQ(code, 0) << levels;
    const size_t at = levels.find("max_volume:");
    ASSERT_NE(at, std::string::npos) << levels;
    // Skips the 11 characters of "max_volume:"; atof passes over the space and stops before the
    // unit.
    EXPECT_GT(std::atof(levels.c_str() + at + 11), -30.0) << levels;

    // Start offset 20 at 30 fps until the music ends: as many frames as the sound has left.
    const std::string frames = probe(fallback, "v:0", "nb_read_frames");
    const double seconds = std::atof(probe(fallback, "", "duration").c_str());
    EXPECT_NEAR(std::atof(frames.c_str()) / 30.0, seconds, 0.05);
    EXPECT_EQ(probe(fallback, "a:0", "codec_type"), "audio");
}

TEST_F(VideoRun, FailedExportsLeaveTheAskedNameAlone) {
    ZEL_SKIP_WITHOUT_TESTDATA();
    const std::string file = (base_ / "show.mp4").string();
    // An ffmpeg that says why it fails: its words belong in our line, not beside it.
    const std::string talking = (base_ / "talking-ffmpeg").string();
    // The stream must be closed before the script is started, as Linux refuses to execute a file
    // that is open for writing. The temporary sees to that.
    std::ofstream(talking) << "#!/bin/sh\necho 'Unknown encoder libx999' >&2\nexit 1\n";
    fs::permissions(talking, fs::perms::owner_all);
    struct Case {
        const char* name;
        std::string ffmpeg;
        std::string target;
        std::string said;  // in the one line on stderr
    } cases[] = {
        {"not installed", (base_ / "no-ffmpeg").string(), file, "ffmpeg"},
        {"ffmpeg fails", "/bin/false", file, "ffmpeg"},
        {"ffmpeg says why", talking, file, "zelvanor: " + file + ": ffmpeg "},
        {"no such folder", "/bin/false", (base_ / "none" / "show.mp4").string(), "folder"},
    };
    // The earlier video is written anew for each case, so damage done by one case cannot show up
    // in the next.
    for (const Case& c : cases) {
        std::ofstream(file, std::ios::binary) << "an earlier video";
        ShowHooks hooks;
        hooks.ffmpeg = c.ffmpeg;
        ::testing::internal::CaptureStderr();
        const int code = run(show({"--video", c.target, "--frames", "30", "x", "32", "24"}), hooks);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(code, kExitFailure) << c.name;
        EXPECT_NE(err.find(c.said), std::string::npos) << c.name << ": " << err;
        if (c.ffmpeg == talking) {
            const size_t words = err.find("Unknown encoder libx999");
            ASSERT_NE(words, std::string::npos) << err;
            // Finds the start of the line that holds ffmpeg's words: one past the newline before
            // them, or 0 when they are in the first line. That line must begin with our own
            // prefix.
            const size_t line = err.rfind('\n', words);
            EXPECT_EQ(err.compare(line == std::string::npos ? 0 : line + 1, c.said.size(), c.said),
                      0)
                << "ffmpeg's words stand in our own line: " << err;
        }
        std::ifstream in(file, std::ios::binary);
        std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(kept, "an earlier video") << c.name;
        EXPECT_EQ(partials(), 0u) << c.name;
    }
}

TEST_F(VideoRun, InterruptedExportLeavesNoFile) {
    ZEL_SKIP_WITHOUT_TESTDATA();
    if (findProgram("ffmpeg").empty()) GTEST_SKIP() << "ffmpeg is not installed";
    const std::string file = (base_ / "show.mp4").string();
    // Long enough that it is still running when interrupted.
    pid_t pid = spawn({ZEL_PROGRAM, "--script", script_, "--data", ZEL_TESTDATA_DIR, "--video",
                       file, "--frames", "100000", "x", "64", "48", "32", "window"},
                      -1);
    ASSERT_GT(pid, 0);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // A partial file shows that the export is under way, so the signal does not arrive before
    // there is anything to clean up. The deadline keeps a stuck start from hanging the test.
    while (partials() == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Not an ASSERT: the test must go on to interrupt and collect the child even if no partial
    // file appeared.
    EXPECT_EQ(partials(), 1u) << "the export never started";
    kill(pid, SIGINT);
    // The program has to handle SIGINT and exit with its own code; being killed by the signal
    // would give -1.
    EXPECT_EQ(waitExit(pid), kExitInterrupted);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(partials(), 0u);
}

TEST_F(VideoRun, TheExitCommandKeepsTheVideoUpToIt) {
    if (findProgram("ffmpeg").empty()) GTEST_SKIP() << "ffmpeg is not installed";
    const std::string script = (base_ / "exit.txt").string();
    std::ofstream(script, std::ios::binary) << "playscene x 0 1\r\nexit 10\r\n";
    const std::string file = (base_ / "exit.mp4").string();
    ::testing::internal::CaptureStderr();
    // Ten frames at 20 a second are 0.5 s and end at tick 10, so a frame is one tick here. The
    // exit command counts as a failure although the video is kept.
    EXPECT_EQ(run({"--script", script, "--data", base_.string(), "--video", file, "--fps", "20",
                   "x", "32", "24", "32", "window"}),
              kExitFailure);
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(fs::exists(file));
    EXPECT_NE(err.find("the video is in"), std::string::npos) << err;
    EXPECT_NE(err.find("(10 frames, 0:00.5), complete up to tick 10, where the script's exit "
                       "command ended the show"),
              std::string::npos)
        << err;
}

TEST_F(VideoRun, BenchmarkFiguresAndFrameFile) {
    ZEL_SKIP_WITHOUT_TESTDATA();
    const std::string csv = (base_ / "frames.csv").string();
    // Reads the file afresh at each call, because the second benchmark below writes to the same
    // path.
    auto rows = [&csv] {
        std::vector<std::vector<std::string>> out;
        std::ifstream in(csv);
        std::string line;
        std::getline(in, line);  // header
        while (std::getline(in, line)) {
            std::vector<std::string> cells;
            std::stringstream s(line);
            for (std::string cell; std::getline(s, cell, ',');) cells.push_back(cell);
            out.push_back(cells);
        }
        return out;
    };

    // Twelve frames at 20 a second from tick 100: ticks 100 to 111.
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(run(show({"--benchmark-csv", csv, "--frames", "12", "--fps", "20", "--threads", "2",
                        "x", "40", "30", "32", "window", "100"})),
              kExitOk);
    const std::string report = ::testing::internal::GetCapturedStdout();
    // Only the presence of these words is checked, since the measured times differ from run to
    // run.
    for (const char* figure : {"40x30", "2 rasterizer threads", "12 in", "frames per second",
                               "median", "95th percentile", "99th percentile", "slowest frame",
                               "at tick", "load time", "peak memory", "motion and transform",
                               "lighting", "clipping", "rasterizing", "presenting",
                               "device pipeline", "batches", "set-up", "binning", "shading",
                               "tiles' balance"})
        EXPECT_NE(report.find(figure), std::string::npos) << figure << " in\n" << report;
    auto twelve = rows();
    ASSERT_EQ(twelve.size(), 12u);
    for (size_t k = 0; k < twelve.size(); ++k) {
        // Asserted before the cell is used: the tick is in the second column, and a short row
        // would be read out of bounds.
        ASSERT_EQ(twelve[k].size(), 16u);  // the stages, then the device pipeline's split
        EXPECT_DOUBLE_EQ(std::atof(twelve[k][1].c_str()), 100.0 + double(k)) << k;
    }

    // Without --frames or --until the benchmark runs to tick 7800, music or not.
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(run({"--benchmark-csv", csv, "--fps", "2", "--script", script_, "--data",
                   ZEL_TESTDATA_DIR, "x", "16", "12", "32", "window"}),
              kExitOk);
    ::testing::internal::GetCapturedStdout();
    auto whole = rows();
    // At 2 frames a second a frame is 10 ticks, so ticks 0 to 7800, both included, make 7800 / 10
    // + 1 = 781 rows. Rows left over from the first run would raise the count.
    ASSERT_EQ(whole.size(), 781u);
    EXPECT_DOUBLE_EQ(std::atof(whole.back()[1].c_str()), 7800.0);
}

}  // namespace
