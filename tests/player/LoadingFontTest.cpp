// The loading font: atlas size rule, alpha conversion, batching and the pen.
#include "player/LoadingFont.h"

#include <gtest/gtest.h>

#include <string>

#include "PlayerFixtures.h"

namespace zel {
namespace {

using test::DeviceRig;

// Builds a font atlas on a single-threaded software device and checks it at two levels: the texels
// and glyph rectangles that building leaves behind, and the draw counters and pixels that text
// produces. The atlas tests stop after build, while the drawing tests go through a shared rig that
// builds the font, creates its vertex buffer and then draws between beginScene and endScene. Pixel
// checks rely on a black clear before the text, so a nonzero pixel is a lit one.
Ref<Device> deviceWithMaxTexture(uint32_t maxSize) {
    SoftwareDeviceConfig config;
    config.maxTextureSize = maxSize;
    config.threads = 1;
    return createSoftwareDevice(config);
}

// The heights sit around the size steps: 12 and 20 fit a 256 atlas, 22 needs 512 and 41 needs
// 1024. With a limit of 256, the 1024 wanted for height 41 is cut to a quarter, which gives the
// text scale 256 / 1024 = 0.25. The height 900 / 40 is an integer division and gives 22.
TEST(LoadingFont, AtlasSizeFollowsTheFontHeight) {
    struct Case {
        int32_t height;
        uint32_t maxTexture;
        int32_t atlas;
        float scale;
    } cases[] = {
        {900 / 40, 4096, 512, 1.0f},
        {480 / 40, 4096, 256, 1.0f},
        {20, 4096, 256, 1.0f},
        {41, 4096, 1024, 1.0f},
        {41, 256, 256, 0.25f},  // the device limit shrinks the atlas and the glyphs in it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        // The texture limit is fixed when the device is created, so each case needs its own.
        // Declared before the font, it also outlives the font's local object.
        Ref<Device> device = deviceWithMaxTexture(c.maxTexture);
        LoadingFont font("Arial", c.height, kFontBold);
        ASSERT_EQ(font.build(*device), kOk);
        EXPECT_EQ(font.textureWidth, c.atlas);
        EXPECT_EQ(font.textureHeight, c.atlas);
        EXPECT_FLOAT_EQ(font.textScale, c.scale);
        SurfaceDesc desc;
        font.texture->getLevelDesc(0, desc);
        EXPECT_EQ(desc.format, Format::A4R4G4B4);
        EXPECT_EQ(desc.width, uint32_t(c.atlas));
    }
}

TEST(LoadingFont, AtlasHoldsWhiteGlyphsWithFourBitAlpha) {
    Ref<Device> device = deviceWithMaxTexture(4096);
    LoadingFont font("Arial", 22, kFontBold);
    ASSERT_EQ(font.build(*device), kOk);
    LockedRect r;
    ASSERT_EQ(font.texture->lockRect(0, r, nullptr, kLockReadOnly), kOk);
    int covered = 0;
    for (int y = 0; y < font.textureHeight; ++y)
        for (int x = 0; x < font.textureWidth; ++x) {
            // The pitch counts bytes, so the row offset is added to a byte pointer before the cast
            // to 16-bit texels.
            const uint16_t t =
                reinterpret_cast<const uint16_t*>(static_cast<uint8_t*>(r.bits) + y * r.pitch)[x];
            // The top four bits are alpha and the lower twelve the colour. A covered texel is
            // white with alpha 1 to 15, so 0x1FFF is the faintest and 0xFFFF the strongest;
            // 0x0FFF, white without alpha, is rejected.
            ASSERT_TRUE(t == 0 || ((t & 0x0FFF) == 0x0FFF && t >= 0x1000)) << x << "," << y;
            covered += t != 0;
        }
    font.texture->unlockRect(0);
    // The check in the loop also accepts an all-zero atlas, so this count proves that glyphs were
    // really drawn into it.
    EXPECT_GT(covered, 1000);

    // Packed left to right in character order, a new row when one is full.
    const float* blank = font.glyphRect[0];
    EXPECT_EQ(blank[0], 0.0f);
    EXPECT_EQ(blank[1], 0.0f);
    for (int c = LoadingFont::kFirstChar + 1; c <= LoadingFont::kLastChar; ++c) {
        // A rectangle holds left, top, right and bottom as fractions of the atlas, indexed from
        // the first character. Equal tops mean that two neighbours share a row.
        const float* prev = font.glyphRect[c - 1 - LoadingFont::kFirstChar];
        const float* cur = font.glyphRect[c - LoadingFont::kFirstChar];
        EXPECT_GT(cur[2], cur[0]) << char(c);
        EXPECT_LE(cur[2], 1.0f) << char(c);
        if (cur[1] == prev[1])
            EXPECT_GT(cur[0], prev[2]) << char(c);  // one texel apart
        else
            EXPECT_EQ(cur[0], 0.0f) << char(c);
    }
}

// The font is declared after the device rig and is therefore destroyed before it. The constructor
// uses EXPECT because a fatal ASSERT returns from its function, which a constructor does not
// allow.
struct FontRig {
    DeviceRig rig{640, 480};
    LoadingFont font{"Arial", 480 / 40, kFontBold};
    FontRig() {
        EXPECT_EQ(font.build(*rig.device), kOk);
        EXPECT_EQ(font.createVertexBuffer(*rig.device), kOk);
    }
    // Draws one text on a cleared screen. The device counters keep running, so the values from
    // before are subtracted; this is done for draw calls and incoming triangles, and the other
    // fields stay running totals.
    RasterCounters draw(float x, float y, uint32_t colour, const std::string& text) {
        const RasterCounters before = rasterCounters(*rig.device);
        rig.clear(0);
        rig.device->beginScene();
        EXPECT_EQ(font.drawText(*rig.device, x, y, colour, text.c_str(), 0), kOk);
        rig.device->endScene();
        RasterCounters after = rasterCounters(*rig.device);
        after.drawCalls -= before.drawCalls;
        after.trianglesIn -= before.trianglesIn;
        return after;
    }
};

// A glyph takes two triangles, so a batch of 98 holds 49 glyphs. Sixty glyphs make 98 + 22
// triangles in two draws, and 147 make exactly three full batches with no empty fourth draw.
TEST(LoadingFont, TrianglesAreBatchedUpTo98) {
    FontRig f;
    struct Case {
        std::string text;
        uint64_t draws, triangles;
    } cases[] = {
        {"0.10", 1, 8},
        {"", 0, 0},
        {"\x01\x7f\xe9", 0, 0},  // control characters and bytes past '~' are skipped
        {std::string(49, '8'), 1, 98},
        {std::string(60, '8'), 2, 120},
        {std::string(147, '8'), 3, 294},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.size());
        const RasterCounters n = f.draw(10, 10, 0xFFFFFFFF, c.text);
        EXPECT_EQ(n.drawCalls, c.draws);
        EXPECT_EQ(n.trianglesIn, c.triangles);
    }
}

// Bounding box of the lit pixels in rows [y0, y1).
struct Box {
    // These start values make right smaller than left when no pixel is lit, which lets a caller
    // detect an empty box.
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
};
Box litBox(DeviceRig& rig, int y0, int y1) {
    Box b;
    const std::vector<uint32_t> px = rig.pixels();
    for (int y = y0; y < y1; ++y)
        for (int x = 0; x < rig.width; ++x)
            if (px[size_t(y) * rig.width + x] != 0) {
                b.left = std::min(b.left, x);
                b.right = std::max(b.right, x);
                b.top = std::min(b.top, y);
                b.bottom = std::max(b.bottom, y);
            }
    return b;
}

TEST(LoadingFont, LineFeedMovesThePenDownToTheStart) {
    FontRig f;
    f.draw(100, 50, 0xFFFFFFFF, "1");
    const Box one = litBox(f.rig, 0, 480);
    ASSERT_GE(one.right, one.left);
    EXPECT_GE(one.left, 100);
    EXPECT_GE(one.top, 50);

    f.draw(100, 50, 0xFFFFFFFF, "1\n1");
    const float* blank = f.font.glyphRect[0];
    // The line height is the blank's height in the atlas, turned back into texels and rounded. At
    // font height 12 the glyphs are not scaled, so texels and screen pixels agree.
    const int line = int((blank[3] - blank[1]) * f.font.textureHeight + 0.5f);
    // The screen is split at the expected second line, so each box sees one of the two digits. A
    // pen that kept its x after the line feed would shift the second box to the right.
    const Box first = litBox(f.rig, 0, 50 + line);
    const Box second = litBox(f.rig, 50 + line, 480);
    EXPECT_EQ(first.left, one.left);
    EXPECT_EQ(first.top, one.top);
    EXPECT_EQ(second.left, one.left);
    EXPECT_EQ(second.right, one.right);
    EXPECT_EQ(second.top, one.top + line);
}

// White text on black makes the blue channel a measure of opacity: alpha 0xFF must reach 255 at a
// fully covered texel, and 0x80 about 128.
TEST(LoadingFont, ColourAlphaFadesTheTextAndStatesComeBack) {
    FontRig f;
    Device& d = *f.rig.device;
    f.draw(100, 50, 0xFFFFFFFF, "8");
    uint32_t brightest = 0;
    for (uint32_t c : f.rig.pixels()) brightest = std::max(brightest, c & 0xFF);
    EXPECT_EQ(brightest, 0xFFu);

    f.draw(100, 50, 0x80FFFFFF, "8");
    // Without this reset the maximum would keep the 0xFF of the opaque text.
    brightest = 0;
    for (uint32_t c : f.rig.pixels()) brightest = std::max(brightest, c & 0xFF);
    EXPECT_NEAR(int(brightest), 0x80, 2);

    uint32_t v = 0;
    d.getRenderState(RenderState::AlphaBlendEnable, v);
    EXPECT_EQ(v, 0u);
    d.getRenderState(RenderState::AlphaTestEnable, v);
    EXPECT_EQ(v, 0u);
    d.getRenderState(RenderState::ZEnable, v);
    EXPECT_EQ(v, uint32_t(kDepthTrue));
    d.getRenderState(RenderState::CullMode, v);
    EXPECT_EQ(v, uint32_t(kCullNone));
    d.getTextureStageState(0, TextureStageState::AlphaOp, v);
    EXPECT_EQ(v, uint32_t(kOpSelectArg1));
    d.getTextureStageState(0, TextureStageState::MinFilter, v);
    EXPECT_EQ(v, uint32_t(kFilterLinear));
}

}  // namespace
}  // namespace zel
