// The span kernel: depth test, stage-0 colour and alpha, fog, alpha test, blending and the
// write along one span, specialised by template on the state combinations the show uses, with
// groups of N pixels as vectors where the state allows. Included by the kernel files only
// (see SpanVectors.h); SpanKernels.h names the tables they build.
#pragma once

#include "device/Blending.h"
#include "device/SpanKernels.h"
#include "device/TexelSampling.h"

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

template <TexKind T, DepthKind D, BlendKind B, TargetKind F>
constexpr bool kVectorKernel = D != DepthKind::Any && F == TargetKind::X8 && T != TexKind::Any &&
                               B != BlendKind::Any;
// The sixteen-pixel tables hold the bilinear opaque kernels only (rows of textured geometry,
// most of what a scene shades); the eight-pixel ones stand in for the rest.
template <TexKind T, DepthKind D, BlendKind B, TargetKind F, int N>
constexpr bool kVectorAt = kVectorKernel<T, D, B, F> &&
                           (N < 16 || ((T == TexKind::LinearWrap || T == TexKind::LinearClamp) &&
                                       B == BlendKind::Off && D != DepthKind::D16));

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

// Four attributes or channels as lanes of double, and as the float and int32 lanes they round to.
using D4 = double __attribute__((vector_size(32)));
using F4 = float __attribute__((vector_size(16)));
using I4 = int32_t __attribute__((vector_size(16)));

// The colour and fog LinearSteps of a span, one a lane in the planes' order (r, g, b, a, f; the
// lanes beyond f are unused). Their fixed-point values stay far inside 32 bits.
struct ColourSteps {
    int32_t start[8], step[8];
    void set(int lane, const LinearStep& st) {
        start[lane] = int32_t(st.start);
        step[lane] = int32_t(st.step);
    }
    uint32_t at(int lane, int i) const {
        return uint32_t((int64_t(start[lane]) + int64_t(step[lane]) * i) >> 16);
    }
};

// LinearStep(first, perPixel, n, 255, 1, 65536, perSpan) for four lanes at once: each lane
// takes the scalar's operations in the scalar's order (its scale of 1 multiplies nothing).
[[gnu::always_inline]] inline void colourLanes(F4 first32, F4 perPixel32, int n, double perSpan,
                                               int32_t* start, int32_t* step) {
    const D4 first = __builtin_convertvector(first32, D4);
    const D4 perPixel = __builtin_convertvector(perPixel32, D4);
    const D4 hi = D4{} + 255.0;
    // Clamped to [0, 255] as v > 0 ? (v < 255 ? v : 255) : 0, NaN to 0; written out, as a
    // function returning lanes of double would need AVX in the baseline file.
    const D4 a = first > 0.0 ? (first < hi ? first : hi) : D4{};
    const I4 s0 = __builtin_convertvector((a + 0.5) * 65536.0, I4);
    std::memcpy(start, &s0, sizeof(s0));
    I4 d0{};
    if (n > 1) {
        const D4 last = first + perPixel * double(n - 1);
        const D4 b = last > 0.0 ? (last < hi ? last : hi) : D4{};
        const D4 d = (b - a) * perSpan * 65536.0;
        d0 = __builtin_convertvector(d >= 0.0 ? d + 0.5 : d - 0.5, I4);
    }
    std::memcpy(step, &d0, sizeof(d0));
}

// 1 / (n - 1) for the short spans that are most of a small triangle's rows (0 for one pixel),
// divided at compile time as the processor divides: correctly rounded.
constexpr int kPerSpans = 64;
struct PerSpans {
    double of[kPerSpans];
};
constexpr PerSpans perSpans() {
    PerSpans p{};
    for (int n = 2; n < kPerSpans; ++n) p.of[n] = 1.0 / double(n - 1);
    return p;
}
constexpr PerSpans kPerSpan = perSpans();

// Four attribute planes from `first` on, to take a row's values with the attributes as lanes.
struct PlaneLanes {
    D4 base, dx, dy;
    PlaneLanes(const AttrPlanes& p, int first) {
        std::memcpy(&base, p.base + first, sizeof(D4));
        std::memcpy(&dx, p.dx + first, sizeof(D4));
        std::memcpy(&dy, p.dy + first, sizeof(D4));
    }
    // AttrPlanes::rowAt's value and its rounding to float, lane by lane.
    F4 at(double ox, double oy) const {
        return __builtin_convertvector(base + dx * ox + dy * oy, F4);
    }
    F4 step() const { return __builtin_convertvector(dx, F4); }
};

// What shading reads that is the same on every row of one triangle (or of one line or point).
struct SpanConsts {
    bool perspective, diffuseConst, fogConst, fog, alphaTest, linearColour, linearFog, bWhite;
    bool readsDiffuse, bAlphaOnly, vector;
    uint32_t aDiffuse, aConst, bDiffuse, bConst, diffuse, fogValue;
};

// What the vector loop reads for one span, worked out once by shadeSpan.
struct SpanInputs {
    const RowAttrs* r;
    float u0, du, v0, dv;
    uint32_t aTex, aDiffuse, aConst, bTex, bDiffuse, bConst;
    bool bWhite, linearColour, fog, linearFog, alphaTest, depthWrite, d24, readsDiffuse, bAlphaOnly;
    uint32_t alphaRef;  // alpha test: greater-or-equal, or 0 for always
    const ColourSteps* cs;
    const LinearStep* sz;
    uint8_t* depthRow;
};

template <class U, class I>
[[gnu::always_inline]] inline U linearLanes(const ColourSteps& st, int lane, I k, int shift) {
    return U((st.start[lane] + st.step[lane] * k) >> shift);
}

// (f x colour + (255 - f) x fog) / 255 lane by lane, fogRB and fogG the fog colour's red and
// blue, and green, as 16-bit lanes.
template <class U, class W>
[[gnu::always_inline]] inline U fogLanes(U colour, U f, W fogRB, W fogG) {
    const W f16 = pairs(f), g16 = 255 - f16;
    // Red and blue rounded as (x + 1 + x / 256) / 256, green divided by 255: both are x / 255
    // truncated for x up to 255 * 255.
    W rb = W(colour & 0x00FF00FFu) * f16 + fogRB * g16;
    rb = (rb + 1 + (rb >> 8)) >> 8;
    W gg = W((colour >> 8) & 0xFFu) * f16 + fogG * g16;
    gg = (gg + 1 + (gg >> 8)) >> 8;
    return (colour & 0xFF000000u) | U(rb) | ((U(gg) & 0xFFu) << 8);
}

