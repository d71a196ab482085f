// Three-component vector for the generator's geometry and motion (file units, left-handed:
// x right, y up, z forward).
#pragma once

#include <cmath>

namespace zel::showgen {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegrees = 180.0 / kPi;

struct Vec3 {
    double x = 0, y = 0, z = 0;
};

inline Vec3 operator+(Vec3 a, Vec3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline Vec3 operator-(Vec3 a, Vec3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline Vec3 operator*(Vec3 a, double s) {
    return {a.x * s, a.y * s, a.z * s};
}
inline Vec3 operator*(double s, Vec3 a) {
    return a * s;
}
inline double dot(Vec3 a, Vec3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
// The plain cross product; the renderers take (p1 - p0) x (p2 - p0) as a face's normal.
inline Vec3 cross(Vec3 a, Vec3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double length(Vec3 a) {
    return std::sqrt(dot(a, a));
}
inline Vec3 normalized(Vec3 a) {
    double l = length(a);
    return l > 0 ? a * (1.0 / l) : a;
}

// Rotations in the show's convention: heading about y turns +z towards +x, pitch about x turns
// +z downwards, bank about z; applied bank, then pitch, then heading (degrees).
inline Vec3 rotateHpb(Vec3 p, double headingDeg, double pitchDeg, double bankDeg) {
    double h = headingDeg / kDegrees, pi = pitchDeg / kDegrees, b = bankDeg / kDegrees;
    Vec3 q{p.x * std::cos(b) - p.y * std::sin(b), p.x * std::sin(b) + p.y * std::cos(b), p.z};
    Vec3 r{q.x, q.y * std::cos(pi) - q.z * std::sin(pi), q.y * std::sin(pi) + q.z * std::cos(pi)};
    return {r.x * std::cos(h) + r.z * std::sin(h), r.y, -r.x * std::sin(h) + r.z * std::cos(h)};
}

}  // namespace zel::showgen
