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

// floor(v) as an int, for texel addressing; huge or non-finite values are pinned first so the
// conversion stays defined (the texel they land on is then arbitrary but in range).
inline int32_t floorToInt(float v) {
    constexpr float kLimit = float(1 << 29);
    v = std::fmax(std::fmin(v, kLimit), -kLimit);
    return int32_t(std::floor(v));
}

inline int32_t wrapIndex(int32_t i, int32_t size) {
    if ((size & (size - 1)) == 0) return i & (size - 1);
    int32_t m = i % size;
    return m < 0 ? m + size : m;
}
inline int32_t clampIndex(int32_t i, int32_t size) { return i < 0 ? 0 : (i >= size ? size - 1 : i); }
inline int32_t mirrorIndex(int32_t i, int32_t size) {
    int32_t m = i % (2 * size);
    if (m < 0) m += 2 * size;
    return m < size ? m : 2 * size - 1 - m;
}
inline int32_t address(uint32_t mode, int32_t i, int32_t size) {
    switch (mode) {
        case kAddressClamp: return clampIndex(i, size);
        case kAddressMirror: return mirrorIndex(i, size);
        default: return wrapIndex(i, size);
    }
}

// Weighted mean of two ARGB texels, w in 0..256 towards b, rounded; two channels per lane.
inline uint32_t lerpTexel(uint32_t a, uint32_t b, uint32_t w) {
    const uint32_t iw = 256 - w;
    const uint32_t rb = ((a & 0x00FF00FFu) * iw + (b & 0x00FF00FFu) * w + 0x00800080u) >> 8;
    const uint32_t ag = ((a >> 8) & 0x00FF00FFu) * iw + ((b >> 8) & 0x00FF00FFu) * w + 0x00800080u;
    return (rb & 0x00FF00FFu) | (ag & 0xFF00FF00u);
}

template <TexKind T>
inline uint32_t sample(const DrawState& s, float u, float v) {
    const TexelView& t = s.tex;
    constexpr bool kAny = T == TexKind::Any;
    const bool linear = kAny ? s.linear : (T == TexKind::LinearWrap || T == TexKind::LinearClamp);
    auto addr = [&](int32_t i, int32_t size, uint32_t mode) {
        if constexpr (T == TexKind::PointWrap || T == TexKind::LinearWrap) return wrapIndex(i, size);
        else if constexpr (T == TexKind::PointClamp || T == TexKind::LinearClamp)
            return clampIndex(i, size);
        else return address(mode, i, size);
    };
    if (!linear) {
        // Texel i covers [i, i + 1) / size, its centre at (i + 0.5) / size.
        const int32_t x = addr(floorToInt(u * float(t.width)), t.width, s.addressU);
        const int32_t y = addr(floorToInt(v * float(t.height)), t.height, s.addressV);
        return t.texels[size_t(y) * size_t(t.pitch) + size_t(x)] | t.alphaOr;
    }
    const int32_t fu = floorToInt((u * float(t.width) - 0.5f) * 256.0f);
    const int32_t fv = floorToInt((v * float(t.height) - 0.5f) * 256.0f);
    const uint32_t wx = uint32_t(fu & 255), wy = uint32_t(fv & 255);
    const int32_t x0 = addr(fu >> 8, t.width, s.addressU), x1 = addr((fu >> 8) + 1, t.width, s.addressU);
    const int32_t y0 = addr(fv >> 8, t.height, s.addressV), y1 = addr((fv >> 8) + 1, t.height, s.addressV);
    const uint32_t* r0 = t.texels + size_t(y0) * size_t(t.pitch);
    const uint32_t* r1 = t.texels + size_t(y1) * size_t(t.pitch);
    const uint32_t top = lerpTexel(r0[x0], r0[x1], wx), bottom = lerpTexel(r1[x0], r1[x1], wx);
    return lerpTexel(top, bottom, wy) | t.alphaOr;
}

inline uint32_t channel(uint32_t c, int shift) { return (c >> shift) & 255u; }
inline uint32_t pack(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
    return (a << 24) | (r << 16) | (g << 8) | b;
}

