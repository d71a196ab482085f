// Writes LWOB objects: IFF chunks with big-endian numbers, even padding and 1-based surfaces.
#include "Lwob.h"

#include <cstring>
#include <stdexcept>
#include <utility>

namespace zel::showgen {

// Collects shared points with index triples and pairs, then serialises them with one surface into
// a byte buffer. Points must be added before the faces that use them, since addTriangle reads
// their coordinates to choose the winding. The index returned here is what the other calls take;
// equal points are not merged. Writer appends to a single buffer, putting zeros where a size is
// not known yet and patching them when the chunk ends.
int Mesh::addPoint(Vec3 p) {
    points.push_back(p);
    return static_cast<int>(points.size()) - 1;
}

void Mesh::addTriangle(int a, int b, int c, Vec3 outward) {
    Vec3 n = cross(points[b] - points[a], points[c] - points[a]);
    // Swapping two corners reverses the normal. For (0,0,0), (1,0,0), (0,0,1) it is (0,-1,0), so
    // an outward of (0,1,0) causes a swap. The sign alone matters, so `outward` may be rough and
    // of any length; a dot product of zero keeps the given order.
    if (dot(n, outward) < 0) std::swap(b, c);
    triangles.push_back({a, b, c});
}

void Mesh::addTwoSided(int a, int b, int c) {
    triangles.push_back({a, b, c});
    triangles.push_back({a, c, b});
}

void Mesh::addLine(int a, int b) {
    lines.push_back({a, b});
}

void Mesh::append(const Mesh& other, Vec3 offset, double heading, double pitch, double bank,
                  double scale) {
    // Taken before the points are added, so that the copied indices can be shifted past the
    // existing ones. `other` must be a different mesh, as this one grows while the other is read.
    int base = static_cast<int>(points.size());
    for (Vec3 p : other.points)
        points.push_back(rotateHpb(p * scale, heading, pitch, bank) + offset);
    for (auto t : other.triangles) triangles.push_back({t[0] + base, t[1] + base, t[2] + base});
    for (auto l : other.lines) lines.push_back({l[0] + base, l[1] + base});
}

uint16_t textureFlags(const Surface& surface) {
    // A spherical Y map gets 0x0A and a Z map 0x44, combining the planar bit with the spherical
    // one. X has the same bit in both readings.
    if (surface.map == TextureMap::Spherical) {
        switch (surface.axis) {
            case Axis::X:
                return 0x01;
            case Axis::Y:
                return 0x02 | 0x08;
            case Axis::Z:
                return 0x04 | 0x40;
        }
    }
    switch (surface.axis) {
        case Axis::X:
            return 0x01;
        case Axis::Y:
            return 0x02;
        case Axis::Z:
            return 0x04;
    }
    return 0;
}

namespace {

class Writer {
public:
    void u8(uint8_t v) { bytes.push_back(v); }
    // Keeps the low 16 bits and drops the rest, so callers must make sure the value fits.
    void u16(uint32_t v) {
        u8(static_cast<uint8_t>(v >> 8));
        u8(static_cast<uint8_t>(v));
    }
    void u32(uint32_t v) {
        u16(v >> 16);
        u16(v & 0xFFFF);
    }
    void f32(double v) {
        float f = static_cast<float>(v);
        uint32_t bits;
        // Copies the bit pattern of the float unchanged, so that u32 can put it in big-endian
        // order.
        std::memcpy(&bits, &f, 4);
        u32(bits);
    }
    void tag(const char* t) { bytes.insert(bytes.end(), t, t + 4); }
    // A NUL-terminated string padded to even length (the pad is part of the string).
    void string(const std::string& s) {
        bytes.insert(bytes.end(), s.begin(), s.end());
        u8(0);
        // The terminator already makes odd text even: "seed1" takes 5 + 1 bytes, while "grid"
        // needs a second zero and takes 4 + 2.
        if (s.size() % 2 == 0) u8(0);
    }

