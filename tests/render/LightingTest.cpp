// The point-light model, vertex normals, smooth and flat lighting, single-point projection.
#include <gtest/gtest.h>

#include "render/Lighting.h"

namespace zel {
namespace {

// The view position is set directly, so no transform is needed before lighting. A range of 0 means
// the light reaches any distance.
Light lightAt(Point3 p, double range, ColourRgb colour = {1, 1, 1}) {
    Light l;
    l.viewPosition = p;
    l.range = range;
    l.colour = colour;
    return l;
}

// EXPECT_DOUBLE_EQ allows a difference of 4 units in the last place, so this suits sums with
// little rounding; results with more arithmetic are compared with EXPECT_NEAR.
void expectColour(const ColourRgb& c, double r, double g, double b) {
    EXPECT_DOUBLE_EQ(c.red, r);
    EXPECT_DOUBLE_EQ(c.green, g);
    EXPECT_DOUBLE_EQ(c.blue, b);
}

// The expected values follow cosine times 0.1 * range / distance. With range 100, distance 10
// gives 1, distance 200 gives 0.05 and distance 5 gives 2, clamped to 1; past twice the range
// nothing is added. Normals of length 5 and 2 check that only the direction counts: the last one
// has cosine 1 / 2, hence 60 degrees.
TEST(ApplyLight, CosineRangeAndClamp) {
    struct Case {
        const char* name;
        Point3 p, n;
        double range;
        ColourRgb base;
        double expected;  // every channel
    } cases[] = {
        {"facing, no range", {0, 0, 10}, {0, 0, -5}, 0, {0, 0, 0}, 1.0},
        {"facing away", {0, 0, 10}, {0, 0, 5}, 0, {0, 0, 0}, 0.0},
        {"no range reaches any distance", {0, 0, 1e6}, {0, 0, -1}, 0, {0, 0, 0}, 1.0},
        {"a tenth of the range", {0, 0, 10}, {0, 0, -5}, 100, {0, 0, 0}, 1.0},
        {"twice the range", {0, 0, 200}, {0, 0, -5}, 100, {0, 0, 0}, 0.05},
        {"beyond twice the range", {0, 0, 201}, {0, 0, -5}, 100, {0.25, 0.25, 0.25}, 0.25},
        {"nearer than a tenth clamps", {0, 0, 5}, {0, 0, -5}, 100, {0, 0, 0}, 1.0},
        {"60 degrees", {0, 0, 10}, {0, 1.7320508075688772, -1}, 0, {0, 0, 0}, 0.5},
        // At the light itself nothing is added, but the clamp still applies.
        {"at the light", {0, 0, 0}, {0, 0, -5}, 0, {1.5, 1.5, 1.5}, 1.0},
        {"zero normal", {0, 0, 10}, {0, 0, 0}, 0, {0.3, 0.3, 0.3}, 0.3},
    };
    SceneObject object;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ColourRgb c = k.base;
        // The light sits at the origin, so the length of p is the distance, and a normal with
        // negative z faces the light.
        applyLight(object, k.p, c, k.n, lightAt({0, 0, 0}, k.range));
        EXPECT_NEAR(c.red, k.expected, 1e-12);
        EXPECT_NEAR(c.green, k.expected, 1e-12);
        EXPECT_NEAR(c.blue, k.expected, 1e-12);
    }
}

// The light is added twice. Red would reach 0.5 + 0.4 + 0.4 = 1.3 and stops at 1, while blue goes
// on to 0.7 and green stays at 0.5: a full channel does not scale down the others.
TEST(ApplyLight, ChannelsScaledByLightColourClampedOneByOne) {
    SceneObject object;
    ColourRgb c{0.5, 0.5, 0.5};
    const Light red = lightAt({0, 0, 0}, 0, {0.4, 0, 0.1});
    applyLight(object, {0, 0, 10}, c, {0, 0, -1}, red);
    applyLight(object, {0, 0, 10}, c, {0, 0, -1}, red);
    expectColour(c, 1.0, 0.5, 0.7);
}

// Position and normal are those of the first ApplyLight case, where an ordinary object gets the
// full light, so the unchanged colour is due to the object being a flare.
TEST(ApplyLight, LensFlaresTakeNoLight) {
    FlareObject flare(100, nullptr);
    ColourRgb c{0.1, 0.2, 0.3};
    applyLight(flare, {0, 0, 10}, c, {0, 0, -5}, lightAt({0, 0, 0}, 0));
    expectColour(c, 0.1, 0.2, 0.3);
}

// The normal points away from the light, which would give 0 in applyLight. Only the cosine is
// dropped; the falloff and the cut-off past twice the range remain.
TEST(ApplyLightUniform, IgnoresTheNormal) {
    struct Case {
        Point3 p;
        double range;
        double expected;
    } cases[] = {{{0, 0, 10}, 0, 1.0}, {{0, 0, 200}, 100, 0.05}, {{0, 0, 201}, 100, 0.0}};
    SceneObject object;
    for (const Case& k : cases) {
        ColourRgb c;
        applyLightUniform(object, k.p, c, {0, 0, 5}, lightAt({0, 0, 0}, k.range));
        EXPECT_NEAR(c.red, k.expected, 1e-12);
    }
}

// Two triangles sharing the edge 1-2 of a unit square at z = 10, plus an unused point and a
// line; all corners run clockwise as the camera sees them.
SceneObject& square(SceneObject& o) {
    // Points 1 and 2 are the ends of the shared diagonal. Point 4 belongs only to the line, which
    // the -1 in i2 marks as having two points.
    o.points = {{0, 0, 10}, {0, 1, 10}, {1, 0, 10}, {1, 1, 10}, {5, 5, 5}};
    o.pointCount = 5;
    o.polygons.resize(3);
    o.polygons[0].i0 = 0, o.polygons[0].i1 = 1, o.polygons[0].i2 = 2;
    o.polygons[1].i0 = 2, o.polygons[1].i1 = 1, o.polygons[1].i2 = 3;
    o.polygons[2].i0 = 0, o.polygons[2].i1 = 4, o.polygons[2].i2 = -1;
    o.polygonCount = 3;
    o.allocateVertexArrays();
    // Copying the points takes the place of the transform, so model and view space are the same
    // here.
    o.viewPoints = o.points;
    return o;
}

// The edges from corner 0 are (0, 1, 0) and (1, 0, 0), and their cross product is (0, 0, -1). The
// camera looks along +z, so negative z points back at it.
TEST(Normals, FaceNormalPointsAtTheCameraForClockwiseCorners) {
    SceneObject o;
    square(o);
    const Point3 n = faceNormal(o, o.polygons[0]);
    EXPECT_DOUBLE_EQ(n.x, 0);
    EXPECT_DOUBLE_EQ(n.y, 0);
    EXPECT_DOUBLE_EQ(n.z, -1);
}

TEST(Normals, VertexNormalsSumTheirFacesAndLinesAddNothing) {
    SceneObject o;
    square(o);
    o.vertexNormals[4] = {7, 7, 7};  // stale values from an earlier frame are replaced
    computeVertexNormals(o);
    // The sums are not normalised: points 1 and 2 lie in both triangles and get -2, points 0 and 3
    // lie in one and get -1.
    const double expected[5] = {-1, -2, -2, -1, 0};
    for (int i = 0; i < 5; ++i) {
        EXPECT_DOUBLE_EQ(o.vertexNormals[i].x, 0) << i;
        EXPECT_DOUBLE_EQ(o.vertexNormals[i].z, expected[i]) << i;
    }
}

TEST(SmoothLighting, BaseColourThenEveryLight) {
    SceneObject o;
    square(o);
    const ColourRgb ambient{0.2, 0.3, 0.4};
    LightList lights;
    for (int i = 0; i < 2; ++i) lights.emplace_back(new Light(lightAt({0, 0, 0}, 0, {0.25, 0, 0})));

    // The normals are not computed beforehand, so point 0 gets light only if smoothLighting brings
    // them up to date itself. Its red is 0.2 + 2 * 0.25 = 0.7.
    smoothLighting(o, lights, ambient);
    // Point 0 faces the light head on: both lights add their full colour. The unused point
    // has a zero normal and keeps the base colour.
    EXPECT_NEAR(o.vertexColors[0].red, 0.7, 1e-12);
    EXPECT_DOUBLE_EQ(o.vertexColors[0].green, 0.3);
    expectColour(o.vertexColors[4], 0.2, 0.3, 0.4);

    // Without lights and with a black base, the colours of the call before must be replaced, not
    // added to.
    smoothLighting(o, LightList{}, ColourRgb{});
    for (const ColourRgb& c : o.vertexColors) expectColour(c, 0, 0, 0);
}

TEST(FlatLighting, StartsFromAmbientAtTheCornersOwnPosition) {
    SceneObject o;
    const ColourRgb ambient{0.1, 0.1, 0.1};
    LightList lights;
    lights.emplace_back(new Light(lightAt({0, 0, 0}, 100)));
    ColourRgb c{0.9, 0.9, 0.9};  // overwritten, not added to
    // The object has no points, so position and normal come from the arguments alone. Range 100 at
    // distance 200 adds 0.05 to the ambient 0.1.
    flatLightCorner(o, {0, 0, 200}, {0, 0, -1}, lights, ambient, c);
    EXPECT_NEAR(c.red, 0.15, 1e-12);
}

TEST(ProjectPoint, MatchesTheObjectsProjection) {
    SceneObject o;
    Camera cam;
    cam.focalLength = 320;
    o.camera = &cam;
    o.points = {{100, 50, 200}};
    o.pointCount = 1;
    o.allocateVertexArrays();
    // These three steps run in this order, each using the result of the one before. projectPoint
    // then works with the same camera and screen size.
    o.updateTransform(640, 480, 0);
    o.transformPoints();
    o.projectPoints();

    Point3 p{100, 50, 200};
    projectPoint(o, p);
    // x = 319 + 320 * 100 / 200 = 479 and y = 239 - 320 * 50 / 200 = 159.
    EXPECT_DOUBLE_EQ(p.x, 479);
    EXPECT_DOUBLE_EQ(p.y, 159);
    // Compared exactly, so both projections must round alike.
    EXPECT_EQ(p.x, o.screenPoints[0].x);
    EXPECT_EQ(p.y, o.screenPoints[0].y);
    EXPECT_EQ(p.z, 200);

    // This point is not in the object, and only x and y are replaced; z keeps the view depth.
    Point3 centre{0, 0, 0.5};
    projectPoint(o, centre);
    EXPECT_DOUBLE_EQ(centre.x, 319);
    EXPECT_DOUBLE_EQ(centre.y, 239);
    EXPECT_EQ(centre.z, 0.5);
}

}  // namespace
}  // namespace zel