inline uint32_t combine(Combine op, uint32_t arg1, uint32_t arg2, int shift) {
    switch (op) {
        case Combine::Arg1: return channel(arg1, shift);
        case Combine::Arg2: return channel(arg2, shift);
        default: return mul255(channel(arg1, shift), channel(arg2, shift));
    }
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

inline uint32_t saturate(uint32_t v) { return v > 255 ? 255 : v; }

// Each product rounded on its own, the sum saturated: factors One and Zero are exact.
template <BlendKind B>
inline uint32_t blendPixel(const DrawState& s, uint32_t src, uint32_t dst) {
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const uint32_t sc = channel(src, shift), dc = channel(dst, shift);
        uint32_t v;
        if constexpr (B == BlendKind::AlphaInv) {
            const uint32_t a = src >> 24;
            v = mul255(sc, a) + mul255(dc, 255 - a);
        } else if constexpr (B == BlendKind::AlphaAdd) {
            v = mul255(sc, src >> 24) + dc;
        } else if constexpr (B == BlendKind::ColourAdd) {
            v = mul255(sc, sc) + dc;
        } else {
            v = mul255(sc, factor(s.srcBlend, src, dst, shift)) +
                mul255(dc, factor(s.destBlend, src, dst, shift));
        }
        out |= saturate(v) << shift;
    }
    return out;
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

template <TexKind T, DepthKind D, BlendKind B, TargetKind F>
void shadeSpan(const DrawState& s, const RowAttrs& r, int y, int x0, int x1) {
    uint8_t* const colourRow = s.colour + size_t(y) * size_t(s.colourPitch);
    const int bpp = targetBytes<F>(s);
    uint8_t* const depthRow = s.depth ? s.depth + size_t(y) * size_t(s.depthPitch) : nullptr;
    const bool d24 = D == DepthKind::D24 || (D == DepthKind::Any && s.depthFormat == Format::D24S8);
    const bool perspective = r.perspective;
    const uint32_t fogR = channel(s.fogColour, 16), fogG = channel(s.fogColour, 8),
                   fogB = channel(s.fogColour, 0);

    for (int x = x0; x < x1; ++x) {
        const float i = float(x - x0);
        uint32_t depthValue = 0;
        if constexpr (D != DepthKind::None) {
            if (D != DepthKind::Any || depthRow) {
                const double z = r.z + r.dz * double(x - x0);
                const uint32_t func = D == DepthKind::Any ? s.depthFunc : uint32_t(kCmpLessEqual);
                if (d24) {
                    uint32_t stored;
                    std::memcpy(&stored, depthRow + 4 * size_t(x), 4);
                    depthValue = quantiseDepth(z, kDepthMax24);
                    if (!compare(func, depthValue, stored >> 8)) continue;
                } else {
                    uint16_t stored;
                    std::memcpy(&stored, depthRow + 2 * size_t(x), 2);
                    depthValue = quantiseDepth(z, kDepthMax16);
                    if (!compare(func, depthValue, stored)) continue;
                }
            }
        }

        const float w = perspective ? 1.0f / (r.q + r.dq * i) : 1.0f;
        const uint32_t diffuse = pack(toByte((r.a + r.da * i) * w), toByte((r.r + r.dr * i) * w),
                                      toByte((r.g + r.dg * i) * w), toByte((r.b + r.db * i) * w));
        uint32_t texel = 0xFFFFFFFFu;  // an unbound texture reads as opaque white
        if constexpr (T != TexKind::None) {
            if (T != TexKind::Any || s.sampleTexture)
                texel = sample<T>(s, (r.u + r.du * i) * w, (r.v + r.dv * i) * w);
        }
        const uint32_t c1 = s.colourArg1Tex ? texel : diffuse, c2 = s.colourArg2Tex ? texel : diffuse;
        const uint32_t a1 = s.alphaArg1Tex ? texel : diffuse, a2 = s.alphaArg2Tex ? texel : diffuse;
        uint32_t red = combine(s.colourCombine, c1, c2, 16);
        uint32_t green = combine(s.colourCombine, c1, c2, 8);
        uint32_t blue = combine(s.colourCombine, c1, c2, 0);
        const uint32_t alpha = combine(s.alphaCombine, a1, a2, 24);

        if (s.fog) {
            // f 255 keeps the colour, 0 gives the fog colour.
            const uint32_t f = toByte((r.f + r.df * i) * w);
            red = (f * red + (255 - f) * fogR) / 255;
            green = (f * green + (255 - f) * fogG) / 255;
            blue = (f * blue + (255 - f) * fogB) / 255;
        }
        if (s.alphaTest && !compare(s.alphaFunc, alpha, s.alphaRef)) continue;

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

        uint32_t src = pack(alpha, red, green, blue);
        uint8_t* p = colourRow + size_t(x) * size_t(bpp);
        if constexpr (B != BlendKind::Off) {
            if (B != BlendKind::Any || s.blend) src = blendPixel<B>(s, src, readTarget<F>(s, p));
        }
        writeTarget<F>(s, p, src);
    }
}

constexpr int kTexKinds = 5, kDepthKinds = 3, kBlendKinds = 4, kTargetKinds = 2;
constexpr int kKernelCount = kTexKinds * kDepthKinds * kBlendKinds * kTargetKinds;

template <int I>
constexpr SpanKernel kernelAt() {
    constexpr auto t = TexKind(I % kTexKinds);
    constexpr auto d = DepthKind((I / kTexKinds) % kDepthKinds);
    constexpr auto b = BlendKind((I / (kTexKinds * kDepthKinds)) % kBlendKinds);
    constexpr auto f = TargetKind(I / (kTexKinds * kDepthKinds * kBlendKinds));
    return &shadeSpan<t, d, b, f>;
}

template <int... I>
constexpr auto makeTable(std::integer_sequence<int, I...>) {
    return std::array<SpanKernel, sizeof...(I)>{kernelAt<I>()...};
}

constexpr auto kKernels = makeTable(std::make_integer_sequence<int, kKernelCount>{});
constexpr SpanKernel kGenericKernel =
    &shadeSpan<TexKind::Any, DepthKind::Any, BlendKind::Any, TargetKind::Any>;

}  // namespace

