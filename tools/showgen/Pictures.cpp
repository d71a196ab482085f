// Painting the pictures. Coordinates: pixel centres at +0.5, y down.
#include "Pictures.h"

#include <algorithm>
#include <cmath>

#include "Glyphs.h"
#include "Vec.h"

namespace zel::showgen {

namespace {

// Rises from 0 at e0 to 1 at e1 with a flat slope at both ends, and holds those values outside.
// The edges must differ, since their distance is the divisor. Callers use 1 - smoothstep(...) to
// fade something out.
double smoothstep(double e0, double e1, double x) {
    double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
    return t * t * (3 - 2 * t);
}

// A bell curve that peaks at 1 for x = 0, the same on both sides, and has dropped to about 0.37 at
// x = width. Passing a distance from a line or circle therefore draws a soft stroke along it.
double gauss(double x, double width) {
    return std::exp(-(x / width) * (x / width));
}

// Polar coordinates of a pixel about the picture centre, r = 1 at the nearer edge.
void polar(const Image& img, int x, int y, double& r, double& theta) {
    double half = 0.5 * std::min(img.width(), img.height());
    double u = (x + 0.5 - img.width() * 0.5) / half, v = (y + 0.5 - img.height() * 0.5) / half;
    r = std::sqrt(u * u + v * v);
    theta = std::atan2(-v, u);
}

// A mask m in 0..1 becomes a colour whose red channel is m itself: red carries the alpha.
Rgb redMasked(double m, double g, double b) {
    // The clamp lets callers add up layers past 1. Here g and b are ratios to red, not channel
    // values, so a mask of 0 gives black whatever the tint.
    m = std::clamp(m, 0.0, 1.0);
    return {m, m * g, m * b};
}

}  // namespace

Image makeTt04() {
    Image img(512, 512);
    for (int y = 0; y < 512; ++y) {
        for (int x = 0; x < 512; ++x) {
            double r, t;
            polar(img, x, y, r, t);
            double ring = gauss(r - 0.64, 0.17);
            // The factor on t must be a whole number, because t jumps from pi to -pi on the left
            // side and the rays would show a seam there. The term in r twists the 14 rays into a
            // spiral.
            double rays = std::pow(0.5 + 0.5 * std::cos(14 * t - 11 * r), 3.0);
            double inner = 0.85 * gauss(r - 0.4, 0.018) + 0.35 * gauss(r - 0.44, 0.05);
            double m = ring * (0.25 + 0.75 * rays) + inner;
            // The mask reaches zero at r = 0.98, about 5 pixels inside the nearest edge, so the
            // square's outline and corners stay dark.
            m *= 1 - smoothstep(0.86, 0.98, r);
            // Green and blue fall faster than red as the mask dims: at m = 1 the ratios are 0.72
            // and 0.36, at m = 0.1 about 0.45 and 0.04. Bright parts look golden and faint ones
            // red.
            img.at(x, y) = redMasked(m, 0.72 * std::pow(std::max(m, 1e-9), 0.2), 0.36 * m);
        }
    }
    img.blur(1);
    return img;
}

Image makeTt05() {
    Image img(512, 512);
    Rng rng(505);
    for (int i = 0; i < 46; ++i) {
        // The square root spreads the centres evenly over the disc's area; a plain uniform
        // distance would crowd them in the middle. The fixed seed and the order of the draws
        // decide the picture, so an extra draw changes every later blob.
        double a = rng.uniform() * 2 * kPi, d = std::sqrt(rng.uniform()) * 150;
        double radius = rng.range(14, 72);
        double b = rng.range(0.15, 0.55) * (radius < 30 ? 1.6 : 1.0);
        Rgb c = {rng.range(0.55, 0.8), rng.range(0.85, 1.0), 1.0};
        img.addGlow(256 + d * std::cos(a), 256 + d * std::sin(a), radius, c * b, 1.5);
    }
    img.addGlow(256, 256, 200, Rgb{0.25, 0.38, 0.45}, 2.0);
    img.blur(6);
    // The fade comes after the blur, so light the blur has spread outwards is still cut to zero at
    // r = 0.97.
    for (int y = 0; y < 512; ++y) {
        for (int x = 0; x < 512; ++x) {
            double r, t;
            polar(img, x, y, r, t);
            img.at(x, y) = img.at(x, y) * (1 - smoothstep(0.78, 0.97, r));
        }
    }
    return img;
}

Image makeTt06() {
    Image img(512, 512);
    const double radii[] = {0.16, 0.3, 0.45, 0.6, 0.76};
    for (int y = 0; y < 512; ++y) {
        for (int x = 0; x < 512; ++x) {
            double r, t;
            polar(img, x, y, r, t);
            double m = 0.55 * gauss(r, 0.12);
            for (int i = 0; i < 5; ++i) {
                // Each ring bulges six times round the circle, with a shift of 1.7 radians from
                // one ring to the next so the bulges don't line up. Six is whole, which closes the
                // ring where t jumps.
                double wobble = 0.012 * std::sin(6 * t + i * 1.7);
                // Outer rings get fainter and wider: the first has strength 0.95 and width 0.022,
                // the fifth 0.43 and 0.062.
                m += (0.95 - 0.13 * i) * gauss(r - radii[i] - wobble, 0.022 + 0.01 * i);
            }
            m *= 1 - smoothstep(0.84, 0.96, r);
            img.at(x, y) = redMasked(m, 0.45, 0.85);
        }
    }
    img.blur(3);
    return img;
}

Image makeTt07() {
    Image img(512, 512);
    for (int y = 0; y < 512; ++y) {
        for (int x = 0; x < 512; ++x) {
            double r, t;
            polar(img, x, y, r, t);
            double up = std::max(0.0, std::sin(t));  // rays fan upwards from the centre
            // The sixth power narrows the 22 waves to thin rays. In the lower half up is 0 and
            // removes them, and near the horizontal it weakens them gradually.
            double rays = std::pow(0.5 + 0.5 * std::cos(22 * t), 6.0) * up * gauss(r - 0.35, 0.4);
            // The first factor measures height in half pictures, so the line is about 8 pixels
            // wide to each side; the second fades it towards the left and right.
            double horizon = gauss((y + 0.5 - 256) / 256.0, 0.03) * gauss(r, 0.7);
            double core = gauss(r, 0.16);
            double m = 0.8 * rays + 0.9 * horizon + core;
            m *= 1 - smoothstep(0.8, 0.97, r);
            img.at(x, y) = redMasked(m, 0.82, 0.58);
        }
    }
    img.blur(2);
    return img;
}

namespace {

// Strips are painted in display units: 19.2 x 1 (the 1.8 x 0.15 band of a 16:10 screen),
// mapped onto 1024 x 64 pixels.
struct Strip {
    // The width follows from the screen shape: 1.8 * 1.6 / 0.15 = 19.2. A unit is 53.3 pixels
    // across but 64 down, so shapes must be computed in units, not pixels, to keep their
    // proportions on the display.
    Image img{1024, 64, true};
    double px(double u) const { return u / 19.2 * 1024; }
    double py(double v) const { return v * 64; }
    // Element coverage e paints colour c over the band's background.
    void paint(int x, int y, double e, Rgb c) {
        // Colour and alpha must already hold the background, because both are blended from their
        // old values. Alpha can only grow: 0.45 painted with e = 0.5 becomes 0.45 + 0.55 * 0.5 =
        // 0.725, and e = 1 makes the pixel opaque.
        e = std::clamp(e, 0.0, 1.0);
        Rgb& p = img.at(x, y);
        p = p * (1 - e) + c * e;
        double& a = img.alpha(x, y);
        a = a + (1 - a) * e;
    }
};

}  // namespace

Image makeTraka02() {
    Strip s;
    const Rgb band{0.02, 0.06, 0.14}, cyan{0.45, 0.9, 1.0};
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 1024; ++x) {
            s.img.at(x, y) = band;
            s.img.alpha(x, y) = 0.45;
        }
    for (int y = 0; y < 64; ++y) {
        double v = (y + 0.5) / 64;
        for (int x = 0; x < 1024; ++x) {
            double u = (x + 0.5) / 1024 * 19.2;
            // Rails along both edges.
            double e = std::max(gauss(v - 0.1, 0.025), gauss(v - 0.9, 0.025));
            // Chevrons every 0.6 units: |v - 0.5| against the distance into the cell.
            double cell = std::fmod(u, 0.6) / 0.6;
            // Zero along a V lying on its side: the tip is at 0.35 of the cell on the centre line,
            // and the arms move right to 0.53 where they are cut off at 0.3 above and below.
            double chevron = std::fabs(cell - 0.35 - 0.6 * std::fabs(v - 0.5));
            if (std::fabs(v - 0.5) < 0.3) e = std::max(e, 1 - smoothstep(0.04, 0.09, chevron));
            // Every eighth cell a solid block, like a data mark.
            int index = static_cast<int>(u / 0.6);
            // The strip holds 19.2 / 0.6 = 32 cells, so the blocks fall in cells 3, 11, 19 and 27.
            // Setting e to 1 overrides the chevron beneath.
            if (index % 8 == 3 && std::fabs(v - 0.5) < 0.22 && cell > 0.55 && cell < 0.95) e = 1;
            s.paint(x, y, e, cyan);
        }
    }
    return s.img;
}

