// The system font stands in for the desktop font the loading number was designed with.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/SystemFont.h"

using namespace zel;

namespace {

std::string fileName(const std::string& path) {
    return path.substr(path.find_last_of('/') + 1);
}

}  // namespace

TEST(SystemFont, ArialResolvesToItsMetricTwin) {
    struct Case {
        int32_t weight;
        bool italic;
        const char* file;
    } cases[] = {
        {kFontWeightBold, false, "LiberationSans-Bold.ttf"},
        {kFontWeightNormal, false, "LiberationSans-Regular.ttf"},
        {kFontWeightNormal, true, "LiberationSans-Italic.ttf"},
    };
    for (const auto& c : cases) {
        auto f = findSystemFont("Arial", c.weight, c.italic);
        ASSERT_TRUE(f) << c.file;
        EXPECT_EQ(fileName(f->path), c.file);
        EXPECT_EQ(f->family, "Liberation Sans");
    }
}

TEST(SystemFont, MulDivRoundsLikeTheOldApi) {
    struct Case {
        int32_t a, b, c, expected;
    } cases[] = {
        {22, 96, 72, 29},  // 29.33: the loading font at 900 lines
        {12, 96, 72, 16},
        {3, 1, 2, 2},  // halves round away from zero
        {-3, 1, 2, -2},
        {5, 7, 0, 0},
        {0x7FFFFFFF, 2, 4, 0x40000000},  // the product needs 64 bits
    };
    for (const auto& c : cases) EXPECT_EQ(mulDiv(c.a, c.b, c.c), c.expected) << c.a;
}

class SystemFontText : public ::testing::Test {
protected:
    void SetUp() override {
        font_ =
            SystemFont::create("Arial", -mulDiv(22, kSystemFontDpi, 72), kFontWeightBold, false);
        ASSERT_TRUE(font_);
    }
    std::unique_ptr<SystemFont> font_;
};

TEST_F(SystemFontText, ExtentsGrowWithTheText) {
    EXPECT_EQ(font_->pixelsPerEm(), 29);
    TextExtent empty = font_->measure("");
    EXPECT_EQ(empty.cx, 0);
    // The cell is taller than the em square, as the Windows ascent and descent make it.
    EXPECT_GT(empty.cy, 29);
    EXPECT_LT(empty.cy, 40);
    int32_t previous = 0;
    for (const char* text : {"0", "0.", "0.1", "0.10", "0.10 W"}) {
        TextExtent e = font_->measure(text);
        EXPECT_GT(e.cx, previous) << text;
        EXPECT_EQ(e.cy, empty.cy) << text;
        previous = e.cx;
    }
    // No kerning: a text measures as the sum of its characters.
    EXPECT_EQ(font_->measure("AV").cx, font_->measure("A").cx + font_->measure("V").cx);
}

TEST_F(SystemFontText, GlyphsAreWhiteOnBlackInsideTheirCell) {
    const int32_t w = 64, h = 48, x = 5, y = 3;
    std::vector<uint32_t> pixels(w * h, 0);
    font_->draw(BitmapView{pixels.data(), w, h, w * 4}, x, y, "0W");
    TextExtent cell = font_->measure("0W");
    int lit = 0, full = 0;
    for (int32_t py = 0; py < h; ++py)
        for (int32_t px = 0; px < w; ++px) {
            uint32_t p = pixels[py * w + px];
            if (!p) continue;
            ++lit;
            uint32_t g = p & 0xFF;
            EXPECT_EQ(p, g | g << 8 | g << 16) << px << "," << py;  // grey, alpha byte 0
            full += g == 255;
            EXPECT_TRUE(px >= x && px < x + cell.cx + 2 && py >= y && py < y + cell.cy)
                << "pixel outside the cell at " << px << "," << py;
        }
    EXPECT_GT(lit, 50);
    EXPECT_GT(full, 10);
    EXPECT_LT(full, lit);  // antialiased: some edge pixels are partly covered
}

TEST_F(SystemFontText, DrawingIsClippedToTheBitmap) {
    // Guard columns around a small bitmap catch any write past its rows.
    const int32_t w = 8, h = 8, pitchPixels = 12;
    std::vector<uint32_t> pixels(pitchPixels * (h + 2), 0xDEADBEEFu);
    uint32_t* first = pixels.data() + pitchPixels;
    for (int32_t py = 0; py < h; ++py)
        std::fill(first + py * pitchPixels, first + py * pitchPixels + w, 0);
    for (auto [x, y] : {std::pair{-10, -10}, {4, 4}, {-3, 2}, {6, -20}, {100, 100}})
        font_->draw(BitmapView{first, w, h, pitchPixels * 4}, x, y, "W0W");
    for (int32_t py = -1; py <= h; ++py)
        for (int32_t px = 0; px < pitchPixels; ++px) {
            bool inside = py >= 0 && py < h && px < w;
            if (!inside) {
                EXPECT_EQ(first[py * pitchPixels + px], 0xDEADBEEFu) << px << "," << py;
            }
        }
}