SpanKernel pickKernel(const DrawState& s) {
    TexKind t = TexKind::None;
    if (s.sampleTexture) {
        if (s.addressU != s.addressV || (s.addressU != kAddressWrap && s.addressU != kAddressClamp))
            return kGenericKernel;
        const bool wrap = s.addressU == kAddressWrap;
        t = s.linear ? (wrap ? TexKind::LinearWrap : TexKind::LinearClamp)
                     : (wrap ? TexKind::PointWrap : TexKind::PointClamp);
    }
    DepthKind d = DepthKind::None;
    if (s.depth) {
        if (s.depthFunc != kCmpLessEqual) return kGenericKernel;
        d = s.depthFormat == Format::D24S8 ? DepthKind::D24 : DepthKind::D16;
    }
    BlendKind b = BlendKind::Off;
    if (s.blend) {
        if (s.srcBlend == kBlendSrcAlpha && s.destBlend == kBlendInvSrcAlpha) b = BlendKind::AlphaInv;
        else if (s.srcBlend == kBlendSrcAlpha && s.destBlend == kBlendOne) b = BlendKind::AlphaAdd;
        else if (s.srcBlend == kBlendSrcColor && s.destBlend == kBlendOne) b = BlendKind::ColourAdd;
        else if (s.srcBlend == kBlendOne && s.destBlend == kBlendZero) b = BlendKind::Off;
        else return kGenericKernel;
    }
    TargetKind f;
    if (s.colourFormat == Format::X8R8G8B8) f = TargetKind::X8;
    else if (s.colourFormat == Format::R5G6B5) f = TargetKind::R565;
    else return kGenericKernel;
    const int index = int(t) + kTexKinds * (int(d) + kDepthKinds * (int(b) + kBlendKinds * int(f)));
    return kKernels[size_t(index)];
}

}  // namespace zel
