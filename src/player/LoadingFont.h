// The font of the loading progress number: the printable ASCII characters of a system font,
// rasterized by FreeType into one alpha texture and drawn as screen-space quads.
#pragma once

#include <cstdint>

#include "device/Device.h"

namespace zel {

constexpr uint32_t kFontBold = 1;
constexpr uint32_t kFontItalic = 2;
constexpr uint32_t kFontLinearFilter = 4;  // drawText flag

// Text vertex, format kFvfTextVertex: 28 bytes.
struct TextVertex {
    float x, y, z, rhw;
    uint32_t diffuse;
    float u, v;
};
static_assert(sizeof(TextVertex) == 28);

class LoadingFont {
public:
    static constexpr int kFirstChar = 32, kLastChar = 126;
    static constexpr uint32_t kMaxVertices = 300;
    static constexpr int32_t kMaxTrianglesPerDraw = 98;

    // height in points (at 96 dots per inch); flags kFontBold, kFontItalic.
    LoadingFont(const char* face, int32_t height, uint32_t flags);
    LoadingFont(const LoadingFont&) = delete;
    LoadingFont& operator=(const LoadingFont&) = delete;

    // Renders the glyph atlas into an A4R4G4B4 texture. kFail when no font matches the face.
    Result build(Device& device);
    // The vertex buffer the quads are written to, on the device build made the atlas on.
    Result createVertexBuffer(Device& device);
    // Onto that same device; x, y: pixels of the top-left of the first glyph; colour
    // 0xAARRGGBB. A line feed goes back to x one line lower; other control characters and bytes
    // above 126 are skipped.
    Result drawText(Device& device, float x, float y, uint32_t colour, const char* text,
                    uint32_t flags);

    char faceName[80] = {};
    int32_t height = 0;
    uint32_t flags = 0;
    Ref<Texture> texture;
    Ref<VertexBuffer> vertexBuffer;
    int32_t textureWidth = 0, textureHeight = 0;
    float textScale = 1.0f;  // below 1 when the atlas had to shrink to the device's limit
    float glyphRect[kLastChar - kFirstChar + 1][4] = {};  // left u, top v, right u, bottom v

    // Square atlas side for a font height: more than 40 -> 1024, more than 20 -> 512, else 256.
    static int32_t atlasSize(int32_t height);
};

}  // namespace zel
