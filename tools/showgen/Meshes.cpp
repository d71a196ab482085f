// Shape builders: every closed shape is wound with its fronts facing out (Mesh::addTriangle).
#include "Meshes.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace zel::showgen {

// Turns sizes and counts into meshes: points are laid down in a fixed order, a small index formula
// finds them again, and faces or lines join them. Winding is not worked out by hand; the closed
// shapes give addTriangle a rough outward direction, which merely has to lie on the correct side
// of the face. Round shapes wrap their indices with a modulo, so the seam reuses the first points
// instead of doubling them. They need at least three segments or sides to enclose anything.
Mesh makeBox(Vec3 size, Vec3 centre) {
    Mesh m;
    Vec3 h = size * 0.5;
    // The bits of i choose the signs of x, y and z, so corner 5 (binary 101) lies at +x, -y, +z.
    // The face table relies on this numbering and walks around each face, so the diagonal from its
    // first to its third corner splits it properly.
    for (int i = 0; i < 8; ++i)
        m.addPoint({centre.x + (i & 1 ? h.x : -h.x), centre.y + (i & 2 ? h.y : -h.y),
                    centre.z + (i & 4 ? h.z : -h.z)});
    // Each face: four corner indices and its outward axis.
    const int faces[6][4] = {{0, 2, 6, 4}, {1, 3, 7, 5}, {0, 1, 5, 4},
                             {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 5, 7, 6}};
    const Vec3 normals[6] = {{-1, 0, 0}, {1, 0, 0}, {0, -1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}};
    for (int f = 0; f < 6; ++f) {
        m.addTriangle(faces[f][0], faces[f][1], faces[f][2], normals[f]);
        m.addTriangle(faces[f][0], faces[f][2], faces[f][3], normals[f]);
    }
    return m;
}

// The poles are single points with rings - 1 circles between them; 8 segments and 4 rings give 2 +
// 3 * 8 = 26 points. At least two rings are needed, otherwise there is no circle for the caps to
// join.
Mesh makeSphere(double radius, int segments, int rings) {
    Mesh m;
    int top = m.addPoint({0, radius, 0});
    for (int r = 1; r < rings; ++r) {
        double lat = kPi * 0.5 - kPi * r / rings;
        for (int s = 0; s < segments; ++s) {
            double lon = 2 * kPi * s / segments;
            m.addPoint({radius * std::cos(lat) * std::cos(lon), radius * std::sin(lat),
                        radius * std::cos(lat) * std::sin(lon)});
        }
    }
    int bottom = m.addPoint({0, -radius, 0});
    // Index 0 is the top pole, hence the 1. With 8 segments, at(2, 8) wraps to 9, the same point
    // as at(2, 0).
    auto at = [&](int r, int s) { return 1 + (r - 1) * segments + (s % segments); };
    for (int s = 0; s < segments; ++s) {
        m.addTriangle(top, at(1, s), at(1, s + 1), m.points[at(1, s)]);
        m.addTriangle(bottom, at(rings - 1, s), at(rings - 1, s + 1), m.points[at(rings - 1, s)]);
        for (int r = 1; r < rings - 1; ++r) {
            // The sphere is centred on the origin, so the sum of two opposite corners already
            // points out of the quad.
            Vec3 out = m.points[at(r, s)] + m.points[at(r + 1, s + 1)];
            m.addTriangle(at(r, s), at(r + 1, s), at(r + 1, s + 1), out);
            m.addTriangle(at(r, s), at(r + 1, s + 1), at(r, s + 1), out);
        }
    }
    return m;
}