Image makeTraka10() {
    Strip s;
    const Rgb band{0.05, 0.03, 0.12}, ink{0.85, 0.82, 1.0};
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 1024; ++x) {
            s.img.at(x, y) = band;
            s.img.alpha(x, y) = 0.35;
        }
    for (int y = 0; y < 64; ++y) {
        double v = (y + 0.5) / 64;
        for (int x = 0; x < 1024; ++x) {
            double u = (x + 0.5) / 1024 * 19.2;
            double e = gauss(v - 0.08, 0.02);
            // Ruler ticks: short every 0.2, long every 1.0 units.
            double d = std::fabs(std::remainder(u, 0.2)) * 1024 / 19.2;
            // remainder gives the signed distance to the nearest multiple, so a tick is centred on
            // its mark. The distance is turned into pixels so that tick widths can be given in
            // pixels.
            double major = std::fabs(std::remainder(u, 1.0)) * 1024 / 19.2;
            if (v < 0.32) e = std::max(e, 1 - smoothstep(0.6, 1.3, d));
            if (v < 0.55) e = std::max(e, 1 - smoothstep(0.8, 1.6, major));
            // Phases of a moon every 2 units, centred low in the band.
            int n = static_cast<int>(std::floor(u / 2.0));
            // Centres fall at 1, 3, 5 and so on up to 19, where the tenth disc just touches the
            // strip's end at 19.2.
            double cu = (n + 0.5) * 2.0, cv = 0.7, radius = 0.2;
            double du = u - cu, dv = v - cv;
            double dist = std::sqrt(du * du + dv * dv);
            double outline = 1 - smoothstep(0.012, 0.03, std::fabs(dist - radius));
            // The lit side lies right of an edge at phase times the half-width of the disc on this
            // row. n = 0 gives 1 and nothing is lit, n = 2 gives 0 and lights the right half, n =
            // 4 gives -1 and lights it all; after that the lit part shrinks again.
            double phase = std::cos((n % 8) * kPi / 4);
            double lit =
                dist < radius && du > phase * std::sqrt(std::max(0.0, radius * radius - dv * dv))
                    ? 0.8
                    : 0.0;
            // The fill fades out over the last 0.02 before the rim, which avoids a jagged edge
            // under the outline. Taking the maximum keeps overlapping shapes from adding up.
            e = std::max({e, outline, lit * (1 - smoothstep(radius - 0.02, radius, dist))});
            s.paint(x, y, e, ink);
        }
    }
    return s.img;
}

