// The loading font: atlas packing, the 4-bit alpha conversion and the batched quad drawing.
#include "player/LoadingFont.h"

#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "clip/DrawingStates.h"
#include "platform/SystemFont.h"

namespace zel {

// Turns a system font into a single glyph atlas texture and draws strings from it as batches of
// textured quads. build picks the atlas side, rasterizes the characters and records where each
// lies as texture fractions; drawText multiplies those fractions by the texture size and divides
// by textScale to get screen pixels. Both build and createVertexBuffer have to succeed before text
// can appear, and drawText returns kFail while there is no vertex buffer. Every batch reuses that
// one buffer, which is locked, filled, unlocked and drawn in turn.
LoadingFont::LoadingFont(const char* face, int32_t h, uint32_t f) : height(h), flags(f) {
    std::snprintf(faceName, sizeof faceName, "%s", face ? face : "");
}

int32_t LoadingFont::atlasSize(int32_t h) {
    return h > 40 ? 1024 : h > 20 ? 512 : 256;
}

// The size and scale members change at once, but texture is assigned only after the atlas has been
// filled, so an early return leaves the previous texture in place.
Result LoadingFont::build(Device& dev) {
    int32_t size = atlasSize(height);
    textScale = 1.0f;
    DeviceCaps caps;
    dev.getDeviceCaps(caps);
    // A device that cannot hold the atlas gets a smaller one with glyphs rendered smaller;
    // drawing scales them back up.
    if (caps.maxTextureWidth > 0 && static_cast<uint32_t>(size) > caps.maxTextureWidth) {
        // Height 48 asks for a side of 1024; on a device limited to 512 this gives textScale 0.5
        // and a side of 512.
        textScale = static_cast<float>(caps.maxTextureWidth) / static_cast<float>(size);
        size = static_cast<int32_t>(caps.maxTextureWidth);
    }
    textureWidth = textureHeight = size;

    Ref<Texture> atlas;
    Result r = dev.createTexture(size, size, 1, kUsageNone, Format::A4R4G4B4, Pool::Managed, atlas);
    if (failed(r)) return r;

    // A point is 1/72 inch, so scaling the dots per inch scales the glyphs. With 96 dots per inch,
    // height 48 is 64 pixels at full scale and 32 at textScale 0.5.
    const int32_t dpi = static_cast<int32_t>(kSystemFontDpi * textScale);
    auto font = SystemFont::create(faceName, -mulDiv(height, dpi, 72),
                                   (flags & kFontBold) ? kFontWeightBold : kFontWeightNormal,
                                   (flags & kFontItalic) != 0);
    if (!font) {
        std::fprintf(stderr, "zelvanor: loading font: no system font for \"%s\"\n", faceName);
        return kFail;
    }

    // One 32-bit pixel per atlas texel, starting at zero so that everything outside the glyphs
    // converts to fully transparent.
    std::vector<uint32_t> pixels(static_cast<size_t>(size) * size, 0);
    const BitmapView bitmap{pixels.data(), size, size, size * 4};
    int32_t x = 0, y = 0;
    for (int c = kFirstChar; c <= kLastChar; ++c) {
        const char ch = static_cast<char>(c);
        const TextExtent e = font->measure(std::string_view(&ch, 1));
        // The extra 1 is the gap after each glyph. With a side of 256 and x at 250, a glyph 5 wide
        // still fits, while one 6 wide starts a new row. The row step uses the height of the glyph
        // that wraps, so rows stay apart only if characters measure equally tall.
        if (x + e.cx + 1 > size) {
            x = 0;
            y += e.cy + 1;
        }
        font->draw(bitmap, x, y, std::string_view(&ch, 1));
        // Stored without the gap texel, as fractions, so drawText needs the same texture size to
        // recover the glyph's measures.
        float* rect = glyphRect[c - kFirstChar];
        rect[0] = static_cast<float>(x) / size;
        rect[1] = static_cast<float>(y) / size;
        rect[2] = static_cast<float>(x + e.cx) / size;
        rect[3] = static_cast<float>(y + e.cy) / size;
        x += e.cx + 1;
    }

    // White text on black: the top four bits of any colour byte are the glyph's coverage.
    LockedRect locked;
    if (succeeded(atlas->lockRect(0, locked, nullptr, 0))) {
        // The texture's pitch may be wider than size * 2 bytes, so each row's address is computed
        // from it rather than running on from the row before.
        for (int32_t row = 0; row < size; ++row) {
            auto* out = reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(locked.bits) +
                                                    static_cast<ptrdiff_t>(row) * locked.pitch);
            const uint32_t* in = pixels.data() + static_cast<size_t>(row) * size;
            for (int32_t col = 0; col < size; ++col) {
                // Coverage 0x80 becomes 8 and the texel 0x8FFF: white with alpha 8 of 15. White
                // lets the modulate stage in drawText give the glyph exactly the vertex colour.
                const uint32_t a = (in[col] >> 4) & 0xF;
                out[col] = a ? static_cast<uint16_t>((a << 12) | 0x0FFF) : 0;
            }
        }
        atlas->unlockRect(0);
    }
    texture = atlas;
    return kOk;
}

// 300 vertices of 28 bytes make 8400 bytes. The buffer is dynamic because drawText locks it with
// discard for each batch.
Result LoadingFont::createVertexBuffer(Device& device) {
    return device.createVertexBuffer(kMaxVertices * sizeof(TextVertex),
                                     kUsageWriteOnly | kUsageDynamic, 0, Pool::Default,
                                     vertexBuffer);
}

