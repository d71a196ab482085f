// Coverage: pixel centres on integers, the top-left rule on shared edges, culling, clipping to
// the target, and the same pixels from any number of threads.
#include <array>
#include <cmath>
#include <random>

#include "DeviceTestUtil.h"
#include "device/Rasterizer.h"

namespace zel::test {
namespace {

constexpr uint32_t kOnce = 0x010101;  // drawn once under additive counting

// Additive blending of a dim colour counts how often each pixel was drawn.
void countingStates(Device& d) {
    d.setRenderState(RenderState::CullMode, kCullNone);
    d.setRenderState(RenderState::ZEnable, kDepthFalse);
    d.setRenderState(RenderState::AlphaBlendEnable, 1);
    d.setRenderState(RenderState::SrcBlend, kBlendOne);
    d.setRenderState(RenderState::DestBlend, kBlendOne);
    d.setTextureStageState(0, TextureStageState::ColorOp, kOpSelectArg1);
    d.setTextureStageState(0, TextureStageState::ColorArg1, kArgDiffuse);
}

// Sub-pixel positions on the device's 1/256 grid, so the expected edge tests are exact.
float snap(double v) { return float(std::round(v * 256.0) / 256.0); }

double edge(const double* a, const double* b, double px, double py) {
    return (b[0] - a[0]) * (py - a[1]) - (b[1] - a[1]) * (px - a[0]);
}

struct FanCase {
    const char* name;
    double cx, cy, radius;
    int spokes;
};

class FanTest : public ::testing::TestWithParam<FanCase> {};

// Triangles around a point share every edge, in both windings: every pixel centre strictly
// inside a spoke is drawn, and no pixel is drawn twice.
TEST_P(FanTest, SharedEdgesDrawEachPixelOnce) {
    const FanCase& c = GetParam();
    auto d = makeDevice(64, 64);
    d->clear(0, nullptr, kClearTarget, 0, 1.0f, 0);
    countingStates(*d);
    std::vector<std::array<double, 2>> rim;
    for (int i = 0; i < c.spokes; ++i) {
        const double a = 2 * M_PI * i / c.spokes + 0.1;
        rim.push_back({snap(c.cx + c.radius * std::cos(a)), snap(c.cy + c.radius * std::sin(a))});
    }
    const double centre[2] = {snap(c.cx), snap(c.cy)};
    std::vector<ScreenVertex> v;
    for (int i = 0; i < c.spokes; ++i) {
        const auto& p = rim[size_t(i)];
        const auto& q = rim[size_t((i + 1) % c.spokes)];
        const ScreenVertex m = vtx(float(centre[0]), float(centre[1]), kOnce);
        const ScreenVertex a = vtx(float(p[0]), float(p[1]), kOnce), b = vtx(float(q[0]), float(q[1]), kOnce);
        if (i % 2) v.insert(v.end(), {m, a, b});
        else v.insert(v.end(), {m, b, a});
    }
    ASSERT_EQ(kOk, drawTriangles(*d, v));
    const auto px = readBackBuffer(*d);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const uint32_t p = px[size_t(y) * 64 + size_t(x)];
            ASSERT_TRUE(p == 0 || p == kOnce) << x << "," << y << " drawn " << (p & 255) << " times";
            for (int i = 0; i < c.spokes; ++i) {
                const double* a = rim[size_t(i)].data();
                const double* b = rim[size_t((i + 1) % c.spokes)].data();
                const double e0 = edge(centre, a, x, y), e1 = edge(a, b, x, y), e2 = edge(b, centre, x, y);
                if (e0 > 0 && e1 > 0 && e2 > 0) {
                    EXPECT_EQ(kOnce, p) << x << "," << y << " missed";
                }
            }
        }
}

INSTANTIATE_TEST_SUITE_P(, FanTest,
                         ::testing::Values(FanCase{"centreOnPixel", 32, 32, 20, 8},
                                           FanCase{"centreOffPixel", 31.3, 30.7, 25, 7},
                                           FanCase{"manySlivers", 32.5, 32.5, 30, 41},
                                           FanCase{"pastTheEdges", 30.2, 33.9, 45, 9}),
                         [](const auto& i) { return std::string(i.param.name); });

struct RectCase {
    const char* name;
    float l, t, r, b;         // quad corners
    int x0, y0, x1, y1;       // expected covered pixels [x0, x1) x [y0, y1)
};

class PixelCentreTest : public ::testing::TestWithParam<RectCase> {};

// A pixel is covered when its integer centre is inside; centres on the top or left edge belong
// to the quad, on the right or bottom edge to the neighbour.
TEST_P(PixelCentreTest, QuadCoversTheseCentres) {
    const RectCase& c = GetParam();
    auto d = makeDevice(16, 16);
    d->clear(0, nullptr, kClearTarget, 0, 1.0f, 0);
    countingStates(*d);
    ASSERT_EQ(kOk, drawTriangles(*d, {vtx(c.l, c.t, kOnce), vtx(c.r, c.t, kOnce), vtx(c.r, c.b, kOnce),
                                     vtx(c.l, c.t, kOnce), vtx(c.r, c.b, kOnce), vtx(c.l, c.b, kOnce)}));
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const bool in = x >= c.x0 && x < c.x1 && y >= c.y0 && y < c.y1;
            ASSERT_EQ(in ? kOnce : 0u, pixel(*d, x, y)) << x << "," << y;
        }
}

