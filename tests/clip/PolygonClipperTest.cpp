// Triangle clipping against the screen edges, and the vertex encodings it writes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "clip/PolygonClipper.h"
#include "clip/RecordingDevice.h"

namespace zel {
namespace {

// Clips triangles against a 100 x 100 screen with the flat and the textured clipper, and checks
// both the shape that is left and the encoded depth, colour, fog and texture fields. A test fills
// three Corner values; clip() points the context at them, runs one clipper, and the results are
// read back from the batch. This value is the pattern makeBatch fills the memory with, so a field
// still holding it was not written. The last test needs no vertices and checks only the facing of
// the corners.
constexpr uint32_t kUnwritten = 0xCDCDCDCDu;

// The defaults are full intensity and texture origin, so a test that cares only about shape can
// give the position alone.
struct Corner {
    Point3 p;
    ColourRgb c{1.0, 1.0, 1.0};
    double uv[2] = {0.0, 0.0};
};

class ClipperTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::makeBatch(device, batch, 12000);
        ctx.surfaceColour = 0xFFFFFF;
    }

    // Takes the array by reference because the context stores the addresses of the caller's
    // corners; a copy would be gone before the clipper read it. The caller's array must outlive
    // the clip.
    void point(Corner (&c)[3]) {
        for (int s = 0; s < 3; ++s) ctx.setCorner(s, &c[s].p, &c[s].c, c[s].uv);
    }
    void clip(Corner (&c)[3], bool textured = false) {
        point(c);
        // The texture coordinates are set for both clippers, but the flat one does not write them
        // to the vertices.
        textured ? clipTexturedTriangle(ctx) : clipFlatTriangle(ctx);
    }
    // Copies from slot 0 up to the count, so it shows the result of one clip only if the count was
    // 0 before and no flush came in between.
    std::vector<ScreenVertex> written() const {
        return {batch.vertices, batch.vertices + batch.count};
    }
    // Half the cross product of two sides, taken as an absolute value so that the winding does not
    // matter: (0,0), (10,0), (0,10) gives 0.5 x |10 x 10 - 0| = 50. It reads three vertices from v
    // on.
    static double area(const ScreenVertex* v) {
        return 0.5 * std::fabs((v[1].x - v[0].x) * (v[2].y - v[0].y) -
                               (v[1].y - v[0].y) * (v[2].x - v[0].x));
    }

    test::RecordingDevice device;
    VertexBatch batch;
    // A round size, so that cut points and areas are easy to work out by hand. Declared after
    // device and batch and before ctx, since each is built from the ones above it.
    RenderContext frame{device, batch, batch, 100, 100};  // the clippers write to ctx.batch
    ClipContext ctx{frame};
};

// Expected positions are given in double and narrowed to float, as the vertex stores them, and
// compared within a few units in the last place.
void expectAt(const ScreenVertex& v, double x, double y) {
    EXPECT_FLOAT_EQ(v.x, static_cast<float>(x));
    EXPECT_FLOAT_EQ(v.y, static_cast<float>(y));
}

TEST_F(ClipperTest, CornersOnTheFarEdgesAreInside) {
    // The bound is W and H themselves, not W - 1 and H - 1.
    Corner c[3] = {{{0, 0, 1}}, {{100, 0, 1}}, {{100, 100, 1}}};
    clip(c);
    auto v = written();
    ASSERT_EQ(v.size(), 3u);
    expectAt(v[0], 0, 0);
    expectAt(v[1], 100, 0);
    expectAt(v[2], 100, 100);
    // Clipping only fills the batch; with room left, nothing is sent to the device.
    EXPECT_TRUE(device.draws.empty());
}

