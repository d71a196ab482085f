// Set-up: fixed-point edge functions with the top-left rule and attribute planes for triangles,
// the major-axis walk of a line, the pixel of a point. Pixel centres lie on integer coordinates.
#include <algorithm>
#include <cmath>

#include "device/Rasterizer.h"

namespace zel {

namespace {

constexpr int64_t kOne = int64_t(1) << kSubPixelBits;

int64_t floorDiv(int64_t n, int64_t d) {
    int64_t q = n / d;
    if ((n % d != 0) && ((n < 0) != (d < 0))) --q;
    return q;
}
int64_t ceilDiv(int64_t n, int64_t d) {
    int64_t q = n / d;
    if ((n % d != 0) && ((n < 0) == (d < 0))) ++q;
    return q;
}

bool usable(float c) { return std::isfinite(c) && std::fabs(c) <= kMaxCoordinate; }

// std::llround of a usable coordinate in sub-pixels (|v| <= 2^28) without the library call:
// v - trunc(v) is exact there, so halves round away from zero as llround's do.
int64_t roundSubPixels(double v) {
    int64_t t = int64_t(v);
    const double f = v - double(t);
    t += int64_t(f >= 0.5) - int64_t(f <= -0.5);
    return t;
}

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

bool setUpTriangle(const RasterVertex& v0, const RasterVertex& v1, const RasterVertex& v2,
                   uint32_t cullMode, int32_t width, int32_t height, TriangleSetup& out) {
    const RasterVertex* v[3] = {&v0, &v1, &v2};
    for (auto* p : v)
        if (!usable(p->x) || !usable(p->y)) return false;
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
        out.A[i] = -dy * kOne;
        out.B[i] = dx * kOne;
        out.C[i] = dy * x[a] - dx * y[a];
        const bool topLeft = dy < 0 || (dy == 0 && dx > 0);
        out.bias[i] = topLeft ? 0 : 1;
    }

    const int64_t minX = std::min({x[0], x[1], x[2]}), maxX = std::max({x[0], x[1], x[2]});
    const int64_t minY = std::min({y[0], y[1], y[2]}), maxY = std::max({y[0], y[1], y[2]});
    out.xMin = int32_t(std::max<int64_t>(ceilDiv(minX, kOne), 0));
    out.xMax = int32_t(std::min<int64_t>(floorDiv(maxX, kOne), width - 1));
    out.yMin = int32_t(std::max<int64_t>(ceilDiv(minY, kOne), 0));
    out.yMax = int32_t(std::min<int64_t>(floorDiv(maxY, kOne), height - 1));
    if (out.xMin > out.xMax || out.yMin > out.yMax) return false;

    // Attribute planes from the snapped positions, so they agree with the coverage test.
    AttrPlanes& pl = out.planes;
    pl.perspective = wantsPerspective(v, 3);
    constants(pl, v, 3);
    double a[3][kAttrCount];
    for (int i = 0; i < 3; ++i) {
        vertexAttrs(*v[i], a[i]);
        weight(a[i], pl.perspective);
    }
    const double px0 = double(x[0]) / kOne, py0 = double(y[0]) / kOne;
    const double ex1 = double(x[1] - x[0]) / kOne, ey1 = double(y[1] - y[0]) / kOne;
    const double ex2 = double(x[2] - x[0]) / kOne, ey2 = double(y[2] - y[0]) / kOne;
    const double det = ex1 * ey2 - ex2 * ey1;
    pl.x0 = px0;
    pl.y0 = py0;
    for (int k = 0; k < kAttrCount; ++k) {
        const double d1 = a[1][k] - a[0][k], d2 = a[2][k] - a[0][k];
        pl.base[k] = a[0][k];
        pl.dx[k] = (d1 * ey2 - d2 * ey1) / det;
        pl.dy[k] = (d2 * ex1 - d1 * ex2) / det;
    }
    return true;
}

void triangleSpans(const TriangleSetup& t, int32_t* out) {
    // Each edge's bound on X is floor(m / a) with m = B * Y + C - bias, stepped a row at a time
    // as quotient and remainder (m grows by B a row), so no row divides.
    struct Step {
        int64_t q, r, dq, dr, a;
        bool lower;  // A > 0: X >= -q; else X <= q
        bool flat;   // A == 0: the row is inside while m >= 0
    } e[3];
    for (int i = 0; i < 3; ++i) {
        Step& s = e[i];
        const int64_t m = t.B[i] * t.yMin + t.C[i] - t.bias[i];
        s.flat = t.A[i] == 0;
        s.lower = t.A[i] > 0;
        s.a = s.flat ? 1 : (s.lower ? t.A[i] : -t.A[i]);
        s.q = floorDiv(m, s.a);
        s.r = m - s.q * s.a;
        s.dq = floorDiv(t.B[i], s.a);
        s.dr = t.B[i] - s.dq * s.a;
    }
    for (int32_t y = t.yMin; y <= t.yMax; ++y, out += 2) {
        int64_t lo = t.xMin, hi = t.xMax;
        for (Step& s : e) {
            if (s.flat) {
                if (s.q < 0) hi = lo - 1;
            } else if (s.lower) {
                lo = std::max(lo, -s.q);
            } else {
                hi = std::min(hi, s.q);
            }
            s.q += s.dq;
            s.r += s.dr;
            if (s.r >= s.a) s.r -= s.a, ++s.q;
        }
        if (lo > hi) lo = t.xMin, hi = lo - 1;  // within 32 bits: both inside the target's bounds
        out[0] = int32_t(lo);
        out[1] = int32_t(hi);
    }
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
