// Stage-0 products, blending of the shaded colour into the target and the target's pixel
// formats, one pixel at a time and a vector of pixels at a time (the same arithmetic).
// Included by the kernel files only (see SpanVectors.h).
#pragma once

#include "device/PixelFormat.h"
#include "device/Rasterizer.h"
#include "device/SpanVectors.h"

namespace zel {
namespace {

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

// Every channel of `c` times its lane's f (0..255), each rounded as mul255.
template <class U>
[[gnu::always_inline]] inline U scaleBytes(U c, U f) {
    const auto f16 = pairs(f);
    return mulLanes(c & 0x00FF00FFu, f16) | (mulLanes((c >> 8) & 0x00FF00FFu, f16) << 8);
}

// blendPixel lane by lane for the fixed blend kinds; each product rounded on its own and the
// sum saturated per byte, as there. dst is opaque (a 32-bit target without alpha).
template <BlendKind B, class U>
[[gnu::always_inline]] inline U blendLanes(U src, U dst) {
    const U a = src >> 24;
    if constexpr (B == BlendKind::AlphaInv) return addSaturateBytes(scaleBytes(src, a), scaleBytes(dst, 255 - a));
    else if constexpr (B == BlendKind::AlphaAdd) return addSaturateBytes(scaleBytes(src, a), dst);
    else if constexpr (B == BlendKind::ColourAdd) return addSaturateBytes(modulateLanes(src, src), dst);
    else return src;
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

}  // namespace
}  // namespace zel
