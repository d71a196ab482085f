// Float pictures for the generator: painting helpers and PNG / JPEG output through SDL2_image.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "Random.h"

namespace zel::showgen {

struct Rgb {
    double r = 0, g = 0, b = 0;
};
inline Rgb operator*(Rgb c, double s) {
    return {c.r * s, c.g * s, c.b * s};
}
inline Rgb operator+(Rgb a, Rgb b) {
    return {a.r + b.r, a.g + b.g, a.b + b.b};
}

// Channels 0..1 (painting may go above; saving clamps). Pixel (0, 0) is the top left.
class Image {
public:
    Image(int width, int height, bool withAlpha = false);

    int width() const { return width_; }
    int height() const { return height_; }
    Rgb& at(int x, int y) { return rgb_[static_cast<size_t>(y) * width_ + x]; }
    const Rgb& at(int x, int y) const { return rgb_[static_cast<size_t>(y) * width_ + x]; }
    double& alpha(int x, int y) { return alpha_[static_cast<size_t>(y) * width_ + x]; }

    void fill(Rgb c);
    // Adds `colour` x profile(d) where d is the distance in pixels from the segment a-b; the
    // profile falls from 1 at the line to 0 at `radius`.
    void addLine(double x0, double y0, double x1, double y1, double radius, Rgb colour);
    // The same for a polyline, by the distance to its nearest segment, so joints and short
    // segments do not add up.
    void addPolyline(const std::vector<std::pair<double, double>>& points, double radius,
                     Rgb colour);
    // Adds a soft disc: colour x (1 - (d / radius)^2)^power inside the radius.
    void addGlow(double cx, double cy, double radius, Rgb colour, double power = 2.0);
    // Three box passes, close to a Gaussian of the given radius.
    void blur(int radius);
    void scale(double s);

    // 24-bit RGB, or 32-bit RGBA when made with alpha; false with one line on stderr on failure.
    bool savePng(const std::string& path) const;
    bool saveJpg(const std::string& path, int quality) const;

private:
    int width_, height_;
    bool withAlpha_;
    std::vector<Rgb> rgb_;
    std::vector<double> alpha_;
};

// Smooth value noise in [0, 1] with `octaves` layers, tiling with period `period` cells.
class Noise {
public:
    Noise(uint64_t seed, int period);
    double at(double x, double y) const;
    double fractal(double x, double y, int octaves) const;

private:
    int period_;
    std::vector<double> values_;
};

}  // namespace zel::showgen
