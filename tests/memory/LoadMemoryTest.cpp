// Loads that run out of memory: each fails the load with one line naming its file, and the
// same load with memory to spare succeeds.
#include <gtest/gtest.h>

#include <functional>

#include "memory/AllocationLimit.h"
#include "player/ShowRig.h"
#include "scene/Fixtures.h"

namespace zel {
namespace {

std::string bytesOf(const test::Bytes& b) {
    return std::string(b.begin(), b.end());
}

// 16-bit stereo PCM at 44100 Hz, seconds long, a quiet ramp.
std::string wavOf(int seconds) {
    const uint32_t frames = 44100u * uint32_t(seconds), data = frames * 4;
    std::string w;
    auto put = [&w](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) w += char((v >> (8 * i)) & 0xFF);
    };
    w += "RIFF";
    put(36 + data, 4);
    w += "WAVEfmt ";
    put(16, 4);
    put(1, 2);  // PCM
    put(2, 2);
    put(44100, 4);
    put(44100 * 4, 4);
    put(4, 2);
    put(16, 2);
    w += "data";
    put(data, 4);
    for (uint32_t f = 0; f < frames; ++f) put((f % 512) * 0x00010001u, 4);
    return w;
}

// An object of n points on a line and one triangle.
std::string objectOf(int n) {
    std::vector<std::array<float, 3>> points;
    for (int i = 0; i < n; ++i) points.push_back({float(i), float(i % 7), 0});
    return bytesOf(test::form(
        {test::pnts(points), test::srfs({"Big"}), test::pols({{0, 1, 2}}), test::surf("Big", {})}));
}

struct LoadCase {
    const char* name;
    const char* script;
    const char* file;  // written into the data folder, and named by the failure
    std::function<std::string()> bytes;
    size_t limit = 1u << 20;  // allocations of this size and more fail
};

class LoadWithoutMemory : public ::testing::TestWithParam<LoadCase> {};

TEST_P(LoadWithoutMemory, FailsInOneLine) {
    const LoadCase& c = GetParam();
    const std::string bytes = c.bytes();
    {
        test::Show show(c.script, 64, 48, true, nullptr, true);
        show.dir.write(c.file, bytes);
        show.dir.write("scene.lws",
                       test::sceneText(test::objectBlock("big.lwo"), test::lightBlock()));
        ASSERT_TRUE(show.player->load()) << "the same load with memory to spare";
    }
    test::Show show(c.script, 64, 48, true, nullptr, true);
    show.dir.write(c.file, bytes);
    show.dir.write("scene.lws", test::sceneText(test::objectBlock("big.lwo"), test::lightBlock()));
    ::testing::internal::CaptureStderr();
    bool loaded = true;
    {
        zeltest::AllocationLimit limit(c.limit);
        loaded = show.player->load();
    }
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(loaded);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find(c.file), std::string::npos) << err;
}

INSTANTIATE_TEST_SUITE_P(
    Commands, LoadWithoutMemory,
    ::testing::Values(
        // The picture's file, its decoded pixels and its texture each take more than the limit.
        LoadCase{"picture", "loadpic p big.bmp\r\n", "big.bmp",
                 [] { return test::bmpOf(640, 640, [](int32_t x, int32_t y) { return x ^ y; }); }},
        LoadCase{"objectArrays", "loadscene s scene.lws\r\n", "big.lwo",
                 [] { return objectOf(45000); }},
        LoadCase{"text", "loadtext t big.txt\r\n", "big.txt",
                 [] { return std::string(3u << 20, 'x'); }},
        // A stream is decoded as it plays: what must fit is its ring of a few seconds.
        LoadCase{"soundRing", "loadstream music.wav\r\n", "music.wav", [] { return wavOf(8); },
                 512u << 10}),
    [](const auto& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace zel
