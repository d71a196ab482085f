// Point lights with an optional range, no specular term, everything in doubles.
#include "render/Lighting.h"

#include <algorithm>
#include <cmath>

namespace zel {

namespace {

double length(const Point3& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// Only the top is held: a negative light channel darkens the colour, and nothing here stops it at
// 0. Holding after each light keeps a later light from building on a sum above 1.
void addClamped(ColourRgb& c, double k, const ColourRgb& light) {
    c.red += k * light.red;
    c.green += k * light.green;
    c.blue += k * light.blue;
    if (c.red > 1.0) c.red = 1.0;
    if (c.green > 1.0) c.green = 1.0;
    if (c.blue > 1.0) c.blue = 1.0;
}

// Strength falls off as 0.1 x range / dist with a range: the plain cosine at a tenth of the
// range, 0.05 x cosine at twice the range, nothing beyond.
void pointLight(const Point3& p, ColourRgb& c, const Point3& n, const Light& light) {
    const Point3 d{light.viewPosition.x - p.x, light.viewPosition.y - p.y,
                   light.viewPosition.z - p.z};
    const double dist = length(d);
    // A range of 0 or less means a light without limit, whose strength does not depend on
    // distance. With a range the light ends abruptly at twice that range, where it still gave 0.05
    // x cosine.
    if (light.range > 0.0 && dist > 2.0 * light.range) return;
    const double g = length(n) * dist;
    double k = 0.0;
    // A zero normal (a point used by no triangle, or only by ones without area) or a light exactly
    // at the point would divide by zero; k then stays 0 and nothing is added.
    if (g != 0.0) {
        k = (d.x * n.x + d.y * n.y + d.z * n.z) / g;
        // Nearer than a tenth of the range this exceeds the cosine: with range 100 and dist 5 it
        // is cosine / 5 x 100 x 0.1, twice the cosine, and addClamped holds the result.
        if (light.range > 0.0) k = k / dist * light.range * 0.1;
        if (k < 0.0) return;  // the light is behind the surface
    }
    addClamped(c, k, light.colour);
}

void uniformLight(const Point3& p, ColourRgb& c, const Light& light) {
    const Point3 d{light.viewPosition.x - p.x, light.viewPosition.y - p.y,
                   light.viewPosition.z - p.z};
    const double dist = length(d);
    if (light.range > 0.0 && dist > 2.0 * light.range) return;
    // No cosine enters, so surfaces turned away are lit as well: range 50 at dist 25 gives 0.2,
    // and no range gives the full light colour.
    const double k = light.range > 0.0 ? 0.1 * light.range / dist : 1.0;
    addClamped(c, k, light.colour);
}

}  // namespace

Point3 faceNormal(const SceneObject& object, const MeshPolygon& polygon) {
    const Point3& p0 = object.viewPoints[polygon.i0];
    const Point3& p1 = object.viewPoints[polygon.i1];
    const Point3& p2 = object.viewPoints[polygon.i2];
    const Point3 a{p1.x - p0.x, p1.y - p0.y, p1.z - p0.z};
    const Point3 b{p2.x - p0.x, p2.y - p0.y, p2.z - p0.z};
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

void computeVertexNormals(SceneObject& object) {
    const size_t n = object.viewPoints.size();
    // Starting again from zeros matters because the loop only adds; last frame's sums would
    // otherwise remain in the normals.
    object.vertexNormals.assign(n, Point3{});
    for (const MeshPolygon& poly : object.polygons) {
        if (poly.i2 == -1) continue;  // a line has no face
        const auto in = [n](int32_t i) { return i >= 0 && static_cast<size_t>(i) < n; };
        if (!in(poly.i0) || !in(poly.i1) || !in(poly.i2)) continue;
        // Not normalised, so a large triangle bends the shared normal more than a small one;
        // pointLight divides by the length later.
        const Point3 f = faceNormal(object, poly);
        for (int32_t i : {poly.i0, poly.i1, poly.i2}) {
            Point3& v = object.vertexNormals[i];
            v.x += f.x;
            v.y += f.y;
            v.z += f.z;
        }
    }
}

void fillVertexColours(SceneObject& object, const ColourRgb& colour) {
    for (ColourRgb& c : object.vertexColors) c = colour;
}

void lightVertices(SceneObject& object, const Light& light) {
    // The three arrays may differ in length, so only points that all of them cover are lit.
    const size_t n = std::min(
        {object.viewPoints.size(), object.vertexColors.size(), object.vertexNormals.size()});
    for (size_t i = 0; i < n; ++i)
        applyLight(object, object.viewPoints[i], object.vertexColors[i], object.vertexNormals[i],
                   light);
}

void applyLight(const SceneObject& object, const Point3& p, ColourRgb& colour, const Point3& n,
                const Light& light) {
    if (object.isLensFlare()) return;
    pointLight(p, colour, n, light);
}

void applyLightUniform(const SceneObject&, const Point3& p, ColourRgb& colour, const Point3&,
                       const Light& light) {
    uniformLight(p, colour, light);
}

void smoothLighting(SceneObject& object, const LightList& lights, const ColourRgb& base) {
    // The base must be filled in before the lights, which only add to the colours, and the normals
    // must exist before lightVertices reads them.
    computeVertexNormals(object);
    fillVertexColours(object, base);
    for (const auto& l : lights) lightVertices(object, *l);
}

void flatLightCorner(const SceneObject& object, const Point3& p, const Point3& n,
                     const LightList& lights, const ColourRgb& ambient, ColourRgb& colour) {
    // Assigned, not added: whatever an earlier polygon left in a shared vertex colour is dropped
    // here.
    colour = ambient;
    for (const auto& l : lights) applyLight(object, p, colour, n, *l);
}

void projectPoint(const SceneObject& object, Point3& p) {
    // The same expression as the object's projectPoints, so shared corners land identically.
    const Projection& k = object.projection;
    const double w = k.kw * p.z;
    // Both results are worked out before p is written, since both read p.z. With aspect 1, kw 2,
    // kx 640 and ky 480, the point (10, 10, 5) has w = 10 and lands at x = 321, y = 239; a point
    // on the axis lands at (320, 240) at any depth.
    const double x = (k.aspect * p.x + k.kx * p.z) / w;
    const double y = (k.ky * p.z - p.y) / w;
    p.x = x;
    p.y = y;
}

}  // namespace zel