Result LoadingFont::drawText(Device& d, float x, float y, uint32_t colour, const char* text,
                             uint32_t drawFlags) {
    if (!vertexBuffer) return kFail;
    // Every state the text depends on is set here, so it looks the same whatever was drawn
    // before.
    const uint32_t filter = (drawFlags & kFontLinearFilter) ? kFilterLinear : kFilterPoint;
    // Has to stay alive until the last draw below, since every batch relies on these states.
    DrawingStates states(d);
    states.texture(texture.get())
        .set(RenderState::AlphaBlendEnable, 1)
        .set(RenderState::SrcBlend, kBlendSrcAlpha)
        .set(RenderState::DestBlend, kBlendInvSrcAlpha)
        .set(RenderState::AlphaTestEnable, 1)
        .set(RenderState::AlphaRef, 8)
        .set(RenderState::AlphaFunc, kCmpGreaterEqual)
        .set(RenderState::FillMode, kFillSolid)
        .set(RenderState::CullMode, kCullCounterClockwise)
        .set(RenderState::ZEnable, kDepthFalse)
        .set(RenderState::StencilEnable, 0)
        .set(RenderState::Clipping, 1)
        .set(RenderState::EdgeAntialias, 0)
        .set(RenderState::ClipPlaneEnable, 0)
        .set(RenderState::VertexBlend, kVertexBlendDisable)
        .set(RenderState::IndexedVertexBlendEnable, 0)
        .set(RenderState::FogEnable, 0)
        .set(0, TextureStageState::ColorOp, kOpModulate)
        .set(0, TextureStageState::ColorArg1, kArgTexture)
        .set(0, TextureStageState::ColorArg2, kArgDiffuse)
        .set(0, TextureStageState::AlphaOp, kOpModulate)
        .set(0, TextureStageState::AlphaArg1, kArgTexture)
        .set(0, TextureStageState::AlphaArg2, kArgDiffuse)
        .set(0, TextureStageState::MinFilter, filter)
        .set(0, TextureStageState::MagFilter, filter)
        .set(0, TextureStageState::MipFilter, kFilterNone)
        .set(0, TextureStageState::TexCoordIndex, 0)
        .set(0, TextureStageState::TextureTransformFlags, kTextureTransformDisable)
        .set(1, TextureStageState::ColorOp, kOpDisable)
        .set(1, TextureStageState::AlphaOp, kOpDisable)
        .vertexFormat(kFvfTextVertex);
    d.setStreamSource(0, vertexBuffer.get(), sizeof(TextVertex));

    void* memory = nullptr;
    // Doubles as the sign that the buffer is locked: null after a failed lock, which ends the loop
    // and skips the final unlock.
    TextVertex* v = nullptr;
    if (succeeded(vertexBuffer->lock(0, 0, &memory, kLockDiscard)))
        v = static_cast<TextVertex*>(memory);
    uint32_t triangles = 0;
    const float startX = x;
    const float tw = static_cast<float>(textureWidth), th = static_cast<float>(textureHeight);
    for (const char* p = text ? text : ""; *p != '\0' && v != nullptr; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        // Tested before the range check, which would otherwise drop the line feed as a character
        // below 32.
        if (c == '\n') {
            // The atlas row height is in atlas texels, so undo its reduction like the glyphs.
            const float* blank = glyphRect[0];
            x = startX;
            y += (blank[3] - blank[1]) * th / textScale;
            continue;
        }
        if (c < kFirstChar || c > kLastChar) continue;
        const float* r = glyphRect[c - kFirstChar];
        const float l = r[0], t = r[1], rt = r[2], b = r[3];
        // At textScale 0.5, a glyph of 20 x 32 texels is drawn 40 x 64 pixels, the size it would
        // have had in a full-size atlas.
        const float w = (rt - l) * tw / textScale, h = (b - t) * th / textScale;
        // The half-pixel shift lines texel centres up with pixel centres where the device puts
        // pixel centres at whole coordinates; without it point-sampled glyphs could lose or double
        // a row or column.
        const float x0 = x - 0.5f, y0 = y - 0.5f, x1 = x + w - 0.5f, y1 = y + h - 0.5f;
        TextVertex* q = v + triangles * 3;
        // Both triangles run clockwise on screen. The cull mode set above drops counter-clockwise
        // ones, so keep this order. An rhw of 1 marks positions already in screen space.
        q[0] = {x0, y1, 0.9f, 1.0f, colour, l, b};
        q[1] = {x0, y0, 0.9f, 1.0f, colour, l, t};
        q[2] = {x1, y1, 0.9f, 1.0f, colour, rt, b};
        q[3] = {x1, y0, 0.9f, 1.0f, colour, rt, t};
        q[4] = {x1, y1, 0.9f, 1.0f, colour, rt, b};
        q[5] = {x0, y0, 0.9f, 1.0f, colour, l, t};
        triangles += 2;
        x += w;
        // Reached after 49 glyphs, which is 98 triangles or 294 vertices, within the 300 the
        // buffer holds. The buffer is unlocked before the draw reads it, and discard then hands
        // out fresh memory, so writing starts again at its beginning.
        if (triangles >= static_cast<uint32_t>(kMaxTrianglesPerDraw)) {
            vertexBuffer->unlock();
            d.drawPrimitive(PrimitiveType::TriangleList, 0, triangles);
            triangles = 0;
            v = nullptr;
            if (succeeded(vertexBuffer->lock(0, 0, &memory, kLockDiscard)))
                v = static_cast<TextVertex*>(memory);
        }
    }
    if (v != nullptr) vertexBuffer->unlock();
    // Draws the last, partly filled batch. Nothing is left when the text ended exactly on a full
    // batch.
    if (triangles > 0) d.drawPrimitive(PrimitiveType::TriangleList, 0, triangles);
    return kOk;
}

}  // namespace zel
