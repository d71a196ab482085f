// The system font: a face name and weight matched to an installed font file (fontconfig),
// measured and drawn antialiased, white on black, into 32-bit bitmaps at 96 dots per inch.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zel {

constexpr int32_t kSystemFontDpi = 96;
constexpr int32_t kFontWeightNormal = 400;
constexpr int32_t kFontWeightBold = 700;

// a * b / c rounded half away from zero, in 64 bits; 0 when c is 0.
int32_t mulDiv(int32_t a, int32_t b, int32_t c);

struct FontFile {
    std::string path;
    int32_t index = 0;  // face within a collection file
    std::string family, style;
};

// The file fontconfig picks for face name, weight (100..900, 400 normal, 700 bold) and slant.
// Aliases apply, so "Arial" finds its metric-compatible twin. nullopt when nothing matches.
std::optional<FontFile> findSystemFont(std::string_view face, int32_t weight, bool italic);

struct TextExtent {
    int32_t cx = 0;  // sum of the characters' advance widths, pixels
    int32_t cy = 0;  // cell height: ascent + descent, pixels
};

// A 32-bit bitmap, rows top-down, pitch in bytes.
struct BitmapView {
    uint32_t* pixels = nullptr;
    int32_t width = 0, height = 0;
    int32_t pitch = 0;
};

class SystemFont {
public:
    // height follows the old font API: negative is the em height in pixels, positive is the
    // cell height (ascent + descent), 0 picks 16 pixels. weight and italic as findSystemFont;
    // a face without a bold or italic file is emboldened or slanted. Null when no font opens.
    static std::unique_ptr<SystemFont> create(std::string_view face, int32_t height, int32_t weight,
                                              bool italic);
    ~SystemFont();
    SystemFont(const SystemFont&) = delete;
    SystemFont& operator=(const SystemFont&) = delete;

    const FontFile& file() const { return file_; }
    int32_t pixelsPerEm() const { return ppem_; }
    int32_t ascent() const { return ascent_; }
    int32_t descent() const { return descent_; }

    // Bytes are characters 0..255 (Latin-1); characters the face lacks measure as its
    // missing-glyph box.
    TextExtent measure(std::string_view text) const;

    // Draws text with the top-left of its first cell at (x, y). Coverage goes into every colour
    // byte (0x00gggggg, white on black); where glyphs overlap the brighter value stays.
    // Everything outside the bitmap is clipped.
    void draw(const BitmapView& target, int32_t x, int32_t y, std::string_view text) const;

private:
    SystemFont() = default;
    bool loadGlyph(unsigned char c) const;

    struct FreeTypeState;
    std::unique_ptr<FreeTypeState> ft_;
    FontFile file_;
    int32_t ppem_ = 0, ascent_ = 0, descent_ = 0;
    bool emboldenSynthetic_ = false, slantSynthetic_ = false;
};

}  // namespace zel
