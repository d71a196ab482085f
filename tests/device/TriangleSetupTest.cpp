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

// Random triangles of every kind: small, ordinary, huge, slivers and tiny ones (and with
// `kinds` 7 also small ones with corners on pixel centres or on half sub-pixels, where the
// edge tests and rounding decide), with odd w, u and v among them.
struct RandomTriangles {
    explicit RandomTriangles(int kinds) : kinds(kinds) {}
    void make(int i, RasterVertex (&v)[3]) {
        constexpr float kW = 1440, kH = 900;
        const float cx = screen(rng), cy = screen(rng) * kH / kW;
        for (RasterVertex& p : v) {
            switch (i % kinds) {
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
                case 5:  // corners on pixel centres
                    p.x = std::floor(cx) + float(offset(rng)),
                    p.y = std::floor(cy) + float(offset(rng));
                    break;
                case 6:  // corners on half sub-pixels
                    p.x = std::floor(cx) + float(offset(rng) * 256 + 1) / 512,
                    p.y = std::floor(cy) + float(offset(rng) * 256 - 1) / 512;
                    break;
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
    }
    int kinds;
    std::mt19937 rng{23};
    std::uniform_real_distribution<float> screen{-50.0f, 1500.0f}, unit{0.0f, 1.0f},
        wide{-3e4f, 3e4f};
    std::uniform_real_distribution<float> huge{-1048576.0f, 1048576.0f}, w{0.01f, 4.0f};
    std::uniform_int_distribution<int> offset{-6, 6};
    static constexpr float oddW[] = {0.0f, -1.0f, INFINITY, NAN, 1e-30f};
    static constexpr float oddUv[] = {NAN, INFINITY, -INFINITY, 1e30f, -0.0f};
};

TEST(TriangleSetupTest, PlanesMatchTheScalarFormulaBitForBit) {
    constexpr int kW = 1440, kH = 900;
    RandomTriangles random(5);
    int drawn = 0, perspective = 0;
    for (int i = 0; i < 20000; ++i) {
        RasterVertex v[3];
        random.make(i, v);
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

// Eight triangles side by side in the lanes, of all kinds mixed and each with its own cull
// mode, get what each gets alone: the same triangles drawn, set-ups and spans.
TEST(TriangleSetupTest, LanesMatchOneTriangleAtATime) {
    if (!setUpRunsAvx512()) GTEST_SKIP() << "no AVX-512 here: its set-up in lanes went untested";
    RandomTriangles random(7);
    std::mt19937 pick(3);
    // Every other batch small triangles far out on a large target, with corners on pixel
    // centres, on half pixels or anywhere: there the edges' quotients are large and often whole,
    // where a floor of them off by one shows.
    std::uniform_int_distribution<int> farX(-100, 16100), farY(-100, 4100), near(-40, 40);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    auto farOut = [&](int i, RasterVertex(&v)[3]) {
        random.make(i, v);  // for the attributes
        // Small ones, and ones wide but short enough for the lanes.
        const int cx = farX(pick), cy = farY(pick), reach = i % 4 == 3 ? 3000 : i % 2 ? 12 : 2;
        for (RasterVertex& p : v) {
            const float x = float(cx + near(pick) * reach / 40);
            const float y = float(cy + near(pick) * std::min(reach, 12) / 40);
            const float off = i % 3 == 0 ? 0.0f : i % 3 == 1 ? 0.5f : unit(pick);
            p.x = x + off;
            p.y = y + (i % 3 == 2 ? unit(pick) : off);
        }
    };
    const uint32_t culls[] = {kCullNone, kCullClockwise, kCullCounterClockwise};
    int inLanes = 0;
    for (int batch = 0; batch < 6000; ++batch) {
        const int count = 1 + int(pick() % kSetUpLanes);
        const bool far = batch % 2;
        const int32_t kW = far ? 16000 : 1440, kH = far ? 4000 : 900;
        RasterVertex v[kSetUpLanes][3];
        uint32_t cull[kSetUpLanes];
        const RasterVertex* from[kSetUpLanes];
        TriangleSetup got[kSetUpLanes], want[kSetUpLanes];
        TriangleSetup* out[kSetUpLanes];
        std::vector<int32_t> gotSpans[kSetUpLanes], wantSpans[kSetUpLanes];
        int32_t* spans[kSetUpLanes];
        uint32_t drawn = 0;
        for (int i = 0; i < count; ++i) {
            if (far)
                farOut(batch * kSetUpLanes + i, v[i]);
            else
                random.make(batch * kSetUpLanes + i, v[i]);
            // Some triangles with one colour and one fog, which the planes mark.
            if (pick() % 4 == 0)
                for (RasterVertex& p : v[i])
                    p.diffuse = v[i][0].diffuse, p.specular = v[i][0].specular;
            cull[i] = culls[pick() % 3];
            from[i] = v[i];
            out[i] = &got[i];
            std::memset(static_cast<void*>(&got[i]), 0xA5, sizeof got[i]);  // unwritten shows
            TriangleEdges e;
            if (!setUpTriangle(v[i][0], v[i][1], v[i][2], cull[i], kW, kH, want[i], e)) continue;
            drawn |= 1u << i;
            const size_t rows = size_t(want[i].yMax - want[i].yMin + 1);
            wantSpans[i].assign(2 * rows, 0);
            triangleSpans(want[i], e, wantSpans[i].data());
            gotSpans[i].assign(2 * rows + 2, -7);  // a row more, which must stay unwritten
            spans[i] = gotSpans[i].data();
            inLanes += rows <= size_t(kLaneRows);
        }
        TriangleLanes lanes;
        const uint32_t live = setUpTrianglesAvx512(from, cull, count, kW, kH, out, lanes);
        ASSERT_EQ(drawn, live) << "batch " << batch;
        triangleSpansAvx512(live, out, lanes, spans);
        for (int i = 0; i < count; ++i) {
            if (!(live >> i & 1)) continue;
            const TriangleSetup &g = got[i], &w = want[i];
            ASSERT_TRUE(g.xMin == w.xMin && g.xMax == w.xMax && g.yMin == w.yMin &&
                        g.yMax == w.yMax)
                << "batch " << batch << " lane " << i;
            const AttrPlanes &p = g.planes, &q = w.planes;
            for (int k = 0; k < kAttrLanes; ++k)
                ASSERT_TRUE(same(p.base[k], q.base[k]) && same(p.dx[k], q.dx[k]) &&
                            same(p.dy[k], q.dy[k]))
                    << "batch " << batch << " lane " << i << " attribute " << k;
            ASSERT_TRUE(same(p.x0, q.x0) && same(p.y0, q.y0) && p.perspective == q.perspective &&
                        p.diffuseConst == q.diffuseConst && p.fogConst == q.fogConst &&
                        p.diffuse == q.diffuse && p.fog == q.fog)
                << "batch " << batch << " lane " << i;
            const std::vector<int32_t>& s = gotSpans[i];
            ASSERT_EQ(-7, s[s.size() - 2]) << "batch " << batch << " lane " << i;
            ASSERT_EQ(-7, s.back()) << "batch " << batch << " lane " << i;
            ASSERT_TRUE(std::equal(wantSpans[i].begin(), wantSpans[i].end(), s.begin()))
                << "batch " << batch << " lane " << i;
        }
    }
    // Most took the lanes' spans, the rest (tall or unusual) went one at a time.
    EXPECT_GT(inLanes, 8000);
}

// An edge's bound on a row is a floor of a quotient, taken through a reciprocal: where the
// quotient is whole and its product rounds below it, the lanes must still give the whole one.
// Such rows are rare (a few in a million), so triangles are sought that have one.
TEST(TriangleSetupTest, LanesFloorQuotientsThatRoundBelow) {
    if (!setUpRunsAvx512()) GTEST_SKIP() << "no AVX-512 here: its set-up in lanes went untested";
    constexpr int32_t kW = 16000, kH = 4000;
    std::mt19937 rng(8);
    std::uniform_int_distribution<int> px(0, kW * 256), py(0, kH * 256), sub(-3072, 3072);
    auto roundsBelow = [](const TriangleSetup& t, const TriangleEdges& e) {
        for (int i = 0; i < 3; ++i) {
            const int64_t a = e.A[i] < 0 ? -e.A[i] : e.A[i];
            if (a == 0) continue;
            for (int64_t y = t.yMin; y <= t.yMax; ++y) {
                const int64_t m = e.B[i] * y + e.C[i] - e.bias[i];
                if (m % a == 0 &&
                    std::floor(double(m) * (1.0 / double(a))) * double(a) != double(m))
                    return true;
            }
        }
        return false;
    };
    int found = 0;
    for (int attempt = 0; attempt < 2000000 && found < 16; ++attempt) {
        RasterVertex v[3];
        const int x0 = px(rng), y0 = py(rng), x1 = x0 + sub(rng) * (attempt % 4 == 3 ? 250 : 1);
        const int y1 = y0 + sub(rng) / 2, x2 = x0 + sub(rng), y2 = y0 + sub(rng) / 2;
        const int corners[3][2] = {{x0, y0}, {x1, y1}, {x2, y2}};
        for (int k = 0; k < 3; ++k)
            v[k] = {float(corners[k][0]) / 256, float(corners[k][1]) / 256, 0.5f, 1, 0, 0, 0, 0};
        TriangleSetup want;
        TriangleEdges e;
        if (!setUpTriangleBaseline(v[0], v[1], v[2], kCullNone, kW, kH, want, e) ||
            want.yMax - want.yMin >= kLaneRows || !roundsBelow(want, e))
            continue;
        ++found;
        std::vector<int32_t> expected(2 * size_t(want.yMax - want.yMin + 1)), got(expected.size());
        triangleSpansBaseline(want, e, expected.data());
        // In a lane of its own and in the last lane, beside others.
        for (int lane : {0, kSetUpLanes - 1}) {
            const RasterVertex* from[kSetUpLanes];
            TriangleSetup t[kSetUpLanes];
            TriangleSetup* out[kSetUpLanes];
            int32_t* spans[kSetUpLanes];
            std::vector<int32_t> other(2 * size_t(kH));
            for (int k = 0; k < kSetUpLanes; ++k) {
                from[k] = v;
                out[k] = &t[k];
                spans[k] = k == lane ? got.data() : other.data();
            }
            const uint32_t cull[kSetUpLanes] = {kCullNone, kCullNone, kCullNone, kCullNone,
                                                kCullNone, kCullNone, kCullNone, kCullNone};
            TriangleLanes lanes;
            const uint32_t live = setUpTrianglesAvx512(from, cull, lane + 1, kW, kH, out, lanes);
            ASSERT_TRUE(live >> lane & 1);
            triangleSpansAvx512(1u << lane, out, lanes, spans);
            for (size_t k = 0; k < expected.size(); k += 2) {
                if (expected[k + 1] < expected[k] && got[k + 1] < got[k]) continue;
                ASSERT_TRUE(expected[k] == got[k] && expected[k + 1] == got[k + 1])
                    << "triangle " << found << " row " << want.yMin + int(k / 2);
            }
        }
    }
    EXPECT_GE(found, 16);
}

}  // namespace
}  // namespace zel::test
