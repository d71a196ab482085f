// Triangle set-up: the attribute planes and bounds against the plain formula they come from,
// bit for bit, on random triangles of every kind the show and the fuzzers hand in.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include "DeviceTestUtil.h"
#include "device/Rasterizer.h"

namespace zel::test {
namespace {

// Each plane from the snapped corners, one attribute at a time, in double.
struct Reference {
    double base[kAttrCount], dx[kAttrCount], dy[kAttrCount];
    double x0, y0;
    bool perspective;
};

Reference referencePlanes(RasterVertex a, RasterVertex b, RasterVertex c) {
    const RasterVertex* v[3] = {&a, &b, &c};
    int64_t x[3], y[3];
    for (int i = 0; i < 3; ++i) {
        x[i] = std::llround(double(v[i]->x) * 256);
        y[i] = std::llround(double(v[i]->y) * 256);
    }
    if ((x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]) < 0) {
        std::swap(v[1], v[2]);
        std::swap(x[1], x[2]);
        std::swap(y[1], y[2]);
    }
    Reference r;
    auto usableW = [](float w) { return std::isfinite(w) && w > 0.0f; };
    r.perspective =
        usableW(a.rhw) && usableW(b.rhw) && usableW(c.rhw) && (a.rhw != b.rhw || a.rhw != c.rhw);
    double at[3][kAttrCount];
    for (int i = 0; i < 3; ++i) {
        const RasterVertex& p = *v[i];
        double* o = at[i];
        const int colourShift[] = {16, 8, 0, 24};  // r, g, b, a of 0xAARRGGBB
        for (int k = kAttrR; k <= kAttrA; ++k) o[k] = double((p.diffuse >> colourShift[k]) & 255);
        o[kAttrF] = double(p.specular >> 24);
        o[kAttrU] = p.u;
        o[kAttrV] = p.v;
        o[kAttrQ] = r.perspective ? double(p.rhw) : 1.0;
        o[kAttrZ] = p.z;
        if (r.perspective)
            for (int k : {kAttrR, kAttrG, kAttrB, kAttrA, kAttrF, kAttrU, kAttrV})
                o[k] *= o[kAttrQ];
    }
    r.x0 = double(x[0]) / 256;
    r.y0 = double(y[0]) / 256;
    const double ex1 = double(x[1] - x[0]) / 256, ey1 = double(y[1] - y[0]) / 256;
    const double ex2 = double(x[2] - x[0]) / 256, ey2 = double(y[2] - y[0]) / 256;
    const double det = ex1 * ey2 - ex2 * ey1;
    for (int k = 0; k < kAttrCount; ++k) {
        const double d1 = at[1][k] - at[0][k], d2 = at[2][k] - at[0][k];
        r.base[k] = at[0][k];
        r.dx[k] = (d1 * ey2 - d2 * ey1) / det;
        r.dy[k] = (d2 * ex1 - d1 * ex2) / det;
    }
    return r;
}

// The same bits, or NaN for NaN (which NaN an operation passes on is the processor's choice).
bool same(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    uint64_t x, y;
    std::memcpy(&x, &a, 8);
    std::memcpy(&y, &b, 8);
    return x == y;
}

TEST(TriangleSetupTest, PlanesMatchTheScalarFormulaBitForBit) {
    constexpr int kW = 1440, kH = 900;
    std::mt19937 rng(23);
    std::uniform_real_distribution<float> screen(-50.0f, 1500.0f), unit(0.0f, 1.0f),
        wide(-3e4f, 3e4f);
    std::uniform_real_distribution<float> huge(-1048576.0f, 1048576.0f), w(0.01f, 4.0f);
    const float oddW[] = {0.0f, -1.0f, INFINITY, NAN, 1e-30f};
    const float oddUv[] = {NAN, INFINITY, -INFINITY, 1e30f, -0.0f};
    int drawn = 0, perspective = 0;
    for (int i = 0; i < 20000; ++i) {
        RasterVertex v[3];
        const float cx = screen(rng), cy = screen(rng) * kH / kW;
        for (RasterVertex& p : v) {
            switch (i % 5) {
                case 0:
                    p.x = cx + 30 * unit(rng), p.y = cy + 30 * unit(rng);
                    break;  // small
                case 1:
                    p.x = screen(rng), p.y = screen(rng);
                    break;  // ordinary
                case 2:
                    p.x = huge(rng), p.y = huge(rng);
                    break;  // huge
                case 3: {   // a sliver: near a line through the centre
                    const float t = wide(rng) / 100;
                    p.x = cx + t, p.y = cy + 0.37f * t + unit(rng) / 64;
                    break;
                }
                default:
                    p.x = cx + unit(rng) * 3, p.y = cy + unit(rng) * 3;
                    break;  // tiny
            }
            p.z = i % 7 ? unit(rng) : wide(rng);
            p.diffuse = rng();
            p.specular = rng();
            p.u = i % 11 ? wide(rng) : oddUv[size_t(i / 11) % 5];
            p.v = wide(rng) / 7;
        }
        // Equal w (no perspective), varying w, and some unusable w.
        if (i % 3 == 0)
            v[0].rhw = v[1].rhw = v[2].rhw = i % 2 ? 1.0f : w(rng);
        else
            for (RasterVertex& p : v) p.rhw = w(rng);
        if (i % 13 == 0) v[i % 3].rhw = oddW[size_t(i / 13) % 5];
        // Every path takes the same triangles, with the same bounds and edges as the baseline's
        // (its coverage serves the others' unusual triangles).
        TriangleSetup b;
        TriangleEdges be;
        const bool drawnHere = setUpTriangleBaseline(v[0], v[1], v[2], kCullNone, kW, kH, b, be);
        for (const SetUpPath& path : setUpPaths()) {
            for (uint32_t cull : {kCullClockwise, kCullCounterClockwise}) {
                TriangleSetup ignored;
                TriangleEdges ignoredEdges;
                ASSERT_EQ(
                    setUpTriangleBaseline(v[0], v[1], v[2], cull, kW, kH, ignored, ignoredEdges),
                    path.setUp(v[0], v[1], v[2], cull, kW, kH, ignored, ignoredEdges))
                    << path.name << " case " << i << " cull " << cull;
            }
            TriangleSetup t;
            TriangleEdges te;
            ASSERT_EQ(drawnHere, path.setUp(v[0], v[1], v[2], kCullNone, kW, kH, t, te))
                << path.name << " case " << i;
            if (!drawnHere) continue;
            ASSERT_TRUE(t.xMin == b.xMin && t.xMax == b.xMax && t.yMin == b.yMin &&
                        t.yMax == b.yMax)
                << path.name << " case " << i;
            for (int e = 0; e < 3; ++e)
                ASSERT_TRUE(te.A[e] == be.A[e] && te.B[e] == be.B[e] && te.C[e] == be.C[e] &&
                            te.bias[e] == be.bias[e])
                    << path.name << " case " << i << " edge " << e;
            drawn += path.setUp == setUpTriangleBaseline;
            const Reference r = referencePlanes(v[0], v[1], v[2]);
            const AttrPlanes& p = t.planes;
            perspective += path.setUp == setUpTriangleBaseline && p.perspective;
            ASSERT_EQ(r.perspective, p.perspective) << path.name << " case " << i;
            ASSERT_TRUE(same(r.x0, p.x0) && same(r.y0, p.y0)) << path.name << " case " << i;
            for (int k = 0; k < kAttrCount; ++k) {
                ASSERT_TRUE(same(r.base[k], p.base[k]))
                    << path.name << " case " << i << " attribute " << k;
                ASSERT_TRUE(same(r.dx[k], p.dx[k])) << path.name << " case " << i << " attribute "
                                                    << k << ": " << r.dx[k] << " != " << p.dx[k];
                ASSERT_TRUE(same(r.dy[k], p.dy[k])) << path.name << " case " << i << " attribute "
                                                    << k << ": " << r.dy[k] << " != " << p.dy[k];
            }
            for (int k = kAttrCount; k < kAttrLanes; ++k)
                ASSERT_TRUE(same(0.0, p.base[k]) && same(0.0, p.dx[k]) && same(0.0, p.dy[k])) << k;
            ASSERT_EQ(v[0].diffuse == v[1].diffuse && v[0].diffuse == v[2].diffuse, p.diffuseConst);
            ASSERT_EQ(v[0].specular >> 24 == v[1].specular >> 24 &&
                          v[0].specular >> 24 == v[2].specular >> 24,
                      p.fogConst);
            ASSERT_EQ(v[0].diffuse, p.diffuse);
            ASSERT_EQ(v[0].specular >> 24, p.fog);
        }
    }
    // Every kind of case was drawn, with and without perspective.
    EXPECT_GT(drawn, 15000);
    EXPECT_GT(perspective, 5000);
    EXPECT_LT(perspective, drawn - 3000);
    ZEL_SKIP_WITHOUT_AVX2_SETUP();
}

}  // namespace
}  // namespace zel::test
