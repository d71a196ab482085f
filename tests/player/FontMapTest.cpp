// Font map files and bitmap font text on the software device.
#include "player/FontMap.h"

#include <gtest/gtest.h>

#include "PlayerFixtures.h"
#include "platform/FileResolver.h"

namespace zel {
namespace {

using test::DeviceRig;
using test::TempFolder;

// The 256 x 256 map of 32-texel lines: A, B, and the space (a line starting with a blank).
constexpr const char* kExampleMap =
    "width 256 height 256 lineheight 32\r\n"
    "A 0 0 20\r\n"
    "B 20 0 18 anything up to the line end\r\n"
    "  38 0 8\r\n"
    "W 0 32 64\r\n";

TEST(FontMapFile, HeaderAndGlyphLines) {
    TempFolder dir;
    dir.write("font.txt", kExampleMap);
    FileResolver files(dir.root());
    FontMap map;
    ASSERT_TRUE(readFontMap(map, files, "font.txt"));
    EXPECT_EQ(map.textureWidth, 256);
    EXPECT_EQ(map.textureHeight, 256);
    EXPECT_DOUBLE_EQ(map.lineHeight, 32.0 / 256);
    struct Glyph {
        unsigned char c;
        double u, v, width;
    } glyphs[] = {
        {'A', 0, 0, 20.0 / 256},
        {'B', 20.0 / 256, 0, 18.0 / 256},
        {' ', 38.0 / 256, 0, 8.0 / 256},
        {'W', 0, 32.0 / 256, 64.0 / 256},
        {'C', 0, 0, 0},  // not in the file: no width
    };
    for (const Glyph& g : glyphs) {
        EXPECT_DOUBLE_EQ(map.glyphOrigin[g.c][0], g.u) << g.c;
        EXPECT_DOUBLE_EQ(map.glyphOrigin[g.c][1], g.v) << g.c;
        EXPECT_DOUBLE_EQ(map.glyphWidth[g.c], g.width) << g.c;
    }
    EXPECT_STREQ(map.contents.get(), kExampleMap);
}

TEST(FontMapFile, HeaderCases) {
    struct Case {
        const char* file;  // null: no file
        bool ok;
        double lineHeight;
    } cases[] = {
        {"w 128 h 64 l 64\nA 0 0 8\n", true, 0.999},  // a glyph as tall as the texture
        {"w 128 h 64 l 16\n", true, 0.25},              // no glyphs at all
        {"w 0 h 64 l 16\nA 0 0 8\n", false, 0},
        {"w 128 h 0 l 16\nA 0 0 8\n", false, 0},
        {"w 128 h", false, 0},  // ends inside the header
        {nullptr, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file ? c.file : "missing file");
        TempFolder dir;
        if (c.file) dir.write("font.txt", c.file);
        FileResolver files(dir.root());
        FontMap map;
        EXPECT_EQ(readFontMap(map, files, "font.txt"), c.ok);
        if (c.ok) {
            EXPECT_DOUBLE_EQ(map.lineHeight, c.lineHeight);
        }
    }
}

constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kGrey = 0x404040;

// A screen with the example map and a picture whose A cell is red and B cell green; everything
// else in the texture is transparent.
struct TextRig {
    DeviceRig rig;
    TempFolder dir;
    FontMap map;
    std::unique_ptr<Picture> picture;

    TextRig(int32_t w, int32_t h) : rig(w, h) {
        dir.write("font.txt", kExampleMap);
        FileResolver files(dir.root());
        EXPECT_TRUE(readFontMap(map, files, "font.txt"));
        picture = test::solidPicture(rig, "font", 0);
        picture->texture = test::makeTexture(*rig.device, 256, 256, [](uint32_t x, uint32_t y) {
            if (y < 32 && x < 20) return 0xFF000000u | kRed;
            if (y < 32 && x < 38) return 0xFF000000u | kGreen;
            if (y >= 32 && y < 64 && x < 64) return 0xFF000000u | kRed;
            return 0u;
        });
        map.picture = picture.get();
    }

