// Triangle set-up and coverage eight triangles at once, one a lane, for processors with
// AVX-512; picked at run time. Each lane takes the baseline's operations in their order (the
// file is compiled without contraction), so every triangle gets the set-up and spans it gets
// alone: a small triangle's set-up is one long chain of dependent steps, which eight side by
// side keep the processor busy through.
#include <immintrin.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "device/Rasterizer.h"
#include "device/TargetPragmas.h"

ZEL_TARGET_BEGIN("avx2,avx512f,avx512vl,avx512bw,avx512dq")
#if !defined(__clang__)
// GCC 12's own 512-bit intrinsics start from an undefined vector, which it then reports.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace zel {

namespace {

using F8 = float __attribute__((vector_size(32)));
using I8 = int32_t __attribute__((vector_size(32)));
using U8 = uint32_t __attribute__((vector_size(32)));
using D8 = double __attribute__((vector_size(64)));
using L8 = int64_t __attribute__((vector_size(64)));
using I16 = int32_t __attribute__((vector_size(64)));

constexpr int64_t kOne = int64_t(1) << kSubPixelBits;

// One corner of each of the eight triangles, field by field.
struct Corners {
    F8 x, y, z, w;
    U8 diffuse, specular;
    F8 u, v;
};
static_assert(sizeof(RasterVertex) == 32, "a vertex is one row of eight 32-bit fields");

// Corner k of the lanes' triangles: eight vertices as rows, turned into eight fields as lanes.
[[gnu::always_inline]] inline Corners corners(const RasterVertex* const* v, int k) {
    __m256 r[8];
    for (int i = 0; i < 8; ++i) r[i] = _mm256_loadu_ps(&v[i][k].x);
    __m256 t[8], s[8];
    for (int i = 0; i < 8; i += 2) {
        t[i] = _mm256_unpacklo_ps(r[i], r[i + 1]);
        t[i + 1] = _mm256_unpackhi_ps(r[i], r[i + 1]);
    }
    for (int i = 0; i < 8; i += 4) {
        s[i] = _mm256_shuffle_ps(t[i], t[i + 2], 0x44);
        s[i + 1] = _mm256_shuffle_ps(t[i], t[i + 2], 0xEE);
        s[i + 2] = _mm256_shuffle_ps(t[i + 1], t[i + 3], 0x44);
        s[i + 3] = _mm256_shuffle_ps(t[i + 1], t[i + 3], 0xEE);
    }
    F8 f[8];
    for (int i = 0; i < 4; ++i) {
        f[i] = F8(_mm256_permute2f128_ps(s[i], s[i + 4], 0x20));
        f[i + 4] = F8(_mm256_permute2f128_ps(s[i], s[i + 4], 0x31));
    }
    return {f[0], f[1], f[2], f[3], U8(f[4]), U8(f[5]), f[6], f[7]};
}

// The eight lanes of eight vectors the other way round: out[i] holds lane i of each.
[[gnu::always_inline]] inline void transpose(const D8 (&in)[8], D8 (&out)[8]) {
    D8 a[8], b[8];
    for (int i = 0; i < 8; i += 2) {
        a[i] = __builtin_shufflevector(in[i], in[i + 1], 0, 8, 2, 10, 4, 12, 6, 14);
        a[i + 1] = __builtin_shufflevector(in[i], in[i + 1], 1, 9, 3, 11, 5, 13, 7, 15);
    }
    for (int i = 0; i < 8; i += 4)
        for (int j = 0; j < 2; ++j) {
            b[i + j] = __builtin_shufflevector(a[i + j], a[i + j + 2], 0, 1, 8, 9, 4, 5, 12, 13);
            b[i + j + 2] =
                __builtin_shufflevector(a[i + j], a[i + j + 2], 2, 3, 10, 11, 6, 7, 14, 15);
        }
    for (int j = 0; j < 4; ++j) {
        out[j] = __builtin_shufflevector(b[j], b[j + 4], 0, 1, 2, 3, 8, 9, 10, 11);
        out[j + 4] = __builtin_shufflevector(b[j], b[j + 4], 4, 5, 6, 7, 12, 13, 14, 15);
    }
}

D8 toDoubles(F8 v) {
    return __builtin_convertvector(v, D8);
}
D8 toDoubles(I8 v) {
    return __builtin_convertvector(v, D8);
}
// Truncated, as cvttpd takes it (what lies outside 32 bits is never read).
I8 truncated(D8 v) {
    return __builtin_convertvector(v, I8);
}
L8 toLongs(I8 v) {
    return __builtin_convertvector(v, L8);
}
// The 64-bit products of 32-bit factors.
L8 product(I8 a, I8 b) {
    return toLongs(a) * toLongs(b);
}
__mmask8 mask(I8 v) {
    return _mm256_movepi32_mask(__m256i(v));
}
__mmask8 mask(L8 v) {
    return _mm512_movepi64_mask(__m512i(v));
}
D8 select(__mmask8 m, D8 a, D8 b) {
    return D8(_mm512_mask_blend_pd(m, __m512d(b), __m512d(a)));
}
F8 select(__mmask8 m, F8 a, F8 b) {
    return F8(_mm256_mask_blend_ps(m, __m256(b), __m256(a)));
}
U8 select(__mmask8 m, U8 a, U8 b) {
    return U8(_mm256_mask_blend_epi32(m, __m256i(b), __m256i(a)));
}

// Sub-pixels rounded half away from zero, as the baseline's roundSubPixels.
I8 snap(F8 f) {
    const D8 t = toDoubles(f) * double(kOne);
    const D8 half = D8(L8(D8{} + 0.5) | (L8(t) & INT64_MIN));
    return truncated(t + half);
}

I8 lowest(I8 a, I8 b) {
    return a < b ? a : b;
}
I8 highest(I8 a, I8 b) {
    return a > b ? a : b;
}

// Exact doubles of 64-bit integers within [-2^51, 2^51), as in the AVX2 coverage.
D8 exactDoubles(L8 v) {
    constexpr int64_t kBits = 0x4338000000000000;
    return D8(v + kBits) - 0x1.8p52;
}

// floor(m / a) for a >= 1, as the AVX2 coverage takes it (the reasoning is there).
D8 floorQuotient(D8 m, D8 a, D8 inverse) {
    const D8 q = D8(_mm512_roundscale_pd(__m512d(m * inverse), _MM_FROUND_TO_NEG_INF));
    const D8 r = m - q * a;
    return D8(_mm512_mask_add_pd(__m512d(q), _mm512_cmp_pd_mask(__m512d(r), __m512d(a), _CMP_GE_OQ),
                                 __m512d(q), _mm512_set1_pd(1.0)));
}

}  // namespace