Image makeTraka06() {
    Strip s;
    const Rgb film{0.08, 0.03, 0.02}, amber{1.0, 0.66, 0.25};
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 1024; ++x) {
            s.img.at(x, y) = film;
            s.img.alpha(x, y) = 0.8;
        }
    for (int y = 0; y < 64; ++y) {
        double v = (y + 0.5) / 64;
        for (int x = 0; x < 1024; ++x) {
            double u = (x + 0.5) / 1024 * 19.2;
            // Sprocket holes punch through the film: alpha 0.
            double hu = std::fabs(std::remainder(u, 0.5));
            bool hole = hu < 0.13 && (std::fabs(v - 0.11) < 0.06 || std::fabs(v - 0.89) < 0.06);
            // The continue matters: painting this pixel afterwards could raise its alpha again and
            // close the hole.
            if (hole) {
                s.img.alpha(x, y) = 0;
                s.img.at(x, y) = {0, 0, 0};
                continue;
            }
            // Frames every 2 units with a glowing picture inside.
            double fu = std::fmod(u, 2.0);
            double inside = (fu > 0.12 && fu < 1.88 && v > 0.24 && v < 0.76) ? 1.0 : 0.0;
            // The distance to the nearest frame edge sets the line, and the doubled v distances
            // make horizontal lines half as thick in units. The factor inside is needed because
            // beyond the frame the distances turn negative and would count as full border.
            double border =
                inside *
                (1 - smoothstep(0.0, 0.05,
                                std::min({fu - 0.12, 1.88 - fu, (v - 0.24) * 2, (0.76 - v) * 2})));
            double glow = inside * 0.55 * gauss(fu - 1.0, 0.6) * gauss(v - 0.5, 0.3);
            s.paint(x, y, std::max(border, glow), amber * (border > glow ? 1.0 : 0.9));
        }
    }
    return s.img;
}

