// fontconfig finds the face, FreeType measures and rasterizes it. Metrics follow the old
// desktop font API the loading font was laid out with: the cell is the face's Windows ascent
// plus descent, advances are whole hinted pixels, no kerning.
#include "platform/SystemFont.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <tuple>

namespace zel {

// Finds an installed font through fontconfig, sizes it with FreeType and draws text from it into a
// 32-bit bitmap. SystemFont::create gets the file from findSystemFont, which remembers its answers
// under a mutex, then fixes the pixel size, the ascent and descent, and whether bold or slant must
// be synthesized. measure and draw both load glyphs through loadGlyph and round advances alike, so
// measured and drawn widths agree. Each load overwrites the face's one glyph slot, so although
// both are const, one font must not be used from two threads at once.
int32_t mulDiv(int32_t a, int32_t b, int32_t c) {
    if (c == 0) return 0;
    int64_t num = static_cast<int64_t>(a) * b;
    // Adding half the divisor rounds to nearest, with ties away from zero: 7 * 1 / 2 gives (7 + 1)
    // / 2 = 4, and -7 gives -4. The 64-bit product cannot overflow.
    int64_t half = std::abs(static_cast<int64_t>(c)) / 2;
    bool negative = (num < 0) != (c < 0);
    int64_t q = (std::abs(num) + half) / std::abs(static_cast<int64_t>(c));
    return static_cast<int32_t>(negative ? -q : q);
}

namespace {

std::optional<FontFile> matchSystemFont(const std::string& family, int32_t weight, bool italic) {
    // A private configuration, so nothing process-wide of fontconfig's is left behind.
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config) return std::nullopt;
    std::optional<FontFile> result;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    // Converts from the OpenType scale, where 400 is regular and 700 bold, to fontconfig's own.
    FcPatternAddInteger(pattern, FC_WEIGHT, FcWeightFromOpenType(std::clamp(weight, 1, 1000)));
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    // Both substitutions must come before the match: they apply the configured aliases and fill in
    // what the pattern leaves open.
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult res = FcResultNoMatch;
    // This is a nearest match, so a family that is not installed usually yields a substitute, not
    // a failure.
    FcPattern* match = FcFontMatch(config, pattern, &res);
    if (match) {
        FcChar8* file = nullptr;
        // file points into match, so the path is copied before match is destroyed.
        if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file) {
            FontFile f;
            f.path = reinterpret_cast<const char*>(file);
            int index = 0;
            if (FcPatternGetInteger(match, FC_INDEX, 0, &index) == FcResultMatch) f.index = index;
            FcChar8* s = nullptr;
            if (FcPatternGetString(match, FC_FAMILY, 0, &s) == FcResultMatch && s)
                f.family = reinterpret_cast<const char*>(s);
            if (FcPatternGetString(match, FC_STYLE, 0, &s) == FcResultMatch && s)
                f.style = reinterpret_cast<const char*>(s);
            result = std::move(f);
        }
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    FcConfigDestroy(config);
    return result;
}

}  // namespace

std::optional<FontFile> findSystemFont(std::string_view face, int32_t weight, bool italic) {
    // Loading the configuration reads every font folder, milliseconds each time; the installed
    // fonts do not change while a show plays, so each answer is kept for the process.
    struct Key {
        std::string family;
        int32_t weight;
        bool italic;
        bool operator<(const Key& o) const {
            return std::tie(family, weight, italic) < std::tie(o.family, o.weight, o.italic);
        }
    };
    static std::mutex mutex;
    static std::map<Key, std::optional<FontFile>> answers;
    Key key{std::string(face), weight, italic};
    // Held during the search as well, so two threads asking for the same font do not both load the
    // configuration.
    std::lock_guard lock(mutex);
    auto it = answers.find(key);
    if (it == answers.end()) {
        auto found = matchSystemFont(key.family, weight, italic);
        // A failed search is stored too and is not repeated.
        it = answers.emplace(std::move(key), std::move(found)).first;
    }
    return it->second;
}

struct SystemFont::FreeTypeState {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    ~FreeTypeState() {
        // The face goes first, because closing the library would destroy it as well. The checks
        // cover a create that gave up halfway.
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }
};