// Colour and D24 rows of a group; with `masked` only the lanes in `keep` are touched, so a
// group may reach past the end of a short span (and of the buffer).
template <class U, class I>
[[gnu::always_inline]] inline U loadGroup(const void* p, I keep, bool masked) {
    if constexpr (sizeof(U) == 64) {
        if (masked) return U(_mm512_maskz_loadu_epi32(_mm512_movepi32_mask(__m512i(keep)), p));
    } else if constexpr (sizeof(U) == 32 && kMaskRegisters) {
        if (masked) return U(_mm256_maskz_loadu_epi32(_mm256_movepi32_mask(__m256i(keep)), p));
    } else if constexpr (sizeof(U) == 32) {
        if (masked) return U(_mm256_maskload_epi32(static_cast<const int*>(p), __m256i(keep)));
    }
    return loadLanes<U>(p);
}
template <class U, class I>
[[gnu::always_inline]] inline void storeGroup(void* p, U v, I keep, bool masked) {
    if constexpr (sizeof(U) == 64) {
        if (masked)
            return _mm512_mask_storeu_epi32(p, _mm512_movepi32_mask(__m512i(keep)), __m512i(v));
    } else if constexpr (sizeof(U) == 32 && kMaskRegisters) {
        if (masked)
            return _mm256_mask_storeu_epi32(p, _mm256_movepi32_mask(__m256i(keep)), __m256i(v));
    } else if constexpr (sizeof(U) == 32) {
        if (masked) return _mm256_maskstore_epi32(static_cast<int*>(p), __m256i(keep), __m256i(v));
    }
    storeLanes(p, v);
}

