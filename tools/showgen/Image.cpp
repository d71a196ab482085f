// Float pictures and their output.
#include "Image.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace zel::showgen {

// Adds light into a row-major array of float colours, blurs and scales it, and turns it into bytes
// at saving time, so sums above 1 survive until then. The painters clip their bounding box to the
// picture and test pixel centres, so shapes may lie partly or wholly outside. Alpha starts at 1
// when asked for, and painting, blur and scale leave it alone; without it that array is empty, so
// alpha() must not be called. The noise class draws its lattice once and afterwards just reads it.
Image::Image(int width, int height, bool withAlpha)
    : width_(width),
      height_(height),
      withAlpha_(withAlpha),
      rgb_(static_cast<size_t>(width) * height),
      alpha_(withAlpha ? static_cast<size_t>(width) * height : 0, 1.0) {}

void Image::fill(Rgb c) {
    std::fill(rgb_.begin(), rgb_.end(), c);
}

void Image::addLine(double x0, double y0, double x1, double y1, double radius, Rgb colour) {
    int minX = std::max(0, static_cast<int>(std::floor(std::min(x0, x1) - radius)));
    int maxX = std::min(width_ - 1, static_cast<int>(std::ceil(std::max(x0, x1) + radius)));
    int minY = std::max(0, static_cast<int>(std::floor(std::min(y0, y1) - radius)));
    int maxY = std::min(height_ - 1, static_cast<int>(std::ceil(std::max(y0, y1) + radius)));
    double dx = x1 - x0, dy = y1 - y0, len2 = dx * dx + dy * dy;
    for (int y = minY; y <= maxY; ++y) {
        for (int x = minX; x <= maxX; ++x) {
            double px = x + 0.5 - x0, py = y + 0.5 - y0;
            // Projects the pixel centre onto the segment. Clamping t gives round ends, and a
            // segment of zero length is treated as a dot at its first point.
            double t = len2 > 0 ? std::clamp((px * dx + py * dy) / len2, 0.0, 1.0) : 0.0;
            double ex = px - t * dx, ey = py - t * dy;
            double d = std::sqrt(ex * ex + ey * ey) / radius;
            if (d >= 1) continue;
            // The weight is (1 - d²)², so halfway to the radius it is 0.75² = 0.5625. It meets
            // zero with no visible rim. The radius must be above zero, since d is divided by it.
            double w = 1 - d * d;
            at(x, y) = at(x, y) + colour * (w * w);
        }
    }
}

void Image::addPolyline(const std::vector<std::pair<double, double>>& points, double radius,
                        Rgb colour) {
    if (points.empty()) return;
    double minX = points[0].first, maxX = minX, minY = points[0].second, maxY = minY;
    for (auto [x, y] : points) {
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }
    int x0 = std::max(0, static_cast<int>(std::floor(minX - radius)));
    int x1 = std::min(width_ - 1, static_cast<int>(std::ceil(maxX + radius)));
    int y0 = std::max(0, static_cast<int>(std::floor(minY - radius)));
    int y1 = std::min(height_ - 1, static_cast<int>(std::ceil(maxY + radius)));
    for (int y = y0; y <= y1; ++y) {
        for (int x = x0; x <= x1; ++x) {
            // Starting at the squared radius means that a pixel out of reach of the segments ends
            // with d2 = 1 and is skipped. A single point has no segment and so paints nothing.
            double px = x + 0.5, py = y + 0.5, best = radius * radius;
            for (size_t i = 0; i + 1 < points.size(); ++i) {
                double ax = points[i].first, ay = points[i].second;
                double dx = points[i + 1].first - ax, dy = points[i + 1].second - ay;
                double len2 = dx * dx + dy * dy;
                double t =
                    len2 > 0 ? std::clamp(((px - ax) * dx + (py - ay) * dy) / len2, 0.0, 1.0) : 0.0;
                double ex = px - ax - t * dx, ey = py - ay - t * dy;
                best = std::min(best, ex * ex + ey * ey);
            }
            double d2 = best / (radius * radius);
            if (d2 >= 1) continue;
            double w = 1 - d2;
            // The colour is added once per pixel, after the search over the segments, which keeps
            // joints as bright as the rest of the line.
            at(x, y) = at(x, y) + colour * (w * w);
        }
    }
}

void Image::addGlow(double cx, double cy, double radius, Rgb colour, double power) {
    // The casts cut toward zero instead of rounding outward, so one extra pixel on either side
    // keeps the rim inside the box. The d2 test drops the surplus.
    int minX = std::max(0, static_cast<int>(cx - radius) - 1);
    int maxX = std::min(width_ - 1, static_cast<int>(cx + radius) + 1);
    int minY = std::max(0, static_cast<int>(cy - radius) - 1);
    int maxY = std::min(height_ - 1, static_cast<int>(cy + radius) + 1);
    for (int y = minY; y <= maxY; ++y) {
        for (int x = minX; x <= maxX; ++x) {
            double dx = (x + 0.5 - cx) / radius, dy = (y + 0.5 - cy) / radius;
            double d2 = dx * dx + dy * dy;
            if (d2 >= 1) continue;
            at(x, y) = at(x, y) + colour * std::pow(1 - d2, power);
        }
    }
}

