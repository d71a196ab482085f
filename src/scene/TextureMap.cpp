// Texture coordinates from planar and spherical projections of an object's points; there is
// no per-vertex texture data in the object files.
#include <cmath>

#include "scene/SceneObject.h"

namespace zel {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kHalfPi = 1.5707963267948966;

// The model points turned by the map's rotation (negated angles), around the model origin and
// without the object's placement. viewPoints is scratch here: it is rebuilt before every frame.
const std::vector<Point3>& rotatedPoints(SceneObject& object, double a0, double a1, double a2) {
    double r[3][3];
    objectRotation(-a0, -a1, -a2, r);
    std::vector<Point3>& out = object.viewPoints;
    out.resize(object.points.size());
    for (size_t i = 0; i < object.points.size(); ++i) {
        const Point3& p = object.points[i];
        out[i] = {p.x * r[0][0] + p.y * r[1][0] + p.z * r[2][0],
                  p.x * r[0][1] + p.y * r[1][1] + p.z * r[2][1],
                  p.x * r[0][2] + p.y * r[1][2] + p.z * r[2][2]};
    }
    return out;
}

// A triangle whose three indices name existing points.
bool usableTriangle(const MeshPolygon& p, size_t pointCount) {
    auto ok = [&](int32_t i) { return i >= 0 && static_cast<size_t>(i) < pointCount; };
    return p.i2 != -1 && ok(p.i0) && ok(p.i1) && ok(p.i2);
}

// Whether the projections left triangles without the picture beside ones that have it.
void markEdgeOnFaces(SceneObject& object) {
    bool textured = false, untextured = false;
    for (const MeshPolygon& poly : object.polygons) {
        if (poly.i2 == -1) continue;
        (poly.texture ? textured : untextured) = true;
    }
    object.edgeOnFaces = textured && untextured;
}

}  // namespace

void projectPlanar(SceneObject& object, TextureRecord* picture, double a0, double a1, double a2,
                   double sizeU, double sizeV) {
    const std::vector<Point3>& q = rotatedPoints(object, a0, a1, a2);
    for (MeshPolygon& poly : object.polygons) {
        if (!usableTriangle(poly, q.size())) continue;
        const Point3 &p0 = q[poly.i0], &p1 = q[poly.i1], &p2 = q[poly.i2];
        // Faces seen edge-on along the projection axis would smear one texel row over them.
        const double nz = (p1.x - p0.x) * (p2.y - p0.y) - (p1.y - p0.y) * (p2.x - p0.x);
        if (nz > -0.01 && nz < 0.01) continue;
        poly.texU0 = p0.x / sizeU + 0.5;
        poly.texV0 = 0.5 - p0.y / sizeV;
        poly.texU1 = p1.x / sizeU + 0.5;
        poly.texV1 = 0.5 - p1.y / sizeV;
        poly.texU2 = p2.x / sizeU + 0.5;
        poly.texV2 = 0.5 - p2.y / sizeV;
        poly.texture = picture;
    }
    markEdgeOnFaces(object);
}

void projectSpherical(SceneObject& object, TextureRecord* picture, double a0, double a1,
                      double a2) {
    const std::vector<Point3>& q = rotatedPoints(object, a0, a1, a2);
    for (MeshPolygon& poly : object.polygons) {
        if (!usableTriangle(poly, q.size())) continue;
        const int32_t idx[3] = {poly.i0, poly.i1, poly.i2};
        double lat[3], lon[3];
        for (int k = 0; k < 3; ++k) {
            const Point3& p = q[idx[k]];
            double r = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
            if (r == 0.0) r = 0.0001;
            double la = std::asin(p.y / r);
            if (std::cos(la) == 0.0) la *= 0.9999000099990001;  // keep the pole off cos = 0
            // The ratio can stray just past +-1 by rounding; asin would give NaN.
            double s = p.z / (r * std::cos(la));
            s = std::fmax(-1.0, std::fmin(1.0, s));
            double lo = std::asin(s);
            if (p.x <= 0.0) lo = kPi - lo;  // lon in [-pi/2, 3pi/2]
            lat[k] = la;
            lon[k] = lo;
        }
        // A triangle across the seam behind the pole axis would otherwise span the whole
        // picture; lift its negative longitudes by a full turn.
        bool high = false, low = false;
        for (double lo : lon) {
            if (lo > kPi && lo <= 4.71238898038469) high = true;
            if (lo >= -kHalfPi && lo < 0.0) low = true;
        }
        if (high && low)
            for (double& lo : lon)
                if (lo >= -kHalfPi && lo < 0.0) lo += 6.283185307179586;
        double u[3], v[3];
        for (int k = 0; k < 3; ++k) {
            u[k] = (lon[k] + kHalfPi) * 0.15915494309189535;
            v[k] = (kHalfPi - lat[k]) * 0.3183098861837907;
        }
        poly.texU0 = u[0];
        poly.texV0 = v[0];
        poly.texU1 = u[1];
        poly.texV1 = v[1];
        poly.texU2 = u[2];
        poly.texV2 = v[2];
        poly.texture = picture;
    }
    markEdgeOnFaces(object);
}

void applyTextureMap(SceneObject& object, std::string_view type, uint16_t flags) {
    // A zero or broken size would divide by zero; it counts as one unit, like a missing one.
    auto usable = [](double v) { return v != 0.0 && std::isfinite(v) ? v : 101.0; };
    const Point3 s{usable(object.textureSize.x), usable(object.textureSize.y),
                   usable(object.textureSize.z)};
    TextureRecord* pic = object.picture;
    double* a = object.textureAngles;
    const unsigned bits = flags & 0xFF;
    if (type == "Cubic Image Map") {
        // Later projections overwrite the earlier ones on every face they are not edge-on to.
        projectPlanar(object, pic, 0.0, 0.0, 0.0, s.x * 1.01, s.y * 1.01);
        projectPlanar(object, pic, 0.0, 90.0, 0.0, s.z * 1.01, s.y * 1.01);
        projectPlanar(object, pic, 90.0, 0.0, 0.0, s.x * 1.01, s.z * 1.01);
    } else if (type == "Planar Image Map") {
        if (bits & 1) {
            a[1] = 90.0;
            projectPlanar(object, pic, a[0], a[1], a[2], s.z * 1.01, s.y * 1.01);
        } else if (bits & 2) {
            a[0] = 90.0;
            projectPlanar(object, pic, a[0], a[1], a[2], s.x * 1.01, s.z * 1.01);
        } else if (bits & 4) {
            projectPlanar(object, pic, a[0], a[1], a[2], s.x * 1.01, s.y * 1.01);
        }
    } else if (type == "Spherical Image Map") {
        // The small extra turns keep the pole axis off the model's own axes.
        if (bits & 0x01) {
            a[0] = 1.0;
            a[1] = 91.0;
        } else if (bits & 0x08) {
            a[0] = 91.0;
            a[1] = 1.0;
        } else if (bits & 0x40) {
            a[0] = 1.0;
            a[1] = 1.0;
        } else {
            return;
        }
        projectSpherical(object, pic, a[0], a[1], a[2]);
    }
}

}  // namespace zel
