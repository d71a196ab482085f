// Font map files and the text drawn with them.
#include "player/FontMap.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "clip/DrawingStates.h"
#include "platform/FileResolver.h"
#include "player/PictureDraw.h"

namespace zel {
namespace {

bool isSeparator(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// Reads tokens the way a "%s" scan does, keeping at most 255 characters of each.
struct TokenCursor {
    const char* pos;
    const char* end;

    void skipSeparators() {
        while (pos < end && isSeparator(*pos)) ++pos;
    }
    // An exhausted text yields an empty token, which converts as 0.
    void next(char (&out)[kNameSize]) {
        skipSeparators();
        size_t n = 0;
        while (pos < end && !isSeparator(*pos)) {
            if (n < kNameSize - 1) out[n++] = *pos;
            ++pos;
        }
        out[n] = '\0';
    }
    double nextNumber() {
        char token[kNameSize];
        next(token);
        return std::atof(token);
    }
    int nextInteger() {
        char token[kNameSize];
        next(token);
        return std::atoi(token);
    }
    void skipLine() {
        while (pos < end && *pos != '\n') ++pos;
        if (pos < end) ++pos;
    }
};

}  // namespace

void FontMap::setName(const char* text) {
    std::snprintf(name_, sizeof name_, "%s", text ? text : "");
}

bool readFontMap(FontMap& fontMap, const FileResolver& files, const char* path) {
    std::vector<uint8_t> bytes;
    if (!files.readAll(path, bytes)) {
        std::fprintf(stderr, "zelvanor: %s: %s\n", path, files.whyUnreadable(path).c_str());
        return false;
    }
    fontMap.contents = std::make_unique<char[]>(bytes.size() + 1);
    if (!bytes.empty()) std::memcpy(fontMap.contents.get(), bytes.data(), bytes.size());
    fontMap.contents[bytes.size()] = '\0';

    TokenCursor in{fontMap.contents.get(), fontMap.contents.get() + bytes.size()};
    char ignored[kNameSize];
    in.next(ignored);
    fontMap.textureWidth = in.nextInteger();
    in.next(ignored);
    fontMap.textureHeight = in.nextInteger();
    in.next(ignored);
    const double lineTexels = in.nextNumber();
    // Every coordinate is divided by these, so a map without them describes nothing.
    if (fontMap.textureWidth <= 0 || fontMap.textureHeight <= 0) {
        std::fprintf(stderr, "zelvanor: %s: font map texture size %d x %d is not positive\n", path,
                     fontMap.textureWidth, fontMap.textureHeight);
        return false;
    }
    const double tw = fontMap.textureWidth, th = fontMap.textureHeight;
    fontMap.lineHeight = lineTexels / th;
    // A glyph exactly as tall as the texture would sample the next row of its neighbour.
    if (fontMap.lineHeight == 1.0) fontMap.lineHeight = 0.999;

    // Glyph lines: the character is the line's first byte, so a blank names the space.
    in.skipSeparators();
    while (in.pos < in.end) {
        const auto c = static_cast<unsigned char>(*in.pos++);
        const double x = in.nextNumber(), y = in.nextNumber(), width = in.nextNumber();
        fontMap.glyphOrigin[c][0] = x / tw;
        fontMap.glyphOrigin[c][1] = y / th;
        fontMap.glyphWidth[c] = width / tw;
        in.skipLine();
    }
    return true;
}

void drawText(const RenderContext& frame, FontMap& fontMap, double x, double y, double size,
              double opacity, const char* text) {
    Picture* picture = fontMap.picture;
    if (picture == nullptr) return;
    DrawingStates states(frame.device);
    states.set(0, TextureStageState::MinFilter, kFilterPoint)
        .set(0, TextureStageState::MagFilter, kFilterPoint);

    // Glyphs keep their texture proportions on a 4:3 screen.
    const double s =
        fontMap.lineHeight > 0.0
            ? fontMap.textureWidth * size / (fontMap.textureHeight * fontMap.lineHeight) * 0.75
            : 0.0;
    double savedUv[4];
    std::memcpy(savedUv, picture->uvRect, sizeof savedUv);
    for (const char* p = text ? text : ""; *p != '\0' && x <= 1.0; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        const double a = s * fontMap.glyphWidth[c];
        if (x + a >= 0.0) {
            const double u = fontMap.glyphOrigin[c][0], v = fontMap.glyphOrigin[c][1];
            picture->uvRect[0] = u;
            picture->uvRect[1] = v;
            picture->uvRect[2] = u + fontMap.glyphWidth[c];
            picture->uvRect[3] = v + fontMap.lineHeight;
            drawPictureAt(frame, *picture, x + a * 0.5, y + size * 0.5, a, size, opacity);
        }
        x += a;
    }
    // The same picture may also be shown whole as an overlay.
    std::memcpy(picture->uvRect, savedUv, sizeof savedUv);
}

}  // namespace zel