std::unique_ptr<SystemFont> SystemFont::create(std::string_view face, int32_t height,
                                               int32_t weight, bool italic) {
    auto file = findSystemFont(face, weight, italic);
    if (!file) {
        std::fprintf(stderr, "zelvanor: system font: no installed font matches \"%.*s\"\n",
                     static_cast<int>(face.size()), face.data());
        return nullptr;
    }
    std::unique_ptr<SystemFont> font(new SystemFont);
    font->file_ = *file;
    font->ft_ = std::make_unique<FreeTypeState>();
    FreeTypeState& ft = *font->ft_;
    // The tests stop at the first failure, so the face is looked at only once it is open.
    // units_per_EM is a divisor below and must not be 0.
    if (FT_Init_FreeType(&ft.library) != 0 ||
        FT_New_Face(ft.library, file->path.c_str(), file->index, &ft.face) != 0 ||
        !FT_IS_SCALABLE(ft.face) || ft.face->units_per_EM == 0) {
        std::fprintf(stderr, "zelvanor: %s: cannot open as a scalable font\n", file->path.c_str());
        return nullptr;
    }
    FT_Face f = ft.face;

    // The Windows ascent and descent set the cell, as on the system the layout was made for.
    int32_t up = f->units_per_EM;
    // FreeType gives the descender as negative below the baseline, hence the sign change. These
    // values serve when the font has no usable OS/2 table, which FreeType can mark with version
    // 0xFFFF.
    int32_t winAscent = f->ascender, winDescent = -f->descender;
    if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(f, FT_SFNT_OS2));
        os2 && os2->version != 0xFFFFu && os2->usWinAscent + os2->usWinDescent > 0) {
        winAscent = os2->usWinAscent;
        winDescent = os2->usWinDescent;
    }
    // Falls back to a cell of one em, which also keeps the divisor below above zero.
    if (winAscent + winDescent <= 0) winAscent = up, winDescent = 0;

    // A negative height is the em size in pixels, a positive one the height of the whole cell.
    // With 2048 units per em, ascent 1854 and descent 434, height 20 gives 20 * 2048 / 2288,
    // rounded to 18; the ascent then becomes 16 and the descent 4, 20 together.
    int32_t ppem = height < 0   ? -height
                   : height > 0 ? mulDiv(height, up, winAscent + winDescent)
                                : 16;
    ppem = std::clamp(ppem, 1, 4096);
    if (FT_Set_Pixel_Sizes(f, 0, static_cast<FT_UInt>(ppem)) != 0) {
        std::fprintf(stderr, "zelvanor: %s: cannot be sized to %d pixels\n", file->path.c_str(),
                     ppem);
        return nullptr;
    }
    font->ppem_ = ppem;
    font->ascent_ = mulDiv(winAscent, ppem, up);
    font->descent_ = mulDiv(winDescent, ppem, up);
    // Styles are synthesized only when the matched face lacks them, so a true bold is not
    // thickened twice.
    font->emboldenSynthetic_ = weight >= 600 && !(f->style_flags & FT_STYLE_FLAG_BOLD);
    font->slantSynthetic_ = italic && !(f->style_flags & FT_STYLE_FLAG_ITALIC);
    return font;
}

SystemFont::~SystemFont() = default;

bool SystemFont::loadGlyph(unsigned char c) const {
    FT_Face f = ft_->face;
    // Each byte is taken as a character code by itself, so multi-byte text such as UTF-8 is not
    // decoded.
    if (FT_Load_Char(f, c, FT_LOAD_DEFAULT) != 0) return false;
    // Emboldening also widens the advance, so callers must read the advance after this call.
    if (emboldenSynthetic_) FT_GlyphSlot_Embolden(f->glyph);
    if (slantSynthetic_) FT_GlyphSlot_Oblique(f->glyph);
    return true;
}

TextExtent SystemFont::measure(std::string_view text) const {
    // Advances are in 64ths of a pixel; adding 32 before the shift rounds them, so 500 (7.8
    // pixels) counts as 8. Empty text has width 0 but still the full cell height.
    TextExtent e{0, ascent_ + descent_};
    for (char ch : text)
        if (loadGlyph(static_cast<unsigned char>(ch)))
            e.cx += (ft_->face->glyph->advance.x + 32) >> 6;
    return e;
}

void SystemFont::draw(const BitmapView& target, int32_t x, int32_t y, std::string_view text) const {
    if (!target.pixels || target.width <= 0 || target.height <= 0) return;
    // The slot belongs to the face and is reused by each load, so this pointer stays good through
    // the loop.
    FT_GlyphSlot slot = ft_->face->glyph;
    int32_t penX = x;
    for (char ch : text) {
        if (!loadGlyph(static_cast<unsigned char>(ch))) continue;
        int32_t advance = (slot->advance.x + 32) >> 6;
        if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) == 0) {
            const FT_Bitmap& bm = slot->bitmap;
            int32_t left = penX + slot->bitmap_left;
            // y is the top of the cell, not the baseline. With y 10, ascent 16 and a glyph rising
            // 12 pixels above the baseline, the first row lands on 14.
            int32_t top = y + ascent_ - slot->bitmap_top;
            int32_t rowBytes = bm.pitch < 0 ? -bm.pitch : bm.pitch;
            for (int32_t r = 0; r < static_cast<int32_t>(bm.rows); ++r) {
                int32_t py = top + r;
                // Clipped by row and column, so text may start or end outside the target.
                if (py < 0 || py >= target.height) continue;
                // A negative pitch means the rows are stored bottom-up.
                const uint8_t* src = bm.buffer + (bm.pitch < 0 ? (bm.rows - 1 - r) : r) *
                                                     static_cast<size_t>(rowBytes);
                auto* dst = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(target.pixels) +
                                                        static_cast<ptrdiff_t>(py) * target.pitch);
                for (int32_t c = 0; c < static_cast<int32_t>(bm.width); ++c) {
                    int32_t px = left + c;
                    if (px < 0 || px >= target.width) continue;
                    // Coverage is brought to 0..255. Mono bitmaps hold eight pixels a byte,
                    // highest bit first: column 10 is bit 0x20 of byte 1.
                    uint32_t g;
                    if (bm.pixel_mode == FT_PIXEL_MODE_MONO)
                        g = (src[c >> 3] & (0x80 >> (c & 7))) ? 255 : 0;
                    else if (bm.pixel_mode == FT_PIXEL_MODE_GRAY)
                        g = bm.num_grays > 1 ? src[c] * 255u / (bm.num_grays - 1u) : src[c];
                    else
                        continue;
                    // The brighter value wins, so a glyph's faint edge cannot darken a neighbour
                    // it overlaps. Only the low byte is compared, which suits a grey target; 0x80
                    // is stored as 0x00808080.
                    if (g > (dst[px] & 0xFFu)) dst[px] = g | (g << 8) | (g << 16);
                }
            }
        }
        // The pen moves even when rendering failed, keeping the text in step with measure.
        penX += advance;
    }
}

}  // namespace zel