INSTANTIATE_TEST_SUITE_P(, PixelCentreTest,
    ::testing::Values(RectCase{"integerCorners", 0, 0, 4, 4, 0, 0, 4, 4},
                      RectCase{"halfOffset", 0.5f, 0.5f, 4.5f, 4.5f, 1, 1, 5, 5},
                      RectCase{"minusHalf", -0.5f, -0.5f, 3.5f, 3.5f, 0, 0, 4, 4},
                      RectCase{"noCentreInside", 2.25f, 2.25f, 2.75f, 2.75f, 0, 0, 0, 0},
                      RectCase{"tinyAroundCentre", 2.9f, 2.9f, 3.1f, 3.1f, 3, 3, 4, 4},
                      RectCase{"subPixelEdges", 1.01f, 2.99f, 5.99f, 7.01f, 2, 3, 6, 8},
                      RectCase{"clippedByTarget", -10, -3, 30, 5, 0, 0, 16, 5}),
    [](const auto& i) { return std::string(i.param.name); });

struct CullCase {
    const char* name;
    uint32_t cull;
    bool clockwiseDrawn, counterClockwiseDrawn;
};

class CullTest : public ::testing::TestWithParam<CullCase> {};

// Winding as seen on the screen, y pointing down.
TEST_P(CullTest, WindingDecides) {
    const CullCase& c = GetParam();
    auto d = makeDevice(8, 8);
    countingStates(*d);
    d->setRenderState(RenderState::CullMode, c.cull);
    const ScreenVertex a = vtx(0, 0, kOnce), b = vtx(8, 0, kOnce), e = vtx(0, 8, kOnce);
    d->clear(0, nullptr, kClearTarget, 0, 1.0f, 0);
    drawTriangles(*d, {a, b, e});  // right, then down-left: clockwise
    EXPECT_EQ(c.clockwiseDrawn ? kOnce : 0u, pixel(*d, 1, 1));
    d->clear(0, nullptr, kClearTarget, 0, 1.0f, 0);
    drawTriangles(*d, {a, e, b});
    EXPECT_EQ(c.counterClockwiseDrawn ? kOnce : 0u, pixel(*d, 1, 1));
}

