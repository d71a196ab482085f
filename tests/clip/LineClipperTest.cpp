// Edge clipping: short edges, the inclusive W-1 / H-1 bounds, interpolation at the cuts, flushes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "clip/LineClipper.h"
#include "clip/RecordingDevice.h"

namespace zel {
namespace {

// Feeds known edges to clipEdge and clipTriangleEdges and reads the resulting vertices straight
// from the batch's memory. The fixture links the corner arrays to the context by pointer, so a
// test only changes p, c or a context setting and then clips. The batch memory starts filled with
// 0xCD bytes, which shows whether the clipper wrote a field or left it alone. The clipper appends
// at batch.count, so loops over cases set the count before each edge. Draw calls appear only once
// the batch runs out of room, and the flush test reads them from the device's record.
class LineClipperTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::makeBatch(device, batch, 12000);
        ctx.surfaceColour = 0xFFFFFF;
        // The context keeps these addresses, not the values, so later writes to p and c reach the
        // clipper without another setCorner.
        for (int s = 0; s < 3; ++s) ctx.setCorner(s, &p[s], &c[s]);
    }
    // Draws the edge from corner 0 to corner 1.
    void edge(Point3 a, Point3 b) {
        p[0] = a;
        p[1] = b;
        clipEdge(ctx, 0, 1);
    }

    test::RecordingDevice device;
    VertexBatch batch;
    // Built from device and batch, and ctx from frame, so the four must stay declared in this
    // order: members are constructed in the order of declaration.
    RenderContext frame{device, batch, batch, 640, 480};  // the clipper writes to ctx.batch
    ClipContext ctx{frame};
    Point3 p[3];
    ColourRgb c[3] = {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}};
};

TEST_F(LineClipperTest, EndPointsAfterClipping) {
    // The coordinates are those expected after the cut. For the bottom-right corner case, x
    // reaches 639 after 39 of 100 steps, so y = 400 + 39 = 439; that is still above 479, so the
    // right edge decides where the line ends.
    struct Case {
        const char* name;
        Point3 a, b;
        bool drawn;
        float ax = 0, ay = 0, bx = 0, by = 0;
    } cases[] = {
        {"short in both directions", {10, 10, 1}, {10.5, 10.4, 1}, false},
        {"0.6 across is long enough", {0, 10, 1}, {0.6, 10, 1}, true, 0, 10, 0.6f, 10},
        // In doubles 10.6 - 10 is just below 0.6.
        {"10 to 10.6 is short", {10, 10, 1}, {10.6, 10, 1}, false},
        {"0.6 down is long enough", {10, 20, 1}, {10.5, 20.625, 1}, true, 10, 20, 10.5f, 20.625f},
        {"x = W - 1 is on screen", {639, 5, 1}, {600, 5, 1}, true, 639, 5, 600, 5},
        {"x = W - 0.5 is cut to W - 1", {639.5, 5, 1}, {600, 5, 1}, true, 639, 5, 600, 5},
        {"y = H - 1 is on screen", {5, 479, 1}, {5, 400, 1}, true, 5, 479, 5, 400},
        {"y = H is cut to H - 1", {5, 480, 1}, {5, 400, 1}, true, 5, 479, 5, 400},
        {"left", {-10, 5, 1}, {10, 5, 1}, true, 0, 5, 10, 5},
        {"second end left", {10, 5, 1}, {-10, 5, 1}, true, 10, 5, 0, 5},
        {"both above", {10, -1, 1}, {300, -50, 1}, false},
        {"both below", {10, 481, 1}, {300, 500, 1}, false},
        {"both right", {641, 10, 1}, {700, 300, 1}, false},
        // Cut at the top first, to (-4.2, 0); then both x are negative.
        {"top, then left of the screen", {-5, -5, 1}, {-1, 20, 1}, false},
        {"across the top", {100, -100, 1}, {200, 100, 1}, true, 150, 0, 200, 100},
        {"across the bottom-right corner", {600, 400, 1}, {700, 500, 1}, true, 600, 400, 639, 439},
        {"top and bottom", {10, -10, 1}, {10, 490, 1}, true, 10, 0, 10, 479},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        batch.count = 0;
        edge(k.a, k.b);
        // An assertion, not an expectation: with a wrong count the vertices read below would be
        // left over from an earlier case.
        ASSERT_EQ(batch.count, k.drawn ? 2 : 0);
        if (!k.drawn) continue;
        EXPECT_FLOAT_EQ(batch.vertices[0].x, k.ax);
        EXPECT_FLOAT_EQ(batch.vertices[0].y, k.ay);
        EXPECT_FLOAT_EQ(batch.vertices[1].x, k.bx);
        EXPECT_FLOAT_EQ(batch.vertices[1].y, k.by);
    }
}