// Shades [x0, x1) in groups of N; returns where the scalar loop takes over. Every operation
// is the scalar loop's, lane by lane and in the same order, so the pixels are the same;
// pixels that fail the depth or alpha test keep their colour and depth. A span of N or more
// ends with a group shifted back to end at x1, its lanes already shaded left alone; shorter
// ones go to masked loads and stores where the target allows them. Sixteen-pixel groups (whose
// masks are mask registers) end every span with a masked group.
template <TexKind T, DepthKind D, BlendKind B, int N, bool kPerspective>
[[gnu::always_inline]] inline int vectorSpan(const DrawState& s, const SpanInputs& in, uint32_t* row, int x0, int x1) {
    using L = Lanes<N>;
    using F = typename L::F;
    using I = typename L::I;
    using U = typename L::U;
    using W = typename L::W;
    using H = typename L::H;
    using Z = typename L::Z;
    const RowAttrs& r = *in.r;
    constexpr bool perspective = kPerspective;
    const bool readsDiffuse = in.readsDiffuse;
    const W fogRB = W(U{} + (s.fogColour & 0x00FF00FFu));
    const W fogG = W(U{} + channel(s.fogColour, 8));
    // Depth as the fixed-point value at the group's first pixel plus each lane's offset.
    Z zLanes{};
    int64_t zFirst = 0;
    if constexpr (D != DepthKind::None) {
        zLanes = __builtin_convertvector(L::iota, Z) * in.sz->step;
        zFirst = in.sz->start + in.sz->step * int64_t(x0 - r.spanStart);
    }
    int zAt = x0;  // the x of zFirst
    // A screen-aligned picture keeps v along its rows: (v0 + 0 x i) x 1 is v0 in every lane.
    const bool vFixed = T != TexKind::None && !perspective && in.dv == 0.0f;
    SampleRows<N> fixedRows{};
    if constexpr (T != TexKind::None)
        if (vFixed) fixedRows = rowsAt<T, N>(s, F{} + (in.v0 + s.uvOffset));
    constexpr bool kMaskedTail = N >= 8 && D != DepthKind::D16;
    const int n = x1 - x0;
    if (n < N && !kMaskedTail) return x0;
    // u along a flat span is monotonic, so when both ends fall on texel pairs inside a clamped
    // texture every pixel between does, and no lane needs clamping. The ends are those of the
    // lanes the groups shade: with eight, every group lies inside a span of N or more; with
    // sixteen, the last (masked) group reaches past x1, and its lanes there read texels too.
    bool uInside = false;
    if constexpr (!perspective && (T == TexKind::LinearClamp || T == TexKind::PointClamp)) {
        const int last = N < 16 ? x1 - 1 : x0 + (n + N - 1) / N * N - 1;
        const float a = in.u0 + in.du * float(x0 - r.spanStart) + s.uvOffset;
        const float b = in.u0 + in.du * float(last - r.spanStart) + s.uvOffset;
        const float lo = a < b ? a : b, hi = a < b ? b : a;
        const float end = float(s.tex.width - (pointSampled(T) ? 0 : 1)) * (pointSampled(T) ? 1.0f : 256.0f);
        uInside = (N == 16 || n >= N) && lo >= 0.0f && hi < end;
    }
    // At most a texel a pixel where the span starts (u / q stepping by (du q - u dq) / q^2 with
    // perspective): the sampler may find a group's texels in one row of eight; at most two, in
    // a row of sixteen. A guess only; every way of sampling gives the same texels.
    int window = 0;
    if constexpr (T == TexKind::LinearWrap || T == TexKind::LinearClamp) {
        const float step = perspective ? in.du * r.q - in.u0 * r.dq : in.du;
        const float texel = perspective ? 256.0f * r.q * r.q : 256.0f;
        const float size = step < 0.0f ? -step : step;
        window = size < texel ? N : size < 2.0f * texel ? 2 * N : 0;
    }
    // Texture times diffuse in every channel, the stage most draws use: bilinear texels are
    // modulated in the sampler's 16-bit channels, without packing them first.
    constexpr bool kWideModulate =
        N >= 8 && (T == TexKind::LinearWrap || T == TexKind::LinearClamp);
    const bool texTimesDiffuse = readsDiffuse && in.aTex == ~0u && in.bDiffuse == ~0u &&
                                 (in.aDiffuse | in.aConst | in.bTex | in.bConst) == 0;
    const bool bAlphaOnly = in.bAlphaOnly;
    const W bAlpha = W(U{} + (in.bConst >> 24));
    int x = x0;
    I keep = I{} - 1;
    bool masked = false, last = false;
    for (;; x += N) {
        if (x + N > x1) {
            if (x == x1) break;
            if (n >= N && N < 16) {
                keep = L::iota >= x + N - x1;
                x = x1 - N;
            } else {
                keep = L::iota < x1 - x;
                masked = true;
            }
            last = true;
        }
        const int k = x - r.spanStart;
        const I ki = L::iota + k;
        const F i = __builtin_convertvector(ki, F);
        I live = keep;
        U depthValue{}, stored{};
        if constexpr (D != DepthKind::None) {
            zFirst += int64_t(x - zAt) * in.sz->step;
            zAt = x;
            depthValue = upperHalves<U>(zLanes + zFirst);
            if constexpr (D == DepthKind::D24) {
                stored = loadGroup<U>(in.depthRow + 4 * size_t(x), keep, masked);
                live &= I(depthValue <= (stored >> 8));
            } else {
                stored = __builtin_convertvector(loadLanes<H>(in.depthRow + 2 * size_t(x)), U);
                live &= I(depthValue <= stored);
            }
            if (!anyLane(live)) {
                if (last) break;
                continue;
            }
        }
        // Read before depth is written: the two targets' rows often lie at the same offset
        // from a page boundary, and a read that follows a write at the same offset waits on it.
        const U original = loadGroup<U>(row + x, keep, masked);
        // Without perspective w is 1, and x * 1 is x.
        F w{};
        if constexpr (perspective) w = 1.0f / (r.q + r.dq * i);
        auto weighted = [&](F v) {
            if constexpr (perspective) return v * w;
            else return v;
        };
        auto texU = [&] { return weighted(in.u0 + in.du * i) + s.uvOffset; };
        auto texRows = [&] {
            return vFixed ? fixedRows : rowsAt<T, N>(s, weighted(in.v0 + in.dv * i) + s.uvOffset);
        };
        U colour;
        if constexpr (kWideModulate) {
            if (texTimesDiffuse) {
                using M = typename L::M;
                WidePixels<M> diffuse;
                if (in.linearColour)
                    diffuse = widenChannels(M(linearLanes<U>(*in.cs, kAttrA, ki, 16)),
                                            M(linearLanes<U>(*in.cs, kAttrR, ki, 16)),
                                            M(linearLanes<U>(*in.cs, kAttrG, ki, 16)),
                                            M(linearLanes<U>(*in.cs, kAttrB, ki, 16)));
                else
                    diffuse = widenChannels(M(roundToInt(weighted(r.a + r.da * i))),
                                            M(roundToInt(weighted(r.r + r.dr * i))),
                                            M(roundToInt(weighted(r.g + r.dg * i))),
                                            M(roundToInt(weighted(r.b + r.db * i))));
                const WidePixels<M> texel =
                    sampleLanes<T, N, true>(s, texU(), texRows(), vFixed, uInside, window);
                colour = U(modulateWide(texel, diffuse));
            }
        }
        if (!kWideModulate || !texTimesDiffuse) {
            U diffuse{};
            if (readsDiffuse) {
                if (in.linearColour)
                    diffuse = (linearLanes<U>(*in.cs, kAttrA, ki, 16) << 24) |
                              (linearLanes<U>(*in.cs, kAttrR, ki, 16) << 16) |
                              (linearLanes<U>(*in.cs, kAttrG, ki, 16) << 8) |
                              linearLanes<U>(*in.cs, kAttrB, ki, 16);
                else
                    diffuse = packBytes<F, U>(weighted(r.a + r.da * i), weighted(r.r + r.dr * i),
                                              weighted(r.g + r.dg * i), weighted(r.b + r.db * i));
            }
            U texel = U{} + 0xFFFFFFFFu;
            if constexpr (T != TexKind::None)
                texel = sampleLanes<T, N>(s, texU(), texRows(), vFixed, uInside, window);
            colour = (texel & in.aTex) | (diffuse & in.aDiffuse) | in.aConst;
            if (bAlphaOnly)
                colour = (colour & 0x00FFFFFFu) | (mulLanes(colour >> 24, bAlpha) << 24);
            else if (!in.bWhite)
                colour =
                    modulateLanes(colour, (texel & in.bTex) | (diffuse & in.bDiffuse) | in.bConst);
        }
        if (in.fog) {
            const U f = r.fogConst ? U{} + r.fog
                        : in.linearFog ? linearLanes<U>(*in.cs, kAttrF, ki, 16)
                                       : toByteLanes<F, U>(weighted(r.f + r.df * i));
            colour = fogLanes(colour, f, fogRB, fogG);
        }
        if (in.alphaTest) live &= I((colour >> 24) >= in.alphaRef);
        const bool all = allLanes(live);
        if constexpr (D != DepthKind::None) {
            if (!anyLane(live)) {
                if (last) break;
                continue;
            }
            if (in.depthWrite) {
                if constexpr (D == DepthKind::D24) {
                    const U out = live ? (depthValue << 8) | (stored & 255u) : stored;
                    storeGroup(in.depthRow + 4 * size_t(x), out, keep, masked);
                } else {
                    storeLanes(in.depthRow + 2 * size_t(x), __builtin_convertvector(live ? depthValue : stored, H));
                }
            }
        }
        if constexpr (B != BlendKind::Off) colour = blendLanes<B>(colour, original | 0xFF000000u);
        colour &= 0x00FFFFFFu;
        if (!all) colour = live ? colour : original;
        storeGroup(row + x, colour, keep, masked);
        if (last) break;
    }
    return x1;
}