INSTANTIATE_TEST_SUITE_P(, CullTest,
                         ::testing::Values(CullCase{"none", kCullNone, true, true},
                                           CullCase{"clockwise", kCullClockwise, false, true},
                                           CullCase{"counterClockwise", kCullCounterClockwise, true, false}),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(CoverageTest, UnusableCoordinatesDrawNothingHugeOnesClip) {
    auto d = makeDevice(8, 8);
    countingStates(*d);
    d->clear(0, nullptr, kClearTarget, 0, 1.0f, 0);
    const float nan = std::nanf(""), inf = INFINITY;
    ASSERT_EQ(kOk, drawTriangles(*d, {vtx(nan, 0, kOnce), vtx(8, 0, kOnce), vtx(0, 8, kOnce),
                                     vtx(0, 0, kOnce), vtx(inf, 0, kOnce), vtx(0, 8, kOnce),
                                     vtx(0, 0, kOnce), vtx(1e30f, 0, kOnce), vtx(0, 1e30f, kOnce)}));
    for (int i = 0; i < 64; ++i) ASSERT_EQ(0u, pixel(*d, i % 8, i / 8));
    // Far outside the target but within range: clipped, every pixel once.
    drawTriangles(*d, {vtx(-100000, -100000, kOnce), vtx(300000, -100000, kOnce),
                       vtx(-100000, 300000, kOnce)});
    for (int i = 0; i < 64; ++i) ASSERT_EQ(kOnce, pixel(*d, i % 8, i / 8));
}

// Each row's span is exactly the pixels whose centres pass all three edge tests, the vertices
// snapped to the sub-pixel grid as llround snaps them (halves away from zero): tiny, sliver,
// flat-edged, half-sub-pixel and huge triangles, clipped to the target.
TEST(CoverageTest, SpansAreThePixelsInsideEveryEdge) {
    constexpr int kW = 97, kH = 61;
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> pos(-20.0f, 110.0f), near(-2.0f, 2.0f);
    std::uniform_int_distribution<int> grid(-30 * 512, 110 * 512);
    auto at = [](float x, float y) { return RasterVertex{x, y, 0.5f, 1, 0, 0, 0, 0}; };
    std::vector<std::array<RasterVertex, 3>> cases = {
        {at(-1e5f, -1e5f), at(3e5f, 7.5f), at(-9e5f, 3e5f)},   // huge, clipped
        {at(10, 10), at(10.5f, 10), at(10, 10.5f)},            // tiny
        {at(0, 0), at(96, 1), at(0, 1.01f)},                   // sliver
        {at(-0.5f, 3), at(40, 3), at(20, 60)},                 // flat top edge on a row
        {at(5, 2), at(30, 40), at(-3, 40)},                    // flat bottom edge on a row
        {at(5, 2.5f), at(-3, 40.5f), at(30, 40.5f)},           // ... between rows, wound the other way
        {at(20, 70), at(50, 70), at(35, 10)},                  // flat edge below the target
        {at(2, 5), at(3, 5.01f), at(90, 6)},                   // rows with no pixel in a sliver
        {at(10, -8100), at(60, 91.99f), at(-30, 50)},          // an edge just under 8192 rows tall
        {at(10, -8100), at(60, 92.01f), at(-30, 50)},          // ... and just over
        {at(-30000, 10), at(30600, 10 + 1 / 256.0f), at(40, 60)},  // bounds near 2^30 by the last row
        {at(0.5f / 256, 0), at(50, -0.5f / 256), at(-1.5f / 256, 60.5f)},  // half sub-pixels
        {at(96.99f, 0), at(97, 61), at(96.5f, 30)},            // along the right border
    };
    // Edges either side of the rows' 32-bit limits (edges 2^21 sub-pixels tall, bounds 2^30
    // pixels along the rows): tall triangles and nearly flat long edges, their sizes spread
    // over decades.
    std::uniform_real_distribution<float> decades(3.0f, 6.0f);
    for (int i = 0; i < 300; ++i) {
        const float size = std::pow(10.0f, decades(rng)), cx = pos(rng), cy = pos(rng) * kH / kW;
        if (i % 2) cases.push_back({at(cx, cy - size), at(cx + near(rng) * 30, cy + near(rng) * 30),
                                    at(cx - size / 1000, cy + size)});
        else
            cases.push_back({at(cx - size, cy), at(cx + size, cy + near(rng) / 64),
                             at(cx + near(rng) * 20, cy + near(rng) * 40)});
    }
    for (int i = 0; i < 400; ++i) {
        const float cx = pos(rng), cy = pos(rng) * kH / kW;
        // Corners on whole pixels (edges through pixel centres), on half sub-pixels (where
        // rounding decides), or anywhere.
        auto corner = [&] {
            if (i % 4 == 0) return at(float(grid(rng) / 512), float(grid(rng) / 512 * kH / kW));
            if (i % 4 == 1) return at(float(grid(rng)) / 512, float(grid(rng)) / 512 * kH / kW);
            return i % 3 ? at(pos(rng), pos(rng)) : at(cx + near(rng), cy + near(rng) * 20);
        };
        cases.push_back({corner(), corner(), corner()});
    }
    for (const SetUpPath& path : setUpPaths())
        for (const auto& c : cases) {
            TriangleSetup t;
            TriangleEdges e;
            if (!path.setUp(c[0], c[1], c[2], kCullNone, kW, kH, t, e)) continue;
            int64_t x[3], y[3];
            for (int k = 0; k < 3; ++k) {
                x[k] = std::llround(double(c[k].x) * 256);
                y[k] = std::llround(double(c[k].y) * 256);
            }
            const int64_t area = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
            if (area < 0) std::swap(x[1], x[2]), std::swap(y[1], y[2]);
            // One row more than the triangle's, which no path may write.
            std::vector<int32_t> spans(2 * size_t(t.yMax - t.yMin + 2), -7);
            path.spans(t, e, spans.data());
            ASSERT_EQ(-7, spans[spans.size() - 2]) << path.name;
            ASSERT_EQ(-7, spans.back()) << path.name;
            for (int py = t.yMin; py <= t.yMax; ++py) {
                int first = kW, last = -1;
                for (int px = 0; px < kW; ++px) {
                    bool inside = true;
                    for (int k = 0; k < 3; ++k) {
                        const int64_t dx = x[(k + 1) % 3] - x[k], dy = y[(k + 1) % 3] - y[k];
                        const int64_t e =
                            dx * (int64_t(py) * 256 - y[k]) - dy * (int64_t(px) * 256 - x[k]);
                        const bool topLeft = dy < 0 || (dy == 0 && dx > 0);
                        inside = inside && e >= (topLeft ? 0 : 1);
                    }
                    if (inside) first = std::min(first, px), last = px;
                }
                const int32_t* s = &spans[2 * size_t(py - t.yMin)];
                if (last < 0) {
                    EXPECT_LT(s[1], s[0]) << path.name << " row " << py;
                } else {
                    EXPECT_EQ(first, s[0])
                        << path.name << " row " << py << " of (" << c[0].x << ", " << c[0].y << ")";
                    EXPECT_EQ(last, s[1]) << path.name << " row " << py;
                }
            }
        }
    ZEL_SKIP_WITHOUT_AVX2_SETUP();
}

// Far from the origin the quotients of the edge walk grow and exact divisions (edges through
// pixel centres) are common: there every path's spans must be the baseline's, which the test
// above holds to the edge tests.
TEST(CoverageTest, PathsAgreeOnLargeTargets) {
    constexpr int kW = 16000, kH = 4000;
    std::mt19937 rng(5);
    std::uniform_int_distribution<int> px(-100, kW + 100), py(-100, kH + 100), near(-40, 40);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    auto at = [](float x, float y) { return RasterVertex{x, y, 0.5f, 1, 0, 0, 0, 0}; };
    std::vector<int32_t> want, got;
    int compared = 0;
    for (int i = 0; i < 6000; ++i) {
        // Small and large triangles with corners on pixel centres, on half pixels or anywhere.
        const int cx = px(rng), cy = py(rng), reach = i % 3 == 0 ? 3000 : i % 3 == 1 ? 12 : 2;
        auto corner = [&] {
            const float x = float(cx + near(rng) * reach / 40), y = float(cy + near(rng) * reach / 40);
            if (i % 4 == 0) return at(x, y);
            if (i % 4 == 1) return at(x + 0.5f, y + 0.5f);
            return at(x + unit(rng), y + unit(rng));
        };
        const RasterVertex v[3] = {corner(), corner(), corner()};
        TriangleSetup b;
        TriangleEdges be;
        if (!setUpTriangleBaseline(v[0], v[1], v[2], kCullNone, kW, kH, b, be)) continue;
        want.assign(2 * size_t(b.yMax - b.yMin + 1), 0);
        triangleSpansBaseline(b, be, want.data());
        for (const SetUpPath& path : setUpPaths()) {
            TriangleSetup t;
            TriangleEdges e;
            ASSERT_TRUE(path.setUp(v[0], v[1], v[2], kCullNone, kW, kH, t, e)) << path.name;
            got.assign(want.size(), 0);
            path.spans(t, e, got.data());
            for (size_t k = 0; k < want.size(); k += 2) {
                // Empty rows may be told either way.
                if (want[k + 1] < want[k] && got[k + 1] < got[k]) continue;
                ASSERT_TRUE(want[k] == got[k] && want[k + 1] == got[k + 1])
                    << path.name << " case " << i << " row " << b.yMin + int(k / 2) << ": "
                    << got[k] << ".." << got[k + 1] << " for " << want[k] << ".." << want[k + 1];
            }
        }
        ++compared;
    }
    EXPECT_GT(compared, 3000);
    ZEL_SKIP_WITHOUT_AVX2_SETUP();
}

// Draws are binned into tiles that the threads take in any order; the pixels must not depend
// on the thread count.
TEST(CoverageTest, ThreadCountDoesNotChangePixels) {
    std::vector<uint32_t> results[2];
    const int threads[2] = {1, 5};
    for (int k = 0; k < 2; ++k) {
        auto d = makeDevice(320, 240, Format::X8R8G8B8, Format::D16, threads[k]);
        std::vector<uint32_t> texels(64 * 64);
        for (size_t i = 0; i < texels.size(); ++i) texels[i] = 0x80000000u | uint32_t(i * 2654435761u >> 8);
        auto tex = makeTexture(*d, 64, 64, texels);
        d->setTexture(0, tex.get());
        d->setRenderState(RenderState::CullMode, kCullNone);
        d->setTextureStageState(0, TextureStageState::MagFilter, kFilterLinear);
        d->setRenderState(RenderState::FogEnable, 1);
        d->setRenderState(RenderState::FogColor, 0x204060);
        d->clear(0, nullptr, kClearTarget | kClearZBuffer, 0x101010, 1.0f, 0);
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> x(-40, 360), y(-40, 280), z(0.2f, 0.9f), w(0.1f, 1.0f);
        std::vector<ScreenVertex> v;
        for (int i = 0; i < 600; ++i)
            v.push_back(vtx(x(rng), y(rng), rng(), z(rng), x(rng) / 50, y(rng) / 50, w(rng), rng()));
        drawTriangles(*d, v);
        d->setRenderState(RenderState::AlphaBlendEnable, 1);
        d->setRenderState(RenderState::SrcBlend, kBlendSrcColor);
        d->setRenderState(RenderState::DestBlend, kBlendOne);
        drawTriangles(*d, v);
        // Crossing lines blended on top: each pixel must keep its order of draws.
        draw(*d, PrimitiveType::LineList, v);
        results[k] = readBackBuffer(*d);
        ASSERT_GT(rasterCounters(*d).pixelsShaded, 320u * 240u);
    }
    EXPECT_TRUE(results[0] == results[1]);
}

}  // namespace
}  // namespace zel::test
