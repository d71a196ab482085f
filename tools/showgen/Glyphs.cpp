// A thin geometric alphabet, just the letters of the show's name.
#include "Glyphs.h"

#include <cmath>

#include "Vec.h"

namespace zel::showgen {

namespace {

// Turns a letter into polylines and, separately, gives the width it takes up. Straight letters are
// literal point lists, while O and the bowl of R sample an ellipse at 33 points, both ends
// included. A character without a case gets no strokes but still advances by 0.8, so it leaves a
// gap.
Stroke arc(double cx, double cy, double rx, double ry, double fromDeg, double toDeg) {
    Stroke s;
    const int steps = 32;
    for (int i = 0; i <= steps; ++i) {
        double a = (fromDeg + (toDeg - fromDeg) * i / steps) / kDegrees;
        s.push_back({cx + rx * std::cos(a), cy + ry * std::sin(a)});
    }
    return s;
}

}  // namespace

std::vector<Stroke> glyphStrokes(char letter) {
    switch (letter) {
        case 'Z':
            return {{{0, 1}, {0.8, 1}, {0, 0}, {0.8, 0}}};
        case 'E':
            return {{{0.75, 1}, {0, 1}, {0, 0}, {0.75, 0}}, {{0, 0.5}, {0.6, 0.5}}};
        case 'L':
            return {{{0, 1}, {0, 0}, {0.7, 0}}};
        case 'V':
            return {{{0, 1}, {0.42, 0}, {0.84, 1}}};
        case 'A':
            return {{{0, 0}, {0.42, 1}, {0.84, 0}}, {{0.19, 0.45}, {0.65, 0.45}}};
        case 'N':
            return {{{0, 0}, {0, 1}, {0.8, 0}, {0.8, 1}}};
        case 'O':
            return {arc(0.45, 0.5, 0.45, 0.5, 0, 360)};
        case 'R': {
            Stroke bowl = {{0, 0}, {0, 1}, {0.45, 1}};
            Stroke round = arc(0.45, 0.75, 0.27, 0.25, 90, -90);
            // The arc starts at (0.45, 1), where the top edge already ends, so its first point is
            // skipped. It finishes at (0.45, 0.5), and the point added next joins it to the stem.
            bowl.insert(bowl.end(), round.begin() + 1, round.end());
            bowl.push_back({0, 0.5});
            return {bowl, {{0.38, 0.5}, {0.78, 0}}};
        }
        default:
            return {};
    }
}

double glyphAdvance(char letter) {
    switch (letter) {
        case 'O':
            return 0.9;
        case 'V':
        case 'A':
            return 0.84;
        case 'L':
            return 0.7;
        case 'E':
            return 0.75;
        default:
            return 0.8;
    }
}

}  // namespace zel::showgen