    // Chunk with a 32-bit size (top level) or 16-bit size (surface sub-chunk); the size counts
    // the data only, and odd data gets one pad byte that the size does not count.
    size_t begin(const char* t, bool sub) {
        tag(t);
        // Remembers where the size field starts. The caller hands this offset to end() with the
        // same `sub` value, which tells how wide the field is.
        size_t at = bytes.size();
        if (sub)
            u16(0);
        else
            u32(0);
        return at;
    }
    void end(size_t at, bool sub) {
        size_t size = bytes.size() - at - (sub ? 2 : 4);
        if (sub) {
            if (size > 0xFFFF) throw std::length_error("LWOB sub-chunk too large");
            bytes[at] = static_cast<uint8_t>(size >> 8);
            bytes[at + 1] = static_cast<uint8_t>(size);
        } else {
            for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(size >> (24 - 8 * i));
        }
        // The pad comes after the size has been patched, so it stays out of this chunk's size but
        // is counted by the chunk around it.
        if (size % 2) u8(0);
    }

    std::vector<uint8_t> bytes;
};

}  // namespace

std::vector<uint8_t> encodeLwob(const Mesh& mesh, const Surface& surface) {
    // Corner indices are stored in 16 bits, so this check must come before they are written.
    if (mesh.points.size() > 0xFFFF) throw std::length_error("LWOB mesh has too many points");
    Writer w;
    w.tag("FORM");
    size_t form = w.bytes.size();
    w.u32(0);
    w.tag("LWOB");

    size_t c = w.begin("PNTS", false);
    for (Vec3 p : mesh.points) {
        w.f32(p.x);
        w.f32(p.y);
        w.f32(p.z);
    }
    w.end(c, false);

    c = w.begin("SRFS", false);
    w.string(surface.name);
    w.end(c, false);

    c = w.begin("POLS", false);
    for (auto t : mesh.triangles) {
        // A polygon is its corner count, its point indices and the surface number; 1 is the sole
        // name in SRFS.
        w.u16(3);
        for (int i : t) w.u16(static_cast<uint32_t>(i));
        w.u16(1);
    }
    // Lines go into the same chunk as polygons with two corners.
    for (auto l : mesh.lines) {
        w.u16(2);
        for (int i : l) w.u16(static_cast<uint32_t>(i));
        w.u16(1);
    }
    w.end(c, false);

    c = w.begin("SURF", false);
    w.string(surface.name);
    size_t s = w.begin("COLR", true);
    w.u8(surface.red);
    w.u8(surface.green);
    w.u8(surface.blue);
    w.u8(0);
    w.end(s, true);
    uint32_t flags = (surface.smoothing ? 4u : 0u) | (surface.outline ? 2u : 0u);
    if (surface.transparency > 0) flags |= 0x100 | 0x200;  // double sided, additive
    s = w.begin("FLAG", true);
    w.u16(flags);
    w.end(s, true);
    s = w.begin("DIFF", true);
    w.u16(256);
    w.end(s, true);
    s = w.begin("TRAN", true);
    // Adding 0.5 rounds to nearest, so 0.25 becomes 63.75 and is stored as 64. The transparency
    // must stay within 0..1.
    w.u16(static_cast<uint32_t>(surface.transparency * 255.0 + 0.5));
    w.end(s, true);
    if (surface.map != TextureMap::None) {
        const char* type = surface.map == TextureMap::Planar  ? "Planar Image Map"
                           : surface.map == TextureMap::Cubic ? "Cubic Image Map"
                                                              : "Spherical Image Map";
        // CTEX opens the colour texture that the sub-chunks after it describe, so it has to come
        // first.
        s = w.begin("CTEX", true);
        w.string(type);
        w.end(s, true);
        s = w.begin("TIMG", true);
        w.string(surface.image);
        w.end(s, true);
        s = w.begin("TFLG", true);
        w.u16(textureFlags(surface));
        w.end(s, true);
        s = w.begin("TSIZ", true);
        w.f32(surface.textureSize.x);
        w.f32(surface.textureSize.y);
        w.f32(surface.textureSize.z);
        w.end(s, true);
        s = w.begin("TCTR", true);
        for (int i = 0; i < 3; ++i) w.f32(0);
        w.end(s, true);
    }
    w.end(c, false);

    // The FORM size leaves out its own tag and size field but includes the "LWOB" tag and the pad
    // bytes. It can therefore be computed only after the last chunk.
    uint32_t formSize = static_cast<uint32_t>(w.bytes.size() - form - 4);
    for (int i = 0; i < 4; ++i) w.bytes[form + i] = static_cast<uint8_t>(formSize >> (24 - 8 * i));
    // A member of a local object is not moved implicitly, so without the explicit move the whole
    // buffer would be copied.
    return std::move(w.bytes);
}

}  // namespace zel::showgen
