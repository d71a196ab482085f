// Kernel choice: the state combination's entry in the kernel tables, at the vector width the
// processor runs, and stage 0 resolved into the masks the kernels read.
#include "device/SpanKernels.h"

namespace zel {

namespace {

// Index into the kernel tables, or -1 for the generic kernel.
int pickKernel(const DrawState& s) {
    // Stays None when no texture is sampled, so leftover address and filter settings cannot push
    // an untextured draw to the generic kernel.
    TexKind t = TexKind::None;
    if (s.sampleTexture) {
        // A table entry has one address mode for both axes, so wrap on u with clamp on v, or any
        // third mode, goes generic.
        if (s.addressU != s.addressV || (s.addressU != kAddressWrap && s.addressU != kAddressClamp))
            return -1;
        const bool wrap = s.addressU == kAddressWrap;
        t = s.linear ? (wrap ? TexKind::LinearWrap : TexKind::LinearClamp)
                     : (wrap ? TexKind::PointWrap : TexKind::PointClamp);
    }
    DepthKind d = DepthKind::None;
    if (s.depth) {
        if (s.depthFunc != kCmpLessEqual) return -1;
        // Any depth format other than D24S8 is indexed as D16. Draws that differ only in
        // depthWrite, fog or alpha test share an entry, as none of them enters the index.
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
    // Mixed radix, texture kind varying fastest: LinearWrap, D24, AlphaInv and R565 give 3 +
    // kTexKinds * (2 + kDepthKinds * (1 + kBlendKinds * 1)). The tables must be laid out in this
    // same order.
    return int(t) + kTexKinds * (int(d) + kDepthKinds * (int(b) + kBlendKinds * int(f)));
}

// What one input of modulate(A, B) reads, for the colour channels and for alpha separately.
enum class Input { Texture, Diffuse, White };

void inputMasks(Input colour, Input alpha, uint32_t& tex, uint32_t& diffuse, uint32_t& white) {
    constexpr uint32_t kColour = 0x00FFFFFFu, kAlpha = 0xFF000000u;
    // The three masks never overlap and together cover all 32 bits: texture colour with diffuse
    // alpha gives 0x00FFFFFF, 0xFF000000 and 0.
    tex = (colour == Input::Texture ? kColour : 0) | (alpha == Input::Texture ? kAlpha : 0);
    diffuse = (colour == Input::Diffuse ? kColour : 0) | (alpha == Input::Diffuse ? kAlpha : 0);
    white = (colour == Input::White ? kColour : 0) | (alpha == Input::White ? kAlpha : 0);
}

// The two inputs of modulate(A, B) for one operation.
void operands(Combine op, bool arg1Tex, bool arg2Tex, bool textured, Input& a, Input& b) {
    // With no texture sampled, a texture argument counts as white, so texture times diffuse leaves
    // plain diffuse.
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
        // Bilinear coordinates carry 8 fraction bits: at width 64, u = 0.5 scales to 8192, and
        // less 128 is 8064 = 31 * 256 + 128, halfway between texels 31 and 32.
        const float sub = s.linear ? 256.0f : 1.0f;
        s.uScale = float(s.tex.width) * sub;
        s.vScale = float(s.tex.height) * sub;
        s.uvOffset = s.linear ? -128.0f : 0.0f;  // bilinear weights around texel centres
        // Clearing the lowest set bit leaves zero only for a power of two: 64 & 63 is 0, but 96 &
        // 95 is 64.
        s.uPow2 = (s.tex.width & (s.tex.width - 1)) == 0;
        s.vPow2 = (s.tex.height & (s.tex.height - 1)) == 0;
    }
    const KernelTables& narrow = kernels4();
    const int index = pickKernel(s);
    // The generic kernels come from the four-wide table whatever vectorWidth asks.
    if (index < 0) {
        s.kernel = narrow.generic;
        s.pixelKernel = narrow.genericPixel;
        s.triangleKernel = nullptr;
        s.lineKernel = nullptr;
        return;
    }
    static const bool kAvx2 = __builtin_cpu_supports("avx2");
    static const bool kAvx512 = kAvx2 && __builtin_cpu_supports("avx512f") &&
                                __builtin_cpu_supports("avx512vl") &&
                                __builtin_cpu_supports("avx512bw") &&
                                __builtin_cpu_supports("avx512dq");
    const bool masks = kAvx512 && s.maskRegisters;
    // An empty sixteen-wide entry drops to the masked eight-wide table.
    const bool sixteen =
        masks && (s.vectorWidth == 0 || s.vectorWidth == 16) && kernels16().spans[size_t(index)];
    const KernelTables& wider = sixteen ? kernels16() : masks ? kernels8Masked() : kernels8();
    // The table chosen above may be one the processor cannot run, so its entry is taken only after
    // the AVX2 test. Null here means the four-wide kernels.
    const SpanKernel wide = kAvx2 && s.vectorWidth != 4 ? wider.spans[size_t(index)] : nullptr;
    s.kernel = wide ? wide : narrow.spans[size_t(index)];
    // Taken from the same table as the span kernel, so both run at one width.
    s.triangleKernel = wide ? wider.triangles[size_t(index)] : narrow.triangles[size_t(index)];
    s.pixelKernel = narrow.pixels[size_t(index)];
    s.lineKernel = narrow.lines[size_t(index)];
}

}  // namespace zel
