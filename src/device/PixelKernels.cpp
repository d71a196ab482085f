// Span kernels: depth test, texture sampling, stage-0 colour and alpha, fog, alpha test,
// blending and the write, specialised by template on the state combinations the show uses.
#include <array>
#include <cmath>
#include <cstring>
#include <utility>

#include "device/PixelFormat.h"
#include "device/Rasterizer.h"

namespace zel {

namespace {

inline bool compare(uint32_t func, uint32_t value, uint32_t reference) {
    switch (func) {
        case kCmpNever: return false;
        case kCmpLess: return value < reference;
        case kCmpEqual: return value == reference;
        case kCmpLessEqual: return value <= reference;
        case kCmpGreater: return value > reference;
        case kCmpNotEqual: return value != reference;
        case kCmpGreaterEqual: return value >= reference;
        default: return true;
    }
}

inline uint32_t toByte(float v) {
    // Rounded, clamped; NaN becomes 0.
    if (!(v > 0.0f)) return 0;
    if (v >= 255.0f) return 255;
    return uint32_t(v + 0.5f);
}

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

// u, v already scaled to texel units (and offset by half a texel for bilinear).
template <TexKind T>
[[gnu::always_inline]] inline uint32_t sample(const DrawState& s, float u, float v) {
    const TexelView& t = s.tex;
    constexpr bool kAny = T == TexKind::Any;
    const bool linear = kAny ? s.linear : (T == TexKind::LinearWrap || T == TexKind::LinearClamp);
    auto addr = [&](int32_t i, int32_t size, uint32_t mode, bool pow2) {
        if constexpr (T == TexKind::PointWrap || T == TexKind::LinearWrap) return wrapIndex(i, size, pow2);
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

inline uint32_t channel(uint32_t c, int shift) { return (c >> shift) & 255u; }
inline uint32_t pack(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
    return (a << 24) | (r << 16) | (g << 8) | b;
}

// Channel-wise round(a * b / 255).
inline uint32_t modulate(uint32_t a, uint32_t b) {
    return (mul255(a >> 24, b >> 24) << 24) | (mul255(channel(a, 16), channel(b, 16)) << 16) |
           (mul255(channel(a, 8), channel(b, 8)) << 8) | mul255(a & 255u, b & 255u);
}

// round(x * f / 255) for the two 8-bit channels in the lanes of 0x00XX00YY.
inline uint32_t scaleLanes(uint32_t lanes, uint32_t f) {
    uint32_t t = lanes * f + 0x00800080u;
    t = (t + ((t >> 8) & 0x00FF00FFu)) >> 8;
    return t & 0x00FF00FFu;
}

// Lane-wise min(a + b, 255) for lanes holding 0..255 each.
inline uint32_t addSaturateLanes(uint32_t a, uint32_t b) {
    const uint32_t sum = a + b;
    const uint32_t over = sum & 0x01000100u;
    return (sum | (over - (over >> 8))) & 0x00FF00FFu;
}

// src x f + dst for an ARGB pair, f the same for all four channels.
inline uint32_t scaleAdd(uint32_t src, uint32_t f, uint32_t dst) {
    const uint32_t rb = addSaturateLanes(scaleLanes(src & 0x00FF00FFu, f), dst & 0x00FF00FFu);
    const uint32_t ag = addSaturateLanes(scaleLanes((src >> 8) & 0x00FF00FFu, f), (dst >> 8) & 0x00FF00FFu);
    return rb | (ag << 8);
}

inline uint32_t factor(uint32_t mode, uint32_t src, uint32_t dst, int shift) {
    switch (mode) {
        case kBlendZero: return 0;
        case kBlendOne: return 255;
        case kBlendSrcColor: return channel(src, shift);
        case kBlendInvSrcColor: return 255 - channel(src, shift);
        case kBlendSrcAlpha: return src >> 24;
        case kBlendInvSrcAlpha: return 255 - (src >> 24);
        case kBlendDestAlpha: return dst >> 24;
        case kBlendInvDestAlpha: return 255 - (dst >> 24);
        case kBlendDestColor: return channel(dst, shift);
        case kBlendInvDestColor: return 255 - channel(dst, shift);
        default: return 0;
    }
}

// Each product rounded on its own, the sum saturated: factors One and Zero are exact.
template <BlendKind B>
inline uint32_t blendPixel(const DrawState& s, uint32_t src, uint32_t dst) {
    if constexpr (B == BlendKind::AlphaInv) {
        const uint32_t a = src >> 24;
        return scaleAdd(src, a, (scaleLanes(dst & 0x00FF00FFu, 255 - a)) |
                                    (scaleLanes((dst >> 8) & 0x00FF00FFu, 255 - a) << 8));
    } else if constexpr (B == BlendKind::AlphaAdd) {
        return scaleAdd(src, src >> 24, dst);
    } else if constexpr (B == BlendKind::ColourAdd) {
        const uint32_t sq = modulate(src, src);  // source factor = source colour
        return addSaturateLanes(sq & 0x00FF00FFu, dst & 0x00FF00FFu) |
               (addSaturateLanes((sq >> 8) & 0x00FF00FFu, (dst >> 8) & 0x00FF00FFu) << 8);
    } else {
        uint32_t out = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            const uint32_t v = mul255(channel(src, shift), factor(s.srcBlend, src, dst, shift)) +
                               mul255(channel(dst, shift), factor(s.destBlend, src, dst, shift));
            out |= (v > 255 ? 255 : v) << shift;
        }
        return out;
    }
}

template <TargetKind F>
inline uint32_t readTarget(const DrawState& s, const uint8_t* p) {
    if constexpr (F == TargetKind::X8) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v | 0xFF000000u;
    } else if constexpr (F == TargetKind::R565) {
        uint16_t v;
        std::memcpy(&v, p, 2);
        return decodeR5G6B5(v);
    } else {
        return decodePixel(s.colourFormat, p);
    }
}

template <TargetKind F>
inline void writeTarget(const DrawState& s, uint8_t* p, uint32_t argb) {
    if constexpr (F == TargetKind::X8) {
        const uint32_t v = argb & 0x00FFFFFFu;
        std::memcpy(p, &v, 4);
    } else if constexpr (F == TargetKind::R565) {
        const uint16_t v = uint16_t(encodeR5G6B5(argb));
        std::memcpy(p, &v, 2);
    } else {
        encodePixel(s.colourFormat, argb, p);
    }
}

template <TargetKind F>
inline int targetBytes(const DrawState& s) {
    if constexpr (F == TargetKind::X8) return 4;
    else if constexpr (F == TargetKind::R565) return 2;
    else return bytesPerPixel(s.colourFormat);
}

// ---- four pixels at a time ----
// Spans on a 32-bit target with the state combinations the show uses run four pixels per step
// on vector types. Every operation is the scalar one lane by lane, in the same order, so the
// pixels are identical to the scalar loop's.

using F4 = float __attribute__((vector_size(16)));
using I4 = int32_t __attribute__((vector_size(16)));
using U4 = uint32_t __attribute__((vector_size(16)));

constexpr bool wrapsTexture(TexKind t) { return t == TexKind::PointWrap || t == TexKind::LinearWrap; }

template <TexKind T, DepthKind D, BlendKind B, TargetKind F>
constexpr bool kVectorKernel = D != DepthKind::Any && F == TargetKind::X8 && T != TexKind::Any &&
                               B != BlendKind::Any;

// A screen-linear value stepped in fixed point along a span. Both ends are clamped to
// [0, hi] first, so every value between stays inside without a test per pixel.
struct LinearStep {
    int64_t start = 0, step = 0;
    LinearStep() = default;
    // value(i) = round(a + (b - a) * i / (n - 1)) with a, b the clamped ends scaled by `scale`
    // and `one` the fixed-point unit; perSpan is 1 / (n - 1), or 0 for a single pixel.
    LinearStep(double first, double perPixel, int n, double hi, double scale, double one,
               double perSpan) {
        auto clampTo = [&](double v) { return v > 0.0 ? (v < hi ? v : hi) : 0.0; };  // NaN -> 0
        const double a = clampTo(first) * scale;
        start = int64_t((a + 0.5) * one);
        if (n <= 1) return;  // one pixel (a line's or a point's) never steps
        const double b = clampTo(first + perPixel * double(n - 1)) * scale;
        const double d = (b - a) * perSpan * one;
        step = int64_t(d >= 0.0 ? d + 0.5 : d - 0.5);
    }
    uint32_t at(int i, int shift) const { return uint32_t((start + step * int64_t(i)) >> shift); }
};

[[gnu::always_inline]] inline U4 splat(uint32_t v) { return U4{} + v; }

[[gnu::always_inline]] inline I4 floorToInt4(F4 v) {
    constexpr float kLimit = float(1 << 29);
    const I4 ok = (v > -kLimit) & (v < kLimit);
    v = ok ? v : F4{};
    const I4 t = __builtin_convertvector(v, I4);
    return t + (v < __builtin_convertvector(t, F4));  // a true comparison is -1
}

[[gnu::always_inline]] inline I4 clamp4(I4 i, int32_t size) {
    i = i < 0 ? I4{} : i;
    return i >= size ? I4{} + (size - 1) : i;
}

template <TexKind T>
[[gnu::always_inline]] inline I4 address4(I4 i, int32_t size) {
    if constexpr (wrapsTexture(T)) return i & (size - 1);
    else return clamp4(i, size);
}

// Two 8-bit channels per 32-bit lane (0x00XX00YY) are 16-bit lanes holding a byte each; their
// products stay below 65536, so they are multiplied as eight 16-bit lanes.
using U16 = uint16_t __attribute__((vector_size(16)));

[[gnu::always_inline]] inline U16 pairs(U4 perPixel) { return U16(perPixel | (perPixel << 16)); }

[[gnu::always_inline]] inline U4 lerp4(U4 a, U4 b, U4 w) {
    const U16 w16 = pairs(w), iw16 = 256 - w16;
    const U16 rb = (U16(a & 0x00FF00FFu) * iw16 + U16(b & 0x00FF00FFu) * w16 + 128) >> 8;
    const U16 ag = U16((a >> 8) & 0x00FF00FFu) * iw16 + U16((b >> 8) & 0x00FF00FFu) * w16 + 128;
    return U4(rb) | (U4(ag) & 0xFF00FF00u);
}

[[gnu::always_inline]] inline U4 gather(const uint32_t* texels, I4 index) {
    return U4{texels[index[0]], texels[index[1]], texels[index[2]], texels[index[3]]};
}

// Texels i and i + 1, then j and j + 1.
using U64x2 = uint64_t __attribute__((vector_size(16)));
[[gnu::always_inline]] inline U4 pairAt(const uint32_t* texels, int32_t i, int32_t j) {
    uint64_t a, b;
    std::memcpy(&a, texels + i, 8);
    std::memcpy(&b, texels + j, 8);
    return U4(U64x2{a, b});
}

// round(x * y / 255) lane by lane.
[[gnu::always_inline]] inline U4 mulLanes(U4 x, U16 y) {
    const U16 t = U16(x) * y + 128;
    return U4((t + (t >> 8)) >> 8);
}

[[gnu::always_inline]] inline U4 modulate4(U4 a, U4 b) {
    return mulLanes(a & 0x00FF00FFu, U16(b & 0x00FF00FFu)) |
           (mulLanes((a >> 8) & 0x00FF00FFu, U16((b >> 8) & 0x00FF00FFu)) << 8);
}

[[gnu::always_inline]] inline U4 scaleLanes4(U4 lanes, U4 f) { return mulLanes(lanes, pairs(f)); }

[[gnu::always_inline]] inline U4 addSaturateLanes4(U4 a, U4 b) {
    const U4 sum = a + b;
    const U4 over = sum & 0x01000100u;
    return (sum | (over - (over >> 8))) & 0x00FF00FFu;
}

[[gnu::always_inline]] inline U4 scaleAdd4(U4 src, U4 f, U4 dst) {
    return addSaturateLanes4(scaleLanes4(src & 0x00FF00FFu, f), dst & 0x00FF00FFu) |
           (addSaturateLanes4(scaleLanes4((src >> 8) & 0x00FF00FFu, f), (dst >> 8) & 0x00FF00FFu) << 8);
}

// The texel rows a group of four reads (the upper row only for point sampling) and the
// vertical weight; the same for a whole span when v does not change along it.
struct SampleRows {
    I4 r0, r1;
    U4 wy;
};

template <TexKind T>
[[gnu::always_inline]] inline SampleRows rowsAt(const DrawState& s, F4 v) {
    const TexelView& t = s.tex;
    if constexpr (T == TexKind::PointWrap || T == TexKind::PointClamp) {
        return {address4<T>(floorToInt4(v), t.height) * t.pitch, I4{}, U4{}};
    } else {
        const I4 fv = floorToInt4(v);
        return {address4<T>(fv >> 8, t.height) * t.pitch, address4<T>((fv >> 8) + 1, t.height) * t.pitch,
                U4(fv & 255)};
    }
}

template <TexKind T>
[[gnu::always_inline]] inline U4 sample4(const DrawState& s, F4 u, const SampleRows& rows) {
    const TexelView& t = s.tex;
    if constexpr (T == TexKind::PointWrap || T == TexKind::PointClamp) {
        const I4 x = address4<T>(floorToInt4(u), t.width);
        return gather(t.texels, rows.r0 + x) | t.alphaOr;
    } else {
        const I4 fu = floorToInt4(u);
        U4 wx = U4(fu & 255);
        const U4 wy = rows.wy;
        const I4 r0 = rows.r0, r1 = rows.r1;
        I4 x = fu >> 8;
        // Side by side texels load as one pair. Clamped at an edge both texels are the edge
        // one, and a weight of 0 or 256 on the pair next to it gives that texel exactly.
        bool pairs = t.width >= 2;
        if constexpr (wrapsTexture(T)) {
            x &= t.width - 1;
            const I4 last = x == t.width - 1;
            pairs = pairs && !(last[0] | last[1] | last[2] | last[3]);
        } else {
            const I4 before = x < 0, after = x >= t.width - 1;
            wx = before ? U4{} : (after ? splat(256) : wx);
            x = before ? I4{} : (after ? I4{} + (t.width - 2) : x);
        }
        if (pairs) {
            const I4 i0 = r0 + x, i1 = r1 + x;
            const U4 a01 = pairAt(t.texels, i0[0], i0[1]), a23 = pairAt(t.texels, i0[2], i0[3]);
            const U4 b01 = pairAt(t.texels, i1[0], i1[1]), b23 = pairAt(t.texels, i1[2], i1[3]);
            const U4 top = lerp4(__builtin_shufflevector(a01, a23, 0, 2, 4, 6), __builtin_shufflevector(a01, a23, 1, 3, 5, 7), wx);
            const U4 bottom = lerp4(__builtin_shufflevector(b01, b23, 0, 2, 4, 6), __builtin_shufflevector(b01, b23, 1, 3, 5, 7), wx);
            return lerp4(top, bottom, wy) | t.alphaOr;
        }
        const I4 x0 = address4<T>(fu >> 8, t.width), x1 = address4<T>((fu >> 8) + 1, t.width);
        const U4 top = lerp4(gather(t.texels, r0 + x0), gather(t.texels, r0 + x1), wx);
        const U4 bottom = lerp4(gather(t.texels, r1 + x0), gather(t.texels, r1 + x1), wx);
        return lerp4(top, bottom, wy) | t.alphaOr;
    }
}


using I64x4 = int64_t __attribute__((vector_size(32)));
using U16x4 = uint16_t __attribute__((vector_size(8)));

// What the four-pixel loop reads for one span, worked out once by shadeSpan.
struct SpanInputs {
    const RowAttrs* r;
    float u0, du, v0, dv;
    uint32_t aTex, aDiffuse, aConst, bTex, bDiffuse, bConst;
    bool bWhite, linearColour, fog, linearFog, alphaTest, depthWrite, d24;
    uint32_t alphaRef;  // alpha test: greater-or-equal, or 0 for always
    const LinearStep *sr, *sg, *sb, *sa, *sf, *sz;
    uint8_t* depthRow;
};

// toByte lane by lane.
[[gnu::always_inline]] inline U4 toByte4(F4 v) {
    const I4 pos = v > 0.0f, big = v >= 255.0f;
    const U4 t = U4(__builtin_convertvector(pos ? v + 0.5f : F4{}, I4));
    return big ? splat(255) : t;
}

[[gnu::always_inline]] inline U4 linear4(const LinearStep& st, I4 k, int shift) {
    // The fixed-point values of a colour or fog step stay far inside 32 bits.
    return U4((int32_t(st.start) + int32_t(st.step) * k) >> shift);
}

// Shades whole groups of four from x0 on; returns where the scalar loop takes over. Every
// operation is the scalar loop's, lane by lane and in the same order, so the pixels are the
// same; pixels that fail the depth or alpha test keep their colour and depth.
template <TexKind T, DepthKind D, BlendKind B>
int vectorSpan(const DrawState& s, const SpanInputs& in, uint32_t* row, int x0, int x1) {
    const RowAttrs& r = *in.r;
    const bool perspective = r.perspective;
    const bool readsDiffuse = (in.aDiffuse | in.bDiffuse) != 0;
    const U16 fogRB = U16(splat(s.fogColour & 0x00FF00FFu));
    const U16 fogG = U16(splat(channel(s.fogColour, 8)));
    I64x4 z{};
    int64_t zStep4 = 0;
    if constexpr (D != DepthKind::None) {
        z = (I64x4{0, 1, 2, 3} + (x0 - r.spanStart)) * in.sz->step + in.sz->start;
        zStep4 = 4 * in.sz->step;
    }
    // A screen-aligned picture keeps v along its rows: (v0 + 0 x i) x 1 is v0 in every lane.
    const bool vFixed = T != TexKind::None && !perspective && in.dv == 0.0f;
    SampleRows fixedRows{};
    if constexpr (T != TexKind::None)
        if (vFixed) fixedRows = rowsAt<T>(s, F4{} + (in.v0 + s.uvOffset));
    int x = x0;
    for (; x + 4 <= x1; x += 4) {
        const int k = x - r.spanStart;
        const I4 ki = I4{0, 1, 2, 3} + k;
        const F4 i = __builtin_convertvector(ki, F4);
        I4 live = I4{} - 1;
        U4 depthValue{}, stored{};
        if constexpr (D != DepthKind::None) {
            if (x != x0) z += zStep4;
            depthValue = U4(__builtin_convertvector(z >> 32, I4));
            if constexpr (D == DepthKind::D24) {
                std::memcpy(&stored, in.depthRow + 4 * size_t(x), 16);
                live = I4(depthValue <= (stored >> 8));
            } else {
                U16x4 s16;
                std::memcpy(&s16, in.depthRow + 2 * size_t(x), 8);
                stored = __builtin_convertvector(s16, U4);
                live = I4(depthValue <= stored);
            }
            if (!(live[0] | live[1] | live[2] | live[3])) continue;
        }
        const F4 w = perspective ? 1.0f / (r.q + r.dq * i) : F4{} + 1.0f;
        U4 diffuse{};
        if (readsDiffuse) {
            if (in.linearColour)
                diffuse = (linear4(*in.sa, ki, 16) << 24) | (linear4(*in.sr, ki, 16) << 16) |
                          (linear4(*in.sg, ki, 16) << 8) | linear4(*in.sb, ki, 16);
            else
                diffuse = (toByte4((r.a + r.da * i) * w) << 24) | (toByte4((r.r + r.dr * i) * w) << 16) |
                          (toByte4((r.g + r.dg * i) * w) << 8) | toByte4((r.b + r.db * i) * w);
        }
        U4 texel = splat(0xFFFFFFFFu);
        if constexpr (T != TexKind::None)
            texel = sample4<T>(s, (in.u0 + in.du * i) * w + s.uvOffset,
                               vFixed ? fixedRows : rowsAt<T>(s, (in.v0 + in.dv * i) * w + s.uvOffset));
        U4 colour = (texel & in.aTex) | (diffuse & in.aDiffuse) | in.aConst;
        if (!in.bWhite) colour = modulate4(colour, (texel & in.bTex) | (diffuse & in.bDiffuse) | in.bConst);
        if (in.fog) {
            const U4 f = r.fogConst ? splat(r.fog)
                         : in.linearFog ? linear4(*in.sf, ki, 16)
                                        : toByte4((r.f + r.df * i) * w);
            const U16 f16 = pairs(f), g16 = 255 - f16;
            // Red and blue rounded as (x + 1 + x / 256) / 256, green divided by 255: both are
            // x / 255 truncated for x up to 255 * 255.
            U16 rb = U16(colour & 0x00FF00FFu) * f16 + fogRB * g16;
            rb = (rb + 1 + (rb >> 8)) >> 8;
            U16 gg = U16((colour >> 8) & 0xFFu) * f16 + fogG * g16;
            gg = (gg + 1 + (gg >> 8)) >> 8;
            colour = (colour & 0xFF000000u) | U4(rb) | ((U4(gg) & 0xFFu) << 8);
        }
        if (in.alphaTest) live &= I4((colour >> 24) >= in.alphaRef);
        const bool all = (live[0] & live[1] & live[2] & live[3]) != 0;
        if constexpr (D != DepthKind::None) {
            if (!(live[0] | live[1] | live[2] | live[3])) continue;
            if (in.depthWrite) {
                if constexpr (D == DepthKind::D24) {
                    const U4 out = live ? (depthValue << 8) | (stored & 255u) : stored;
                    std::memcpy(in.depthRow + 4 * size_t(x), &out, 16);
                } else {
                    const U16x4 out = __builtin_convertvector(live ? depthValue : stored, U16x4);
                    std::memcpy(in.depthRow + 2 * size_t(x), &out, 8);
                }
            }
        }
        U4 original;
        std::memcpy(&original, row + x, 16);
        if constexpr (B != BlendKind::Off) {
            const U4 dst = original | 0xFF000000u;
            const U4 a = colour >> 24;
            if constexpr (B == BlendKind::AlphaInv) {
                const U4 ia = 255 - a;
                colour = scaleAdd4(colour, a, scaleLanes4(dst & 0x00FF00FFu, ia) |
                                                  (scaleLanes4((dst >> 8) & 0x00FF00FFu, ia) << 8));
            } else if constexpr (B == BlendKind::AlphaAdd) {
                colour = scaleAdd4(colour, a, dst);
            } else {
                const U4 sq = modulate4(colour, colour);
                colour = addSaturateLanes4(sq & 0x00FF00FFu, dst & 0x00FF00FFu) |
                         (addSaturateLanes4((sq >> 8) & 0x00FF00FFu, (dst >> 8) & 0x00FF00FFu) << 8);
            }
        }
        colour &= 0x00FFFFFFu;
        if (!all) colour = live ? colour : original;
        std::memcpy(row + x, &colour, 16);
    }
    return x;
}

// kPixel: the span is the single pixel x0 (every pixel of a line, a point); the same code with
// its length known, so the span setup folds away and the pixel comes out the same.
// Otherwise the values are those of the whole span [r.spanStart, r.spanEnd), of which only
// [x0, x1) is shaded, so a span cut at a tile edge gives each pixel the value it has uncut.
template <TexKind T, DepthKind D, BlendKind B, TargetKind F, bool kPixel = false>
void shadeSpan(const DrawState& s, const RowAttrs& r, int y, int x0, int x1) {
    if constexpr (kPixel) x1 = x0 + 1;
    const int origin = kPixel ? x0 : r.spanStart;
    uint8_t* const colourRow = s.colour + size_t(y) * size_t(s.colourPitch);
    const int bpp = targetBytes<F>(s);
    uint8_t* const depthRow = s.depth ? s.depth + size_t(y) * size_t(s.depthPitch) : nullptr;
    const bool d24 = D == DepthKind::D24 || (D == DepthKind::Any && s.depthFormat == Format::D24S8);
    const bool perspective = r.perspective;
    const bool diffuseConst = r.diffuseConst, fogConst = r.fogConst;
    const bool fog = s.fog, alphaTest = s.alphaTest;
    const uint32_t fogRB = s.fogColour & 0x00FF00FFu, fogG = channel(s.fogColour, 8);
    // Texture coordinates in texel units from here on.
    const float u0 = r.u * s.uScale, du = r.du * s.uScale, v0 = r.v * s.vScale, dv = r.dv * s.vScale;
    // With one diffuse colour the diffuse-selected bits are constants of the span, and an
    // input that comes out white needs no multiply (x 255 / 255 is exact).
    uint32_t aDiffuse = s.aDiffuse, aConst = s.aWhite, bDiffuse = s.bDiffuse, bConst = s.bWhite;
    if (diffuseConst) {
        aConst |= r.diffuse & aDiffuse;
        bConst |= r.diffuse & bDiffuse;
        aDiffuse = bDiffuse = 0;
    }
    const bool bWhite = s.bTex == 0 && bDiffuse == 0 && bConst == 0xFFFFFFFFu;

    // Without perspective, colour, fog and depth are stepped in fixed point.
    const int n = kPixel ? 1 : r.spanEnd - r.spanStart;
    const bool linearColour = !perspective && !diffuseConst;
    const bool linearFog = fog && !perspective && !fogConst;
    LinearStep sr, sg, sb, sa, sf, sz;
    const double perSpan = n > 1 ? 1.0 / double(n - 1) : 0.0;
    constexpr double kColourOne = 65536.0, kDepthOne = 4294967296.0;
    if (linearColour) {
        sr = LinearStep(r.r, r.dr, n, 255.0, 1.0, kColourOne, perSpan);
        sg = LinearStep(r.g, r.dg, n, 255.0, 1.0, kColourOne, perSpan);
        sb = LinearStep(r.b, r.db, n, 255.0, 1.0, kColourOne, perSpan);
        sa = LinearStep(r.a, r.da, n, 255.0, 1.0, kColourOne, perSpan);
    }
    if (linearFog) sf = LinearStep(r.f, r.df, n, 255.0, 1.0, kColourOne, perSpan);
    if constexpr (D != DepthKind::None) {
        if (depthRow)
            sz = LinearStep(r.z, r.dz, n, 1.0, double(d24 ? kDepthMax24 : kDepthMax16), kDepthOne, perSpan);
    }

    int x = x0;
    if constexpr (kVectorKernel<T, D, B, F> && !kPixel) {
        const bool alphaOk = !alphaTest || s.alphaFunc == kCmpGreaterEqual || s.alphaFunc == kCmpAlways;
        if (n >= 4 && s.vectorSpans && alphaOk && (!wrapsTexture(T) || (s.uPow2 && s.vPow2))) {
            const SpanInputs in{&r,     u0,        du,          v0,           dv,    s.aTex,   aDiffuse,
                                aConst, s.bTex,    bDiffuse,    bConst,       bWhite, linearColour, fog,
                                linearFog, alphaTest && s.alphaFunc == kCmpGreaterEqual, s.depthWrite, d24,
                                s.alphaRef, &sr, &sg, &sb, &sa, &sf, &sz, depthRow};
            x = vectorSpan<T, D, B>(s, in, reinterpret_cast<uint32_t*>(colourRow), x0, x1);
        }
    }
    for (; x < x1; ++x) {
        const int k = x - origin;
        const float i = float(k);
        uint32_t depthValue = 0;
        if constexpr (D != DepthKind::None) {
            if (D != DepthKind::Any || depthRow) {
                // Depth is screen-linear (no perspective weighting), at the surface's precision.
                depthValue = sz.at(k, 32);
                const uint32_t func = D == DepthKind::Any ? s.depthFunc : uint32_t(kCmpLessEqual);
                if (d24) {
                    uint32_t stored;
                    std::memcpy(&stored, depthRow + 4 * size_t(x), 4);
                    if (!compare(func, depthValue, stored >> 8)) continue;
                } else {
                    uint16_t stored;
                    std::memcpy(&stored, depthRow + 2 * size_t(x), 2);
                    if (!compare(func, depthValue, stored)) continue;
                }
            }
        }

        const float w = perspective ? 1.0f / (r.q + r.dq * i) : 1.0f;
        uint32_t diffuse;
        if (diffuseConst) diffuse = r.diffuse;
        else if (linearColour) diffuse = pack(sa.at(k, 16), sr.at(k, 16), sg.at(k, 16), sb.at(k, 16));
        else
            diffuse = pack(toByte((r.a + r.da * i) * w), toByte((r.r + r.dr * i) * w),
                           toByte((r.g + r.dg * i) * w), toByte((r.b + r.db * i) * w));
        uint32_t texel = 0xFFFFFFFFu;  // an unbound texture reads as opaque white
        if constexpr (T != TexKind::None) {
            if (T != TexKind::Any || s.sampleTexture)
                texel = sample<T>(s, (u0 + du * i) * w + s.uvOffset, (v0 + dv * i) * w + s.uvOffset);
        }
        uint32_t colour = (texel & s.aTex) | (diffuse & aDiffuse) | aConst;
        if (!bWhite) colour = modulate(colour, (texel & s.bTex) | (diffuse & bDiffuse) | bConst);

        if (fog) {
            // (f x colour + (255 - f) x fog) / 255, truncated: f 255 keeps the colour.
            const uint32_t f = fogConst ? r.fog : linearFog ? sf.at(k, 16) : toByte((r.f + r.df * i) * w);
            const uint32_t g = 255 - f;
            uint32_t rb = (colour & 0x00FF00FFu) * f + fogRB * g;
            rb = ((rb + 0x00010001u + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
            const uint32_t gg = (channel(colour, 8) * f + fogG * g) / 255;
            colour = (colour & 0xFF000000u) | rb | (gg << 8);
        }
        if (alphaTest && !compare(s.alphaFunc, colour >> 24, s.alphaRef)) continue;

        if constexpr (D != DepthKind::None) {
            if ((D != DepthKind::Any || depthRow) && s.depthWrite) {
                if (d24) {
                    uint32_t stored;
                    std::memcpy(&stored, depthRow + 4 * size_t(x), 4);
                    stored = (depthValue << 8) | (stored & 255u);
                    std::memcpy(depthRow + 4 * size_t(x), &stored, 4);
                } else {
                    const uint16_t v = uint16_t(depthValue);
                    std::memcpy(depthRow + 2 * size_t(x), &v, 2);
                }
            }
        }

        uint8_t* p = colourRow + size_t(x) * size_t(bpp);
        if constexpr (B != BlendKind::Off) {
            if (B != BlendKind::Any || s.blend) colour = blendPixel<B>(s, colour, readTarget<F>(s, p));
        }
        writeTarget<F>(s, p, colour);
    }
}

constexpr int kTexKinds = 5, kDepthKinds = 3, kBlendKinds = 4, kTargetKinds = 2;
constexpr int kKernelCount = kTexKinds * kDepthKinds * kBlendKinds * kTargetKinds;

template <int I, bool kPixel>
constexpr SpanKernel kernelAt() {
    constexpr auto t = TexKind(I % kTexKinds);
    constexpr auto d = DepthKind((I / kTexKinds) % kDepthKinds);
    constexpr auto b = BlendKind((I / (kTexKinds * kDepthKinds)) % kBlendKinds);
    constexpr auto f = TargetKind(I / (kTexKinds * kDepthKinds * kBlendKinds));
    return &shadeSpan<t, d, b, f, kPixel>;
}

template <bool kPixel, int... I>
constexpr auto makeTable(std::integer_sequence<int, I...>) {
    return std::array<SpanKernel, sizeof...(I)>{kernelAt<I, kPixel>()...};
}

constexpr auto kKernels = makeTable<false>(std::make_integer_sequence<int, kKernelCount>{});
constexpr auto kPixelKernels = makeTable<true>(std::make_integer_sequence<int, kKernelCount>{});
constexpr SpanKernel kGenericKernel =
    &shadeSpan<TexKind::Any, DepthKind::Any, BlendKind::Any, TargetKind::Any>;
constexpr SpanKernel kGenericPixelKernel =
    &shadeSpan<TexKind::Any, DepthKind::Any, BlendKind::Any, TargetKind::Any, true>;

}  // namespace

namespace {

// Index into the kernel tables, or -1 for the generic kernel.
int pickKernel(const DrawState& s) {
    TexKind t = TexKind::None;
    if (s.sampleTexture) {
        if (s.addressU != s.addressV || (s.addressU != kAddressWrap && s.addressU != kAddressClamp))
            return -1;
        const bool wrap = s.addressU == kAddressWrap;
        t = s.linear ? (wrap ? TexKind::LinearWrap : TexKind::LinearClamp)
                     : (wrap ? TexKind::PointWrap : TexKind::PointClamp);
    }
    DepthKind d = DepthKind::None;
    if (s.depth) {
        if (s.depthFunc != kCmpLessEqual) return -1;
        d = s.depthFormat == Format::D24S8 ? DepthKind::D24 : DepthKind::D16;
    }
    BlendKind b = BlendKind::Off;
    if (s.blend) {
        if (s.srcBlend == kBlendSrcAlpha && s.destBlend == kBlendInvSrcAlpha) b = BlendKind::AlphaInv;
        else if (s.srcBlend == kBlendSrcAlpha && s.destBlend == kBlendOne) b = BlendKind::AlphaAdd;
        else if (s.srcBlend == kBlendSrcColor && s.destBlend == kBlendOne) b = BlendKind::ColourAdd;
        else if (s.srcBlend == kBlendOne && s.destBlend == kBlendZero) b = BlendKind::Off;
        else return -1;
    }
    TargetKind f;
    if (s.colourFormat == Format::X8R8G8B8) f = TargetKind::X8;
    else if (s.colourFormat == Format::R5G6B5) f = TargetKind::R565;
    else return -1;
    return int(t) + kTexKinds * (int(d) + kDepthKinds * (int(b) + kBlendKinds * int(f)));
}

// What one input of modulate(A, B) reads, for the colour channels and for alpha separately.
enum class Input { Texture, Diffuse, White };

void inputMasks(Input colour, Input alpha, uint32_t& tex, uint32_t& diffuse, uint32_t& white) {
    constexpr uint32_t kColour = 0x00FFFFFFu, kAlpha = 0xFF000000u;
    tex = (colour == Input::Texture ? kColour : 0) | (alpha == Input::Texture ? kAlpha : 0);
    diffuse = (colour == Input::Diffuse ? kColour : 0) | (alpha == Input::Diffuse ? kAlpha : 0);
    white = (colour == Input::White ? kColour : 0) | (alpha == Input::White ? kAlpha : 0);
}

// The two inputs of modulate(A, B) for one operation.
void operands(Combine op, bool arg1Tex, bool arg2Tex, bool textured, Input& a, Input& b) {
    auto in = [&](bool isTex) { return isTex ? (textured ? Input::Texture : Input::White) : Input::Diffuse; };
    switch (op) {
        case Combine::Arg1: a = in(arg1Tex); b = Input::White; break;
        case Combine::Arg2: a = in(arg2Tex); b = Input::White; break;
        default: a = in(arg1Tex); b = in(arg2Tex); break;
    }
    if (a == Input::White) std::swap(a, b);  // modulate(white, x) = x: keep white in B
}

}  // namespace

void prepareDrawState(DrawState& s) {
    Input ca, cb, aa, ab;
    operands(s.colourCombine, s.colourArg1Tex, s.colourArg2Tex, s.sampleTexture, ca, cb);
    operands(s.alphaCombine, s.alphaArg1Tex, s.alphaArg2Tex, s.sampleTexture, aa, ab);
    inputMasks(ca, aa, s.aTex, s.aDiffuse, s.aWhite);
    inputMasks(cb, ab, s.bTex, s.bDiffuse, s.bWhite);
    if (s.sampleTexture) {
        const float sub = s.linear ? 256.0f : 1.0f;
        s.uScale = float(s.tex.width) * sub;
        s.vScale = float(s.tex.height) * sub;
        s.uvOffset = s.linear ? -128.0f : 0.0f;  // bilinear weights around texel centres
        s.uPow2 = (s.tex.width & (s.tex.width - 1)) == 0;
        s.vPow2 = (s.tex.height & (s.tex.height - 1)) == 0;
    }
    const int index = pickKernel(s);
    s.kernel = index < 0 ? kGenericKernel : kKernels[size_t(index)];
    s.pixelKernel = index < 0 ? kGenericPixelKernel : kPixelKernels[size_t(index)];
}

}  // namespace zel