Image makeRealTitle() {
    Image core(1024, 512), glow(1024, 512);
    // Display units: 1.6 x 1 (a 16:10 screen) onto 1024 x 512 pixels.
    auto px = [](double X) { return X / 1.6 * 1024; };
    auto py = [](double Y) { return Y * 512; };
    const char* name = "ZELVANOR";
    const double size = 0.12, gap = 0.42;
    double width = 0;
    // The gap is added between letters but not after the last one, where c[1] is the terminator.
    // Width is in glyph units until it is multiplied by size, and half of it is taken off 0.8, the
    // middle of the 1.6 wide screen.
    for (const char* c = name; *c; ++c) width += glyphAdvance(*c) + (c[1] ? gap : 0);
    double x0 = 0.8 - width * size * 0.5, base = 0.5 + size * 0.5;
    for (const char* c = name; *c; ++c) {
        for (const Stroke& stroke : glyphStrokes(*c)) {
            std::vector<std::pair<double, double>> line;
            for (const GlyphPoint& p : stroke)
                line.emplace_back(px(x0 + p.x * size), py(base - p.y * size));
            core.addPolyline(line, 3.2, Rgb{1, 1, 1});
            glow.addPolyline(line, 9, Rgb{0.35, 0.45, 1.0});
        }
        x0 += (glyphAdvance(*c) + gap) * size;
    }
    // A thin rule under the name, fading towards both ends.
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 1024; ++x) {
            double X = (x + 0.5) / 1024 * 1.6, Y = (y + 0.5) / 512;
            // The second factor works in pixel rows, so the rule is about one pixel to each side
            // of Y = 0.62 whatever the display scale.
            double w = gauss(X - 0.8, 0.38) * gauss((Y - 0.62) * 512, 1.1);
            core.at(x, y) = core.at(x, y) + Rgb{0.9, 0.9, 1.0} * w;
            glow.at(x, y) = glow.at(x, y) + Rgb{0.3, 0.35, 0.9} *
                                                (gauss(X - 0.8, 0.3) * gauss((Y - 0.62) * 512, 5));
        }
    // Only the glow layer is blurred, and before the layers are joined, so the strokes in core
    // stay sharp.
    glow.blur(10);
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 1024; ++x) {
            Rgb c = core.at(x, y);
            // Core is capped at 1 before the glow is added, since letters and rule were summed
            // without a limit. The result itself may still exceed 1.
            core.at(x, y) = Rgb{std::min(c.r, 1.0), std::min(c.g, 1.0), std::min(c.b, 1.0)} +
                            glow.at(x, y) * 0.9;
        }
    return core;
}

Image makeLens() {
    Image img(256, 256);
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            double dx = x + 0.5 - 128, dy = y + 0.5 - 128, r = std::sqrt(dx * dx + dy * dy);
            double t = std::atan2(dy, dx);
            double core = std::exp(-(r / 14) * (r / 14));
            double halo = std::pow(std::max(0.0, 1 - r / 110), 3.0);
            double ring = gauss(r - 84, 4.0);
            double rays = 0;
            for (int k = 0; k < 4; ++k) {
                // Distance from the pixel to a line through the centre at k * 45 degrees. The
                // absolute value covers both directions, so four lines make eight arms: the
                // upright and level ones reach 118 pixels, the diagonals 70.
                double perp = r * std::fabs(std::sin(t - k * kPi / 4));
                double reach = k % 2 ? 70 : 118;
                rays =
                    std::max(rays, gauss(perp, 1.3) * std::pow(std::max(0.0, 1 - r / reach), 2.0));
            }
            double fade = 1 - smoothstep(96, 124, r);  // nothing reaches the square's edges
            Rgb c = Rgb{1.0, 0.97, 0.9} * core + Rgb{0.45, 0.38, 0.3} * halo +
                    Rgb{0.1, 0.16, 0.3} * ring + Rgb{0.8, 0.85, 1.0} * (0.7 * rays);
            img.at(x, y) = c * fade;
        }
    }
    return img;
}

