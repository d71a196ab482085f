// Stroke letters for the title card: each glyph is a set of polylines in a box of width
// advance() and height 1, y up.
#pragma once

#include <vector>

namespace zel::showgen {

struct GlyphPoint {
    double x, y;
};
using Stroke = std::vector<GlyphPoint>;

// Strokes of an upper-case letter of "ZELVANOR"; empty for anything else (a blank).
std::vector<Stroke> glyphStrokes(char letter);
double glyphAdvance(char letter);

}  // namespace zel::showgen
