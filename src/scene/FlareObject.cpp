// The lens-flare object: a double-sided square that always faces the camera and grows and
// shrinks with the flare's fading intensity.
#include <algorithm>

#include "pictures/PictureRegistry.h"
#include "scene/SceneObject.h"

namespace zel {

void buildQuad(SceneObject& object, double width, double height, uint32_t colour) {
    const double a = width / 2.0, b = height / 2.0;
    object.points = {{-a, b, 0.0},  {a, b, 0.0},  {a, -b, 0.0},  {-a, -b, 0.0},
                     {-a, b, 0.01}, {a, b, 0.01}, {a, -b, 0.01}, {-a, -b, 0.01}};
    // The back pair is wound the other way, so back-face removal shows one face from
    // either side.
    static constexpr int32_t kTriangles[4][3] = {{0, 1, 2}, {0, 2, 3}, {5, 4, 7}, {5, 7, 6}};
    object.polygons.clear();
    for (const auto& t : kTriangles) {
        MeshPolygon p;
        p.i0 = t[0];
        p.i1 = t[1];
        p.i2 = t[2];
        p.colour = colour;
        p.owner = &object;
        object.polygons.push_back(p);
    }
    object.pointCount = 8;
    object.polygonCount = 4;
    object.allocateVertexArrays();
    object.position = {};
    object.pitch = object.heading = object.bank = 0.0;
}

FlareObject::FlareObject(double size, TextureRecord* lens) {
    picture = lens;
    buildQuad(*this, size, size, 0xFFFFFF);
    computeExtents(*this);
    // Sizes 1 % over the square keep the picture's outermost edge texels off it.
    projectPlanar(*this, lens, 0.0, 0.0, 0.0, extents.x * 1.01, extents.y * 1.01);
}

FlareObject::~FlareObject() = default;

double FlareObject::intensityAt(double now) const {
    // A whole fade between 0 and full takes 500 ms whatever the full intensity is.
    const double full = fullIntensity;
    if (hideStartTime >= 0.0)
        return std::max(0.0, fadeStartIntensity - (now - hideStartTime) * 0.002 * full);
    if (showStartTime >= 0.0)
        return std::min(full, fadeStartIntensity + (now - showStartTime) * 0.002 * full);
    return full;
}

void FlareObject::updateTransform(int32_t screenWidth, int32_t screenHeight, double millis) {
    // Turning the square by the camera's own rotation cancels the camera's inverse, so the
    // square stays parallel to the screen; the keys' angles play no part.
    double r[3][3];
    objectRotation(camera->pitch, camera->heading, camera->bank, r);
    intensity = intensityAt(millis);
    buildView(r, scale.x * intensity, scale.y * intensity, scale.z * intensity, screenWidth,
              screenHeight);
}

}  // namespace zel