Image makePanelTexture() {
    Image img(256, 256);
    Noise noise(11, 16);
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            // 256 / 16 = 16 cells in both directions, the same 16 the noise is built with, so
            // opposite edges meet.
            double n = noise.fractal(x / 16.0, y / 16.0, 4);
            double base = 0.3 + 0.16 * n;
            // Inset plates: a light seam round the edge and round an inner square.
            double ex = std::min(x + 0.5, 255.5 - x), ey = std::min(y + 0.5, 255.5 - y);
            double edge = std::min(ex, ey);
            double seam = gauss(edge - 6, 1.5) * 0.5 + gauss(edge - 40, 1.2) * 0.3;
            double bevel = edge < 6 ? 0.12 : 0.0;
            Rgb c = Rgb{0.55, 0.62, 0.75} * (base + bevel) + Rgb{0.6, 0.75, 0.9} * seam;
            // Small lit squares, like status lamps.
            int cx = x / 32, cy = y / 32;
            // Picks some of the 32 pixel cells in a scattered pattern: cell (2, 2) gives 14 + 6 =
            // 20 and gets a lamp 7 pixels wide and 3 high. The edge test keeps lamps within the
            // inner seam at 40.
            if ((cx * 7 + cy * 3) % 5 == 0 && x % 32 > 12 && x % 32 < 20 && y % 32 > 12 &&
                y % 32 < 16 && edge > 44)
                c = Rgb{0.3, 0.95, 1.0};
            img.at(x, y) = c;
        }
    }
    return img;
}

Image makeWindowsTexture() {
    Image img(256, 256);
    Rng rng(77);
    Noise noise(12, 8);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            img.at(x, y) = Rgb{0.1, 0.08, 0.1} * (0.7 + 0.6 * noise.fractal(x / 32.0, y / 32.0, 3));
    // 8 columns x 16 rows of windows, about a third of them lit.
    for (int row = 0; row < 16; ++row) {
        for (int col = 0; col < 8; ++col) {
            // One draw picks the kind: 35% warm, 10% bluish, the rest dark. A lit window takes a
            // second draw for its brightness, so changing a threshold shifts the draws of the
            // windows after it.
            double lit = rng.uniform();
            Rgb c = lit < 0.35   ? Rgb{1.0, 0.8, 0.45} * rng.range(0.7, 1.0)
                    : lit < 0.45 ? Rgb{0.5, 0.8, 1.0} * rng.range(0.5, 0.8)
                                 : Rgb{0.05, 0.06, 0.09};
            // Each window is 20 by 9 pixels in a 32 by 16 cell, so wall remains on all sides and
            // the tile can repeat.
            for (int y = row * 16 + 4; y < row * 16 + 13; ++y)
                for (int x = col * 32 + 6; x < col * 32 + 26; ++x) img.at(x, y) = c;
        }
    }
    return img;
}

Image makeGridTexture() {
    Image img(256, 256);
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            // Distance to the tile's border, so neighbouring tiles continue the lines.
            double ex = std::min(x + 0.5, 256 - (x + 0.5)), ey = std::min(y + 0.5, 256 - (y + 0.5));
            // The gauss is widest at the border itself, so each tile paints half of a main line
            // and its neighbour the other half. The thin lines cross in the middle of the tile.
            double major = std::max(gauss(ex, 2.2), gauss(ey, 2.2));
            double minor = std::max(gauss(std::fabs(x + 0.5 - 128), 1.0),
                                    gauss(std::fabs(y + 0.5 - 128), 1.0));
            double glow = std::max(gauss(ex, 14), gauss(ey, 14));
            img.at(x, y) = Rgb{0.03, 0.06, 0.07} + Rgb{0.25, 0.95, 1.0} * major +
                           Rgb{0.1, 0.4, 0.45} * minor + Rgb{0.05, 0.2, 0.25} * glow;
        }
    }
    return img;
}

