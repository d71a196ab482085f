// Bitmap font text: a font map file says where each character's glyph lies in a picture, and
// each glyph is drawn as one picture quad.
#pragma once

#include <cstdint>
#include <memory>

#include "clip/RenderContext.h"
#include "player/Picture.h"
#include "script/Names.h"

namespace zel {

class FileResolver;

// loadkeymap makes one, setfont gives it its picture. Texture coordinates and widths are
// fractions of the texture's width and height; tables are indexed by byte value.
class FontMap {
public:
    const char* name() const { return name_; }
    void setName(const char* text);

    std::unique_ptr<char[]> contents;  // the whole file, zero-terminated
    double glyphOrigin[256][2] = {};   // left u, top v
    double glyphWidth[256] = {};       // 0: the character has no glyph
    double lineHeight = 0.0;           // glyph height as a fraction of the texture height
    Picture* picture = nullptr;        // set by setfont; owned by the picture registry
    int32_t textureWidth = 0, textureHeight = 0;  // texels, from the file header

private:
    char name_[kNameSize] = {};
};

// Header "<word> width <word> height <word> lineheight", then one line per glyph: the character
// itself as the line's first byte, then x, y and width in texels. False (with one line on
// stderr) when the file cannot be opened or its texture width or height is not positive.
bool readFontMap(FontMap& fontMap, const FileResolver& files, const char* path);

// Draws text with its top-left at (x, y) (screen fractions), glyphs size high (a fraction of
// the screen height), between beginScene and endScene. Characters left of the screen are
// skipped but still advance the pen; drawing stops at the first character starting right of
// the screen. Point filtering is set for the glyphs and linear filtering put back after.
void drawText(const RenderContext& frame, FontMap& fontMap, double x, double y, double size,
              double opacity, const char* text);

}  // namespace zel
