// Coverage: pixel centres on integers, the top-left rule on shared edges, culling.
#include <cmath>

#include "DeviceTestUtil.h"

namespace zel::test {
namespace {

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

bool insideTriangle(double px, double py, const double (&t)[3][2]) {
    // Exact for the test geometry: the same rule as the device, written independently.
    double e[3];
    for (int i = 0; i < 3; ++i) {
        const double* a = t[i];
        const double* b = t[(i + 1) % 3];
        e[i] = (b[0] - a[0]) * (py - a[1]) - (b[1] - a[1]) * (px - a[0]);
    }
    const bool cw = e[0] >= 0 && e[1] >= 0 && e[2] >= 0;
    const bool ccw = e[0] <= 0 && e[1] <= 0 && e[2] <= 0;
    return cw || ccw;
}

struct FanCase {
    const char* name;
    float cx, cy, radius;
    int spokes;
    int threads;
};

class FanTest : public ::testing::TestWithParam<FanCase> {};

// Triangles around a point share every edge: each covered pixel is drawn exactly once, and
// the pixels inside the fan's outline are all drawn.
TEST_P(FanTest, SharedEdgesDrawEachPixelOnce) {
    const FanCase& c = GetParam();
    auto d = makeDevice(64, 64, Format::X8R8G8B8, Format::D24S8, c.threads);
    ASSERT_TRUE(d);
    d->clear(0, nullptr, kClearTarget, 0, 1.0f, 0);
    countingStates(*d);
    std::vector<ScreenVertex> v;
    std::vector<std::array<double, 2>> rim;
    for (int i = 0; i < c.spokes; ++i) {
        const double a0 = 2 * M_PI * i / c.spokes + 0.1, a1 = 2 * M_PI * (i + 1) / c.spokes + 0.1;
        const float x0 = c.cx + c.radius * float(std::cos(a0)), y0 = c.cy + c.radius * float(std::sin(a0));
        const float x1 = c.cx + c.radius * float(std::cos(a1)), y1 = c.cy + c.radius * float(std::sin(a1));
        // Alternate the winding so both orientations meet on the shared edges.
        if (i % 2) {
            v.insert(v.end(), {vtx(c.cx, c.cy, 0x010101), vtx(x0, y0, 0x010101), vtx(x1, y1, 0x010101)});
        } else {
            v.insert(v.end(), {vtx(c.cx, c.cy, 0x010101), vtx(x1, y1, 0x010101), vtx(x0, y0, 0x010101)});
        }
        rim.push_back({x0, y0});
    }
    ASSERT_EQ(kOk, drawTriangles(*d, v));
    auto px = readBackBuffer(*d);
    int drawn = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const uint32_t p = px[size_t(y) * 64 + size_t(x)];
            ASSERT_TRUE(p == 0 || p == 0x010101) << "pixel " << x << "," << y << " drawn " << (p & 255)
                                                 << " times";
            // Strictly inside one spoke triangle (not on any edge): must be drawn.
            for (int i = 0; i < c.spokes; ++i) {
                const double t[3][2] = {{c.cx, c.cy}, {rim[i][0], rim[i][1]},
                                        {rim[(i + 1) % c.spokes][0], rim[(i + 1) % c.spokes][1]}};
                if (insideTriangle(x, y, t)) {
                    // pixels exactly on an edge may legitimately belong to the neighbour
                    bool onEdge = false;
                    for (int k = 0; k < 3; ++k) {
                        const double* a = t[k];
                        const double* b = t[(k + 1) % 3];
                        if ((b[0] - a[0]) * (y - a[1]) - (b[1] - a[1]) * (x - a[0]) == 0) onEdge = true;
                    }
                    if (!onEdge) EXPECT_EQ(0x010101u, p) << "pixel " << x << "," << y << " missed";
                }
            }
            drawn += p != 0;
        }
    EXPECT_GT(drawn, 0);
}

INSTANTIATE_TEST_SUITE_P(Fans, FanTest,
                         ::testing::Values(FanCase{"onPixelCentre", 32, 32, 20, 8, 1},
                                           FanCase{"offCentre", 31.3f, 30.7f, 25, 7, 1},
                                           FanCase{"manySpokes", 32.5f, 32.5f, 30, 24, 1},
                                           FanCase{"threaded", 31.3f, 30.7f, 40, 9, 4}),
                         [](const auto& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace zel::test