Image makeMarbleTexture() {
    Image img(512, 256);
    Noise noise(21, 16);
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 512; ++x) {
            // Noise period matches the width (16 cells over 512 pixels), so u wraps seamlessly.
            double n = noise.fractal(x / 32.0, y / 32.0, 5);
            // Three whole waves across the width keep the left and right edges matched. The noise
            // bends them, and the twelfth power leaves only the crests as thin veins.
            double vein = std::pow(0.5 + 0.5 * std::sin((x / 512.0) * 2 * kPi * 3 + n * 9.0), 12.0);
            Rgb c = Rgb{0.75, 0.82, 0.95} * (0.55 + 0.45 * n) + Rgb{0.9, 0.7, 0.3} * (0.8 * vein);
            img.at(x, y) = c;
        }
    }
    return img;
}

Image makePlanetTexture() {
    Image img(512, 256);
    Noise noise(31, 16);
    for (int y = 0; y < 256; ++y) {
        double v = (y + 0.5) / 256.0, lat = (0.5 - v) * kPi;
        for (int x = 0; x < 512; ++x) {
            double n = noise.fractal(x / 32.0, y / 32.0, 5);
            double bands = 0.5 + 0.5 * std::sin(lat * 11 + n * 4.0);
            Rgb ocean{0.05, 0.25, 0.45}, sand{0.85, 0.7, 0.45}, cloud{0.95, 0.95, 1.0};
            Rgb c = ocean * (1 - bands) + sand * bands;
            // Twice the base frequency gives 512 / 16 = 32 cells, two noise periods, so the clouds
            // wrap as well. The offsets 7 and 3 read another part of the noise, so clouds don't
            // follow the land.
            double clouds = smoothstep(0.6, 0.75, noise.fractal(x / 16.0 + 7, y / 16.0 + 3, 4));
            c = c * (1 - clouds) + cloud * clouds;
            // This local hides the polar() helper inside the loop. It is zero until 0.35 from the
            // middle row and grows to 1 at the top and bottom, where 0.4 of the colour plus 0.5 of
            // the cloud white remain.
            double polar = smoothstep(0.35, 0.5, std::fabs(v - 0.5));
            img.at(x, y) = c * (1 - 0.6 * polar) + cloud * (0.5 * polar);
        }
    }
    return img;
}

Image makeHaloTexture() {
    Image img(256, 128);
    Noise noise(41, 16);
    for (int y = 0; y < 128; ++y) {
        double v = (y + 0.5) / 128.0;
        for (int x = 0; x < 256; ++x) {
            double n = noise.fractal(x / 16.0, y / 16.0, 3);
            double band =
                gauss(v - 0.5, 0.12) + 0.4 * gauss(v - 0.3, 0.05) + 0.4 * gauss(v - 0.7, 0.05);
            // Twelve whole waves across 256 pixels and 16 noise cells both close at the edge, so
            // the streaks run round without a break.
            double streak = std::pow(0.5 + 0.5 * std::sin(x / 256.0 * 2 * kPi * 12 + n * 3), 4.0);
            img.at(x, y) = Rgb{1.0, 0.6, 0.25} * (band * (0.35 + 0.65 * streak));
        }
    }
    return img;
}

Image makeRingsTexture() {
    Image img(256, 256);
    Noise noise(51, 16);
    for (int y = 0; y < 256; ++y) {
        for (int x = 0; x < 256; ++x) {
            double dx = (x + 0.5 - 128) / 256, dy = (y + 0.5 - 128) / 256;
            double r = std::sqrt(dx * dx + dy * dy);  // 0.5 at the tile's edge
            // The noise is read along r with a fixed second coordinate, so its value is the same
            // all round a circle and forms fine concentric rings.
            double fine = noise.at(r * 160, 0.5);
            // Bright between about 0.29 and 0.48 of the tile's width and black outside. The
            // annulus in the planet scene is sized to these radii, so changing them here means
            // changing it there.
            double inside = smoothstep(0.29, 0.31, r) * (1 - smoothstep(0.46, 0.48, r));
            double gap = 1 - 0.85 * gauss(r - 0.39, 0.006);
            double m = inside * gap * (0.45 + 0.55 * fine);
            img.at(x, y) = Rgb{0.9, 0.78, 0.6} * m;
        }
    }
    return img;
}

}  // namespace zel::showgen
