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
    if constexpr (sizeof(U) == 64) return U(_mm512_i32gather_epi32(__m512i(index), texels, 4));
    if constexpr (sizeof(U) == 32)
        return U(_mm256_i32gather_epi32(reinterpret_cast<const int*>(texels), __m256i(index), 4));
    U out;
    for (int k = 0; k < int(sizeof(U) / 4); ++k) out[k] = texels[index[k]];
    return out;
}

// The texels at i and i + 1 for every lane's i of four: `lo` and `hi`.
template <class U, class I>
[[gnu::always_inline]] inline void gatherPairs(const uint32_t* texels, I index, U& lo, U& hi) {
    using Q = typename Lanes<4>::Q;
    auto at = [&](int k) {
        uint64_t pair;
        std::memcpy(&pair, texels + index[k], 8);
        return pair;
    };
    const U a = U(Q{at(0), at(1)}), b = U(Q{at(2), at(3)});
    lo = __builtin_shufflevector(a, b, 0, 2, 4, 6);
    hi = __builtin_shufflevector(a, b, 1, 3, 5, 7);
}

// Eight (sixteen) pixels' channels as 16-bit lanes, in two halves: pixels 0, 1, 4, 5 (8, 9,
// 12, 13) and 2, 3, 6, 7 (10, 11, 14, 15), the order unpacking the bytes of the pixels gives and
// packing them back undoes. Templates on the vector type, so only the AVX2 and AVX-512 kernels
// instantiate them; every step keeps to 128-bit lanes, so both widths do the same in each.
template <class V>
struct WidePixels {
    V lo, hi;
};

template <class V>
[[gnu::always_inline]] inline WidePixels<V> widen(V packed) {
    if constexpr (sizeof(V) == 64) {
        const V zero = _mm512_setzero_si512();
        return {_mm512_unpacklo_epi8(packed, zero), _mm512_unpackhi_epi8(packed, zero)};
    } else {
        const V zero = _mm256_setzero_si256();
        return {_mm256_unpacklo_epi8(packed, zero), _mm256_unpackhi_epi8(packed, zero)};
    }
}

// Four channels' integers of eight pixels (32-bit lanes, none above 255) as WidePixels, those
// below 0 taken as 0: what packBytes makes of them.
template <class V>
[[gnu::always_inline]] inline WidePixels<V> widenChannels(V a, V r, V g, V b) {
    if constexpr (sizeof(V) == 64) {
        const V bg = _mm512_packs_epi32(b, g), ra = _mm512_packs_epi32(r, a);
        const V br = _mm512_unpacklo_epi16(bg, ra), ga = _mm512_unpackhi_epi16(bg, ra);
        const V zero = _mm512_setzero_si512();
        return {_mm512_max_epi16(_mm512_unpacklo_epi16(br, ga), zero),
                _mm512_max_epi16(_mm512_unpackhi_epi16(br, ga), zero)};
    } else {
        const V bg = _mm256_packs_epi32(b, g), ra = _mm256_packs_epi32(r, a);
        const V br = _mm256_unpacklo_epi16(bg, ra), ga = _mm256_unpackhi_epi16(bg, ra);
        const V zero = _mm256_setzero_si256();
        return {_mm256_max_epi16(_mm256_unpacklo_epi16(br, ga), zero),
                _mm256_max_epi16(_mm256_unpackhi_epi16(br, ga), zero)};
    }
}

// modulateLanes of two WidePixels, packed: round(x y / 255) channel by channel.
template <class V>
[[gnu::always_inline]] inline V mulWide(V a, V b) {
    if constexpr (sizeof(V) == 64) {
        const V t = _mm512_add_epi16(_mm512_mullo_epi16(a, b), _mm512_set1_epi16(128));
        return _mm512_mulhi_epu16(t, _mm512_set1_epi16(257));
    } else {
        const V t = _mm256_add_epi16(_mm256_mullo_epi16(a, b), _mm256_set1_epi16(128));
        return _mm256_mulhi_epu16(t, _mm256_set1_epi16(257));
    }
}
template <class V>
[[gnu::always_inline]] inline V modulateWide(const WidePixels<V>& x, const WidePixels<V>& y) {
    if constexpr (sizeof(V) == 64)
        return _mm512_packus_epi16(mulWide(x.lo, y.lo), mulWide(x.hi, y.hi));
    else
        return _mm256_packus_epi16(mulWide(x.lo, y.lo), mulWide(x.hi, y.hi));
}