TEST_F(ClipperTest, OneCornerOutsideSplitsIntoTwoInSlotOrder) {
    // Corner 0 left of the screen: A on 0-1, B on 0-2; pieces (A, P1, P2) then (A, B, P2).
    Corner c[3] = {{{-10, 50, 1}}, {{10, 40, 1}}, {{10, 60, 1}}};
    // From (-10, 50) to x = 0 is half the way to x = 10, so A has y = (50 + 40) / 2 = 45 and B has
    // (50 + 60) / 2 = 55. The two pieces share the diagonal from A to corner 2 and keep the
    // winding of the original.
    clip(c);
    auto v = written();
    ASSERT_EQ(v.size(), 6u);
    expectAt(v[0], 0, 45);
    expectAt(v[1], 10, 40);
    expectAt(v[2], 10, 60);
    expectAt(v[3], 0, 45);
    expectAt(v[4], 0, 55);
    expectAt(v[5], 10, 60);
}

TEST_F(ClipperTest, TwoCornersOutsideGiveOneTriangle) {
    // Corner 1 is the one inside the right edge: (P1, A, B) with A on 1-2 and B on 1-0.
    Corner c[3] = {{{110, 40, 1}}, {{90, 50, 1}}, {{110, 60, 1}}};
    // The inside corner stays in slot 1, and each new corner takes the slot of the one it
    // replaces: (100, 45) on edge 1-0 stands for corner 0, (100, 55) for corner 2. This is the
    // same cycle as (P1, A, B), so the facing is kept.
    clip(c);
    auto v = written();
    ASSERT_EQ(v.size(), 3u);
    expectAt(v[0], 100, 45);
    expectAt(v[1], 90, 50);
    expectAt(v[2], 100, 55);
}