// kPixel: the span is the single pixel x0 (every pixel of a line, a point); the same code with
// its length known, so the span setup folds away and the pixel comes out the same.
// Otherwise the values are those of the whole span [r.spanStart, r.spanEnd), of which only
// [x0, x1) is shaded, so a span cut at a tile edge gives each pixel the value it has uncut.
template <TexKind T>
[[gnu::always_inline]] inline SpanConsts spanConsts(const DrawState& s, bool perspective, bool diffuseConst,
                                                    bool fogConst, uint32_t diffuse) {
    SpanConsts c;
    c.perspective = perspective;
    c.diffuseConst = diffuseConst;
    c.fogConst = fogConst;
    c.fog = s.fog;
    c.alphaTest = s.alphaTest;
    // With one diffuse colour the diffuse-selected bits are constants of the span, and an
    // input that comes out white needs no multiply (x 255 / 255 is exact).
    c.aDiffuse = s.aDiffuse, c.aConst = s.aWhite, c.bDiffuse = s.bDiffuse, c.bConst = s.bWhite;
    if (diffuseConst) {
        c.aConst |= diffuse & c.aDiffuse;
        c.bConst |= diffuse & c.bDiffuse;
        c.aDiffuse = c.bDiffuse = 0;
    }
    c.bWhite = s.bTex == 0 && c.bDiffuse == 0 && c.bConst == 0xFFFFFFFFu;
    // B of modulate(A, B) as one colour: white colour channels leave A's as they are.
    c.bAlphaOnly = !c.bWhite && s.bTex == 0 && c.bDiffuse == 0 && (c.bConst & 0x00FFFFFFu) == 0x00FFFFFFu;
    c.readsDiffuse = (c.aDiffuse | c.bDiffuse) != 0;
    // Without perspective, colour, fog and depth are stepped in fixed point.
    c.linearColour = !perspective && !diffuseConst;
    c.linearFog = c.fog && !perspective && !fogConst;
    const bool alphaOk = !c.alphaTest || s.alphaFunc == kCmpGreaterEqual || s.alphaFunc == kCmpAlways;
    c.vector = s.vectorSpans && alphaOk && (!wrapsTexture(T) || (s.uPow2 && s.vPow2));
    return c;
}