Mesh makeIcosphere(double radius, int subdivisions) {
    Mesh m;
    // The golden ratio puts the twelve corners at the vertices of a regular icosahedron. They are
    // then scaled to the radius.
    const double t = (1.0 + std::sqrt(5.0)) / 2.0;
    const Vec3 corners[12] = {{-1, t, 0}, {1, t, 0}, {-1, -t, 0}, {1, -t, 0},
                              {0, -1, t}, {0, 1, t}, {0, -1, -t}, {0, 1, -t},
                              {t, 0, -1}, {t, 0, 1}, {-t, 0, -1}, {-t, 0, 1}};
    for (Vec3 c : corners) m.addPoint(normalized(c) * radius);
    std::vector<std::array<int, 3>> faces = {
        {0, 11, 5},  {0, 5, 1},  {0, 1, 7},  {0, 7, 10}, {0, 10, 11}, {1, 5, 9}, {5, 11, 4},
        {11, 10, 2}, {10, 7, 6}, {7, 1, 8},  {3, 9, 4},  {3, 4, 2},   {3, 2, 6}, {3, 6, 8},
        {3, 8, 9},   {4, 9, 5},  {2, 4, 11}, {6, 2, 10}, {8, 6, 7},   {9, 8, 1}};
    for (int level = 0; level < subdivisions; ++level) {
        // Two neighbouring triangles ask for the midpoint of their shared edge, and the map gives
        // both the same point. The key is ordered because they may name the ends in opposite
        // order. A new map serves each level, as the edges are new.
        std::map<std::pair<int, int>, int> middle;
        auto mid = [&](int a, int b) {
            auto key = std::minmax(a, b);
            auto it = middle.find(key);
            if (it != middle.end()) return it->second;
            int i = m.addPoint(normalized(m.points[a] + m.points[b]) * radius);
            middle.emplace(key, i);
            return i;
        };
        std::vector<std::array<int, 3>> next;
        for (auto f : faces) {
            int ab = mid(f[0], f[1]), bc = mid(f[1], f[2]), ca = mid(f[2], f[0]);
            // Three corner triangles and a middle one replace each face, so 20 faces become 80 and
            // then 320, while 12 points become 42 and then 162.
            next.push_back({f[0], ab, ca});
            next.push_back({f[1], bc, ab});
            next.push_back({f[2], ca, bc});
            next.push_back({ab, bc, ca});
        }
        faces = std::move(next);
    }
    // Winding is settled here, once, so the subdivision need not preserve it. The sum of the
    // corners points away from the centre.
    for (auto f : faces)
        m.addTriangle(f[0], f[1], f[2], m.points[f[0]] + m.points[f[1]] + m.points[f[2]]);
    return m;
}

Mesh makeTorus(double major, double minor, int segments, int sides) {
    Mesh m;
    for (int s = 0; s < segments; ++s) {
        double u = 2 * kPi * s / segments;
        for (int k = 0; k < sides; ++k) {
            double v = 2 * kPi * k / sides;
            double r = major + minor * std::cos(v);
            m.addPoint({r * std::cos(u), minor * std::sin(v), r * std::sin(u)});
        }
    }
    auto at = [&](int s, int k) { return (s % segments) * sides + (k % sides); };
    for (int s = 0; s < segments; ++s) {
        for (int k = 0; k < sides; ++k) {
            // Outward is measured from the middle of the tube, half a segment on, and not from the
            // origin. From the origin, the faces around the hole would be turned the wrong way.
            double u = 2 * kPi * (s + 0.5) / segments;
            Vec3 ringCentre{major * std::cos(u), 0, major * std::sin(u)};
            Vec3 quadCentre = (m.points[at(s, k)] + m.points[at(s + 1, k + 1)]) * 0.5;
            Vec3 out = quadCentre - ringCentre;
            m.addTriangle(at(s, k), at(s + 1, k), at(s + 1, k + 1), out);
            m.addTriangle(at(s, k), at(s + 1, k + 1), at(s, k + 1), out);
        }
    }
    return m;
}

Mesh makeAnnulus(double inner, double outer, int segments, bool twoSided) {
    Mesh m;
    for (int s = 0; s < segments; ++s) {
        double u = 2 * kPi * s / segments;
        m.addPoint({inner * std::cos(u), 0, inner * std::sin(u)});
        m.addPoint({outer * std::cos(u), 0, outer * std::sin(u)});
    }
    for (int s = 0; s < segments; ++s) {
        // Inner points have even indices and outer ones odd, so a and b are one spoke and c and d
        // the next. The one-sided form faces +y; the two-sided one has twice as many triangles.
        int a = 2 * s, b = 2 * s + 1, c = 2 * ((s + 1) % segments), d = c + 1;
        if (twoSided) {
            m.addTwoSided(a, b, d);
            m.addTwoSided(a, d, c);
        } else {
            m.addTriangle(a, b, d, {0, 1, 0});
            m.addTriangle(a, d, c, {0, 1, 0});
        }
    }
    return m;
}

