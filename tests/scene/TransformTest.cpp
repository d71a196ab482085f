// The transform chain: model points to camera space and to screen pixels.
#include <gtest/gtest.h>

#include "CaseNames.h"
#include "scene/SceneObject.h"

namespace zel {
namespace {

// Takes one model point through the chain from object space to camera space and on to pixels, and
// compares it with coordinates worked out by hand. A table row fills a fresh Camera and
// SceneObject. The calls then run in a fixed order: the point and its count are set first, the
// vertex arrays are allocated, the transform is updated for a screen size, and the points are
// transformed and, for pixels, projected. Angles are in degrees, +z is forward and +y is up. The
// last test checks the points that have no projection.
struct TransformCase {
    const char* what;
    Point3 position;
    double pitch, heading, bank;
    Point3 scale;
    Point3 cameraPosition;
    double cameraPitch, cameraHeading, cameraBank;
    Point3 model, expectedView;
};

class Transform : public ::testing::TestWithParam<TransformCase> {};

TEST_P(Transform, ToCamera) {
    const TransformCase& c = GetParam();
    Camera camera;
    camera.position = c.cameraPosition;
    camera.pitch = c.cameraPitch;
    camera.heading = c.cameraHeading;
    camera.bank = c.cameraBank;
    camera.focalLength = 320;
    SceneObject o;
    o.camera = &camera;
    o.position = c.position;
    o.pitch = c.pitch;
    o.heading = c.heading;
    o.bank = c.bank;
    o.scale = c.scale;
    o.points = {c.model};
    // The count is a field of its own beside the points vector, so both are set, and both before
    // the arrays are allocated.
    o.pointCount = 1;
    o.allocateVertexArrays();
    o.updateTransform(640, 480, 0);
    o.transformPoints();
    // A tolerance is needed because sine and cosine of 90 degrees are not exact in doubles, so a
    // coordinate expected as 0 can come out as a tiny remainder.
    EXPECT_NEAR(o.viewPoints[0].x, c.expectedView.x, 1e-9) << c.what;
    EXPECT_NEAR(o.viewPoints[0].y, c.expectedView.y, 1e-9) << c.what;
    EXPECT_NEAR(o.viewPoints[0].z, c.expectedView.z, 1e-9) << c.what;
}

// The neutral scale, given in nearly every row because a zero scale would collapse the model point
// onto the object's position.
const Point3 kOne{1, 1, 1};
// The camera rows run the rotation backwards: a camera with heading 90 looks along +x, so an
// object at x = 100 lies 100 straight ahead and comes out as (0, 0, 100). In the offset row the
// camera position is subtracted per axis: 10 - 1, 20 - 2, 30 - 3.
INSTANTIATE_TEST_SUITE_P(, Transform,
    ::testing::Values(
        TransformCase{"identity", {}, 0, 0, 0, kOne, {}, 0, 0, 0, {1, 2, 3}, {1, 2, 3}},
        TransformCase{
            "heading 90 turns +z to +x", {}, 0, 90, 0, kOne, {}, 0, 0, 0, {0, 0, 1}, {1, 0, 0}},
        TransformCase{
            "heading 90 turns +x to -z", {}, 0, 90, 0, kOne, {}, 0, 0, 0, {1, 0, 0}, {0, 0, -1}},
        TransformCase{
            "pitch 90 tilts forward down", {}, 90, 0, 0, kOne, {}, 0, 0, 0, {0, 0, 1}, {0, -1, 0}},
        TransformCase{
            "bank 90 turns +x to +y", {}, 0, 0, 90, kOne, {}, 0, 0, 0, {1, 0, 0}, {0, 1, 0}},
        TransformCase{"scale per axis", {}, 0, 0, 0, {2, 3, 4}, {}, 0, 0, 0, {1, 1, 1}, {2, 3, 4}},
        TransformCase{"camera looking along +x sees the object ahead",
                      {100, 0, 0},
                      0,
                      0,
                      0,
                      kOne,
                      {},
                      0,
                      90,
                      0,
                      {0, 0, 0},
                      {0, 0, 100}},
        TransformCase{"camera offset",
                      {10, 20, 30},
                      0,
                      0,
                      0,
                      kOne,
                      {1, 2, 3},
                      0,
                      0,
                      0,
                      {0, 0, 0},
                      {9, 18, 27}},
        // The camera's inverse must undo the same rotation exactly, whatever the angles.
        TransformCase{"object turned like the camera",
                      {5, 6, 7},
                      30,
                      45,
                      60,
                      kOne,
                      {5, 6, 7},
                      30,
                      45,
                      60,
                      {1, 2, 3},
                      {1, 2, 3}}),
                         test::CaseName{});

struct ProjectionCase {
    int width, height;
    double focal;
    Point3 view;
    double sx, sy;
};

class Projecting : public ::testing::TestWithParam<ProjectionCase> {};

TEST_P(Projecting, MapsCameraSpaceToPixels) {
    const ProjectionCase& c = GetParam();
    Camera camera;
    camera.focalLength = c.focal;
    // Position, angles and scale of the object and the camera keep their defaults here, so that
    // only the projection is under test.
    SceneObject o;
    o.camera = &camera;
    o.points = {c.view};  // identity view: the model point is the camera-space point
    o.pointCount = 1;
    o.allocateVertexArrays();
    o.updateTransform(c.width, c.height, 0);
    o.transformPoints();
    o.projectPoints();
    EXPECT_NEAR(o.screenPoints[0].x, c.sx, 1e-9);
    EXPECT_NEAR(o.screenPoints[0].y, c.sy, 1e-9);
    // The z of a screen point is no pixel value but the camera-space depth, carried over
    // unchanged.
    EXPECT_DOUBLE_EQ(o.screenPoints[0].z, c.view.z);
}

// First row: x = 319 + 100 * 320 / 200 = 479 and y = 239 - 50 * 320 / 200 = 159, with y pointing
// down the screen. The centre is half the size minus one. At 800 wide the x offset of 160 is
// stretched to 200 and added to the centre 399. The prefix keeps these tests under
// Cases/Projecting, apart from the plain TEST of suite Projecting below; GoogleTest does not let
// one suite mix fixtures.
INSTANTIATE_TEST_SUITE_P(Cases, Projecting,
                         ::testing::Values(ProjectionCase{640, 480, 320, {100, 50, 200}, 479, 159},
                                           // 800 wide: aspect 1.25 stretches x
                                           ProjectionCase{800, 480, 320, {100, 0, 200}, 599, 239},
                                           // odd width: the centre truncates to 319
                                           ProjectionCase{641, 480, 320, {0, 0, 50}, 319, 239}),
                         [](const auto& i) {
                             // Builds names such as 640x480. GoogleTest requires them to be
                             // unique, so two rows may not share a size.
                             return std::to_string(i.param.width) + "x" +
                                    std::to_string(i.param.height);
                         });

TEST(Projecting, LeavesPointsAtOrBehindTheEyeUnwritten) {
    Camera camera;
    camera.focalLength = 320;
    SceneObject o;
    o.camera = &camera;
    o.points = {{10, 10, 0}, {10, 10, -5}};
    o.pointCount = 2;
    o.allocateVertexArrays();
    // The marker goes in after the allocation, which sets up the arrays, and before the
    // projection. It can't be mistaken for a result: the point at z = -5 would give x = 319 - 640
    // = -321.
    o.screenPoints.assign(2, Point3{-7, -7, -7});
    o.updateTransform(640, 480, 0);
    o.transformPoints();
    o.projectPoints();
    for (const Point3& s : o.screenPoints) EXPECT_EQ(s.x, -7);
}

}  // namespace
}  // namespace zel
