// Triangle set-up and coverage for processors with AVX2; picked at run time. The same results
// as the baseline's, bit for bit: integers are exact, and every float lane takes the baseline's
// operations in its order.
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include "device/Rasterizer.h"
#include "device/TargetPragmas.h"

ZEL_TARGET_BEGIN("avx2")

namespace zel {

namespace {

using D2 = double __attribute__((vector_size(16)));
using D4 = double __attribute__((vector_size(32)));
using F4 = float __attribute__((vector_size(16)));
using U4 = uint32_t __attribute__((vector_size(16)));
using I4 = int32_t __attribute__((vector_size(16)));
using I8 = int32_t __attribute__((vector_size(32)));
using L4 = int64_t __attribute__((vector_size(32)));

constexpr I8 kLanes = {0, 1, 2, 3, 4, 5, 6, 7};

D4 floorLanes(D4 v) {
    return D4(_mm256_floor_pd(__m256d(v)));
}

// Exact doubles of 64-bit integers within [-2^51, 2^51): added to the bits of 1.5 x 2^52, each
// lands in that double's mantissa.
D4 exactDoubles(L4 v) {
    constexpr int64_t kBits = 0x4338000000000000;
    return D4(v + kBits) - 0x1.8p52;
}

// floor(m / a) for a >= 1 in lanes of exact integers below 1.5 x 2^51. m / a lies on a multiple of 1 / a, and the quotient by the reciprocal is
// off by less than |m / a| x 2^-52 < 1 / a: its floor is the true one, or one below where
// m / a is a whole number, which the exact remainder tells.
D4 floorQuotient(D4 m, D4 a, D4 inverse) {
    const D4 q = floorLanes(m * inverse);
    const D4 r = m - q * a;  // exact: every term an integer below 2^52
    return r >= a ? q + 1.0 : q;
}

D4 lane(D4 v, int i) {
    switch (i) {
        case 0:
            return __builtin_shufflevector(v, v, 0, 0, 0, 0);
        case 1:
            return __builtin_shufflevector(v, v, 1, 1, 1, 1);
        default:
            return __builtin_shufflevector(v, v, 2, 2, 2, 2);
    }
}

constexpr int64_t kOne = int64_t(1) << kSubPixelBits;

// Each a single conversion of all four lanes (the generic conversion goes by halves).
D4 toDoubles(F4 v) {
    return D4(_mm256_cvtps_pd(__m128(v)));
}
D4 toDoubles(I4 v) {
    return D4(_mm256_cvtepi32_pd(__m128i(v)));
}

// A vertex's attributes in the planes' order as two sets of four lanes (r g b a, f u v 1).
void vertexLanes(const RasterVertex& v, D4& colour, D4& other) {
    const U4 bytes = (U4{} + v.diffuse) >> U4{16, 8, 0, 24} & 255u;
    colour = toDoubles(I4(bytes));
    other = toDoubles(F4{float(v.specular >> 24), v.u, v.v, 1.0f});
}

}  // namespace

bool setUpTriangleAvx2(const RasterVertex& v0, const RasterVertex& v1, const RasterVertex& v2,
                       uint32_t cullMode, int32_t width, int32_t height, TriangleSetup& out,
                       TriangleEdges& edges) {
    const RasterVertex* v[3] = {&v0, &v1, &v2};
    const F4 xs = {v0.x, v1.x, v2.x, 0.0f}, ys = {v0.y, v1.y, v2.y, 0.0f};
    // |c| <= kMaxCoordinate for all six; NaN fails the comparison.
    const I4 fine = ((I4(xs) & 0x7FFFFFFF) <= 0x49800000) & ((I4(ys) & 0x7FFFFFFF) <= 0x49800000);
    static_assert(kMaxCoordinate == 1048576.0f, "0x49800000 is its bits");
    if (_mm_movemask_ps(__m128(fine)) != 15) return false;
    // Sub-pixels rounded half away from zero, as the baseline's roundSubPixels; the 32-bit
    // truncation holds them (|v| <= 2^28).
    auto snap = [](F4 c) {
        const D4 t = toDoubles(c) * double(kOne);
        const D4 half = D4(L4(D4{} + 0.5) | (L4(t) & INT64_MIN));
        return I4(_mm256_cvttpd_epi32(__m256d(t + half)));
    };
    I4 x = snap(xs), y = snap(ys);
    const int64_t area =
        int64_t(x[1] - x[0]) * (y[2] - y[0]) - int64_t(x[2] - x[0]) * (y[1] - y[0]);
    if (area == 0) return false;
    if (cullMode == kCullClockwise && area > 0) return false;
    if (cullMode == kCullCounterClockwise && area < 0) return false;
    if (area < 0) {
        std::swap(v[1], v[2]);
        x = __builtin_shufflevector(x, x, 0, 2, 1, 3);
        y = __builtin_shufflevector(y, y, 0, 2, 1, 3);
    }

    // Edge i from corner i to corner i + 1, all three as lanes (the fourth is unused).
    const I4 dx = __builtin_shufflevector(x, x, 1, 2, 0, 3) - x;
    const I4 dy = __builtin_shufflevector(y, y, 1, 2, 0, 3) - y;
    const L4 dx64 = __builtin_convertvector(dx, L4), dy64 = __builtin_convertvector(dy, L4);
    const L4 a = -dy64 * kOne, b = dx64 * kOne;
    // dy * xa - dx * ya with the 32-bit factors multiplied into 64 bits.
    const L4 c = L4(_mm256_mul_epi32(__m256i(dy64), __m256i(__builtin_convertvector(x, L4)))) -
                 L4(_mm256_mul_epi32(__m256i(dx64), __m256i(__builtin_convertvector(y, L4))));
    const I4 topLeft = (dy < 0) | ((dy == 0) & (dx > 0));
    const L4 bias = __builtin_convertvector(topLeft + 1, L4);
    static_assert(sizeof edges.A == sizeof a, "whole vectors, so that their loads take them whole");
    std::memcpy(edges.A, &a, sizeof a);
    std::memcpy(edges.B, &b, sizeof b);
    std::memcpy(edges.C, &c, sizeof c);
    std::memcpy(edges.bias, &bias, sizeof bias);

    // Pixel bounds: the arithmetic shift floors, so ceil(n / kOne) is -(-n >> kSubPixelBits).
    const int32_t minX = std::min({x[0], x[1], x[2]}), maxX = std::max({x[0], x[1], x[2]});
    const int32_t minY = std::min({y[0], y[1], y[2]}), maxY = std::max({y[0], y[1], y[2]});
    out.xMin = std::max(-(-minX >> kSubPixelBits), 0);
    out.xMax = std::min(maxX >> kSubPixelBits, width - 1);
    out.yMin = std::max(-(-minY >> kSubPixelBits), 0);
    out.yMax = std::min(maxY >> kSubPixelBits, height - 1);
    if (out.xMin > out.xMax || out.yMin > out.yMax) return false;

    // The planes, each lane through the baseline's operations in its order.
    AttrPlanes& pl = out.planes;
    bool usableW = true;
    for (int i = 0; i < 3; ++i) usableW = usableW && std::isfinite(v[i]->rhw) && v[i]->rhw > 0.0f;
    pl.perspective = usableW && (v[1]->rhw != v[0]->rhw || v[2]->rhw != v[0]->rhw);
    pl.diffuseConst = v[1]->diffuse == v[0]->diffuse && v[2]->diffuse == v[0]->diffuse;
    pl.fogConst = (v[1]->specular >> 24) == (v[0]->specular >> 24) &&
                  (v[2]->specular >> 24) == (v[0]->specular >> 24);
    pl.diffuse = v[0]->diffuse;
    pl.fog = v[0]->specular >> 24;
    D4 colour[3], other[3];
    for (int i = 0; i < 3; ++i) {
        vertexLanes(*v[i], colour[i], other[i]);
        if (pl.perspective) {
            const D4 q = D4{} + double(v[i]->rhw);
            colour[i] *= q;
            other[i] *= q;
        }
    }
    const D4 e = toDoubles(I4(__builtin_shufflevector(x, y, 1, 2, 5, 6) -
                              __builtin_shufflevector(x, y, 0, 0, 4, 4))) /
                 double(kOne);  // ex1, ex2, ey1, ey2
    const double ex1 = e[0], ex2 = e[1], ey1 = e[2], ey2 = e[3];
    const double det = ex1 * ey2 - ex2 * ey1;
    pl.x0 = double(x[0]) / double(kOne);
    pl.y0 = double(y[0]) / double(kOne);
    const D4 vex1 = D4{} + ex1, vey1 = D4{} + ey1, vex2 = D4{} + ex2, vey2 = D4{} + ey2;
    const D4 vdet = D4{} + det;
    auto planes = [&](const D4* at, double* base, double* pdx, double* pdy) {
        const D4 d1 = at[1] - at[0], d2 = at[2] - at[0];
        std::memcpy(base, &at[0], sizeof(D4));
        const D4 ddx = (d1 * vey2 - d2 * vey1) / vdet, ddy = (d2 * vex1 - d1 * vex2) / vdet;
        std::memcpy(pdx, &ddx, sizeof(D4));
        std::memcpy(pdy, &ddy, sizeof(D4));
    };
    planes(colour, pl.base + kAttrR, pl.dx + kAttrR, pl.dy + kAttrR);
    planes(other, pl.base + kAttrF, pl.dx + kAttrF, pl.dy + kAttrF);
    // Depth's dx and dy as two lanes, the padding after it 0.
    const double z0 = v[0]->z, d1 = double(v[1]->z) - z0, d2 = double(v[2]->z) - z0;
    const D2 zp = (D2{d1, d2} * D2{ey2, ex1} - D2{d2, d1} * D2{ey1, ex2}) / D2{det, det};
    const D4 zero{};
    std::memcpy(pl.base + kAttrZ, &zero, sizeof zero);
    std::memcpy(pl.dx + kAttrZ, &zero, sizeof zero);
    std::memcpy(pl.dy + kAttrZ, &zero, sizeof zero);
    pl.base[kAttrZ] = z0;
    pl.dx[kAttrZ] = zp[0];
    pl.dy[kAttrZ] = zp[1];
    return true;
}

void triangleSpansAvx2(const TriangleSetup& t, const TriangleEdges& e, int32_t* out) {
    // The three edges as lanes (the fourth unused). Edge i is inside
    // where m = B * Y + C - bias >= A' X with A' = -A: an edge with A > 0 bounds X from below
    // by -floor(m / A), one with A < 0 from above by floor(m / -A).
    L4 a, b, c, bias;
    std::memcpy(&a, e.A, sizeof a);
    std::memcpy(&b, e.B, sizeof b);
    std::memcpy(&c, e.C, sizeof c);
    std::memcpy(&bias, e.bias, sizeof bias);
    const int32_t rows = t.yMax - t.yMin + 1;
    // B * yMin from 32-bit factors, where B fits them (checked below).
    const L4 m = L4(_mm256_mul_epi32(__m256i(b), __m256i(L4{} + t.yMin))) + c - bias;
    constexpr int64_t kRowLimit = int64_t(1) << 20, kStepLimit = int64_t(1) << 31;
    // m below 2^50 and B * rows below 2^51: every row's m below 1.5 x 2^51.
    constexpr int64_t kLimit = int64_t(1) << 50;
    const L4 fits = (a != 0) & (b < kStepLimit) & (b > -kStepLimit) & (m < kLimit) & (m > -kLimit);
    // A flat edge or values beyond double's exact integers go to the baseline.
    if ((_mm256_movemask_pd(__m256d(fits)) & 7) != 7 || rows >= kRowLimit)
        return triangleSpansBaseline(t, e, out);
    const D4 md = exactDoubles(m), bd = exactDoubles(b);
    const D4 ad = exactDoubles(a < 0 ? -a : a), inverse = 1.0 / ad;
    const L4 left = a > 0;
    constexpr double kInf = __builtin_inf();
    D4 row[3], step[3], edge[3], inv[3];
    for (int i = 0; i < 3; ++i) {
        const D4 bi = lane(bd, i);
        row[i] = lane(md, i) + bi * D4{0.0, 1.0, 2.0, 3.0};
        step[i] = bi * 4.0;
        edge[i] = lane(ad, i);
        inv[i] = lane(inverse, i);
    }
    const D4 xMin = D4{} + double(t.xMin), xMax = D4{} + double(t.xMax);
    const I8 none = I8{} + t.xMin - I8{0, 1, 0, 1, 0, 1, 0, 1};  // an empty row's pair
    for (int32_t done = 0; done < rows; done += 4, out += 8) {
        D4 lo = xMin, hi = xMax;
        for (int i = 0; i < 3; ++i) {
            const D4 q = floorQuotient(row[i], edge[i], inv[i]);
            row[i] += step[i];
            // Without a branch on which side each edge bounds.
            const L4 isLeft = L4{} + left[i];
            const D4 low = isLeft ? -q : D4{} - kInf, high = isLeft ? D4{} + kInf : q;
            lo = lo > low ? lo : low;
            hi = hi < high ? hi : high;
        }
        // Within 32 bits: both inside the target's bounds, or the row is empty.
        const I4 l = I4(_mm256_cvttpd_epi32(__m256d(lo))), h = I4(_mm256_cvttpd_epi32(__m256d(hi)));
        const I4 empty = l > h;
        const I8 pairs = __builtin_shufflevector(l, h, 0, 4, 1, 5, 2, 6, 3, 7);
        const I8 emptyPairs = __builtin_shufflevector(empty, empty, 0, 0, 1, 1, 2, 2, 3, 3);
        const I8 spans = emptyPairs ? none : pairs;
        if (rows - done >= 4)
            std::memcpy(out, &spans, sizeof spans);
        else
            _mm256_maskstore_epi32(out, __m256i(kLanes < 2 * (rows - done)), __m256i(spans));
    }
}

}  // namespace zel

ZEL_TARGET_END
