// LightWave object files (LWOB): meshes of triangles and two-point lines with one surface.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "Vec.h"

namespace zel::showgen {

struct Mesh {
    std::vector<Vec3> points;
    std::vector<std::array<int, 3>> triangles;
    std::vector<std::array<int, 2>> lines;

    int addPoint(Vec3 p);
    // Orders the corners so that (b - a) x (c - a) points along `outward`: the renderers treat
    // that side as the front (corners clockwise as seen from it, in the left-handed frame).
    void addTriangle(int a, int b, int c, Vec3 outward);
    // Both windings, for single-layer surfaces that must show from either side in culled passes.
    void addTwoSided(int a, int b, int c);
    void addLine(int a, int b);
    // Appends another mesh moved by `offset` after turning it by heading, pitch, bank.
    void append(const Mesh& other, Vec3 offset = {}, double heading = 0, double pitch = 0,
                double bank = 0, double scale = 1.0);
};

enum class TextureMap { None, Planar, Cubic, Spherical };
enum class Axis { X, Y, Z };

struct Surface {
    std::string name;
    uint8_t red = 200, green = 200, blue = 200;
    bool smoothing = false;
    bool outline = false;
    double transparency = 0;  // 0..1
    TextureMap map = TextureMap::None;
    Axis axis = Axis::Y;
    std::string image;          // Windows-style path under the data root, e.g. data\images\grid.png
    Vec3 textureSize{1, 1, 1};  // file units
};

// The texture-flag word for a map: the axis bits are written so that the spherical map's
// reading (bit values 1, 8, 0x40) and the planar one (1, 2, 4) both find the meant axis.
uint16_t textureFlags(const Surface& surface);

// The whole file: FORM LWOB with PNTS, SRFS, POLS and one SURF, big-endian, chunks padded to
// even length as IFF asks.
std::vector<uint8_t> encodeLwob(const Mesh& mesh, const Surface& surface);

}  // namespace zel::showgen
