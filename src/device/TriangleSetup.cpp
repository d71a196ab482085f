// Set-up: fixed-point edge functions with the top-left rule and attribute planes for triangles,
// the major-axis walk of a line, the pixel of a point. Pixel centres lie on integer coordinates.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "device/Rasterizer.h"

namespace zel {

namespace {

constexpr int64_t kOne = int64_t(1) << kSubPixelBits;

// floor(n / d) for d > 0 (every divisor here): division truncates, so a negative remainder
// means one too many.
int64_t floorDiv(int64_t n, int64_t d) { return n / d - int64_t(n % d < 0); }

// NaN fails the comparison and infinities exceed the bound.
bool usable(float c) { return std::fabs(c) <= kMaxCoordinate; }

// std::llround of a usable coordinate in sub-pixels (a float times 2^8, |v| <= 2^28) without the
// library call: from 0.5 up, v + 0.5 is exact (24 significant bits, none below 2^-24); below,
// it stays under 1 - 2^-25. So truncating it rounds halves away from zero as llround does.
int64_t roundSubPixels(double v) { return int64_t(v + std::copysign(0.5, v)); }

void vertexAttrs(const RasterVertex& v, double out[kAttrCount]) {
    out[kAttrQ] = v.rhw;
    out[kAttrR] = double((v.diffuse >> 16) & 255);
    out[kAttrG] = double((v.diffuse >> 8) & 255);
    out[kAttrB] = double(v.diffuse & 255);
    out[kAttrA] = double(v.diffuse >> 24);
    out[kAttrF] = double(v.specular >> 24);
    out[kAttrU] = v.u;
    out[kAttrV] = v.v;
    out[kAttrZ] = v.z;
}

// Perspective weighting only when w differs across the primitive and is usable; with one w
// (rhw 1, or a picture at one depth) screen-linear interpolation is the exact answer.
bool wantsPerspective(const RasterVertex* const* v, int n) {
    for (int i = 0; i < n; ++i)
        if (!(std::isfinite(v[i]->rhw) && v[i]->rhw > 0.0f)) return false;
    for (int i = 1; i < n; ++i)
        if (v[i]->rhw != v[0]->rhw) return true;
    return false;
}

void weight(double a[kAttrCount], bool perspective) {
    if (!perspective) {
        a[kAttrQ] = 1.0;
        return;
    }
    for (int i = kAttrR; i <= kAttrV; ++i) a[i] *= a[kAttrQ];
}

void constants(AttrPlanes& pl, const RasterVertex* const* v, int n) {
    pl.diffuseConst = pl.fogConst = true;
    for (int i = 1; i < n; ++i) {
        if (v[i]->diffuse != v[0]->diffuse) pl.diffuseConst = false;
        if ((v[i]->specular >> 24) != (v[0]->specular >> 24)) pl.fogConst = false;
    }
    pl.diffuse = v[0]->diffuse;
    pl.fog = v[0]->specular >> 24;
}

}  // namespace

namespace {

// Attributes as the lanes of vectors of two (the baseline's width: wider ones the compiler
// would split through memory). Each lane goes through the scalar formula's operations in its
// order, so the planes are the same bits as one attribute at a time.
using Pair = double __attribute__((vector_size(16)));
static_assert(kAttrR == 0 && kAttrG == 1 && kAttrB == 2 && kAttrA == 3 && kAttrF == 4 &&
                  kAttrU == 5 && kAttrV == 6 && kAttrQ == 7 && kAttrZ == 8 && kAttrLanes == 12,
              "the lanes below follow the planes' layout");
constexpr int kPairs = 5;  // r g, b a, f u, v q, z and 0

// A vertex's attributes in the planes' order, r..v weighted by q under perspective.
void vertexPairs(const RasterVertex& v, bool perspective, Pair out[kPairs]) {
    const uint32_t d = v.diffuse;
    out[0] = Pair{double((d >> 16) & 255), double((d >> 8) & 255)};
    out[1] = Pair{double(d & 255), double(d >> 24)};
    out[2] = Pair{double(v.specular >> 24), double(v.u)};
    out[3] = Pair{double(v.v), 1.0};
    if (perspective) {
        // q itself as 1 x q, which is q exactly.
        const Pair q = {double(v.rhw), double(v.rhw)};
        for (int k = 0; k < 4; ++k) out[k] *= q;
    }
    out[4] = Pair{double(v.z), 0.0};
}

void store(double* to, Pair v) { std::memcpy(to, &v, sizeof v); }

}  // namespace

bool setUpTriangleBaseline(const RasterVertex& v0, const RasterVertex& v1, const RasterVertex& v2,
                           uint32_t cullMode, int32_t width, int32_t height, TriangleSetup& out,
                           TriangleEdges& edges) {
    const RasterVertex* v[3] = {&v0, &v1, &v2};
    // All six tested without a branch each.
    if (usable(v0.x) + usable(v0.y) + usable(v1.x) + usable(v1.y) + usable(v2.x) + usable(v2.y) < 6)
        return false;
    int64_t x[3], y[3];
    for (int i = 0; i < 3; ++i) {
        x[i] = roundSubPixels(double(v[i]->x) * double(kOne));
        y[i] = roundSubPixels(double(v[i]->y) * double(kOne));
    }
    // Positive area: clockwise on screen (y points down).
    int64_t area = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
    if (area == 0) return false;
    if (cullMode == kCullClockwise && area > 0) return false;
    if (cullMode == kCullCounterClockwise && area < 0) return false;
    if (area < 0) {
        std::swap(v[1], v[2]);
        std::swap(x[1], x[2]);
        std::swap(y[1], y[2]);
    }

    for (int i = 0; i < 3; ++i) {
        const int a = i, b = (i + 1) % 3;
        const int64_t dx = x[b] - x[a], dy = y[b] - y[a];
        // E(P) = dx * (Py - ya) - dy * (Px - xa) with P = (X, Y) << kSubPixelBits.
        edges.A[i] = -dy * kOne;
        edges.B[i] = dx * kOne;
        edges.C[i] = dy * x[a] - dx * y[a];
        const bool topLeft = dy < 0 || (dy == 0 && dx > 0);
        edges.bias[i] = topLeft ? 0 : 1;
    }

    // Pixel bounds: the arithmetic shift floors, so ceil(n / kOne) is -(-n >> kSubPixelBits).
    const int64_t minX = std::min({x[0], x[1], x[2]}), maxX = std::max({x[0], x[1], x[2]});
    const int64_t minY = std::min({y[0], y[1], y[2]}), maxY = std::max({y[0], y[1], y[2]});
    out.xMin = int32_t(std::max<int64_t>(-(-minX >> kSubPixelBits), 0));
    out.xMax = int32_t(std::min<int64_t>(maxX >> kSubPixelBits, width - 1));
    out.yMin = int32_t(std::max<int64_t>(-(-minY >> kSubPixelBits), 0));
    out.yMax = int32_t(std::min<int64_t>(maxY >> kSubPixelBits, height - 1));
    if (out.xMin > out.xMax || out.yMin > out.yMax) return false;

    // Attribute planes from the snapped positions, so they agree with the coverage test.
    AttrPlanes& pl = out.planes;
    pl.perspective = wantsPerspective(v, 3);
    constants(pl, v, 3);
    Pair a[3][kPairs];
    for (int i = 0; i < 3; ++i) vertexPairs(*v[i], pl.perspective, a[i]);
    const double ex1 = double(x[1] - x[0]) / kOne, ey1 = double(y[1] - y[0]) / kOne;
    const double ex2 = double(x[2] - x[0]) / kOne, ey2 = double(y[2] - y[0]) / kOne;
    const double det = ex1 * ey2 - ex2 * ey1;
    pl.x0 = double(x[0]) / kOne;
    pl.y0 = double(y[0]) / kOne;
    const Pair vex1 = {ex1, ex1}, vey1 = {ey1, ey1}, vex2 = {ex2, ex2}, vey2 = {ey2, ey2};
    const Pair vdet = {det, det};
    for (int k = 0; k < kPairs; ++k) {
        const Pair d1 = a[1][k] - a[0][k], d2 = a[2][k] - a[0][k];
        store(pl.base + 2 * k, a[0][k]);
        store(pl.dx + 2 * k, (d1 * vey2 - d2 * vey1) / vdet);
        store(pl.dy + 2 * k, (d2 * vex1 - d1 * vex2) / vdet);
    }
    // The padding after depth stays 0 (the lane beside depth above is 0 / det = +-0).
    for (int k = kAttrZ + 1; k < kAttrLanes; ++k) pl.base[k] = pl.dx[k] = pl.dy[k] = 0;
    return true;
}

namespace {

// An edge's bound on X along the rows: floor(m / a) as quotient q and remainder r in [0, a),
// with m growing by b = dq * a + dr a row, so no row divides and no row branches.
struct EdgeWalk {
    int64_t q, r, dq, dr, a;
    void step() {
        q += dq;
        r += dr;
        const int64_t carry = int64_t(r >= a);
        q += carry;
        r -= a & -carry;
    }
};

[[gnu::always_inline]] inline EdgeWalk edgeWalk(int64_t m, int64_t b, int64_t a) {
    EdgeWalk e;
    e.a = a;
    e.q = floorDiv(m, a);
    e.r = m - e.q * a;
    e.dq = floorDiv(b, a);
    e.dr = b - e.dq * a;
    return e;
}

// Rows y0..y1 bounded by kLeft edges below (X >= -q) and kRight edges above (X <= q).
template <int kLeft, int kRight>
void walkRows(EdgeWalk* left, EdgeWalk* right, int32_t y0, int32_t y1, int64_t xMin, int64_t xMax,
              int32_t* out) {
    for (int32_t y = y0; y <= y1; ++y, out += 2) {
        int64_t lo = std::max(xMin, -left[0].q), hi = std::min(xMax, right[0].q);
        if constexpr (kLeft == 2) lo = std::max(lo, -left[1].q);
        if constexpr (kRight == 2) hi = std::min(hi, right[1].q);
        // Within 32 bits: both inside the target's bounds.
        const bool empty = lo > hi;
        out[0] = int32_t(empty ? xMin : lo);
        out[1] = int32_t(empty ? xMin - 1 : hi);
        for (int i = 0; i < kLeft; ++i) left[i].step();
        for (int i = 0; i < kRight; ++i) right[i].step();
    }
}

// Four rows of an edge at once, one a lane, in 32 bits: the bound q and the remainder r of
// each row, stepped four rows a step (4 b = dq * a + dr, 0 <= dr < a).
using Rows = int32_t __attribute__((vector_size(16)));

struct EdgeRows {
    Rows q, r;
    int32_t dq, dr, a;
    void step() {
        r += dr;
        const Rows carry = r > a - 1;  // -1 where the remainder reached a
        q -= carry;
        q += dq;
        r -= a & carry;
    }
};

// Whether an edge's rows keep within EdgeRows' 32 bits (remainders below 2^29, bounds within
// 2^30) up to seven rows past the last, where the lanes' final steps run ahead.
bool fitsRows(const EdgeWalk& e, int64_t rows) {
    constexpr int64_t kBound = int64_t(1) << 30;
    const int64_t dq = e.dq < 0 ? -e.dq : e.dq, q = e.q < 0 ? -e.q : e.q;
    return e.a < (int64_t(1) << 29) && dq < kBound && q + (rows + 8) * (dq + 1) < kBound;
}

[[gnu::always_inline]] inline EdgeRows edgeRows(EdgeWalk e) {
    EdgeRows o;
    int32_t q[4], r[4];
    for (int k = 0; k < 4; ++k, e.step()) q[k] = int32_t(e.q), r[k] = int32_t(e.r);
    o.q = Rows{q[0], q[1], q[2], q[3]};
    o.r = Rows{r[0], r[1], r[2], r[3]};
    const int64_t four = 4 * e.dr, carries = (four >= e.a) + (four >= 2 * e.a) + (four >= 3 * e.a);
    o.dq = int32_t(4 * e.dq + carries);
    o.dr = int32_t(four - carries * e.a);
    o.a = int32_t(e.a);
    return o;
}

Rows select(Rows mask, Rows a, Rows b) { return (a & mask) | (b & ~mask); }

// walkRows four rows a step.
template <int kLeft, int kRight>
void walkRowsBy4(EdgeRows* left, EdgeRows* right, int32_t rows, int32_t xMin, int32_t xMax,
                 int32_t* out) {
    const Rows first = Rows{} + xMin, last = Rows{} + xMax, none = first - 1;
    for (int32_t done = 0; done < rows; done += 4, out += 8) {
        Rows lo = first, hi = last;
        for (int i = 0; i < kLeft; ++i) {
            const Rows bound = -left[i].q;
            lo = select(bound > lo, bound, lo);
        }
        for (int i = 0; i < kRight; ++i) hi = select(right[i].q < hi, right[i].q, hi);
        const Rows empty = lo > hi;
        lo = select(empty, first, lo);
        hi = select(empty, none, hi);
        const Rows pairs01 = __builtin_shufflevector(lo, hi, 0, 4, 1, 5);
        const Rows pairs23 = __builtin_shufflevector(lo, hi, 2, 6, 3, 7);
        const int32_t remaining = rows - done;
        std::memcpy(out, &pairs01, remaining >= 2 ? 16 : 8);
        if (remaining >= 4) std::memcpy(out + 4, &pairs23, 16);
        else if (remaining == 3) std::memcpy(out + 4, &pairs23, 8);
        for (int i = 0; i < kLeft; ++i) left[i].step();
        for (int i = 0; i < kRight; ++i) right[i].step();
    }
}

// The rows y0..y1 of a triangle whose edges left[] bound X from below and right[] from above
// (indices into t's edges).
template <int kLeft, int kRight>
[[gnu::always_inline]] inline void walkEdges(const TriangleSetup& t, const TriangleEdges& edges,
                                             const int* left, const int* right, int32_t y0,
                                             int32_t y1, int32_t* out) {
    EdgeWalk l[kLeft], r[kRight];
    for (int i = 0; i < kLeft; ++i) {
        const int k = left[i];
        l[i] = edgeWalk(edges.B[k] * y0 + edges.C[k] - edges.bias[k], edges.B[k], edges.A[k]);
    }
    for (int i = 0; i < kRight; ++i) {
        const int k = right[i];
        r[i] = edgeWalk(edges.B[k] * y0 + edges.C[k] - edges.bias[k], edges.B[k], -edges.A[k]);
    }
    // Four rows a step pays from about eight rows: below, setting up the lanes costs more than
    // the rows gain.
    const int64_t rows = int64_t(y1) - y0 + 1;
    bool byFour = rows >= 8;
    for (int i = 0; i < kLeft; ++i) byFour = byFour && fitsRows(l[i], rows);
    for (int i = 0; i < kRight; ++i) byFour = byFour && fitsRows(r[i], rows);
    if (!byFour) return walkRows<kLeft, kRight>(l, r, y0, y1, t.xMin, t.xMax, out);
    EdgeRows lr[kLeft], rr[kRight];
    for (int i = 0; i < kLeft; ++i) lr[i] = edgeRows(l[i]);
    for (int i = 0; i < kRight; ++i) rr[i] = edgeRows(r[i]);
    walkRowsBy4<kLeft, kRight>(lr, rr, int32_t(rows), t.xMin, t.xMax, out);
}

}  // namespace

void triangleSpansBaseline(const TriangleSetup& t, const TriangleEdges& e, int32_t* out) {
    // Edge i is inside where m = B * Y + C - bias >= A' X with A' = -A: an edge with A > 0
    // bounds X from below by -floor(m / A), one with A < 0 from above by floor(m / -A), and a
    // flat one (A == 0) keeps the rows on one side of it.
    int64_t y0 = t.yMin, y1 = t.yMax;
    for (int i = 0; i < 3; ++i) {
        if (e.A[i] != 0) continue;
        const int64_t c = e.C[i] - e.bias[i];
        if (e.B[i] > 0)
            y0 = std::max(y0, -floorDiv(c, e.B[i]));
        else if (e.B[i] < 0)
            y1 = std::min(y1, floorDiv(c, -e.B[i]));
        else if (c < 0) y1 = y0 - 1;
    }
    int32_t* row = out;
    auto empty = [&](int64_t rows) {
        for (int64_t k = 0; k < rows; ++k, row += 2) row[0] = t.xMin, row[1] = t.xMin - 1;
    };
    if (y0 > y1) {
        empty(int64_t(t.yMax) - t.yMin + 1);
        return;
    }
    empty(y0 - t.yMin);
    // A triangle with area has an edge on either side (and so at most two on one).
    int left[3], right[3], lefts = 0, rights = 0;
    for (int i = 0; i < 3; ++i) {
        if (e.A[i] > 0)
            left[lefts++] = i;
        else if (e.A[i] < 0)
            right[rights++] = i;
    }
    const int32_t first = int32_t(y0), last = int32_t(y1);
    if (lefts == 2 && rights == 1)
        walkEdges<2, 1>(t, e, left, right, first, last, row);
    else if (lefts == 1 && rights == 2)
        walkEdges<1, 2>(t, e, left, right, first, last, row);
    else if (lefts == 1 && rights == 1)
        walkEdges<1, 1>(t, e, left, right, first, last, row);
    else empty(y1 - y0 + 1);
    row = out + 2 * (y1 - t.yMin + 1);
    empty(t.yMax - y1);
}

namespace {
const bool kAvx2 = __builtin_cpu_supports("avx2");
}

bool setUpRunsAvx2() {
    return kAvx2;
}

bool setUpRunsAvx512() {
    static const bool kAvx512 = kAvx2 && __builtin_cpu_supports("avx512f") &&
                                __builtin_cpu_supports("avx512vl") &&
                                __builtin_cpu_supports("avx512bw") &&
                                __builtin_cpu_supports("avx512dq");
    return kAvx512;
}

bool setUpTriangle(const RasterVertex& v0, const RasterVertex& v1, const RasterVertex& v2,
                   uint32_t cullMode, int32_t width, int32_t height, TriangleSetup& out,
                   TriangleEdges& edges) {
    return kAvx2 ? setUpTriangleAvx2(v0, v1, v2, cullMode, width, height, out, edges)
                 : setUpTriangleBaseline(v0, v1, v2, cullMode, width, height, out, edges);
}

void triangleSpans(const TriangleSetup& t, const TriangleEdges& e, int32_t* out) {
    if (kAvx2)
        triangleSpansAvx2(t, e, out);
    else
        triangleSpansBaseline(t, e, out);
}

bool setUpLine(const RasterVertex& v0, const RasterVertex& v1, int32_t width, int32_t height,
               LineSetup& out) {
    if (!usable(v0.x) || !usable(v0.y) || !usable(v1.x) || !usable(v1.y)) return false;
    const double dx = double(v1.x) - v0.x, dy = double(v1.y) - v0.y;
    if (dx == 0.0 && dy == 0.0) return false;
    const bool xMajor = std::fabs(dx) >= std::fabs(dy);
    const double start = xMajor ? v0.x : v0.y, end = xMajor ? v1.x : v1.y;
    const double len = xMajor ? dx : dy;  // signed, never 0
    const int32_t majorSize = xMajor ? width : height;

    // Pixels whose centre lies in [start, end) along the major axis (the end pixel belongs to
    // the next line of a strip).
    if (len > 0) {
        out.lo = std::max<int64_t>(int64_t(std::ceil(start)), 0);
        out.hi = std::min<int64_t>(int64_t(std::ceil(end)) - 1, majorSize - 1);
    } else {
        out.hi = std::min<int64_t>(int64_t(std::floor(start)), majorSize - 1);
        out.lo = std::max<int64_t>(int64_t(std::floor(end)) + 1, 0);
    }
    if (out.lo > out.hi) return false;
    out.xMajor = xMajor;
    out.start = start;
    out.minorStart = xMajor ? v0.y : v0.x;
    out.minorStep = (xMajor ? dy : dx) / len;
    out.minorSize = xMajor ? height : width;

    const RasterVertex* ends[2] = {&v0, &v1};
    AttrPlanes pl;
    pl.perspective = wantsPerspective(ends, 2);
    constants(pl, ends, 2);
    double a0[kAttrCount], a1[kAttrCount];
    vertexAttrs(v0, a0);
    vertexAttrs(v1, a1);
    weight(a0, pl.perspective);
    weight(a1, pl.perspective);
    pl.x0 = xMajor ? start : 0.0;
    pl.y0 = xMajor ? 0.0 : start;
    for (int k = 0; k < kAttrCount; ++k) {
        pl.base[k] = out.base[k] = a0[k];
        const double d = (a1[k] - a0[k]) / len;
        (xMajor ? pl.dx[k] : pl.dy[k]) = out.step[k] = d;
    }
    // Only the major axis steps along a line, so each value is base + step x (m - start):
    // rowAt's other term adds +0, which at most turns a -0 into +0, and no kernel tells those
    // apart.
    pl.rowAt(0, 0, out.row);
    return true;
}

bool setUpPoint(const RasterVertex& v, int32_t width, int32_t height, PointSetup& out) {
    if (!usable(v.x) || !usable(v.y)) return false;
    // A one-pixel square centred on the point, top-left rule: the pixel whose centre is nearest.
    const int64_t px = int64_t(std::ceil(double(v.x) - 0.5));
    const int64_t py = int64_t(std::ceil(double(v.y) - 0.5));
    if (px < 0 || py < 0 || px >= width || py >= height) return false;
    AttrPlanes pl;
    const RasterVertex* one[1] = {&v};
    constants(pl, one, 1);
    double a[kAttrCount];
    vertexAttrs(v, a);
    weight(a, false);
    for (int k = 0; k < kAttrCount; ++k) pl.base[k] = a[k];
    pl.rowAt(int32_t(py), int32_t(px), out.row);
    out.x = int32_t(px);
    out.y = int32_t(py);
    out.row.spanStart = out.x;
    out.row.spanEnd = out.x + 1;
    return true;
}

}  // namespace zel