    uint64_t draw(double x, double y, double size, const char* text) {
        const uint64_t before = rasterCounters(*rig.device).drawCalls;
        rig.clear(kGrey);
        rig.device->beginScene();
        drawText(rig.frame(), map, x, y, size, 1.0, text);
        rig.device->endScene();
        return rasterCounters(*rig.device).drawCalls - before;
    }
};

TEST(FontMapText, GlyphsAdvanceByScaleTimesWidth) {
    // Size 0.05 on a 256 x 256 map with 32-texel lines: scale 0.3, so A is 0.3 x 20 / 256 of
    // the screen width (24 pixels of 1024) and B 0.3 x 18 / 256 (21.6 pixels).
    TextRig t(1024, 256);
    EXPECT_EQ(t.draw(0.1, 0.5, 0.05, "AB"), 2u);  // one draw per glyph
    const int row = 134;                           // glyphs span y 128 .. 140.8
    EXPECT_EQ(t.rig.pixel(101, row), kGrey);
    EXPECT_EQ(t.rig.pixel(103, row), kRed);
    EXPECT_EQ(t.rig.pixel(125, row), kRed);
    EXPECT_EQ(t.rig.pixel(127, row), kGreen);
    EXPECT_EQ(t.rig.pixel(147, row), kGreen);
    EXPECT_EQ(t.rig.pixel(149, row), kGrey);
    EXPECT_EQ(t.rig.pixel(110, 126), kGrey);
    EXPECT_EQ(t.rig.pixel(110, 142), kGrey);
    // Point filtering: magnified glyphs show their texels and no blend of neighbours.
    for (uint32_t c : t.rig.pixels()) EXPECT_TRUE(c == kGrey || c == kRed || c == kGreen);

    // Filters and the picture's own texture rectangle come back, even for an empty text.
    for (const char* text : {"AB", ""}) {
        t.rig.device->setTextureStageState(0, TextureStageState::MinFilter, kFilterPoint);
        t.draw(0.1, 0.5, 0.05, text);
        uint32_t v = 0;
        t.rig.device->getTextureStageState(0, TextureStageState::MinFilter, v);
        EXPECT_EQ(v, uint32_t(kFilterLinear));
        t.rig.device->getTextureStageState(0, TextureStageState::MagFilter, v);
        EXPECT_EQ(v, uint32_t(kFilterLinear));
        EXPECT_EQ(t.picture->uvRect[2], 1.0);
        EXPECT_EQ(t.picture->uvRect[3], 1.0);
    }
}

TEST(FontMapText, LeftEdgeSkipAndRightEdgeStop) {
    // W is 64 of 256 texels: at size 1/15 the scale is 0.4 and every W advances 0.1.
    TextRig t(200, 100);
    const double size = 1.0 / 15.0;
    struct Case {
        double x;
        uint64_t drawn;
    } cases[] = {
        {0.0, 11},    // pens 0.0 .. 1.0 are drawn, 1.1 stops
        {-0.25, 11},  // -0.25 and -0.15 end left of the screen; -0.05 .. 0.95 are drawn
        {-2.0, 0},    // the whole text stays left of the screen
        {1.01, 0},    // starts right of the screen
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_EQ(t.draw(c.x, 0.2, size, "WWWWWWWWWWWWWWW"), c.drawn);
    }
    // The third W, at -0.05, reaches into the screen; the fourth ends at 0.15 (pixel 30).
    t.draw(-0.25, 0.2, size, "WWWW");
    EXPECT_EQ(t.rig.pixel(0, 25), kRed);
    EXPECT_EQ(t.rig.pixel(29, 25), kRed);
    EXPECT_EQ(t.rig.pixel(31, 25), kGrey);
}

}  // namespace
}  // namespace zel