uint32_t setUpTrianglesAvx512(const RasterVertex* const* v, const uint32_t* cull, int count,
                              int32_t width, int32_t height, TriangleSetup* const* out,
                              TriangleLanes& lanes) {
    // Lanes past count repeat the first triangle, and are dropped at the end.
    const RasterVertex* from[kSetUpLanes];
    uint32_t culls[kSetUpLanes];
    for (int i = 0; i < kSetUpLanes; ++i) {
        from[i] = v[i < count ? i : 0];
        culls[i] = cull[i < count ? i : 0];
    }
    Corners c[3] = {corners(from, 0), corners(from, 1), corners(from, 2)};
    __mmask8 live = __mmask8((1u << count) - 1);
    // |c| <= kMaxCoordinate for all six; NaN fails the comparison.
    static_assert(kMaxCoordinate == 1048576.0f, "0x49800000 is its bits");
    __mmask8 usable = 0xFF;
    for (const Corners& k : c)
        usable &=
            mask(((I8(k.x) & 0x7FFFFFFF) <= 0x49800000) & ((I8(k.y) & 0x7FFFFFFF) <= 0x49800000));
    live &= usable;
    // The unusable lanes' corners taken as 0, so that no lane's integers overflow.
    I8 x[3], y[3];
    for (int k = 0; k < 3; ++k) {
        x[k] = snap(select(usable, c[k].x, F8{}));
        y[k] = snap(select(usable, c[k].y, F8{}));
    }
    const L8 area = product(x[1] - x[0], y[2] - y[0]) - product(x[2] - x[0], y[1] - y[0]);
    const U8 cullMode = {culls[0], culls[1], culls[2], culls[3],
                         culls[4], culls[5], culls[6], culls[7]};
    const __mmask8 positive = mask(area > 0), negative = mask(area < 0);
    live &= positive | negative;
    live &= ~(mask(I8(cullMode == uint32_t(kCullClockwise))) & positive);
    live &= ~(mask(I8(cullMode == uint32_t(kCullCounterClockwise))) & negative);
    // Counter-clockwise ones turned round by swapping their last two corners.
    {
        const I8 x1 = x[1], y1 = y[1];
        x[1] = I8(select(negative, U8(x[2]), U8(x[1])));
        x[2] = I8(select(negative, U8(x1), U8(x[2])));
        y[1] = I8(select(negative, U8(y[2]), U8(y[1])));
        y[2] = I8(select(negative, U8(y1), U8(y[2])));
        const Corners one = c[1];
        auto swap = [&](auto field) {
            c[1].*field = select(negative, c[2].*field, c[1].*field);
            c[2].*field = select(negative, one.*field, c[2].*field);
        };
        swap(&Corners::z);
        swap(&Corners::w);
        swap(&Corners::diffuse);
        swap(&Corners::specular);
        swap(&Corners::u);
        swap(&Corners::v);
    }

    // Edge i from corner i to corner i + 1.
    for (int i = 0; i < 3; ++i) {
        const int a = i, b = (i + 1) % 3;
        const I8 dx = x[b] - x[a], dy = y[b] - y[a];
        const L8 A = -toLongs(dy) * kOne, B = toLongs(dx) * kOne;
        const L8 C = product(dy, x[a]) - product(dx, y[a]);
        const I8 topLeft = (dy < 0) | ((dy == 0) & (dx > 0));
        const L8 bias = toLongs(topLeft + 1);
        std::memcpy(lanes.A[i], &A, sizeof A);
        std::memcpy(lanes.B[i], &B, sizeof B);
        std::memcpy(lanes.C[i], &C, sizeof C);
        std::memcpy(lanes.bias[i], &bias, sizeof bias);
    }

    // Pixel bounds: the arithmetic shift floors, so ceil(n / kOne) is -(-n >> kSubPixelBits).
    const I8 zero{};
    const I8 xMin = highest(-(-lowest(lowest(x[0], x[1]), x[2]) >> kSubPixelBits), zero);
    const I8 xMax = lowest(highest(highest(x[0], x[1]), x[2]) >> kSubPixelBits, zero + width - 1);
    const I8 yMin = highest(-(-lowest(lowest(y[0], y[1]), y[2]) >> kSubPixelBits), zero);
    const I8 yMax = lowest(highest(highest(y[0], y[1]), y[2]) >> kSubPixelBits, zero + height - 1);
    live &= ~mask((xMin > xMax) | (yMin > yMax));
    std::memcpy(lanes.xMin, &xMin, sizeof xMin);
    std::memcpy(lanes.xMax, &xMax, sizeof xMax);
    std::memcpy(lanes.yMin, &yMin, sizeof yMin);
    std::memcpy(lanes.yMax, &yMax, sizeof yMax);
    if (!live) return 0;

    // Perspective weighting only where w differs and every w is finite and above 0.
    constexpr float kMost = __FLT_MAX__;
    I8 usableW = zero - 1;
    for (const Corners& k : c) usableW &= (k.w > 0.0f) & (k.w <= kMost);
    const __mmask8 perspective = mask(usableW & ((c[1].w != c[0].w) | (c[2].w != c[0].w)));
    const __mmask8 diffuseConst =
        mask(I8((c[1].diffuse == c[0].diffuse) & (c[2].diffuse == c[0].diffuse)));
    const U8 fog0 = c[0].specular >> 24;
    const __mmask8 fogConst =
        mask(I8(((c[1].specular >> 24) == fog0) & ((c[2].specular >> 24) == fog0)));

    // Each corner's attributes in the planes' order, r..v weighted by q under perspective.
    D8 at[3][kAttrCount];
    for (int k = 0; k < 3; ++k) {
        const U8 d = c[k].diffuse;
        D8* a = at[k];
        a[kAttrR] = toDoubles(I8(d >> 16 & 255u));
        a[kAttrG] = toDoubles(I8(d >> 8 & 255u));
        a[kAttrB] = toDoubles(I8(d & 255u));
        a[kAttrA] = toDoubles(I8(d >> 24));
        a[kAttrF] = toDoubles(I8(c[k].specular >> 24));
        a[kAttrU] = toDoubles(c[k].u);
        a[kAttrV] = toDoubles(c[k].v);
        const D8 q = toDoubles(c[k].w);
        for (int i = kAttrR; i <= kAttrV; ++i) a[i] = select(perspective, a[i] * q, a[i]);
        a[kAttrQ] = select(perspective, q, D8{} + 1.0);  // 1 x q is q exactly
        a[kAttrZ] = toDoubles(c[k].z);
    }
    // Scaling an integer below 2^30 by 2^-8 is exact, as the baseline's division by 256 is.
    constexpr double kStep = 1.0 / double(kOne);
    const D8 ex1 = toDoubles(x[1] - x[0]) * kStep, ey1 = toDoubles(y[1] - y[0]) * kStep;
    const D8 ex2 = toDoubles(x[2] - x[0]) * kStep, ey2 = toDoubles(y[2] - y[0]) * kStep;
    const D8 det = ex1 * ey2 - ex2 * ey1;
    D8 base[8], dx[8], dy[8], dz[2];
    for (int k = 0; k < kAttrCount; ++k) {
        const D8 d1 = at[1][k] - at[0][k], d2 = at[2][k] - at[0][k];
        const D8 ddx = (d1 * ey2 - d2 * ey1) / det, ddy = (d2 * ex1 - d1 * ex2) / det;
        if (k < 8) {
            base[k] = at[0][k];
            dx[k] = ddx;
            dy[k] = ddy;
        } else {
            dz[0] = ddx;
            dz[1] = ddy;
        }
    }
    D8 baseLane[8], dxLane[8], dyLane[8];
    transpose(base, baseLane);
    transpose(dx, dxLane);
    transpose(dy, dyLane);
    alignas(64) double z0[8], zdx[8], zdy[8], x0[8], y0[8];
    alignas(32) int32_t bounds[4][8];
    alignas(32) uint32_t diffuse[8], fog[8];
    std::memcpy(z0, &at[0][kAttrZ], sizeof z0);
    std::memcpy(zdx, &dz[0], sizeof zdx);
    std::memcpy(zdy, &dz[1], sizeof zdy);
    const D8 px = toDoubles(x[0]) * kStep, py = toDoubles(y[0]) * kStep;
    std::memcpy(x0, &px, sizeof x0);
    std::memcpy(y0, &py, sizeof y0);
    std::memcpy(bounds[0], &xMin, sizeof xMin);
    std::memcpy(bounds[1], &xMax, sizeof xMax);
    std::memcpy(bounds[2], &yMin, sizeof yMin);
    std::memcpy(bounds[3], &yMax, sizeof yMax);
    std::memcpy(diffuse, &c[0].diffuse, sizeof diffuse);
    std::memcpy(fog, &fog0, sizeof fog);
    for (unsigned m = live; m; m &= m - 1) {
        const int i = __builtin_ctz(m);
        TriangleSetup& t = *out[i];
        t.xMin = bounds[0][i];
        t.xMax = bounds[1][i];
        t.yMin = bounds[2][i];
        t.yMax = bounds[3][i];
        AttrPlanes& p = t.planes;
        static_assert(kAttrZ == 8 && kAttrLanes == 12, "eight attributes, then depth and 0s");
        std::memcpy(p.base, &baseLane[i], sizeof(D8));
        std::memcpy(p.dx, &dxLane[i], sizeof(D8));
        std::memcpy(p.dy, &dyLane[i], sizeof(D8));
        const __m256d zero4 = _mm256_setzero_pd();
        _mm256_storeu_pd(p.base + kAttrZ, _mm256_blend_pd(zero4, _mm256_set1_pd(z0[i]), 1));
        _mm256_storeu_pd(p.dx + kAttrZ, _mm256_blend_pd(zero4, _mm256_set1_pd(zdx[i]), 1));
        _mm256_storeu_pd(p.dy + kAttrZ, _mm256_blend_pd(zero4, _mm256_set1_pd(zdy[i]), 1));
        p.x0 = x0[i];
        p.y0 = y0[i];
        p.perspective = perspective >> i & 1;
        p.diffuseConst = diffuseConst >> i & 1;
        p.fogConst = fogConst >> i & 1;
        p.diffuse = diffuse[i];
        p.fog = fog[i];
    }
    return live;
}