Mesh makeTorusKnot(double radius, double tube, int p, int q, int segments, int sides) {
    Mesh m;
    auto curve = [&](double t) {
        // The distance from the y axis swings between 0.2 and 1.0 times the radius. As p and q are
        // whole numbers, the curve returns to its start at t = 2 pi and the last ring can join the
        // first.
        double r = radius * (0.6 + 0.4 * std::cos(q * t));
        return Vec3{r * std::cos(p * t), radius * 0.4 * std::sin(q * t), r * std::sin(p * t)};
    };
    std::vector<Vec3> centres;
    for (int s = 0; s < segments; ++s) {
        double t = 2 * kPi * s / segments;
        Vec3 c = curve(t);
        // The direction comes from two nearby points on either side, which avoids a separate
        // derivative formula.
        Vec3 tangent = normalized(curve(t + 1e-4) - curve(t - 1e-4));
        // n and b span the plane across the curve. They depend on the local tangent alone, so the
        // frame at the end matches the one at the start and the tube closes without a twist.
        Vec3 n = normalized(cross(tangent, Vec3{0, 1, 0}));
        // A unit vector has length 1, so less than 0.5 means the cross product gave no direction,
        // as when the tangent runs along y.
        if (length(n) < 0.5) n = {1, 0, 0};
        Vec3 b = cross(tangent, n);
        centres.push_back(c);
        for (int k = 0; k < sides; ++k) {
            double v = 2 * kPi * k / sides;
            m.addPoint(c + n * (tube * std::cos(v)) + b * (tube * std::sin(v)));
        }
    }
    auto at = [&](int s, int k) { return (s % segments) * sides + (k % sides); };
    for (int s = 0; s < segments; ++s) {
        for (int k = 0; k < sides; ++k) {
            // The midpoint of two neighbouring ring centres approximates the tube's axis beside
            // the quad, so the difference points out of the tube.
            Vec3 centre = (centres[s] + centres[(s + 1) % segments]) * 0.5;
            Vec3 out = (m.points[at(s, k)] + m.points[at(s + 1, k + 1)]) * 0.5 - centre;
            m.addTriangle(at(s, k), at(s + 1, k), at(s + 1, k + 1), out);
            m.addTriangle(at(s, k), at(s + 1, k + 1), at(s, k + 1), out);
        }
    }
    return m;
}

Mesh makeCrystal(double radius, double below, double above, int sides) {
    Mesh m;
    int low = m.addPoint({0, -below, 0});
    int high = m.addPoint({0, above, 0});
    for (int s = 0; s < sides; ++s) {
        double u = 2 * kPi * s / sides;
        m.addPoint({radius * std::cos(u), 0, radius * std::sin(u)});
    }
    for (int s = 0; s < sides; ++s) {
        // The two tips take indices 0 and 1, so the ring starts at 2. With 6 sides, the last pair
        // is 7 and 2.
        int a = 2 + s, b = 2 + (s + 1) % sides;
        Vec3 mid = (m.points[a] + m.points[b]) * 0.5;
        // The hint leans up for the upper cone and down for the lower one, matching the slope of
        // their faces.
        m.addTriangle(high, a, b, mid + Vec3{0, above * 0.3, 0});
        m.addTriangle(low, a, b, mid - Vec3{0, below * 0.3, 0});
    }
    return m;
}

