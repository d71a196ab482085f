// Captured frames must read back with the pixels that were presented.
#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/PngCapture.h"

namespace fs = std::filesystem;
using namespace zel;

namespace {

// Gives each test a folder of its own, named by process id and test name, so test processes
// running side by side do not share files. SetUp only clears the folder; creating it is left to
// the sink.
class PngCaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("zel-capture-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // The RGB of pixel (x, y) of a written PNG.
    static std::vector<uint32_t> readRgb(const fs::path& file, int& w, int& h) {
        SDL_Surface* s = IMG_Load(file.c_str());
        // An unreadable file gives an empty vector and leaves w and h as they were, so callers
        // assert the size before they index the pixels.
        if (!s) return {};
        SDL_Surface* rgb = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_RGB888, 0);
        SDL_FreeSurface(s);
        w = rgb->w;
        h = rgb->h;
        std::vector<uint32_t> out(w * h);
        // SDL may pad its rows, so the source steps by pitch / 4 pixels while the result is packed
        // at w. The mask drops the unused top byte.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                out[y * w + x] =
                    static_cast<const uint32_t*>(rgb->pixels)[y * (rgb->pitch / 4) + x] & 0xFFFFFF;
        SDL_FreeSurface(rgb);
        return out;
    }

    fs::path dir_;
};

TEST_F(PngCaptureTest, FramesReadBackWithTheSamePixels) {
    // Neither folder exists yet, so create has to make the whole path.
    auto sink = PngCaptureSink::create((dir_ / "deep" / "frames").string());
    ASSERT_TRUE(sink);
    const int w = 7, h = 5, pitchPixels = 9;  // a pitch wider than the row
    // The two spare pixels of each row stay white. A sink that took rows as 7 pixels wide would
    // read white from index 7, where pixel (0, 1) is really at index 9.
    std::vector<uint32_t> xrgb(pitchPixels * h, 0xFFFFFFFFu);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            // The top byte is junk and must not leak into the file as transparency.
            xrgb[y * pitchPixels + x] =
                (0x5Au << 24) | ((x * 37) << 16) | ((y * 51) << 8) | (x ^ y) * 9;
    // Red is full, green counts up from 0 to 34 within its six bits, and blue runs down from 31,
    // so neighbouring pixels differ.
    std::vector<uint16_t> rgb565(w * h);
    for (int i = 0; i < w * h; ++i)
        rgb565[i] = static_cast<uint16_t>(0xF800 | (i << 5) | (31 - i % 32));

    ASSERT_TRUE(
        sink->present(FrameView{xrgb.data(), w, h, pitchPixels * 4, PixelLayout::XRGB8888}));
    ASSERT_TRUE(sink->present(FrameView{rgb565.data(), w, h, w * 2, PixelLayout::RGB565}));
    // The sink copied the frames: changing the buffers now must not change the files.
    std::fill(xrgb.begin(), xrgb.end(), 0u);
    // The files are complete only after finish, so they are read back below this line.
    ASSERT_TRUE(sink->finish());
    EXPECT_EQ(sink->framesWritten(), 2u);

    int rw = 0, rh = 0;
    auto first = readRgb(dir_ / "deep" / "frames" / "frame-00000.png", rw, rh);
    ASSERT_EQ(rw, w);
    ASSERT_EQ(rh, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            EXPECT_EQ(first[y * w + x],
                      (((x * 37) << 16) | ((y * 51) << 8) | (x ^ y) * 9) & 0xFFFFFFu)
                << x << "," << y;

    auto second = readRgb(dir_ / "deep" / "frames" / "frame-00001.png", rw, rh);
    ASSERT_EQ(second.size(), rgb565.size());
    for (int i = 0; i < w * h; ++i) {
        // Widened to 8 bits per channel; the top bits must give back the 16-bit pixel.
        uint32_t c = second[i];
        // Shifts keep the top 5, 6 and 5 bits of the channels. Pixel 34 has green 34, widened to
        // 136 or more but below 140, and a shift by two gives 34 again.
        auto back =
            static_cast<uint16_t>(((c >> 19) & 31) << 11 | ((c >> 10) & 63) << 5 | ((c >> 3) & 31));
        EXPECT_EQ(back, rgb565[i]) << i;
    }
    EXPECT_FALSE(fs::exists(dir_ / "deep" / "frames" / "frame-00002.png"));
}

TEST_F(PngCaptureTest, ManyWorkersKeepThePresentedOrder) {
    const int frames = 40;
    {
        auto sink = PngCaptureSink::create(dir_.string(), 4);
        ASSERT_TRUE(sink);
        for (int k = 0; k < frames; ++k) {
            // The buffer dies at the end of each pass, perhaps before a worker gets to it. The
            // factor gives every frame its own colour: frame 39 is 0x274E75.
            std::vector<uint32_t> pixels(16 * 8, static_cast<uint32_t>(k * 0x010203));
            ASSERT_TRUE(
                sink->present(FrameView{pixels.data(), 16, 8, 16 * 4, PixelLayout::XRGB8888}));
        }
        // No finish(): the destructor writes what is still queued.
    }
    for (int k = 0; k < frames; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "frame-%05d.png", k);
        int w = 0, h = 0;
        auto px = readRgb(dir_ / name, w, h);
        ASSERT_EQ(px.size(), 16u * 8u) << name;
        EXPECT_EQ(px[0], static_cast<uint32_t>(k * 0x010203) & 0xFFFFFF) << name;
    }
    EXPECT_FALSE(fs::exists(dir_ / "frame-00040.png"));
}

TEST_F(PngCaptureTest, AFrameThatCannotBeWrittenFailsTheCapture) {
    auto sink = PngCaptureSink::create((dir_ / "gone").string(), 2);
    ASSERT_TRUE(sink);
    // Removed after create has accepted it, so the failure comes from writing the frame and not
    // from opening the sink.
    fs::remove_all(dir_ / "gone");
    std::vector<uint32_t> pixels(4 * 4, 0);
    ::testing::internal::CaptureStderr();
    // The result is not checked, because a worker may meet the error only after present has
    // returned. finish is where the failure must show, and from then on present refuses frames.
    sink->present(FrameView{pixels.data(), 4, 4, 16, PixelLayout::XRGB8888});
    EXPECT_FALSE(sink->finish());
    EXPECT_TRUE(sink->failed());
    EXPECT_FALSE(sink->present(FrameView{pixels.data(), 4, 4, 16, PixelLayout::XRGB8888}));
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("frame-00000.png"), std::string::npos);
    EXPECT_EQ(sink->framesWritten(), 0u);
}

TEST_F(PngCaptureTest, UnusableDirectoryIsRefused) {
    // SetUp leaves the folder missing, and the plain file below needs it. That file is then tried
    // as the target itself and as a parent folder.
    fs::create_directories(dir_);
    std::ofstream(dir_ / "file") << "x";
    EXPECT_FALSE(PngCaptureSink::create((dir_ / "file").string()));
    EXPECT_FALSE(PngCaptureSink::create((dir_ / "file" / "below").string()));
}

}  // namespace
