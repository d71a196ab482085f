// The filter of supersampled frames: flat areas keep every value, mixes are taken in linear
// light, and both pixel layouts are filtered in their own layout.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "app/Supersample.h"

using namespace zel;

namespace {

FrameView view(const std::vector<uint32_t>& px, int w, int h) {
    return FrameView{px.data(), w, h, w * 4, PixelLayout::XRGB8888};
}

uint32_t at(const std::vector<uint8_t>& out, size_t i) {
    uint32_t v;
    std::memcpy(&v, out.data() + i * 4, 4);
    return v;
}

}  // namespace

TEST(Supersample, FlatAreasKeepEveryValue) {
    for (int factor : {2, 3, 4}) {
        for (uint32_t v = 0; v < 256; ++v) {
            const uint32_t colour = (v << 16) | ((255 - v) << 8) | ((v * 7) & 255);
            std::vector<uint32_t> px(size_t(factor * 2) * size_t(factor), colour);
            std::vector<uint8_t> out;
            boxFilterDown(view(px, factor * 2, factor), factor, out);
            ASSERT_EQ(out.size(), 8u);
            ASSERT_EQ(at(out, 0), colour) << factor << " " << v;
            ASSERT_EQ(at(out, 1), colour) << factor << " " << v;
        }
    }
}

TEST(Supersample, MixesInLinearLight) {
    struct Case {
        int factor;
        int whites;         // of factor x factor samples, the rest black
        uint32_t expected;  // sRGB of whites / factor^2 of the light
    } cases[] = {{2, 2, 188}, {2, 1, 137}, {2, 3, 225}, {4, 8, 188}, {3, 0, 0}, {3, 9, 255}};
    for (const Case& c : cases) {
        std::vector<uint32_t> px(size_t(c.factor * c.factor), 0);
        for (int i = 0; i < c.whites; ++i) px[size_t(i)] = 0xFFFFFF;
        std::vector<uint8_t> out;
        // Split over more threads than there are rows: one does it.
        boxFilterDown(view(px, c.factor, c.factor), c.factor, out, 8);
        EXPECT_EQ(at(out, 0), c.expected * 0x010101u) << c.factor << " " << c.whites;
    }
}

TEST(Supersample, SixteenBitFramesStaySixteenBit) {
    // Left half white, right half a flat 565 colour.
    const uint16_t colour = uint16_t((20 << 11) | (40 << 5) | 10);
    std::vector<uint16_t> px(4 * 2);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) px[size_t(y * 4 + x)] = x < 2 ? 0xFFFF : colour;
    std::vector<uint8_t> out;
    boxFilterDown(FrameView{px.data(), 4, 2, 8, PixelLayout::RGB565}, 2, out);
    ASSERT_EQ(out.size(), 4u);
    uint16_t v[2];
    std::memcpy(v, out.data(), 4);
    EXPECT_EQ(v[0], 0xFFFF);
    EXPECT_EQ(v[1], colour);
}

TEST(Supersample, SinkHandsOnTheAskedSize) {
    struct Keep final : FrameSink {
        FrameView got;
        bool present(const FrameView& f) override {
            got = f;
            return true;
        }
    } keep;
    SupersampleSink sink(3, &keep, 2);
    std::vector<uint32_t> px(size_t(30 * 21), 0x123456);
    ASSERT_TRUE(sink.present(view(px, 30, 21)));
    EXPECT_EQ(keep.got.width, 10);
    EXPECT_EQ(keep.got.height, 7);
    EXPECT_EQ(keep.got.pitch, 40);
    EXPECT_EQ(static_cast<const uint32_t*>(keep.got.pixels)[69], 0x123456u);
    EXPECT_EQ(sink.frames(), 1u);
}