TEST_F(LineClipperTest, CutEndTakesColourAndRhwAtItsPlace) {
    // Halfway from (-10, 5) to (10, 5): 1/d = (1 + 1/3) / 2, so d = 1.5; colour the average.
    c[0] = {1, 0, 0.5};
    c[1] = {0, 1, 0.5};
    ctx.surfaceColour = 0xFF80FF;
    ctx.fogDistance = 3;
    // The cut lies halfway on screen, yet its depth is 1.5 and not the average 2, because 1/d is
    // what changes evenly along a projected line.
    edge({-10, 5, 1}, {10, 5, 3});
    ASSERT_EQ(batch.count, 2);
    const ScreenVertex& a = batch.vertices[0];
    EXPECT_EQ(a.x, 0.0f);
    EXPECT_EQ(a.z, depthValue(1.5));
    // Red is 255 x 0.5 = 127.5, cut to 127; green is 128 x 0.5 = 64, as the surface has only 0x80
    // there.
    EXPECT_EQ(a.diffuse, (127u << 16) | (64u << 8) | 127u);
    EXPECT_EQ(a.specular, static_cast<uint32_t>(255 - 127) << 24);  // trunc(85 x 1.5) = 127
    const ScreenVertex& b = batch.vertices[1];
    EXPECT_EQ(b.z, depthValue(3));
    EXPECT_EQ(b.diffuse, 128u << 8 | 127u);
    EXPECT_EQ(b.specular, 0u);  // at the fog distance, f = 0
}

TEST_F(LineClipperTest, LinesHaveRhwOneAlphaZeroAndNoTexture) {
    // Settings that would change the alpha of a textured triangle; a line must ignore both and
    // keep alpha 0.
    ctx.transparency = 0;
    ctx.fogIntoAlpha = true;
    ctx.fogDistance = 100;
    // The second end is cut at x = 0, so the loop checks one original and one newly made vertex
    // against the same rules.
    edge({10, 10, 50}, {-20, 30, 50});
    ASSERT_EQ(batch.count, 2);
    for (int i = 0; i < 2; ++i) {
        const ScreenVertex& v = batch.vertices[i];
        EXPECT_EQ(v.rhw, 1.0f);
        EXPECT_EQ(v.diffuse >> 24, 0u);
        // Fog still goes into specular: 255 - trunc(2.55 x 50) = 255 - 127 = 128.
        EXPECT_EQ(v.specular, 128u << 24);
        uint32_t u;
        // The bits are copied out so that they can be compared with the fill pattern as an
        // integer, without going through a float comparison.
        std::memcpy(&u, &v.u, 4);
        EXPECT_EQ(u, 0xCDCDCDCDu);
    }
}

TEST_F(LineClipperTest, WithoutFogSpecularIsNotWritten) {
    edge({10, 10, 50}, {20, 30, 50});
    EXPECT_EQ(batch.vertices[0].specular, 0xCDCDCDCDu);
}