template <TexKind T, DepthKind D, BlendKind B, TargetKind F, bool kPixel, int N>
[[gnu::always_inline]] inline void shadeSpanBody(const DrawState& s, const SpanConsts& c, const RowAttrs& r, int y,
                                                 int x0, int x1) {
    if constexpr (kPixel) x1 = x0 + 1;
    const int origin = kPixel ? x0 : r.spanStart;
    uint8_t* const colourRow = s.colour + size_t(y) * size_t(s.colourPitch);
    const int bpp = targetBytes<F>(s);
    uint8_t* const depthRow = s.depth ? s.depth + size_t(y) * size_t(s.depthPitch) : nullptr;
    const bool d24 = D == DepthKind::D24 || (D == DepthKind::Any && s.depthFormat == Format::D24S8);
    const bool perspective = c.perspective, diffuseConst = c.diffuseConst, fogConst = c.fogConst;
    const bool fog = c.fog, alphaTest = c.alphaTest;
    const uint32_t fogRB = s.fogColour & 0x00FF00FFu, fogG = channel(s.fogColour, 8);
    // Texture coordinates in texel units from here on.
    const float u0 = r.u * s.uScale, du = r.du * s.uScale, v0 = r.v * s.vScale, dv = r.dv * s.vScale;
    const uint32_t aDiffuse = c.aDiffuse, aConst = c.aConst, bDiffuse = c.bDiffuse, bConst = c.bConst;
    const bool bWhite = c.bWhite;

    const int n = kPixel ? 1 : r.spanEnd - r.spanStart;
    const bool linearColour = c.linearColour, linearFog = c.linearFog;
    ColourSteps cs{};  // read only where set; zeroed so that no compiler thinks otherwise
    LinearStep sz;
    // The vector kernels set a span up with lanes, and take short spans' quotients from the
    // table, without a division on the row's critical path.
    constexpr bool kLaneSetUp = kVectorKernel<T, D, B, F> && !kPixel;
    const double perSpan = kLaneSetUp && n < kPerSpans ? kPerSpan.of[n]
                           : n > 1                        ? 1.0 / double(n - 1)
                                                          : 0.0;
    constexpr double kColourOne = 65536.0, kDepthOne = 4294967296.0;
    if constexpr (kLaneSetUp) {
        // The colour four as one set of lanes, fog (with the unused u, v, q) as another.
        if (linearColour)
            colourLanes(loadLanes<F4>(&r.r), loadLanes<F4>(&r.dr), n, perSpan, cs.start + kAttrR,
                        cs.step + kAttrR);
        if (linearFog)
            colourLanes(loadLanes<F4>(&r.f), loadLanes<F4>(&r.df), n, perSpan, cs.start + kAttrF,
                        cs.step + kAttrF);
    } else {
        // The reference the lanes above are held to, one LinearStep at a time.
        if (linearColour) {
            cs.set(kAttrR, LinearStep(r.r, r.dr, n, 255.0, 1.0, kColourOne, perSpan));
            cs.set(kAttrG, LinearStep(r.g, r.dg, n, 255.0, 1.0, kColourOne, perSpan));
            cs.set(kAttrB, LinearStep(r.b, r.db, n, 255.0, 1.0, kColourOne, perSpan));
            cs.set(kAttrA, LinearStep(r.a, r.da, n, 255.0, 1.0, kColourOne, perSpan));
        }
        if (linearFog) cs.set(kAttrF, LinearStep(r.f, r.df, n, 255.0, 1.0, kColourOne, perSpan));
    }
    if constexpr (D != DepthKind::None) {
        if (depthRow)
            sz = LinearStep(r.z, r.dz, n, 1.0, double(d24 ? kDepthMax24 : kDepthMax16), kDepthOne, perSpan);
    }

    int x = x0;
    if constexpr (kVectorKernel<T, D, B, F> && !kPixel) {
        if (c.vector) {
            const SpanInputs in{&r,     u0,        du,          v0,           dv,    s.aTex,   aDiffuse,
                                aConst, s.bTex,    bDiffuse,    bConst,       bWhite, linearColour, fog,
                                linearFog, alphaTest && s.alphaFunc == kCmpGreaterEqual, s.depthWrite, d24,
                                c.readsDiffuse, c.bAlphaOnly, s.alphaRef, &cs, &sz,
                                depthRow};
            uint32_t* const row = reinterpret_cast<uint32_t*>(colourRow);
            x = perspective ? vectorSpan<T, D, B, N, true>(s, in, row, x0, x1)
                            : vectorSpan<T, D, B, N, false>(s, in, row, x0, x1);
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
        else if (linearColour)
            diffuse = pack(cs.at(kAttrA, k), cs.at(kAttrR, k), cs.at(kAttrG, k), cs.at(kAttrB, k));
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
            const uint32_t f = fogConst    ? r.fog
                               : linearFog ? cs.at(kAttrF, k)
                                           : toByte((r.f + r.df * i) * w);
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

template <TexKind T, DepthKind D, BlendKind B, TargetKind F, bool kPixel, int N>
void shadeSpan(const DrawState& s, const RowAttrs& r, int y, int x0, int x1) {
    const SpanConsts c = spanConsts<T>(s, r.perspective, r.diffuseConst, r.fogConst, r.diffuse);
    shadeSpanBody<T, D, B, F, kPixel, N>(s, c, r, y, x0, x1);
}

#if ZEL_MASK_REGISTERS
// v > 0 ? (v < hi ? v : hi) : 0 lane by lane, NaN to 0: max returns its second operand, 0,
// for NaN.
[[gnu::always_inline]] inline __m512d clampLanes(__m512d v, __m512d hi) {
    return _mm512_min_pd(_mm512_max_pd(v, _mm512_setzero_pd()), hi);
}
// d >= 0 ? d + 0.5 : d - 0.5 lane by lane, as d plus 0.5 with d's sign: the two differ only
// at -0, and there both truncate to 0.
[[gnu::always_inline]] inline __m512d roundLanes(__m512d d) {
    const __m512i half = _mm512_castpd_si512(_mm512_set1_pd(0.5));
    const __m512i sign = _mm512_set1_epi64(int64_t(1) << 63);
    return _mm512_add_pd(d, _mm512_castsi512_pd(_mm512_ternarylogic_epi64(
                                half, _mm512_castpd_si512(d), sign, 0xF8)));
}

// Untextured, unblended rows with D24 and colour and fog stepped in fixed point: the rows of
// small Gouraud triangles. Eight rows are set up at once with the rows as lanes of double (each
// lane the scalar LinearStep's operations in its order), and a group of sixteen lanes shades
// two pieces of at most eight pixels (of two rows, or two parts of one), so that a triangle of
// short rows takes about half the groups. The two pieces never share a pixel, and each lane
// computes its pixel as the eight-pixel kernel does, so the pixels and depths are the same.
template <bool kFog, bool kDepthWrite>
uint64_t walkGouraudRows(const DrawState& s, const SpanConsts& c, const TriangleSetup& t,
                         const int32_t* spans, const PixelRect& r, int32_t y0, int32_t y1) {
    using D8 = double __attribute__((vector_size(64)));
    using I8 = int32_t __attribute__((vector_size(32)));
    using Z8 = int64_t __attribute__((vector_size(64)));
    using I = Lanes<16>::I;
    using U = Lanes<16>::U;
    using W = Lanes<16>::W;
    constexpr int kColours = 5;  // r, g, b, a and fog, in the planes' order
    const AttrPlanes& p = t.planes;
    const I8 iota8 = Lanes<8>::iota;
    const D8 rowOffsets = __builtin_convertvector(iota8, D8);
    const double px0 = p.x0, py0 = p.y0;
    const uint32_t colourBits = s.aTex | c.aConst, diffuseBits = c.aDiffuse;
    const W fogRB = W(U{} + (s.fogColour & 0x00FF00FFu));
    const W fogG = W(U{} + channel(s.fogColour, 8));
    // Copies no pixel store can alias (copying the whole state costs more than its rows here).
    uint8_t* const colour0 = s.colour;
    uint8_t* const depth0 = s.depth;
    const size_t colourPitch = size_t(s.colourPitch), depthPitch = size_t(s.depthPitch);
    const int32_t rx0 = r.x0, rx1 = r.x1;
    // Depth lanes' upper halves: the odd 32-bit lanes of two vectors of eight 64-bit lanes.
    const __m512i oddHalves =
        _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
    // Each lane's offset inside its piece.
    const I pieceLane =
        I(_mm512_inserti64x4(_mm512_castsi256_si512(__m256i(iota8)), __m256i(iota8), 1));
    // The steps along x rounded to float as RowAttrs holds them, one attribute a lane.
    const __m512d perPixels = _mm512_cvtps_pd(_mm512_cvtpd_ps(_mm512_loadu_pd(p.dx)));
    static_assert(kAttrLanes >= 8);
    uint64_t pixels = 0;
    for (int32_t yb = y0; yb < y1; yb += 8) {
        const int m = y1 - yb < 8 ? y1 - yb : 8;
        // The rows' (first, last) pairs; lanes past the last row read nothing.
        const __m512i ends = _mm512_maskz_loadu_epi32(__mmask16((1u << (2 * m)) - 1),
                                                      spans + 2 * size_t(yb - t.yMin));
        const I8 lo = I8(_mm512_cvtepi64_epi32(ends));
        const I8 hi = I8(_mm512_cvtepi64_epi32(_mm512_srli_epi64(ends, 32)));
        const I8 n = hi + 1 - lo;
        const D8 ox = __builtin_convertvector(lo, D8) - px0;
        const D8 oy = (double(yb) + rowOffsets) - py0;
        const __m512d last = _mm512_cvtepi32_pd(__m256i(n - 1));  // double(n - 1)
        const __mmask8 several = _mm256_cmpgt_epi32_mask(__m256i(n), _mm256_set1_epi32(1));
        // 1 / (n - 1) from the table (0 for a single pixel), or divided, which rounds the same.
        const __m512d perSpan =
            _mm256_cmpgt_epi32_mask(__m256i(n), _mm256_set1_epi32(17))
                ? _mm512_maskz_div_pd(several, _mm512_set1_pd(1.0), last)
                : _mm512_maskz_permutex2var_pd(several, _mm512_loadu_pd(kPerSpan.of + 2),
                                               _mm512_cvtepi32_epi64(__m256i(n - 2)),
                                               _mm512_loadu_pd(kPerSpan.of + 10));
        const __m512d colourOne = _mm512_set1_pd(65536.0), top = _mm512_set1_pd(255.0);
        __m512i startLanes[kColours] = {}, stepLanes[kColours] = {};
        for (int a = 0; a < kColours; ++a) {
            if (!kFog && a == kAttrF) continue;
            // The row's value rounded to float as RowAttrs holds it, then colourLanes' steps.
            const D8 value = p.base[a] + p.dx[a] * ox + p.dy[a] * oy;
            const __m512d first = _mm512_cvtps_pd(_mm512_cvtpd_ps(__m512d(value)));
            const __m512d perPixel = _mm512_permutexvar_pd(_mm512_set1_epi64(a), perPixels);
            const __m512d va = clampLanes(first, top);
            const __m256i s0 = _mm512_cvttpd_epi32(
                _mm512_mul_pd(_mm512_add_pd(va, _mm512_set1_pd(0.5)), colourOne));
            const __m512d vb = clampLanes(_mm512_add_pd(first, _mm512_mul_pd(perPixel, last)), top);
            const __m512d d =
                _mm512_mul_pd(_mm512_mul_pd(_mm512_sub_pd(vb, va), perSpan), colourOne);
            startLanes[a] = _mm512_castsi256_si512(s0);
            stepLanes[a] = _mm512_castsi256_si512(_mm512_maskz_cvttpd_epi32(several, roundLanes(d)));
        }
        // Depth as LinearStep(z, dz, n, 1, kDepthMax24, 2^32, perSpan).
        Z8 zStart, zStep;
        {
            const double zdx = p.dx[kAttrZ];
            const __m512d scale = _mm512_set1_pd(double(kDepthMax24)),
                          one = _mm512_set1_pd(4294967296.0);
            const __m512d unit = _mm512_set1_pd(1.0);
            const __m512d first = __m512d(p.base[kAttrZ] + zdx * ox + p.dy[kAttrZ] * oy);
            const __m512d va = _mm512_mul_pd(clampLanes(first, unit), scale);
            const __m512d end = _mm512_add_pd(first, _mm512_mul_pd(_mm512_set1_pd(zdx), last));
            const __m512d vb = _mm512_mul_pd(clampLanes(end, unit), scale);
            const __m512d d = _mm512_mul_pd(_mm512_mul_pd(_mm512_sub_pd(vb, va), perSpan), one);
            zStart =
                Z8(_mm512_cvttpd_epi64(_mm512_mul_pd(_mm512_add_pd(va, _mm512_set1_pd(0.5)), one)));
            zStep = Z8(_mm512_maskz_cvttpd_epi64(several, roundLanes(d)));
        }
        // Each row cut to the rect; `shaded` marks the rows left with a pixel.
        int32_t spanStart[8], x0s[8], x1s[8];
        const I8 cut0 = I8(_mm256_max_epi32(__m256i(lo), _mm256_set1_epi32(rx0)));
        const I8 cut1 = I8(_mm256_min_epi32(__m256i(hi + 1), _mm256_set1_epi32(rx1)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(spanStart), __m256i(lo));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(x0s), __m256i(cut0));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(x1s), __m256i(cut1));
        const I8 widths = cut1 - cut0;
        const __mmask8 shaded =
            _mm256_mask_cmpgt_epi32_mask(__mmask8((1u << m) - 1), __m256i(widths), __m256i(I8{}));
        pixels += uint64_t(uint32_t(_mm512_reduce_add_epi32(
            _mm512_castsi256_si512(_mm256_maskz_mov_epi32(shaded, __m256i(widths))))));
        const bool narrow =
            _mm256_mask_cmpgt_epi32_mask(shaded, __m256i(widths), _mm256_set1_epi32(8)) == 0;
        // Shades piece a (row ja from x xa, na pixels) in the low lanes and piece b in the high
        // ones (nb 0: none).
        auto shade = [&](int ja, int32_t xa, int na, int jb, int32_t xb, int nb) {
            const __mmask16 keep = __mmask16(((1u << na) - 1) | (((1u << nb) - 1) << 8));
            const int32_t ka = xa - spanStart[ja], kb = xb - spanStart[jb];
            const size_t ya = size_t(yb + ja), yb2 = size_t(yb + jb);
            uint8_t* const depthA = depth0 + ya * depthPitch + 4 * size_t(xa);
            uint8_t* const depthB = depth0 + yb2 * depthPitch + 4 * size_t(xb);
            // start + step k lane by lane, in 64-bit integers (so in any order).
            auto depthLanes = [&](int j, int32_t kj) {
                const __m512i at = _mm512_set1_epi64(j);
                const Z8 z0 = Z8(_mm512_permutexvar_epi64(at, __m512i(zStart)));
                const Z8 dz = Z8(_mm512_permutexvar_epi64(at, __m512i(zStep)));
                return z0 + dz * (__builtin_convertvector(iota8, Z8) + int64_t(kj));
            };
            const Z8 za = depthLanes(ja, ka), zb = depthLanes(jb, kb);
            const U depthValue = U(_mm512_permutex2var_epi32(__m512i(za), oddHalves, __m512i(zb)));
            const U stored = U(_mm512_inserti64x4(
                _mm512_castsi256_si512(_mm256_maskz_loadu_epi32(__mmask8(keep), depthA)),
                _mm256_maskz_loadu_epi32(__mmask8(keep >> 8), depthB), 1));
            const __mmask16 live =
                _mm512_mask_cmple_epu32_mask(keep, __m512i(depthValue), __m512i(stored >> 8));
            const __m512i rows =
                _mm512_inserti64x4(_mm512_set1_epi32(ja), _mm256_set1_epi32(jb), 1);
            const I k =
                pieceLane + I(_mm512_inserti64x4(_mm512_set1_epi32(ka), _mm256_set1_epi32(kb), 1));
            auto fixed = [&](int a) {
                const I s0 = I(_mm512_permutexvar_epi32(rows, startLanes[a]));
                const I d0 = I(_mm512_permutexvar_epi32(rows, stepLanes[a]));
                return s0 + d0 * k;
            };
            auto stepped = [&](int a) { return U(fixed(a) >> 16); };
            // (v >> 16) << 24, << 16 and << 8 of each channel's fixed-point v, each as one shift
            // or none and a mask.
            const U diffuse = ((U(fixed(kAttrA)) << 8) & 0xFF000000u) |
                              (U(fixed(kAttrR)) & 0xFFFF0000u) |
                              (U(fixed(kAttrG) >> 8) & 0xFFFFFF00u) | stepped(kAttrB);
            U colour = colourBits | (diffuse & diffuseBits);
            if constexpr (kFog) {
                colour = fogLanes(colour, stepped(kAttrF), fogRB, fogG);
            }
            colour &= 0x00FFFFFFu;
            if constexpr (kDepthWrite) {
                const __m512i out = __m512i((depthValue << 8) | (stored & 255u));
                _mm256_mask_storeu_epi32(depthA, __mmask8(live), _mm512_castsi512_si256(out));
                _mm256_mask_storeu_epi32(depthB, __mmask8(live >> 8),
                                         _mm512_extracti64x4_epi64(out, 1));
            }
            uint8_t* const colourA = colour0 + ya * colourPitch + 4 * size_t(xa);
            uint8_t* const colourB = colour0 + yb2 * colourPitch + 4 * size_t(xb);
            _mm256_mask_storeu_epi32(colourA, __mmask8(live),
                                     _mm512_castsi512_si256(__m512i(colour)));
            _mm256_mask_storeu_epi32(colourB, __mmask8(live >> 8),
                                     _mm512_extracti64x4_epi64(__m512i(colour), 1));
        };
        if (narrow) {
            // Each row one piece: the rows with pixels two at a time.
            unsigned left = shaded;
            while (left) {
                const int ja = __builtin_ctz(left);
                left &= left - 1;
                if (!left) {
                    shade(ja, x0s[ja], x1s[ja] - x0s[ja], ja, x0s[ja], 0);
                    break;
                }
                const int jb = __builtin_ctz(left);
                left &= left - 1;
                shade(ja, x0s[ja], x1s[ja] - x0s[ja], jb, x0s[jb], x1s[jb] - x0s[jb]);
            }
            continue;
        }
        int pendingRow = -1, pendingCount = 0;
        int32_t pendingX = 0;
        for (int j = 0; j < m; ++j)
            for (int32_t x = x0s[j]; x < x1s[j]; x += 8) {
                const int count = x1s[j] - x < 8 ? x1s[j] - x : 8;
                if (pendingRow < 0) {
                    pendingRow = j, pendingX = x, pendingCount = count;
                } else {
                    shade(pendingRow, pendingX, pendingCount, j, x, count);
                    pendingRow = -1;
                }
            }
        if (pendingRow >= 0) shade(pendingRow, pendingX, pendingCount, pendingRow, pendingX, 0);
    }
    return pixels;
}
#endif

// walkTriangle with the span kernel folded in: what a row's set-up reads of the draw state and
// of the triangle is loaded once for all its rows, and no row is a call.
template <TexKind T, DepthKind D, BlendKind B, TargetKind F, int N>
uint64_t walkSpans(const DrawState& s, const TriangleSetup& t, const int32_t* spans, const PixelRect& r) {
    uint64_t pixels = 0;
    const int32_t y0 = r.y0 > t.yMin ? r.y0 : t.yMin, y1 = r.y1 < t.yMax + 1 ? r.y1 : t.yMax + 1;
    if (y0 >= y1) return 0;
#if ZEL_MASK_REGISTERS
    if constexpr (T == TexKind::None && D == DepthKind::D24 && B == BlendKind::Off &&
                  F == TargetKind::X8 && N == 8) {
        const AttrPlanes& p = t.planes;
        const SpanConsts c = spanConsts<T>(s, p.perspective, p.diffuseConst, p.fogConst, p.diffuse);
        const bool alphaTested = c.alphaTest && s.alphaFunc == kCmpGreaterEqual;
        if (c.vector && c.linearColour && c.bWhite && !alphaTested && (!c.fog || c.linearFog) &&
            s.depth) {
            if (c.fog)
                return s.depthWrite ? walkGouraudRows<true, true>(s, c, t, spans, r, y0, y1)
                                    : walkGouraudRows<true, false>(s, c, t, spans, r, y0, y1);
            return s.depthWrite ? walkGouraudRows<false, true>(s, c, t, spans, r, y0, y1)
                                : walkGouraudRows<false, false>(s, c, t, spans, r, y0, y1);
        }
    }
#endif
    // Copies no pixel store can alias, so what the rows read of them stays in registers.
    const DrawState ls = s;
    const AttrPlanes& planes = t.planes;
    const SpanConsts c = spanConsts<T>(ls, planes.perspective, planes.diffuseConst, planes.fogConst, planes.diffuse);
    // AttrPlanes::rowAt with the float attributes as two sets of four lanes; what is the same on
    // every row (the flags, the steps along x) is set once.
    const PlaneLanes colourPlanes(planes, kAttrR), otherPlanes(planes, kAttrF);
    const double px0 = planes.x0, py0 = planes.y0;
    const double zBase = planes.base[kAttrZ], zdx = planes.dx[kAttrZ], zdy = planes.dy[kAttrZ];
    RowAttrs row;
    row.perspective = planes.perspective;
    row.diffuseConst = planes.diffuseConst;
    row.fogConst = planes.fogConst;
    row.diffuse = planes.diffuse;
    row.fog = planes.fog;
    const F4 colourSteps = colourPlanes.step(), otherSteps = otherPlanes.step();
    std::memcpy(&row.dr, &colourSteps, sizeof(F4));
    std::memcpy(&row.df, &otherSteps, sizeof(F4));
    row.dz = zdx;
    // Rows lie a pitch apart, too far for the hardware to fetch ahead, and the rows of a small
    // triangle are mostly lines no draw of the frame has touched yet: the first kAhead rows'
    // colour and depth lines are fetched before any is shaded, each later row's kAhead rows
    // before it is, so that the rows' fetches overlap.
    constexpr int32_t kAhead = 6;
    const int depthBytes = D == DepthKind::D16 ? 2 : 4;
    auto fetchRow = [&](int32_t y) {
        const int32_t* span = spans + 2 * size_t(y - t.yMin);
        const int32_t x0 = span[0] > r.x0 ? span[0] : r.x0;
        const int32_t x1 = span[1] + 1 < r.x1 ? span[1] + 1 : r.x1;
        if (x0 >= x1) return;
        auto lines = [](const uint8_t* first, const uint8_t* last) {
            const uintptr_t end = uintptr_t(last);
            for (uintptr_t a = uintptr_t(first) & ~uintptr_t(63); a <= end; a += 64)
                __builtin_prefetch(reinterpret_cast<const void*>(a), 1);
        };
        const uint8_t* c = ls.colour + size_t(y) * size_t(ls.colourPitch);
        lines(c + 4 * size_t(x0), c + 4 * size_t(x1 - 1));
        if (D != DepthKind::None && ls.depth) {
            const uint8_t* d = ls.depth + size_t(y) * size_t(ls.depthPitch);
            lines(d + depthBytes * size_t(x0), d + depthBytes * size_t(x1 - 1));
        }
    };
    for (int32_t y = y0; y < y1 && y < y0 + kAhead; ++y) fetchRow(y);
    for (int32_t y = y0; y < y1; ++y) {
        if (y + kAhead < y1) fetchRow(y + kAhead);
        const int32_t* span = spans + 2 * size_t(y - t.yMin);
        const int32_t lo = span[0], hi = span[1];
        const int32_t x0 = lo > r.x0 ? lo : r.x0, x1 = hi + 1 < r.x1 ? hi + 1 : r.x1;
        if (x0 >= x1) continue;
        const double ox = double(lo) - px0, oy = double(y) - py0;
        const F4 colours = colourPlanes.at(ox, oy), others = otherPlanes.at(ox, oy);
        std::memcpy(&row.r, &colours, sizeof(F4));
        std::memcpy(&row.f, &others, sizeof(F4));
        row.z = zBase + zdx * ox + zdy * oy;
        row.spanStart = lo;
        row.spanEnd = hi + 1;
        shadeSpanBody<T, D, B, F, false, N>(ls, c, row, y, x0, x1);
        pixels += uint64_t(x1 - x0);
    }
    return pixels;
}

// walkLine with the one-pixel kernel folded in and its state worked out once for the line.
template <TexKind T, DepthKind D, BlendKind B, TargetKind F>
uint64_t walkLinePixels(const DrawState& s, const LineSetup& l, const PixelRect& r) {
    const DrawState ls = s;  // a copy no pixel store can alias
    const RowAttrs& f = l.row;
    const SpanConsts c = spanConsts<T>(ls, f.perspective, f.diffuseConst, f.fogConst, f.diffuse);
    return forLinePixels(l, r, [&](const RowAttrs& row, int32_t px, int32_t py) {
        shadeSpanBody<T, D, B, F, true, 4>(ls, c, row, py, px, px + 1);
    });
}

template <int I>
constexpr LineKernel lineKernelAt() {
    constexpr auto t = TexKind(I % kTexKinds);
    constexpr auto d = DepthKind((I / kTexKinds) % kDepthKinds);
    constexpr auto b = BlendKind((I / (kTexKinds * kDepthKinds)) % kBlendKinds);
    constexpr auto f = TargetKind(I / (kTexKinds * kDepthKinds * kBlendKinds));
    return &walkLinePixels<t, d, b, f>;
}

template <int... I>
constexpr LineTable makeLineTable(std::integer_sequence<int, I...>) {
    return LineTable{lineKernelAt<I>()...};
}

template <int I, int N>
constexpr TriangleKernel triangleKernelAt() {
    constexpr auto t = TexKind(I % kTexKinds);
    constexpr auto d = DepthKind((I / kTexKinds) % kDepthKinds);
    constexpr auto b = BlendKind((I / (kTexKinds * kDepthKinds)) % kBlendKinds);
    constexpr auto f = TargetKind(I / (kTexKinds * kDepthKinds * kBlendKinds));
    if constexpr (!kVectorAt<t, d, b, f, N>)
        return nullptr;
    else return &walkSpans<t, d, b, f, N>;
}

template <int N, int... I>
constexpr TriangleTable makeTriangleTable(std::integer_sequence<int, I...>) {
    return TriangleTable{triangleKernelAt<I, N>()...};
}

template <int I, bool kPixel, int N>
constexpr SpanKernel kernelAt() {
    constexpr auto t = TexKind(I % kTexKinds);
    constexpr auto d = DepthKind((I / kTexKinds) % kDepthKinds);
    constexpr auto b = BlendKind((I / (kTexKinds * kDepthKinds)) % kBlendKinds);
    constexpr auto f = TargetKind(I / (kTexKinds * kDepthKinds * kBlendKinds));
    // Kernels that never run vectors are the same at every width: the narrow table's serve.
    if constexpr (N > 4 && (kPixel || !kVectorAt<t, d, b, f, N>))
        return nullptr;
    else return &shadeSpan<t, d, b, f, kPixel, N>;
}

template <bool kPixel, int N, int... I>
constexpr KernelTable makeTable(std::integer_sequence<int, I...>) {
    return KernelTable{kernelAt<I, kPixel, N>()...};
}

template <int N>
constexpr LineTable lineTableFor() {
    if constexpr (N == 4) return makeLineTable(std::make_integer_sequence<int, kKernelCount>{});
    else return LineTable{};
}

// The span and one-pixel tables of one vector width.
template <int N>
constexpr KernelTables makeKernelTables() {
    constexpr bool kGeneric = N == 4;
    return {makeTable<false, N>(std::make_integer_sequence<int, kKernelCount>{}),
            makeTable<true, N>(std::make_integer_sequence<int, kKernelCount>{}),
            makeTriangleTable<N>(std::make_integer_sequence<int, kKernelCount>{}),
            lineTableFor<N>(),
            kGeneric ? &shadeSpan<TexKind::Any, DepthKind::Any, BlendKind::Any, TargetKind::Any, false, N> : nullptr,
            kGeneric ? &shadeSpan<TexKind::Any, DepthKind::Any, BlendKind::Any, TargetKind::Any, true, N> : nullptr};
}

}  // namespace
}  // namespace zel