// Per-pixel weights (32-bit lanes) on each of the pixel's four channels, shifted left.
template <int kShift, class V>
[[gnu::always_inline]] inline WidePixels<V> spreadWeights(V w) {
    if constexpr (sizeof(V) == 64) {
        const V w16 = _mm512_slli_epi16(_mm512_or_si512(w, _mm512_slli_epi32(w, 16)), kShift);
        return {_mm512_unpacklo_epi32(w16, w16), _mm512_unpackhi_epi32(w16, w16)};
    } else {
        const V w16 = _mm256_slli_epi16(_mm256_or_si256(w, _mm256_slli_epi32(w, 16)), kShift);
        return {_mm256_unpacklo_epi32(w16, w16), _mm256_unpackhi_epi32(w16, w16)};
    }
}

// (a (256 - w) + b w + 128) >> 8, the scalar lerpTexel, as a + ((b - a) w + 128) >> 8: with the
// weight taken x 128, pmulhrsw's (x y + 2^14) >> 15 is that rounding exactly. A weight of 256
// does not fit: then the difference is doubled and the weight taken x 64.
template <bool kUpTo256, class V>
[[gnu::always_inline]] inline V lerpWide(V a, V b, V scaled) {
    if constexpr (sizeof(V) == 64) {
        V d = _mm512_sub_epi16(b, a);
        if constexpr (kUpTo256) d = _mm512_add_epi16(d, d);
        return _mm512_add_epi16(a, _mm512_mulhrs_epi16(d, scaled));
    } else {
        V d = _mm256_sub_epi16(b, a);
        if constexpr (kUpTo256) d = _mm256_add_epi16(d, d);
        return _mm256_add_epi16(a, _mm256_mulhrs_epi16(d, scaled));
    }
}
template <bool kUpTo256, class V>
[[gnu::always_inline]] inline WidePixels<V> lerpWide(const WidePixels<V>& a, const WidePixels<V>& b,
                                                     const WidePixels<V>& scaled) {
    return {lerpWide<kUpTo256>(a.lo, b.lo, scaled.lo), lerpWide<kUpTo256>(a.hi, b.hi, scaled.hi)};
}