void triangleSpansAvx512(uint32_t live, const TriangleSetup* const* t, const TriangleLanes& e,
                         int32_t* const* out) {
    I8 xMin, xMax, yMin, yMax;
    std::memcpy(&xMin, e.xMin, sizeof xMin);
    std::memcpy(&xMax, e.xMax, sizeof xMax);
    std::memcpy(&yMin, e.yMin, sizeof yMin);
    std::memcpy(&yMax, e.yMax, sizeof yMax);
    const I8 rows = yMax - yMin + 1;
    // Lanes whose rows or values the lanes below do not take go one at a time.
    __mmask8 fits = __mmask8(live) & mask(rows <= kLaneRows);
    // Edge i is inside where m = B * Y + C - bias >= A' X with A' = -A: an edge with A > 0
    // bounds X from below by -floor(m / A), one with A < 0 from above by floor(m / -A).
    D8 m[3], b[3], a[3], inverse[3];
    __mmask8 left[3];
    const L8 y64 = toLongs(yMin);
    for (int i = 0; i < 3; ++i) {
        L8 A, B, C, bias;
        std::memcpy(&A, e.A[i], sizeof A);
        std::memcpy(&B, e.B[i], sizeof B);
        std::memcpy(&C, e.C[i], sizeof C);
        std::memcpy(&bias, e.bias[i], sizeof bias);
        const L8 mi = B * y64 + C - bias;  // within 2^59: B below 2^38, yMin below 2^21
        // As in the AVX2 coverage: m below 2^50 and B below 2^31 keep every row's m within
        // double's exact integers; a flat edge goes one at a time.
        constexpr int64_t kStepLimit = int64_t(1) << 31, kLimit = int64_t(1) << 50;
        fits &=
            mask((A != 0) & (B < kStepLimit) & (B > -kStepLimit) & (mi < kLimit) & (mi > -kLimit));
        m[i] = exactDoubles(mi);
        b[i] = exactDoubles(B);
        a[i] = exactDoubles(A < 0 ? -A : A);
        left[i] = mask(A > 0);
    }
    for (unsigned k = live & ~unsigned(fits); k; k &= k - 1) {
        const int i = __builtin_ctz(k);
        TriangleEdges one;
        for (int j = 0; j < 3; ++j) {
            one.A[j] = e.A[j][i];
            one.B[j] = e.B[j][i];
            one.C[j] = e.C[j][i];
            one.bias[j] = e.bias[j][i];
        }
        one.A[3] = one.B[3] = one.C[3] = one.bias[3] = 0;
        triangleSpans(*t[i], one, out[i]);
    }
    if (!fits) return;
    for (int i = 0; i < 3; ++i) inverse[i] = 1.0 / a[i];
    int most = 0;
    for (unsigned k = fits; k; k &= k - 1) most = std::max(most, rows[__builtin_ctz(k)]);
    const D8 lo0 = toDoubles(xMin), hi0 = toDoubles(xMax);
    alignas(64) int32_t pairs[kLaneRows][16];
    const I8 none = xMin - 1;
    for (int row = 0; row < most; ++row) {
        D8 lo = lo0, hi = hi0;
        for (int i = 0; i < 3; ++i) {
            const D8 q = floorQuotient(m[i], a[i], inverse[i]);
            m[i] += b[i];
            lo = D8(_mm512_mask_max_pd(__m512d(lo), left[i], __m512d(lo), __m512d(-q)));
            hi = D8(_mm512_mask_min_pd(__m512d(hi), __mmask8(~left[i]), __m512d(hi), __m512d(q)));
        }
        // Within 32 bits: both inside the target's bounds, or the row is empty.
        I8 l = truncated(lo), h = truncated(hi);
        const I8 empty = l > h;
        l = empty ? xMin : l;
        h = empty ? none : h;
        const I16 both =
            __builtin_shufflevector(l, h, 0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15);
        std::memcpy(pairs[row], &both, sizeof both);
    }
    for (unsigned k = fits; k; k &= k - 1) {
        const int i = __builtin_ctz(k);
        int32_t* to = out[i];
        for (int row = 0; row < rows[i]; ++row, to += 2) std::memcpy(to, &pairs[row][2 * i], 8);
    }
}

}  // namespace zel

ZEL_TARGET_END
