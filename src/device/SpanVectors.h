// Pixel groups as vectors for the span kernels: N = 4 pixels on SSE2, N = 8 on AVX2, N = 16 on
// AVX-512, the same source for all. Included by the kernel files only; everything here has
// internal linkage, so each file's copy is compiled for that file's instruction set.
#pragma once

#include <immintrin.h>

#include <cstdint>
#include <cstring>

// Defined as 1 by the kernel file built for AVX-512VL: its groups take mask registers.
#ifndef ZEL_MASK_REGISTERS
#define ZEL_MASK_REGISTERS 0
#endif

namespace zel {
namespace {

constexpr bool kMaskRegisters = ZEL_MASK_REGISTERS;

template <int N>
struct Lanes;

template <>
struct Lanes<4> {
    using F = float __attribute__((vector_size(16)));
    using I = int32_t __attribute__((vector_size(16)));
    using U = uint32_t __attribute__((vector_size(16)));
    using W = uint16_t __attribute__((vector_size(16)));  // two 16-bit lanes a pixel
    using H = uint16_t __attribute__((vector_size(8)));   // one 16-bit lane a pixel
    using Z = int64_t __attribute__((vector_size(32)));   // one 64-bit lane a pixel
    using Q = uint64_t __attribute__((vector_size(16)));  // one 64-bit lane two pixels
    static constexpr I iota{0, 1, 2, 3};
};

template <>
struct Lanes<8> {
    using F = float __attribute__((vector_size(32)));
    using I = int32_t __attribute__((vector_size(32)));
    using U = uint32_t __attribute__((vector_size(32)));
    using W = uint16_t __attribute__((vector_size(32)));
    using H = uint16_t __attribute__((vector_size(16)));
    using Z = int64_t __attribute__((vector_size(64)));
    using Q = uint64_t __attribute__((vector_size(32)));
    using M = long long __attribute__((vector_size(32)));  // __m256i, as a template argument
    static constexpr I iota{0, 1, 2, 3, 4, 5, 6, 7};
};

template <>
struct Lanes<16> {
    using F = float __attribute__((vector_size(64)));
    using I = int32_t __attribute__((vector_size(64)));
    using U = uint32_t __attribute__((vector_size(64)));
    using W = uint16_t __attribute__((vector_size(64)));
    using H = uint16_t __attribute__((vector_size(32)));
    using Z = int64_t __attribute__((vector_size(128)));
    using Q = uint64_t __attribute__((vector_size(64)));
    using M = long long __attribute__((vector_size(64)));  // __m512i
    static constexpr I iota{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
};

// Lane masks (0 or -1 in every lane) to one bit a lane.
template <class V>
[[gnu::always_inline]] inline int laneBits(V mask) {
    if constexpr (sizeof(V) == 16) return _mm_movemask_ps(__m128(mask));
    else if constexpr (sizeof(V) == 32)
        return _mm256_movemask_ps(__m256(mask));
    else
        return _mm512_movepi32_mask(__m512i(mask));
}
template <class V>
[[gnu::always_inline]] inline bool anyLane(V mask) {
    return laneBits(mask) != 0;
}
template <class V>
[[gnu::always_inline]] inline bool allLanes(V mask) {
    return laneBits(mask) == (1 << (sizeof(V) / 4)) - 1;
}

template <class V>
[[gnu::always_inline]] inline V loadLanes(const void* p) {
    V v;
    std::memcpy(&v, p, sizeof(V));
    return v;
}
template <class V>
[[gnu::always_inline]] inline void storeLanes(void* p, V v) {
    std::memcpy(p, &v, sizeof(V));
}

// floor(v), with values beyond any texture (and NaN) taken as 0, as the scalar floorToInt.
template <class F, class I>
[[gnu::always_inline]] inline I floorLanes(F v) {
    constexpr float kLimit = float(1 << 29);
    const I ok = F(I(v) & 0x7FFFFFFF) < kLimit;  // |v| < kLimit; false for NaN
    if constexpr (sizeof(F) == 32)  // floor is exact below 2^29, and so is its conversion
        return I(_mm256_cvttps_epi32(_mm256_floor_ps(__m256(v)))) & ok;
    if constexpr (sizeof(F) == 64)
        return I(_mm512_cvttps_epi32(_mm512_roundscale_ps(__m512(v), _MM_FROUND_TO_NEG_INF))) & ok;
    v = ok ? v : F{};
    const I t = __builtin_convertvector(v, I);
    return t + (v < __builtin_convertvector(t, F));  // a true comparison is -1
}

// The scalar toByte lane by lane: rounded, clamped to 0..255, NaN to 0.
template <class F, class U>
[[gnu::always_inline]] inline U toByteLanes(F v) {
    using I = decltype(v < v);
    const I pos = v > 0.0f, big = v >= 255.0f;
    const U t = U(__builtin_convertvector(pos ? v + 0.5f : F{}, I));
    return big ? U{} + 255u : t;
}

// The upper 32 bits of each 64-bit lane, as what an arithmetic shift by 32 and a truncation
// give, but without emulating the shift AVX2 lacks.
template <class U, class Z>
[[gnu::always_inline]] inline U upperHalves(const Z& v) {
    if constexpr (sizeof(U) == 32) {
        const __m256 lo = __m256(__builtin_shufflevector(v, v, 0, 1, 2, 3));
        const __m256 hi = __m256(__builtin_shufflevector(v, v, 4, 5, 6, 7));
        // Lanes 0, 1, 4, 5 | 2, 3, 6, 7, then in order.
        return U(_mm256_permute4x64_epi64(__m256i(_mm256_shuffle_ps(lo, hi, 0xDD)), 0xD8));
    } else if constexpr (sizeof(U) == 64) {
        const __m512i lo = __m512i(__builtin_shufflevector(v, v, 0, 1, 2, 3, 4, 5, 6, 7));
        const __m512i hi = __m512i(__builtin_shufflevector(v, v, 8, 9, 10, 11, 12, 13, 14, 15));
        return U(_mm512_inserti64x4(
            _mm512_castsi256_si512(_mm512_cvtepi64_epi32(_mm512_srli_epi64(lo, 32))),
            _mm512_cvtepi64_epi32(_mm512_srli_epi64(hi, 32)), 1));
    } else {
        const __m128 lo = __m128(__builtin_shufflevector(v, v, 0, 1));
        const __m128 hi = __m128(__builtin_shufflevector(v, v, 2, 3));
        return U(_mm_shuffle_ps(lo, hi, 0xDD));
    }
}

// toByteLanes of four channels, packed as ARGB. min(255.5, x) keeps a NaN (its second operand),
// which converts to the integer indefinite; that and every value below 0 pack to 0, and the
// packs' saturation leaves 0..255 as they are.
// toByteLanes before its clamping: the rounded integer, or one below 0 for NaN.
template <class F>
[[gnu::always_inline]] inline auto roundToInt(F v) {
    if constexpr (sizeof(F) == 64)
        return _mm512_cvttps_epi32(_mm512_min_ps(_mm512_set1_ps(255.5f), __m512(v + 0.5f)));
    else if constexpr (sizeof(F) == 32)
        return _mm256_cvttps_epi32(_mm256_min_ps(_mm256_set1_ps(255.5f), __m256(v + 0.5f)));
    else
        return _mm_cvttps_epi32(_mm_min_ps(_mm_set1_ps(255.5f), __m128(v + 0.5f)));
}
template <class F, class U>
[[gnu::always_inline]] inline U packBytes(F a, F r, F g, F b) {
    if constexpr (sizeof(F) == 64) {
        const __m512i bg = _mm512_packs_epi32(roundToInt(b), roundToInt(g));
        const __m512i ra = _mm512_packs_epi32(roundToInt(r), roundToInt(a));
        const __m512i bytes = _mm512_packus_epi16(bg, ra);
        const __m512i order = _mm512_broadcast_i32x4(
            _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15));
        return U(_mm512_shuffle_epi8(bytes, order));
    } else if constexpr (sizeof(F) == 32) {
        const __m256i bg = _mm256_packs_epi32(roundToInt(b), roundToInt(g));
        const __m256i ra = _mm256_packs_epi32(roundToInt(r), roundToInt(a));
        // Each 128 bits hold b0-b3 g0-g3 r0-r3 a0-a3 of four pixels.
        const __m256i bytes = _mm256_packus_epi16(bg, ra);
        const __m256i order =
            _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0, 4, 8, 12, 1,
                             5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
        return U(_mm256_shuffle_epi8(bytes, order));
    } else {
        const __m128i bg = _mm_packs_epi32(roundToInt(b), roundToInt(g));
        const __m128i ra = _mm_packs_epi32(roundToInt(r), roundToInt(a));
        const __m128i br = _mm_unpacklo_epi16(bg, ra), ga = _mm_unpackhi_epi16(bg, ra);
        return U(_mm_packus_epi16(_mm_unpacklo_epi16(br, ga), _mm_unpackhi_epi16(br, ga)));
    }
}

// Two 8-bit channels per 32-bit lane (0x00XX00YY) are 16-bit lanes holding a byte each; their
// products stay below 65536, so they multiply as 16-bit lanes.
template <class U>
[[gnu::always_inline]] inline auto pairs(U perPixel) {
    using W = typename Lanes<sizeof(U) / 4>::W;
    return W(perPixel | (perPixel << 16));
}

// round(x * y / 255) lane by lane, for x, y in 0..255: (t + (t >> 8)) >> 8 with t = x y + 128
// is the high half of t x 257.
template <class U, class W>
[[gnu::always_inline]] inline U mulLanes(U x, W y) {
    const W t = W(x) * y + 128;
    if constexpr (sizeof(W) == 16) return U(_mm_mulhi_epu16(__m128i(t), _mm_set1_epi16(257)));
    else if constexpr (sizeof(W) == 32)
        return U(_mm256_mulhi_epu16(__m256i(t), _mm256_set1_epi16(257)));
    else
        return U(_mm512_mulhi_epu16(__m512i(t), _mm512_set1_epi16(257)));
}

// Channel-wise round(a * b / 255) of two ARGB vectors.
template <class U>
[[gnu::always_inline]] inline U modulateLanes(U a, U b) {
    using W = typename Lanes<sizeof(U) / 4>::W;
    return mulLanes(a & 0x00FF00FFu, W(b & 0x00FF00FFu)) |
           (mulLanes((a >> 8) & 0x00FF00FFu, W((b >> 8) & 0x00FF00FFu)) << 8);
}

// Byte-wise min(a + b, 255).
template <class U>
[[gnu::always_inline]] inline U addSaturateBytes(U a, U b) {
    if constexpr (sizeof(U) == 16) return U(_mm_adds_epu8(__m128i(a), __m128i(b)));
    else return U(_mm256_adds_epu8(__m256i(a), __m256i(b)));
}

// Weighted mean of two ARGB vectors, w in 0..256 towards b, rounded.
template <class U>
[[gnu::always_inline]] inline U lerpLanes(U a, U b, U w) {
    using W = typename Lanes<sizeof(U) / 4>::W;
    const W w16 = pairs(w), iw16 = 256 - w16;
    const W rb = (W(a & 0x00FF00FFu) * iw16 + W(b & 0x00FF00FFu) * w16 + 128) >> 8;
    const W ag = W((a >> 8) & 0x00FF00FFu) * iw16 + W((b >> 8) & 0x00FF00FFu) * w16 + 128;
    return U(rb) | (U(ag) & 0xFF00FF00u);
}

}  // namespace
}  // namespace zel