void Image::blur(int radius) {
    if (radius <= 0) return;
    std::vector<Rgb> line;
    // Blurs `count` lines of `length` pixels; `get` returns a reference to a pixel, so the same
    // code serves rows and columns.
    auto pass = [&](int count, int length, auto get) {
        line.resize(length);
        for (int c = 0; c < count; ++c) {
            // The line is copied first because the results overwrite the pixels that later windows
            // still need.
            for (int i = 0; i < length; ++i) line[i] = get(c, i);
            Rgb sum;
            double n = 2 * radius + 1;
            for (int i = -radius; i <= radius; ++i) sum = sum + line[std::clamp(i, 0, length - 1)];
            for (int i = 0; i < length; ++i) {
                get(c, i) = sum * (1.0 / n);
                // Slides the window by one pixel: the next one enters and the oldest leaves, so
                // the cost per pixel does not depend on the radius.
                sum = sum + line[std::clamp(i + radius + 1, 0, length - 1)] +
                      line[std::clamp(i - radius, 0, length - 1)] * -1.0;
            }
        }
    };
    // A row pass followed by a column pass equals a square box, at far less cost than summing the
    // square for every pixel.
    for (int k = 0; k < 3; ++k) {
        pass(height_, width_, [&](int y, int x) -> Rgb& { return at(x, y); });
        pass(width_, height_, [&](int x, int y) -> Rgb& { return at(x, y); });
    }
}

void Image::scale(double s) {
    for (Rgb& c : rgb_) c = c * s;
}

namespace {

uint8_t toByte(double v) {
    // Clamping comes before the conversion, as a value above 255 would not fit the byte. 0.5
    // becomes 127.5 and rounds to 128.
    return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0));
}

}  // namespace

bool Image::savePng(const std::string& path) const {
    SDL_Surface* s =
        SDL_CreateRGBSurfaceWithFormat(0, width_, height_, withAlpha_ ? 32 : 24,
                                       withAlpha_ ? SDL_PIXELFORMAT_RGBA32 : SDL_PIXELFORMAT_RGB24);
    if (!s) {
        std::fprintf(stderr, "%s: cannot make the picture: %s\n", path.c_str(), SDL_GetError());
        return false;
    }
    for (int y = 0; y < height_; ++y) {
        // Rows are found through the pitch, because SDL may pad them beyond the width times the
        // bytes per pixel.
        auto* row = static_cast<uint8_t*>(s->pixels) + static_cast<size_t>(y) * s->pitch;
        for (int x = 0; x < width_; ++x) {
            const Rgb& c = at(x, y);
            uint8_t* p = row + x * (withAlpha_ ? 4 : 3);
            p[0] = toByte(c.r);
            p[1] = toByte(c.g);
            p[2] = toByte(c.b);
            if (withAlpha_) p[3] = toByte(alpha_[static_cast<size_t>(y) * width_ + x]);
        }
    }
    int rc = IMG_SavePNG(s, path.c_str());
    // The surface is freed before the result is examined, so both outcomes release it.
    SDL_FreeSurface(s);
    if (rc != 0) {
        std::fprintf(stderr, "%s: cannot write the PNG file: %s\n", path.c_str(), IMG_GetError());
        return false;
    }
    return true;
}

// The JPEG has no alpha channel, so alpha values are left out even for a picture made with them.
bool Image::saveJpg(const std::string& path, int quality) const {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, width_, height_, 24, SDL_PIXELFORMAT_RGB24);
    if (!s) {
        std::fprintf(stderr, "%s: cannot make the picture: %s\n", path.c_str(), SDL_GetError());
        return false;
    }
    for (int y = 0; y < height_; ++y) {
        auto* row = static_cast<uint8_t*>(s->pixels) + static_cast<size_t>(y) * s->pitch;
        for (int x = 0; x < width_; ++x) {
            const Rgb& c = at(x, y);
            row[3 * x] = toByte(c.r);
            row[3 * x + 1] = toByte(c.g);
            row[3 * x + 2] = toByte(c.b);
        }
    }
    int rc = IMG_SaveJPG(s, path.c_str(), quality);
    SDL_FreeSurface(s);
    if (rc != 0) {
        std::fprintf(stderr, "%s: cannot write the JPEG file: %s\n", path.c_str(), IMG_GetError());
        return false;
    }
    return true;
}

// Draws one lattice value per cell, row by row. The period must be above zero, as at() takes
// remainders by it.
Noise::Noise(uint64_t seed, int period) : period_(period), values_(period * period) {
    Rng rng(seed);
    for (double& v : values_) v = rng.uniform();
}

double Noise::at(double x, double y) const {
    // Floor, unlike a plain cast, keeps the fraction in 0..1 for negative coordinates too: -0.25
    // gives cell -1 and fraction 0.75.
    int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
    double fx = x - x0, fy = y - y0;
    auto v = [&](int i, int j) {
        i %= period_;
        j %= period_;
        // The remainder of a negative number is negative in C++, so it is moved up: with period 8,
        // cell -1 becomes 7. This makes the tiling hold in both directions.
        if (i < 0) i += period_;
        if (j < 0) j += period_;
        return values_[j * period_ + i];
    };
    // Smoothstep weights give a continuous slope between cells.
    double sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    double top = v(x0, y0) + (v(x0 + 1, y0) - v(x0, y0)) * sx;
    double bottom = v(x0, y0 + 1) + (v(x0 + 1, y0 + 1) - v(x0, y0 + 1)) * sx;
    return top + (bottom - top) * sy;
}

// Each octave doubles the frequency and halves the weight. Dividing by the total (1.75 for three
// octaves) keeps the range of a single layer, and the whole-number frequencies preserve the
// tiling. At least one octave is needed, or the total is zero.
double Noise::fractal(double x, double y, int octaves) const {
    double sum = 0, weight = 1, total = 0, f = 1;
    for (int o = 0; o < octaves; ++o) {
        sum += at(x * f, y * f) * weight;
        total += weight;
        weight *= 0.5;
        f *= 2;
    }
    return sum / total;
}

}  // namespace zel::showgen