// Pins the order of three steps: the length test, then making room, then the screen test. A short
// edge leaves a full batch alone, while an edge that is off the screen still causes the flush.
// With 12000 slots the flush comes at 11998, although two vertices would just fit.
TEST_F(LineClipperTest, RoomIsMadeBeforeTheScreenTest) {
    struct Case {
        const char* name;
        int32_t count;
        Point3 a, b;
        bool flushes;
        int32_t after;
    } cases[] = {
        {"room left", 11997, {10, 10, 1}, {20, 20, 1}, false, 11999},
        {"full, drawn", 11998, {10, 10, 1}, {20, 20, 1}, true, 2},
        {"full, rejected after the flush", 11998, {10, -10, 1}, {20, -20, 1}, true, 0},
        {"full, but too short to test", 11998, {10, 10, 1}, {10.1, 10.1, 1}, false, 11998},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // The device keeps adding to its record, so without this the count of draws would include
        // earlier cases.
        device.draws.clear();
        batch.count = k.count;
        edge(k.a, k.b);
        EXPECT_EQ(batch.count, k.after);
        ASSERT_EQ(device.draws.size(), k.flushes ? 1u : 0u);
        if (k.flushes) {
            EXPECT_EQ(device.draws[0].type, PrimitiveType::LineList);
            EXPECT_EQ(device.draws[0].primitives, 5999u);
        }
    }
}

// The copies run from -(width - 1) / 2 to width / 2 in whole numbers. Width 4 gives -1, 0, 1, 2,
// so a line at y = 100 appears at 99 to 102; at y = 478 the last copy would lie at 480, past H -
// 1, and is left out.
TEST_F(LineClipperTest, WideLinesAreCopiesAcrossTheMinorAxis) {
    struct Case {
        const char* name;
        int32_t width;
        Point3 a, b;
        std::vector<float> across;  // the copies' minor coordinate at a, in order
    } cases[] = {
        {"two, flat", 2, {10, 100, 1}, {200, 120, 1}, {100, 101}},
        {"three, steep", 3, {50, 10, 1}, {60, 300, 1}, {49, 50, 51}},
        {"four", 4, {10, 100, 1}, {200, 100, 1}, {99, 100, 101, 102}},
        // At the bottom edge the copies that would leave the screen are dropped.
        {"four at the edge", 4, {10, 478, 1}, {200, 478, 1}, {477, 478, 479}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        batch.count = 0;
        batch.lineWidth = k.width;
        edge(k.a, k.b);
        ASSERT_EQ(batch.count, int32_t(k.across.size() * 2));
        // Decides which coordinate the copies differ in: y for a flat line, x for a steep one.
        const bool flat = std::fabs(k.b.x - k.a.x) >= std::fabs(k.b.y - k.a.y);
        for (size_t i = 0; i < k.across.size(); ++i) {
            const ScreenVertex& va = batch.vertices[2 * i];
            const ScreenVertex& vb = batch.vertices[2 * i + 1];
            EXPECT_EQ(flat ? va.y : va.x, k.across[i]);
            // Moved as a whole: the line keeps its direction and its run along the major axis.
            EXPECT_EQ(flat ? va.x : va.y, flat ? float(k.a.x) : float(k.a.y));
            // The case coordinates are whole numbers, so the float differences are exact and need
            // no tolerance.
            EXPECT_EQ((flat ? vb.y - va.y : vb.x - va.x),
                      flat ? float(k.b.y - k.a.y) : float(k.b.x - k.a.x));
        }
    }
}

TEST_F(LineClipperTest, TriangleEdgesInOrder) {
    p[0] = {10, 10, 1};
    p[1] = {100, 10, 2};
    p[2] = {10, 100, 3};
    clipTriangleEdges(ctx);
    ASSERT_EQ(batch.count, 6);
    // The edges come as 0-1, 0-2, 1-2, two vertices each.
    const float expect[6][2] = {{10, 10}, {100, 10}, {10, 10}, {10, 100}, {100, 10}, {10, 100}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(batch.vertices[i].x, expect[i][0]) << i;
        EXPECT_EQ(batch.vertices[i].y, expect[i][1]) << i;
    }
    EXPECT_EQ(batch.vertices[5].z, depthValue(3));
}

TEST_F(LineClipperTest, ContextIsNotChanged) {
    // Both ends need cutting here. Each corner of a triangle belongs to two edges, so a cut
    // written back into the corner would move the next edge as well; the clipper has to work on
    // copies.
    edge({-10, -10, 1}, {700, 500, 2});
    EXPECT_EQ(p[0].x, -10);
    EXPECT_EQ(p[1].y, 500);
    EXPECT_EQ(ctx.position[0], &p[0]);
}

}  // namespace
}  // namespace zel
