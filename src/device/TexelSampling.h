// Stage 0's texture read: point and bilinear sampling with wrap, clamp and mirror addressing,
// one pixel at a time and a vector of pixels at a time (the same texels and weights).
// Included by the kernel files only (see SpanVectors.h).
#pragma once

#include "device/Rasterizer.h"
#include "device/SpanVectors.h"

namespace zel {
namespace {

// floor(v) for texel addressing without a library call; values beyond any texture, and NaN,
// become 0 so the conversion stays defined (the texel they land on is then arbitrary).
inline int32_t floorToInt(float v) {
    constexpr float kLimit = float(1 << 29);
    if (!(v > -kLimit && v < kLimit)) return 0;
    const int32_t t = int32_t(v);
    return t - int32_t(v < float(t));
}

inline int32_t wrapIndex(int32_t i, int32_t size, bool pow2) {
    if (pow2) return i & (size - 1);
    int32_t m = i % size;
    return m < 0 ? m + size : m;
}
inline int32_t clampIndex(int32_t i, int32_t size) { return i < 0 ? 0 : (i >= size ? size - 1 : i); }
inline int32_t mirrorIndex(int32_t i, int32_t size) {
    int32_t m = i % (2 * size);
    if (m < 0) m += 2 * size;
    return m < size ? m : 2 * size - 1 - m;
}
inline int32_t address(uint32_t mode, int32_t i, int32_t size, bool pow2) {
    switch (mode) {
        case kAddressClamp: return clampIndex(i, size);
        case kAddressMirror: return mirrorIndex(i, size);
        default: return wrapIndex(i, size, pow2);
    }
}

// Weighted mean of two ARGB texels, w in 0..256 towards b, rounded; two channels per lane.
inline uint32_t lerpTexel(uint32_t a, uint32_t b, uint32_t w) {
    const uint32_t iw = 256 - w;
    const uint32_t rb = ((a & 0x00FF00FFu) * iw + (b & 0x00FF00FFu) * w + 0x00800080u) >> 8;
    const uint32_t ag = ((a >> 8) & 0x00FF00FFu) * iw + ((b >> 8) & 0x00FF00FFu) * w + 0x00800080u;
    return (rb & 0x00FF00FFu) | (ag & 0xFF00FF00u);
}

constexpr bool wrapsTexture(TexKind t) { return t == TexKind::PointWrap || t == TexKind::LinearWrap; }
constexpr bool pointSampled(TexKind t) { return t == TexKind::PointWrap || t == TexKind::PointClamp; }

// u, v already scaled to texel units (and offset by half a texel for bilinear).
template <TexKind T>
[[gnu::always_inline]] inline uint32_t sample(const DrawState& s, float u, float v) {
    const TexelView& t = s.tex;
    constexpr bool kAny = T == TexKind::Any;
    const bool linear = kAny ? s.linear : (T == TexKind::LinearWrap || T == TexKind::LinearClamp);
    auto addr = [&](int32_t i, int32_t size, uint32_t mode, bool pow2) {
        if constexpr (wrapsTexture(T)) return wrapIndex(i, size, pow2);
        else if constexpr (T == TexKind::PointClamp || T == TexKind::LinearClamp) return clampIndex(i, size);
        else return address(mode, i, size, pow2);
    };
    if (!linear) {
        // Texel i covers [i, i + 1) / size, its centre at (i + 0.5) / size.
        const int32_t x = addr(floorToInt(u), t.width, s.addressU, s.uPow2);
        const int32_t y = addr(floorToInt(v), t.height, s.addressV, s.vPow2);
        return t.texels[size_t(y) * size_t(t.pitch) + size_t(x)] | t.alphaOr;
    }
    // 8 fraction bits: texel position in 1/256 steps.
    const int32_t fu = floorToInt(u), fv = floorToInt(v);
    const uint32_t wx = uint32_t(fu & 255), wy = uint32_t(fv & 255);
    const int32_t x0 = addr(fu >> 8, t.width, s.addressU, s.uPow2);
    const int32_t x1 = addr((fu >> 8) + 1, t.width, s.addressU, s.uPow2);
    const int32_t y0 = addr(fv >> 8, t.height, s.addressV, s.vPow2);
    const int32_t y1 = addr((fv >> 8) + 1, t.height, s.addressV, s.vPow2);
    const uint32_t* r0 = t.texels + size_t(y0) * size_t(t.pitch);
    const uint32_t* r1 = t.texels + size_t(y1) * size_t(t.pitch);
    const uint32_t top = lerpTexel(r0[x0], r0[x1], wx), bottom = lerpTexel(r1[x0], r1[x1], wx);
    return lerpTexel(top, bottom, wy) | t.alphaOr;
}

// ---- N pixels at a time (wrapping kernels run vectors only on power-of-two textures) ----

template <TexKind T, class I>
[[gnu::always_inline]] inline I addressLanes(I i, int32_t size) {
    if constexpr (wrapsTexture(T)) return i & (size - 1);
    i = i < 0 ? I{} : i;
    return i >= size ? I{} + (size - 1) : i;
}

template <class U, class I>
[[gnu::always_inline]] inline U gatherLanes(const uint32_t* texels, I index) {
    if constexpr (sizeof(U) == 32)
        return U(_mm256_i32gather_epi32(reinterpret_cast<const int*>(texels), __m256i(index), 4));
    U out;
    for (int k = 0; k < int(sizeof(U) / 4); ++k) out[k] = texels[index[k]];
    return out;
}

// The texels at i and i + 1 for every lane's i: `lo` and `hi`.
template <class U, class I>
[[gnu::always_inline]] inline void gatherPairs(const uint32_t* texels, I index, U& lo, U& hi) {
    constexpr int kN = int(sizeof(U) / 4);
    using Q = typename Lanes<kN>::Q;
    U a, b;
    if constexpr (kN == 4) {
        auto at = [&](int k) {
            uint64_t pair;
            std::memcpy(&pair, texels + index[k], 8);
            return pair;
        };
        a = U(Q{at(0), at(1)});
        b = U(Q{at(2), at(3)});
    } else {
        const auto* base = reinterpret_cast<const long long*>(texels);
        const __m256i i = __m256i(index);
        a = U(_mm256_i32gather_epi64(base, _mm256_castsi256_si128(i), 4));
        b = U(_mm256_i32gather_epi64(base, _mm256_extracti128_si256(i, 1), 4));
    }
    if constexpr (kN == 4) {
        lo = __builtin_shufflevector(a, b, 0, 2, 4, 6);
        hi = __builtin_shufflevector(a, b, 1, 3, 5, 7);
    } else {
        lo = __builtin_shufflevector(a, b, 0, 2, 4, 6, 8, 10, 12, 14);
        hi = __builtin_shufflevector(a, b, 1, 3, 5, 7, 9, 11, 13, 15);
    }
}

// The texel rows a group reads (the upper row only for point sampling) and the vertical
// weight; the same for a whole span when v does not change along it.
template <int N>
struct SampleRows {
    typename Lanes<N>::I r0, r1;
    typename Lanes<N>::U wy;
};

template <TexKind T, int N>
[[gnu::always_inline]] inline SampleRows<N> rowsAt(const DrawState& s, typename Lanes<N>::F v) {
    using I = typename Lanes<N>::I;
    using U = typename Lanes<N>::U;
    const TexelView& t = s.tex;
    const I fv = floorLanes<decltype(v), I>(v);
    if constexpr (pointSampled(T)) {
        return {addressLanes<T>(fv, t.height) * t.pitch, I{}, U{}};
    } else {
        return {addressLanes<T>(fv >> 8, t.height) * t.pitch,
                addressLanes<T>((fv >> 8) + 1, t.height) * t.pitch, U(fv & 255)};
    }
}

template <TexKind T, int N>
[[gnu::always_inline]] inline typename Lanes<N>::U sampleLanes(const DrawState& s, typename Lanes<N>::F u,
                                                               const SampleRows<N>& rows, bool rowsUniform,
                                                               bool uInside) {
    using I = typename Lanes<N>::I;
    using U = typename Lanes<N>::U;
    const TexelView& t = s.tex;
    const I fu = floorLanes<decltype(u), I>(u);
    if constexpr (pointSampled(T)) {
        if (uInside) return gatherLanes<U>(t.texels, rows.r0 + fu) | t.alphaOr;
        return gatherLanes<U>(t.texels, rows.r0 + addressLanes<T>(fu, t.width)) | t.alphaOr;
    } else {
        U wx = U(fu & 255);
        I x = fu >> 8;
        // Side by side texels load as one pair. Clamped at an edge both texels are the edge
        // one, and a weight of 0 or 256 on the pair next to it gives that texel exactly.
        bool pairsOk = t.width >= 2;
        if constexpr (wrapsTexture(T)) {
            x &= t.width - 1;
            pairsOk = pairsOk && !anyLane(x == t.width - 1);
        } else if (!uInside) {
            const I before = x < 0, after = x >= t.width - 1;
            wx = before ? U{} : (after ? U{} + 256u : wx);
            x = before ? I{} : (after ? I{} + (t.width - 2) : x);
        }
        U top0, top1, bottom0, bottom1;
        if (pairsOk) {
            if constexpr (N == 8) {
                // Magnified pictures read a few neighbouring texels a group: with every pair
                // inside the eight texels from the first lane's on one row, one load and two
                // permutes give them all.
                const int32_t first = x[0];
                const I d = x - first;
                if (first + 8 <= t.width && allLanes((d >= 0) & (d <= 6)) &&
                    (rowsUniform || allLanes((rows.r0 == rows.r0[0]) & (rows.r1 == rows.r1[0])))) {
                    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t.texels + rows.r0[0] + first));
                    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t.texels + rows.r1[0] + first));
                    const __m256i d0 = __m256i(d), d1 = __m256i(d + 1);
                    top0 = U(_mm256_permutevar8x32_epi32(a, d0));
                    top1 = U(_mm256_permutevar8x32_epi32(a, d1));
                    bottom0 = U(_mm256_permutevar8x32_epi32(b, d0));
                    bottom1 = U(_mm256_permutevar8x32_epi32(b, d1));
                    return lerpLanes(lerpLanes(top0, top1, wx), lerpLanes(bottom0, bottom1, wx), rows.wy) |
                           t.alphaOr;
                }
            }
            gatherPairs(t.texels, rows.r0 + x, top0, top1);
            gatherPairs(t.texels, rows.r1 + x, bottom0, bottom1);
        } else {
            const I x0 = addressLanes<T>(fu >> 8, t.width), x1 = addressLanes<T>((fu >> 8) + 1, t.width);
            top0 = gatherLanes<U>(t.texels, rows.r0 + x0);
            top1 = gatherLanes<U>(t.texels, rows.r0 + x1);
            bottom0 = gatherLanes<U>(t.texels, rows.r1 + x0);
            bottom1 = gatherLanes<U>(t.texels, rows.r1 + x1);
        }
        return lerpLanes(lerpLanes(top0, top1, wx), lerpLanes(bottom0, bottom1, wx), rows.wy) | t.alphaOr;
    }
}

}  // namespace
}  // namespace zel