// In the corner-region case, corner 1 is the only one inside the left edge. The left cut leaves
// (0, -5), (5, -10), (0, -10), which the top edge then rejects as a whole. A check of the three
// original corners against single edges would not catch it.
TEST_F(ClipperTest, BeyondAnEdgeOrCornerRegionNothingIsDrawn) {
    struct Case {
        const char* name;
        Point3 p[3];
    } cases[] = {
        {"left", {{-1, 10, 1}, {-5, 20, 1}, {-30, 90, 1}}},
        {"right", {{101, 10, 1}, {150, 20, 1}, {130, 90, 1}}},
        {"above", {{10, -1, 1}, {50, -20, 1}, {90, -0.5, 1}}},
        {"below", {{10, 101, 1}, {50, 120, 1}, {90, 100.5, 1}}},
        // Beyond no single edge, but every piece ends wholly above the top.
        {"top-left corner region", {{-10, 5, 1}, {5, -10, 1}, {-10, -10, 1}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Corner c[3] = {{k.p[0]}, {k.p[1]}, {k.p[2]}};
        batch.count = 0;
        clip(c);
        EXPECT_EQ(batch.count, 0);
        EXPECT_TRUE(device.draws.empty());
    }
}

TEST_F(ClipperTest, TriangleAcrossLeftAndBottomIsCutToTheScreen) {
    // Inside [0,100]^2 the triangle covers x in [0, 50], y in [50, 100]: area 2500.
    Corner c[3] = {{{-50, 50, 1}}, {{50, 50, 1}}, {{50, 150, 1}}};
    clip(c);
    auto v = written();
    // The visible part is a rectangle, which takes at least two triangles.
    ASSERT_GE(v.size(), 6u);
    double total = 0;
    // The sum alone would miss a piece that sticks out while another falls short, so the loop
    // below also holds each vertex to the screen.
    for (size_t t = 0; t < v.size(); t += 3) total += area(&v[t]);
    EXPECT_NEAR(total, 2500.0, 1e-3);
    for (const ScreenVertex& s : v) {
        EXPECT_GE(s.x, 0.0f);
        EXPECT_LE(s.x, 100.0f);
        EXPECT_GE(s.y, 0.0f);
        EXPECT_LE(s.y, 100.0f);
    }
    // Left first: the first piece starts with the corner made on the left edge.
    expectAt(v[0], 0, 50);
}

TEST_F(ClipperTest, LargeTrianglesAroundTheScreenCoverItExactly) {
    // Every way round, a triangle holding the whole screen yields the screen's area.
    const Point3 big[3] = {{-1000, -800, 2}, {1200, -50, 2}, {-300, 900, 2}};
    for (int rot = 0; rot < 3; ++rot) {
        for (bool reversed : {false, true}) {
            Corner c[3];
            // Goes through the six orders of the corners. For rot = 1 the plain order is 1, 2, 0
            // and the reversed one 1, 0, 2. The clipper chooses its cuts by which slots lie
            // outside, so each order takes a different way through it.
            for (int s = 0; s < 3; ++s) c[s].p = big[(reversed ? 3 - s + rot : s + rot) % 3];
            batch.count = 0;
            clip(c);
            auto v = written();
            double total = 0;
            for (size_t t = 0; t < v.size(); t += 3) total += area(&v[t]);
            // Wider than the tolerance above, because cuts on sides more than a thousand units
            // long are rounded to float before the areas are added.
            EXPECT_NEAR(total, 10000.0, 1e-2) << rot << reversed;
        }
    }
}

TEST_F(ClipperTest, DepthColourAndTexturePerNewCorner) {
    // Cut halfway between depths 1 and 3: 1/d interpolates to 2/3, so d = 1.5; the colour is the
    // plain average; u is (0/1 + 0.5 (1/3 - 0)) x 1.5 = 0.25, the perspective-correct value.
    Corner c[3] = {{{-10, 50, 1}, {1, 0, 0}, {0, 0}},
                   {{10, 50, 3}, {0, 1, 0}, {1, 1}},
                   {{10, 70, 3}, {0, 1, 0}, {1, 1}}};
    clip(c, true);
    auto v = written();
    // Corner 0 alone is outside, so the order is (A, P1, P2), (A, B, P2): v[0] is the new corner
    // on edge 0-1 and v[1] the untouched corner 1.
    ASSERT_EQ(v.size(), 6u);
    const ScreenVertex& a = v[0];
    expectAt(a, 0, 50);
    EXPECT_EQ(a.z, depthValue(1.5));
    EXPECT_FLOAT_EQ(a.rhw, static_cast<float>(1 / 1.5));
    // Half of 255 is 127.5, which is cut to 127 and not rounded up.
    EXPECT_EQ(a.diffuse, (127u << 16) | (127u << 8));
    EXPECT_FLOAT_EQ(a.u, 0.25f);
    EXPECT_FLOAT_EQ(a.v, 0.25f);
    // The unclipped corner keeps its own values.
    EXPECT_FLOAT_EQ(v[1].rhw, static_cast<float>(1 / 3.0));
    EXPECT_EQ(v[1].diffuse, 255u << 8);
    EXPECT_FLOAT_EQ(v[1].u, 1.0f);
}

TEST_F(ClipperTest, FlatVerticesHaveRhwOneAndNoTexture) {
    Corner c[3] = {{{-10, 50, 1}}, {{10, 50, 3}}, {{10, 70, 5}}};
    clip(c);
    auto v = written();
    ASSERT_EQ(v.size(), 6u);
    for (const ScreenVertex& s : v) {
        EXPECT_EQ(s.rhw, 1.0f);
        uint32_t u;
        std::memcpy(&u, &s.u, 4);
        EXPECT_EQ(u, kUnwritten);
    }
    // Flat vertices carry no 1/d, but the depth of a new corner is still interpolated through it:
    // halfway between 1 and 3 gives 1.5.
    EXPECT_EQ(v[0].z, depthValue(1.5));
}

// The expected values follow 1 - 2 / (d + 2): depth 0.5 gives 1 - 2 / 2.5 = 0.2, depth 2 gives
// 0.5, and far depths approach 1.
TEST_F(ClipperTest, DepthMapping) {
    Corner c[3] = {{{0, 0, 0.5}}, {{10, 0, 2}}, {{10, 10, 1000}}};
    clip(c);
    auto v = written();
    ASSERT_EQ(v.size(), 3u);
    EXPECT_FLOAT_EQ(v[0].z, 0.2f);
    EXPECT_FLOAT_EQ(v[1].z, 0.5f);
    EXPECT_FLOAT_EQ(v[2].z, static_cast<float>(1 - 2 / 1002.0));
}

// Each channel is multiplied on its own and cut to a whole number: 0x80 x 0.5 = 0x40, and 255 x
// 0.999 = 254.7 becomes 0xFE. For 0x80 with intensity 2 the plain product, 256, would carry into
// the next channel; the result stops at the surface's own 0x80, not at 0xFF.
TEST_F(ClipperTest, FlatColourIsSurfaceTimesIntensity) {
    struct Case {
        uint32_t surface;
        ColourRgb c;
        uint32_t diffuse;
    } cases[] = {
        {0xFF8000, {1, 0.5, 1}, 0x00FF4000},
        {0x336699, {1, 1, 1}, 0x00336699},
        {0xFFFFFF, {0.999, 0.5, 0.0}, 0x00FE7F00},
        // Out of range intensities stay within their channel.
        {0xFFFFFF, {1.5, -0.2, 3.0}, 0x00FF00FF},
        {0x80FF80, {2.0, 0.0, 1.0}, 0x00800080},
    };
    for (const Case& k : cases) {
        // The corners share one intensity, so looking at vertex 0 is enough.
        Corner c[3] = {{{0, 0, 1}, k.c}, {{10, 0, 1}, k.c}, {{10, 10, 1}, k.c}};
        ctx.surfaceColour = k.surface;
        batch.count = 0;
        clip(c);
        EXPECT_EQ(batch.vertices[0].diffuse, k.diffuse) << std::hex << k.surface;
    }
}

// Two sources feed the alpha byte. Transparency t gives 255 - t, and -1 means none and adds
// nothing; fog adds f when intoAlpha is set. The sum wraps at 256: with t = 100 and f = 128 it is
// 283, stored as 27. Specular holds f in its top byte, and is left unwritten when the fog distance
// is 0.
TEST_F(ClipperTest, TransparencyAndFogIntoAlpha) {
    // Fog distance 100: depth 50 gives f = 255 - trunc(127.5) = 128; depth 150 lies beyond.
    struct Case {
        int32_t transparency;
        double fog;
        bool intoAlpha;
        double d;
        // The alpha byte on its own, while specular is compared as a whole word.
        uint32_t alpha;
        uint32_t specular;
    } cases[] = {
        {-1, 0, false, 50, 0, kUnwritten},
        {0, 0, false, 50, 255, kUnwritten},
        {255, 0, false, 50, 0, kUnwritten},
        {100, 0, false, 50, 155, kUnwritten},
        {-1, 100, false, 50, 0, 128u << 24},
        {-1, 100, true, 50, 128, 128u << 24},
        {-1, 100, true, 150, 0, 0},
        // 255 / 100 is formed first and rounds down: at the distance itself f = 1.
        {-1, 100, true, 100, 1, 1u << 24},
        {-1, 100, true, 101, 0, 0},
        {100, 100, true, 50, (155 + 128) % 256, 128u << 24},
        {100, 100, true, 150, 155, 0},
        {-1, 100, true, 1, 253, 253u << 24},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.transparency << " " << k.fog << " " << k.d);
        Corner c[3] = {{{0, 0, k.d}}, {{10, 0, k.d}}, {{10, 10, k.d}}};
        ctx.transparency = k.transparency;
        ctx.fogDistance = k.fog;
        ctx.fogIntoAlpha = k.intoAlpha;
        batch.count = 0;
        // The textured clipper is used because the flat one does not put fog into alpha.
        clip(c, true);
        ASSERT_EQ(batch.count, 3);
        EXPECT_EQ(batch.vertices[0].diffuse >> 24, k.alpha);
        // The wrapped alpha must not disturb the colour below it.
        EXPECT_EQ(batch.vertices[0].diffuse & 0xFFFFFF, 0xFFFFFFu);
        EXPECT_EQ(batch.vertices[0].specular, k.specular);
    }
}

TEST_F(ClipperTest, FlatClipperNeverPutsFogIntoAlpha) {
    Corner c[3] = {{{0, 0, 50}}, {{10, 0, 50}}, {{10, 10, 50}}};
    ctx.fogDistance = 100;
    ctx.fogIntoAlpha = true;
    clip(c);
    EXPECT_EQ(batch.vertices[0].diffuse >> 24, 0u);
    EXPECT_EQ(batch.vertices[0].specular, 128u << 24);
}

// The limit is four free slots, although an unclipped triangle needs three: at 11997 it would
// still fit, but the flush comes first. After a flush the count restarts at 0, so the new triangle
// ends at 3.
TEST_F(ClipperTest, FlushesWhenFewerThanFourSlotsRemain) {
    struct Case {
        int32_t count;
        bool flushes;
        int32_t after;
    } cases[] = {{11996, false, 11999}, {11997, true, 3}, {11999, true, 3}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.count);
        device.draws.clear();
        batch.count = k.count;
        batch.vertices[0].x = -7.0f;  // marks what the flush drew
        Corner c[3] = {{{1, 2, 1}}, {{10, 0, 1}}, {{10, 10, 1}}};
        clip(c);
        EXPECT_EQ(batch.count, k.after);
        if (k.flushes) {
            ASSERT_EQ(device.draws.size(), 1u);
            EXPECT_EQ(device.draws[0].type, PrimitiveType::TriangleList);
            // Only whole triangles go out: 11999 / 3 = 3999, and the two vertices left over are
            // dropped with the flush.
            EXPECT_EQ(device.draws[0].primitives, static_cast<uint32_t>(k.count / 3));
            // The device recorded a copy at the time of the draw, so the marker is still there
            // although slot 0 now holds the new triangle.
            EXPECT_EQ(device.draws[0].vertices[0].x, -7.0f);
            expectAt(batch.vertices[0], 1, 2);
        } else {
            EXPECT_TRUE(device.draws.empty());
            expectAt(batch.vertices[k.count], 1, 2);
        }
    }
}

