// The transform chain of scene objects: rotations, the model-to-camera matrix and the
// perspective projection.
#include "scene/SceneObject.h"

#include <cmath>

#include "pictures/PictureRegistry.h"

namespace zel {

namespace {
constexpr double kRadiansPerDegree = 0.017453292519943295;
}

// Null for a count of zero or less, so a motion block that yielded no keys leaves its item with a
// null array. Otherwise the result owns its own copy, independent of the caller's buffer.
KeyArray copyKeys(const MotionKey* keys, int32_t count) {
    if (count <= 0 || keys == nullptr) return nullptr;
    std::shared_ptr<MotionKey[]> copy(new MotionKey[count]);
    for (int32_t i = 0; i < count; ++i) copy[i] = keys[i];
    return copy;
}

// Angles are in degrees. Points are row vectors multiplied from the left, so the product turns by
// bank first, then pitch, then heading. With heading 90 alone, the object's z axis (row 2) becomes
// (1, 0, 0).
void objectRotation(double pitch, double heading, double bank, double m[3][3]) {
    const double p = pitch * kRadiansPerDegree, h = heading * kRadiansPerDegree,
                 b = bank * kRadiansPerDegree;
    const double sp = std::sin(p), cp = std::cos(p), sh = std::sin(h), ch = std::cos(h),
                 sb = std::sin(b), cb = std::cos(b);
    m[0][0] = ch * cb + sp * sh * sb;
    m[0][1] = cp * sb;
    m[0][2] = sp * ch * sb - sh * cb;
    m[1][0] = sp * sh * cb - ch * sb;
    m[1][1] = cp * cb;
    m[1][2] = sh * sb + sp * ch * cb;
    m[2][0] = cp * sh;
    m[2][1] = -sp;
    m[2][2] = cp * ch;
}

// Negated angles multiplied in the opposite order, heading, pitch, bank: this gives the transpose
// of objectRotation for the same angles, and so undoes it.
void inverseCameraRotation(double pitch, double heading, double bank, double m[3][3]) {
    const double p = -pitch * kRadiansPerDegree, h = -heading * kRadiansPerDegree,
                 b = -bank * kRadiansPerDegree;
    const double sp = std::sin(p), cp = std::cos(p), sh = std::sin(h), ch = std::cos(h),
                 sb = std::sin(b), cb = std::cos(b);
    m[0][0] = ch * cb - sp * sh * sb;
    m[0][1] = sp * sh * cb + ch * sb;
    m[0][2] = -cp * sh;
    m[1][0] = -cp * sb;
    m[1][1] = cp * cb;
    m[1][2] = sp;
    m[2][0] = sp * ch * sb + sh * cb;
    m[2][1] = sh * sb - sp * ch * cb;
    m[2][2] = cp * ch;
}

SceneObject::~SceneObject() = default;

// Also resets arrays that are already filled; a negative pointCount gives empty ones.
void SceneObject::allocateVertexArrays() {
    const size_t n = pointCount > 0 ? static_cast<size_t>(pointCount) : 0;
    viewPoints.assign(n, Point3{});
    screenPoints.assign(n, Point3{});
    vertexNormals.assign(n, Point3{});
    vertexColors.assign(n, ColourRgb{});
}

// Needs camera set and the placements of both object and camera already evaluated for this frame.
// transformPoints then reads view, and projectPoints reads projection.
void SceneObject::buildView(const double r[3][3], double sx, double sy, double sz,
                            int32_t screenWidth, int32_t screenHeight) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) rotation[i][j] = r[i][j];

    const Camera& cam = *camera;
    relativePosition = {position.x - cam.position.x, position.y - cam.position.y,
                        position.z - cam.position.z};
    inverseCameraRotation(cam.pitch, cam.heading, cam.bank, cameraRotation);

    const double t[3] = {relativePosition.x, relativePosition.y, relativePosition.z};
    // Rows 0 to 2 take the object's axes into camera space; row 3 is the object's offset from the
    // camera, turned the same way.
    for (int c = 0; c < 3; ++c) {
        for (int row = 0; row < 3; ++row)
            view[row][c] = r[row][0] * cameraRotation[0][c] + r[row][1] * cameraRotation[1][c] +
                           r[row][2] * cameraRotation[2][c];
        view[3][c] =
            t[0] * cameraRotation[0][c] + t[1] * cameraRotation[1][c] + t[2] * cameraRotation[2][c];
    }
    // Scaling whole rows stretches the object along its own axes before it turns. Row 3 is left
    // out, so scale does not move the object, and rotation stays unscaled.
    const double s[3] = {sx, sy, sz};
    for (int row = 0; row < 3; ++row)
        for (int c = 0; c < 3; ++c) view[row][c] *= s[row];

    // The 640 x 480 frame is the reference: aspect 1 there, wider targets stretch x.
    const double w = screenWidth, h = screenHeight, f = cam.focalLength;
    projection.aspect = (w * 0.0015625) / (h * 0.0020833333333333333);
    projection.cx = static_cast<double>(screenWidth / 2 - 1);
    projection.cy = static_cast<double>(screenHeight / 2 - 1);
    // Dividing by the focal length here lets projectPoints reach the screen centre and the zoom
    // with a single division by kw * z.
    projection.kx = projection.cx / f;
    projection.ky = projection.cy / f;
    projection.kw = 1.0 / f;
}

void SceneObject::updateTransform(int32_t screenWidth, int32_t screenHeight, double) {
    double r[3][3];
    objectRotation(pitch, heading, bank, r);
    buildView(r, scale.x, scale.y, scale.z, screenWidth, screenHeight);
}

void SceneObject::transformPoints() {
    if (viewPoints.size() < points.size()) viewPoints.resize(points.size());
    for (size_t i = 0; i < points.size(); ++i) {
        const Point3& p = points[i];
        Point3& v = viewPoints[i];
        v.x = p.x * view[0][0] + p.y * view[1][0] + p.z * view[2][0] + view[3][0];
        v.y = p.x * view[0][1] + p.y * view[1][1] + p.z * view[2][1] + view[3][1];
        v.z = p.x * view[0][2] + p.y * view[1][2] + p.z * view[2][2] + view[3][2];
    }
}

void SceneObject::projectPoints() {
    // Entries past points.size() are not projected, since transformPoints did not refresh them.
    const size_t n = std::min(viewPoints.size(), points.size());
    if (screenPoints.size() < n) screenPoints.resize(n);
    const Projection& k = projection;
    for (size_t i = 0; i < n; ++i) {
        const Point3& v = viewPoints[i];
        // A skipped point keeps its earlier screenPoints value, which must not be used as a
        // position.
        if (!(v.z > 0.0)) continue;  // behind the eye: the renderers cut these at the near plane
        const double w = k.kw * v.z;
        // Works out to x = cx + aspect * f * v.x / v.z and y = cy - f * v.y / v.z, with y growing
        // downwards. At 640 x 480 a point on the view axis lands on (319, 239). The third value
        // stays the camera-space depth.
        screenPoints[i] = {(k.aspect * v.x + k.kx * v.z) / w, (k.ky * v.z - v.y) / w, v.z};
    }
}

// The size of a box centred on the object's origin, not the span of its points: x from -1 to 3
// gives 6, not 4.
void computeExtents(SceneObject& object) {
    Point3 e;
    for (const Point3& p : object.points) {
        e.x = std::max(e.x, std::fabs(p.x));
        e.y = std::max(e.y, std::fabs(p.y));
        e.z = std::max(e.z, std::fabs(p.z));
    }
    object.extents = {2.0 * e.x, 2.0 * e.y, 2.0 * e.z};
}

}  // namespace zel
