// Exports split into segments and joined: the joined video holds the frames and the sound of
// a whole export, decoded frame for frame (ffmpeg's framemd5) and sample for sample.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/App.h"
#include "app/CommandLine.h"
#include "platform/FindProgram.h"
#include "platform/Subprocess.h"

namespace fs = std::filesystem;
using namespace zel;

namespace {

// 1.3 s of a stereo sound whose every sample differs from its neighbours, so a slice moved by
// one sample shows.
void writeWav(const fs::path& path) {
    const int frames = 57330;
    std::vector<int16_t> pcm(size_t(frames) * 2);
    for (int64_t i = 0; i < frames; ++i) {
        pcm[size_t(i) * 2] = int16_t(9000 * std::sin(i * 0.031) + double((i * 7919) % 211));
        pcm[size_t(i) * 2 + 1] = int16_t(5000 * std::sin(i * 0.0071) - double((i * 104729) % 307));
    }
    auto le32 = [](uint32_t v) {
        return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    };
    const uint32_t bytes = uint32_t(pcm.size() * 2);
    std::string header = "RIFF" + le32(36 + bytes) + "WAVEfmt " + le32(16) +
                         std::string{1, 0, 2, 0} + le32(44100) + le32(44100 * 4) +
                         std::string{4, 0, 16, 0} + "data" + le32(bytes);
    std::ofstream out(path, std::ios::binary);
    out << header;
    out.write(reinterpret_cast<const char*>(pcm.data()), bytes);
}

class Segments : public ::testing::Test {
protected:
    void SetUp() override {
        if (findProgram("ffmpeg").empty() || findProgram("ffprobe").empty())
            GTEST_SKIP() << "ffmpeg is not installed";
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        dir_ = fs::temp_directory_path() /
               ("zel-segments-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string at(const std::string& name) const { return (dir_ / name).string(); }

    static int run(const std::vector<std::string>& args) {
        ParsedCommandLine p = parseCommandLine(args);
        EXPECT_EQ(p.action, CommandLineAction::Run) << p.error;
        return runShow(p.line);
    }
    // Decoded frames of the picture (checksum lines without the header) and the sound as
    // 16-bit samples.
    static std::vector<std::string> frameSums(const std::string& file) {
        const std::string out = zeltest::run({findProgram("ffmpeg"), "-v", "error", "-i", file,
                                              "-map", "0:v:0", "-f", "framemd5", "-"})
                                    .out;
        std::vector<std::string> lines;
        size_t pos = 0;
        for (size_t end; (end = out.find('\n', pos)) != std::string::npos; pos = end + 1)
            if (out[pos] != '#') lines.push_back(out.substr(pos, end - pos));
        return lines;
    }
    static std::string sound(const std::string& file) {
        return zeltest::run({findProgram("ffmpeg"), "-v", "error", "-i", file, "-map", "0:a:0",
                             "-f", "s16le", "-"})
            .out;
    }
    void expectSameVideo(const std::string& whole, const std::string& joined) {
        const auto a = frameSums(whole), b = frameSums(joined);
        ASSERT_FALSE(a.empty());
        EXPECT_EQ(a.size(), b.size());
        EXPECT_EQ(a, b);
        const std::string sa = sound(whole), sb = sound(joined);
        ASSERT_FALSE(sa.empty());
        EXPECT_EQ(sa.size(), sb.size());
        EXPECT_TRUE(sa == sb) << "the joined sound differs from the whole export's";
    }

    fs::path dir_;
};

// A fade over black with a sound that ends the show: the length comes from the sound, so each
// segment finds it by playing the show through, and the three run side by side.
TEST_F(Segments, ParallelSegmentsJoinIntoTheWholeExport) {
    writeWav(dir_ / "sound.wav");
    std::ofstream(dir_ / "show.txt", std::ios::binary)
        << "loadstream sound.wav\r\nplaymusic 0\r\nplayscene nothing 0 1.0\r\n"
           "fadefrom 0xFFFFFF 0 26\r\n";
    const std::vector<std::string> common = {ZEL_PROGRAM,   "--script",   at("show.txt"), "--data",
                                             dir_.string(), "--lossless", "--fps",        "24"};
    auto withWords = [&](std::vector<std::string> a) {
        a.insert(a.begin(), common.begin(), common.end());
        for (const char* w : {"x", "34", "22", "32", "window"}) a.push_back(w);
        return a;
    };
    std::vector<pid_t> pids;
    for (int k = 1; k <= 3; ++k)
        pids.push_back(zeltest::start(withWords({"--video", at("part" + std::to_string(k) + ".mkv"),
                                                 "--segment", std::to_string(k) + "/3"})));
    ASSERT_EQ(zeltest::run(withWords({"--video", at("whole.mkv")})).status, kExitOk);
    for (pid_t pid : pids) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == kExitOk);
    }
    ASSERT_EQ(run({"--join", at("joined.mkv"), at("part1.mkv"), at("part2.mkv"), at("part3.mkv")}),
              kExitOk);
    expectSameVideo(at("whole.mkv"), at("joined.mkv"));
    // 1.3 s at 24 frames a second: the last frame still has sound under it.
    EXPECT_EQ(frameSums(at("joined.mkv")).size(), 32u);

    // Segments in the wrong order, or too few, are refused and leave nothing behind.
    EXPECT_EQ(run({"--join", at("bad.mkv"), at("part2.mkv"), at("part1.mkv"), at("part3.mkv")}),
              kExitFailure);
    EXPECT_EQ(run({"--join", at("bad.mkv"), at("part1.mkv"), at("part2.mkv")}), kExitFailure);
    EXPECT_EQ(run({"--join", at("bad.mkv"), at("whole.mkv")}), kExitFailure);
    for (const auto& e : fs::directory_iterator(dir_))
        EXPECT_EQ(e.path().filename().string().find("bad"), std::string::npos) << e.path();
}

// The built-in show across its first cross-fade, started part-way: scenes, flares, outlines
// gated by the music's beat, and the music joined in the middle of the track.
TEST_F(Segments, ShowAcrossACrossfadeJoinsIntoTheWholeExport) {
    const std::string data = ZEL_BINARY_DIR;
    std::vector<std::string> words = {"--data", data, "--lossless", "--until", "4130", "x",
                                      "48",     "30", "32",         "window",  "4096"};
    auto with = [&](std::vector<std::string> a) {
        a.insert(a.end(), words.begin(), words.end());
        return a;
    };
    ASSERT_EQ(run(with({"--video", at("whole.mkv")})), kExitOk);
    std::vector<std::string> join = {"--join", at("joined.mkv")};
    for (int k = 1; k <= 3; ++k) {
        const std::string part = at("part" + std::to_string(k) + ".mkv");
        ASSERT_EQ(run(with({"--video", part, "--segment", std::to_string(k) + "/3"})), kExitOk);
        join.push_back(part);
    }
    ASSERT_EQ(run(join), kExitOk);
    expectSameVideo(at("whole.mkv"), at("joined.mkv"));
    EXPECT_EQ(frameSums(at("joined.mkv")).size(), 52u);
}

}  // namespace