TEST_F(ClipperTest, SlotsAreLeftAsTheProducerSetThem) {
    // Corners beyond the left, right, top and bottom edges, so that several cuts replace corners.
    // The replacements have to live in the clipper's own storage, since the context's pointers
    // belong to whoever set them.
    Corner c[3] = {{{-10, -10, 1}}, {{150, 20, 2}}, {{50, 130, 3}}};
    point(c);
    clipTexturedTriangle(ctx);
    EXPECT_GT(batch.count, 3);
    for (int s = 0; s < 3; ++s) {
        EXPECT_EQ(ctx.position[s], &c[s].p);
        EXPECT_EQ(ctx.colour[s], &c[s].c);
        EXPECT_EQ(ctx.texCoord[s], c[s].uv);
    }
}

TEST_F(ClipperTest, NothingWrittenIntoABatchWithoutLockedMemory) {
    // The same state a batch is in after its buffer could not be locked again; the clipper has to
    // test for it before it writes.
    batch.vertices = nullptr;
    Corner c[3] = {{{0, 0, 1}}, {{10, 0, 1}}, {{10, 10, 1}}};
    clip(c);
    EXPECT_EQ(batch.count, 0);
}

// The sign of the cross product decides: for the first case 10 x 10 - 0 x 0 = 100 is positive, so
// it faces front. Zero counts as back, which takes in corners on one line and corners that
// coincide.
TEST(BackFacing, ClockwiseOnScreenIsFront) {
    struct Case {
        Point3 p[3];
        bool back;
    } cases[] = {
        {{{0, 0, 1}, {10, 0, 1}, {0, 10, 1}}, false},  // clockwise with y down
        {{{0, 0, 1}, {0, 10, 1}, {10, 0, 1}}, true},
        {{{0, 0, 1}, {5, 5, 1}, {10, 10, 1}}, true},  // on one line
        {{{3, 3, 1}, {3, 3, 1}, {3, 3, 1}}, true},
    };
    test::RecordingDevice device;
    // Left without a buffer, since the facing test reads only the corner positions.
    VertexBatch batch;
    const RenderContext frame{device, batch, batch, 100, 100};
    for (const Case& k : cases) {
        ClipContext ctx(frame);
        ColourRgb c;
        for (int s = 0; s < 3; ++s) ctx.setCorner(s, &k.p[s], &c);
        EXPECT_EQ(isBackFacing(ctx), k.back);
    }
}

}  // namespace
}  // namespace zel