Mesh makeCylinder(double bottom, double top, double height, int segments) {
    Mesh m;
    for (int s = 0; s < segments; ++s) {
        double u = 2 * kPi * s / segments;
        m.addPoint({bottom * std::cos(u), 0, bottom * std::sin(u)});
        m.addPoint({top * std::cos(u), height, top * std::sin(u)});
    }
    // The cap centres follow the rings, so the 2 * s numbering of the side points stays intact.
    int capLow = m.addPoint({0, 0, 0});
    int capHigh = m.addPoint({0, height, 0});
    for (int s = 0; s < segments; ++s) {
        int a = 2 * s, b = a + 1, c = 2 * ((s + 1) % segments), d = c + 1;
        Vec3 mid = (m.points[a] + m.points[d]) * 0.5;
        // Height is dropped so that the hint points straight away from the axis, which also suits
        // a tapered side.
        Vec3 out{mid.x, 0, mid.z};
        m.addTriangle(a, b, d, out);
        m.addTriangle(a, d, c, out);
        m.addTriangle(capLow, a, c, {0, -1, 0});
        m.addTriangle(capHigh, b, d, {0, 1, 0});
    }
    return m;
}

Mesh makeGround(double halfSize, int cells) {
    Mesh m;
    for (int j = 0; j <= cells; ++j)
        for (int i = 0; i <= cells; ++i)
            m.addPoint(
                {-halfSize + 2 * halfSize * i / cells, 0, -halfSize + 2 * halfSize * j / cells});
    // Points run along x first, then z, with one more per row than there are cells: for 2 cells,
    // at(1, 2) is 2 * 3 + 1 = 7. At least one cell is needed, as the spacing is divided by the
    // count.
    auto at = [&](int i, int j) { return j * (cells + 1) + i; };
    for (int j = 0; j < cells; ++j) {
        for (int i = 0; i < cells; ++i) {
            m.addTriangle(at(i, j), at(i + 1, j), at(i + 1, j + 1), {0, 1, 0});
            m.addTriangle(at(i, j), at(i + 1, j + 1), at(i, j + 1), {0, 1, 0});
        }
    }
    return m;
}

Mesh makeFrame(double halfOuter, double halfInner) {
    Mesh m;
    const double o = halfOuter, i = halfInner;
    const Vec3 outer[4] = {{-o, -o, 0}, {o, -o, 0}, {o, o, 0}, {-o, o, 0}};
    const Vec3 inner[4] = {{-i, -i, 0}, {i, -i, 0}, {i, i, 0}, {-i, i, 0}};
    for (int k = 0; k < 4; ++k) {
        m.addPoint(outer[k]);
        m.addPoint(inner[k]);
    }
    for (int k = 0; k < 4; ++k) {
        // Outer corners are even and inner ones odd, so a and b lie at one corner of the frame and
        // c and d at the next. The modulo joins the fourth side to the first, and the faces look
        // toward -z.
        int a = 2 * k, b = a + 1, c = 2 * ((k + 1) % 4), d = c + 1;
        m.addTriangle(a, c, d, {0, 0, -1});
        m.addTriangle(a, d, b, {0, 0, -1});
    }
    return m;
}

Mesh makeStarLines(Rng& rng, int count, double innerRadius, double outerRadius, double length) {
    Mesh m;
    // Direction, distance and length are drawn in this order from the caller's generator, so
    // changing the order or number of draws alters this mesh and whatever is drawn afterwards.
    for (int n = 0; n < count; ++n) {
        Vec3 dir;
        do {
            dir = {rng.signedUnit(), rng.signedUnit(), rng.signedUnit()};
        } while (dot(dir, dir) > 1 || dot(dir, dir) < 0.01);
        dir = normalized(dir);
        Vec3 p = dir * rng.range(innerRadius, outerRadius);
        // The line runs at right angles to the direction from the origin, so from there it is seen
        // from the side and not end on.
        Vec3 side = normalized(cross(dir, Vec3{0.3, 1, 0.1}));
        // A length of 2 gives lines from 1 to 3 units long, with p at their middle.
        double l = length * rng.range(0.5, 1.5);
        int a = m.addPoint(p - side * (l * 0.5));
        int b = m.addPoint(p + side * (l * 0.5));
        m.addLine(a, b);
    }
    return m;
}

}  // namespace zel::showgen