// The texel pairs at index and index + 1 of eight pixels, one 64-bit gather for four, as the
// left and the right texels.
template <class V>
[[gnu::always_inline]] inline void gatherWidePair(const uint32_t* texels, __m128i index, V& left,
                                                  V& right) {
    const V pairs = _mm256_i32gather_epi64(reinterpret_cast<const long long*>(texels), index, 4);
    const V zero = _mm256_setzero_si256();
    const V even = _mm256_unpacklo_epi8(pairs, zero), odd = _mm256_unpackhi_epi8(pairs, zero);
    left = _mm256_unpacklo_epi64(even, odd);
    right = _mm256_unpackhi_epi64(even, odd);
}
template <class V>
[[gnu::always_inline]] inline void gatherWidePairs(const uint32_t* texels, V index,
                                                   WidePixels<V>& left, WidePixels<V>& right) {
    if constexpr (sizeof(V) == 64) {
        // Pixels 0, 1, 4, 5, 8, 9, 12, 13 in the lower half, the others in the upper.
        const V order = _mm512_permutexvar_epi64(_mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7), index);
        const V zero = _mm512_setzero_si512();
        const V lo = _mm512_i32gather_epi64(_mm512_castsi512_si256(order), texels, 4);
        const V hi = _mm512_i32gather_epi64(_mm512_extracti64x4_epi64(order, 1), texels, 4);
        const V evenLo = _mm512_unpacklo_epi8(lo, zero), oddLo = _mm512_unpackhi_epi8(lo, zero);
        const V evenHi = _mm512_unpacklo_epi8(hi, zero), oddHi = _mm512_unpackhi_epi8(hi, zero);
        left = {_mm512_unpacklo_epi64(evenLo, oddLo), _mm512_unpacklo_epi64(evenHi, oddHi)};
        right = {_mm512_unpackhi_epi64(evenLo, oddLo), _mm512_unpackhi_epi64(evenHi, oddHi)};
    } else {
        // Pixels 0, 1, 4, 5 in the lower half, 2, 3, 6, 7 in the upper.
        const V order = _mm256_permute4x64_epi64(index, 0xD8);
        gatherWidePair(texels, _mm256_castsi256_si128(order), left.lo, right.lo);
        gatherWidePair(texels, _mm256_extracti128_si256(order, 1), left.hi, right.hi);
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

// kWide (bilinear, eight or sixteen pixels): the texels as WidePixels, unpacked.
template <TexKind T, int N, bool kWide = false>
[[gnu::always_inline]] inline auto sampleLanes(const DrawState& s, typename Lanes<N>::F u,
                                               const SampleRows<N>& rows, bool rowsUniform,
                                               bool uInside, int window) {
    using I = typename Lanes<N>::I;
    using U = typename Lanes<N>::U;
    const TexelView& t = s.tex;
    const I fu = floorLanes<decltype(u), I>(u);
    static_assert(!kWide || (N >= 8 && !pointSampled(T)));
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
        if constexpr (N >= 8) {
            constexpr bool kUpTo256 = !wrapsTexture(T);  // clamped: a weight of 256 at the edge
            constexpr int kShift = kUpTo256 ? 6 : 7;
            using V = typename Lanes<N>::M;
            const WidePixels<V> wxs = spreadWeights<kShift>(V(wx));
            const WidePixels<V> wys = spreadWeights<7>(V(rows.wy));
            auto blend = [&](const WidePixels<V>& t0, const WidePixels<V>& t1,
                             const WidePixels<V>& b0, const WidePixels<V>& b1) {
                const WidePixels<V> w = lerpWide<false>(lerpWide<kUpTo256>(t0, t1, wxs),
                                                        lerpWide<kUpTo256>(b0, b1, wxs), wys);
                if constexpr (kWide) {
                    const V alpha = widen(V(U{} + t.alphaOr)).lo;
                    return WidePixels<V>{w.lo | alpha, w.hi | alpha};
                } else if constexpr (N == 16) {
                    return U(_mm512_packus_epi16(w.lo, w.hi)) | t.alphaOr;
                } else {
                    return U(_mm256_packus_epi16(w.lo, w.hi)) | t.alphaOr;
                }
            };
            if (pairsOk) {
                // Magnified pictures read a few neighbouring texels a group: with every pair
                // inside the N (or, a little minified, 2 N) texels from the first lane's on one
                // row, a load a row and two permutes give them all. Spans that step more than
                // two texels a pixel seldom are, and leave the test out (`window` 0).
                const int32_t first = x[0];
                const I d = x - first;
                const bool fits =
                    window != 0 && first + window <= t.width &&
                    allLanes(U(d) <= unsigned(window - 2)) &&
                    (rowsUniform || allLanes((rows.r0 == rows.r0[0]) & (rows.r1 == rows.r1[0])));
                if (fits) {
                    const V d0 = V(d), d1 = V(d + 1);
                    const uint32_t* top = t.texels + rows.r0[0] + first;
                    const uint32_t* bottom = t.texels + rows.r1[0] + first;
                    if constexpr (N == 16) {
                        // Indices below 16 take the first row of texels only: with a window of
                        // sixteen the second is never read past the first.
                        const bool two = window == 32;
                        const V a0 = _mm512_loadu_si512(top), b0 = _mm512_loadu_si512(bottom);
                        const V a1 = two ? _mm512_loadu_si512(top + 16) : a0;
                        const V b1 = two ? _mm512_loadu_si512(bottom + 16) : b0;
                        return blend(widen(_mm512_permutex2var_epi32(a0, d0, a1)),
                                     widen(_mm512_permutex2var_epi32(a0, d1, a1)),
                                     widen(_mm512_permutex2var_epi32(b0, d0, b1)),
                                     widen(_mm512_permutex2var_epi32(b0, d1, b1)));
                    } else {
                        const V* a = reinterpret_cast<const V*>(top);
                        const V* b = reinterpret_cast<const V*>(bottom);
                        if (window == 8) {
                            const V a0 = _mm256_loadu_si256(a), b0 = _mm256_loadu_si256(b);
                            return blend(widen(_mm256_permutevar8x32_epi32(a0, d0)),
                                         widen(_mm256_permutevar8x32_epi32(a0, d1)),
                                         widen(_mm256_permutevar8x32_epi32(b0, d0)),
                                         widen(_mm256_permutevar8x32_epi32(b0, d1)));
                        }
                        // Bit 3 of an index, moved to the sign, picks the upper eight.
                        const __m256 upper0 = _mm256_castsi256_ps(_mm256_slli_epi32(d0, 28));
                        const __m256 upper1 = _mm256_castsi256_ps(_mm256_slli_epi32(d1, 28));
                        const V a0 = _mm256_loadu_si256(a), a1 = _mm256_loadu_si256(a + 1);
                        const V b0 = _mm256_loadu_si256(b), b1 = _mm256_loadu_si256(b + 1);
                        auto pick = [](V lo, V hi, V index, __m256 upper) {
                            return widen(V(_mm256_castps_si256(_mm256_blendv_ps(
                                _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(lo, index)),
                                _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(hi, index)),
                                upper))));
                        };
                        return blend(pick(a0, a1, d0, upper0), pick(a0, a1, d1, upper1),
                                     pick(b0, b1, d0, upper0), pick(b0, b1, d1, upper1));
                    }
                }
                WidePixels<V> t0, t1, b0, b1;
                gatherWidePairs(t.texels, V(rows.r0 + x), t0, t1);
                gatherWidePairs(t.texels, V(rows.r1 + x), b0, b1);
                return blend(t0, t1, b0, b1);
            }
            const I x0 = addressLanes<T>(fu >> 8, t.width), x1 = addressLanes<T>((fu >> 8) + 1, t.width);
            return blend(widen(V(gatherLanes<U>(t.texels, rows.r0 + x0))),
                         widen(V(gatherLanes<U>(t.texels, rows.r0 + x1))),
                         widen(V(gatherLanes<U>(t.texels, rows.r1 + x0))),
                         widen(V(gatherLanes<U>(t.texels, rows.r1 + x1))));
        } else {
            U top0, top1, bottom0, bottom1;
            if (pairsOk) {
                gatherPairs(t.texels, rows.r0 + x, top0, top1);
                gatherPairs(t.texels, rows.r1 + x, bottom0, bottom1);
            } else {
                const I x0 = addressLanes<T>(fu >> 8, t.width),
                        x1 = addressLanes<T>((fu >> 8) + 1, t.width);
                top0 = gatherLanes<U>(t.texels, rows.r0 + x0);
                top1 = gatherLanes<U>(t.texels, rows.r0 + x1);
                bottom0 = gatherLanes<U>(t.texels, rows.r1 + x0);
                bottom1 = gatherLanes<U>(t.texels, rows.r1 + x1);
            }
            return lerpLanes(lerpLanes(top0, top1, wx), lerpLanes(bottom0, bottom1, wx), rows.wy) |
                   t.alphaOr;
        }
    }
}

}  // namespace
}  // namespace zel
