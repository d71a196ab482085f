// Captured frames must read back with the pixels that were presented.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_image.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/PngCapture.h"

namespace fs = std::filesystem;
using namespace zel;

namespace {

class PngCaptureTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("zel-capture-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // The RGB of pixel (x, y) of a written PNG.
    static std::vector<uint32_t> readRgb(const fs::path& file, int& w, int& h) {
        SDL_Surface* s = IMG_Load(file.c_str());
        if (!s) return {};
        SDL_Surface* rgb = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_RGB888, 0);
        SDL_FreeSurface(s);
        w = rgb->w;
        h = rgb->h;
        std::vector<uint32_t> out(w * h);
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
    auto sink = PngCaptureSink::create((dir_ / "deep" / "frames").string());
    ASSERT_TRUE(sink);
    const int w = 7, h = 5, pitchPixels = 9;  // a pitch wider than the row
    std::vector<uint32_t> xrgb(pitchPixels * h, 0xFFFFFFFFu);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            // The top byte is junk and must not leak into the file as transparency.
            xrgb[y * pitchPixels + x] = (0x5Au << 24) | ((x * 37) << 16) | ((y * 51) << 8) | (x ^ y) * 9;
    std::vector<uint16_t> rgb565(w * h);
    for (int i = 0; i < w * h; ++i) rgb565[i] = static_cast<uint16_t>(0xF800 | (i << 5) | (31 - i % 32));

    ASSERT_TRUE(sink->present(FrameView{xrgb.data(), w, h, pitchPixels * 4, PixelLayout::XRGB8888}));
    ASSERT_TRUE(sink->present(FrameView{rgb565.data(), w, h, w * 2, PixelLayout::RGB565}));
    EXPECT_EQ(sink->framesWritten(), 2u);

    int rw = 0, rh = 0;
    auto first = readRgb(dir_ / "deep" / "frames" / "frame-00000.png", rw, rh);
    ASSERT_EQ(rw, w);
    ASSERT_EQ(rh, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            EXPECT_EQ(first[y * w + x], xrgb[y * pitchPixels + x] & 0xFFFFFF) << x << "," << y;

    auto second = readRgb(dir_ / "deep" / "frames" / "frame-00001.png", rw, rh);
    ASSERT_EQ(second.size(), rgb565.size());
    for (int i = 0; i < w * h; ++i) {
        // Widened to 8 bits per channel; the top bits must give back the 16-bit pixel.
        uint32_t c = second[i];
        auto back = static_cast<uint16_t>(((c >> 19) & 31) << 11 | ((c >> 10) & 63) << 5 | ((c >> 3) & 31));
        EXPECT_EQ(back, rgb565[i]) << i;
    }
    EXPECT_FALSE(fs::exists(dir_ / "deep" / "frames" / "frame-00002.png"));
}

TEST_F(PngCaptureTest, UnusableDirectoryIsRefused) {
    fs::create_directories(dir_);
    std::ofstream(dir_ / "file") << "x";
    EXPECT_FALSE(PngCaptureSink::create((dir_ / "file").string()));
    EXPECT_FALSE(PngCaptureSink::create((dir_ / "file" / "below").string()));
}

}  // namespace
