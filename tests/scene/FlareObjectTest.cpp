// The lens-flare object: its square, texture coordinates, camera-facing view and fade.
#include <gtest/gtest.h>

#include "CaseNames.h"
#include "Fixtures.h"
#include "scene/SceneObject.h"

namespace zel {
namespace {

TEST(Flare, IsATexturedDoubleSidedSquareOfTheGivenSize) {
    TextureRecord lens;
    // The size is the full edge length: 0.5 * 600 gives 300, so the corners lie at plus and minus
    // 150.
    FlareObject f(0.5 * 600, &lens);
    EXPECT_TRUE(f.isLensFlare());
    ASSERT_EQ(f.pointCount, 8);
    ASSERT_EQ(f.polygonCount, 4);
    EXPECT_EQ(f.points[0].x, -150);
    EXPECT_EQ(f.points[0].y, 150);
    EXPECT_EQ(f.points[6].x, 150);
    EXPECT_EQ(f.points[6].y, -150);
    EXPECT_EQ(f.points[6].z, 0.01);
    // An extent is twice the largest distance from the origin on its axis: 2 * 150 = 300 here, and
    // 2 * 0.01 = 0.02 for z.
    EXPECT_DOUBLE_EQ(f.extents.x, 300);
    EXPECT_DOUBLE_EQ(f.extents.z, 0.02);
    // The front pair uses points 0 to 3 and the back pair points 4 to 7, in opposite winding, so
    // one pair faces the viewer from either side.
    const int tris[4][3] = {{0, 1, 2}, {0, 2, 3}, {5, 4, 7}, {5, 7, 6}};
    for (int i = 0; i < 4; ++i) {
        const MeshPolygon& p = f.polygons[i];
        EXPECT_EQ(p.i0, tris[i][0]);
        EXPECT_EQ(p.i1, tris[i][1]);
        EXPECT_EQ(p.i2, tris[i][2]);
        EXPECT_EQ(p.colour, 0xFFFFFFu);
        EXPECT_EQ(p.texture, &lens);
    }
    // Corner (-150, 150) of triangle 0 and its opposite (150, -150).
    EXPECT_DOUBLE_EQ(f.polygons[0].texU0, 0.5 - 150 / 303.0);
    // The divisor 303 is the size 300 enlarged by one percent, which keeps the coordinates inside
    // 0 to 1: about 0.005 at one edge and 0.995 at the other.
    EXPECT_DOUBLE_EQ(f.polygons[0].texV0, 0.5 - 150 / 303.0);
    EXPECT_DOUBLE_EQ(f.polygons[0].texU2, 0.5 + 150 / 303.0);
    EXPECT_DOUBLE_EQ(f.polygons[0].texV2, 0.5 + 150 / 303.0);
    // The back pair is wound the other way round.
    EXPECT_DOUBLE_EQ(f.polygons[2].texU0, 0.5 + 150 / 303.0);
    // Triangle 2 starts at point 5, the corner (150, 150), hence a high u with a low v.
    EXPECT_DOUBLE_EQ(f.polygons[2].texV0, 0.5 - 150 / 303.0);
}

TEST(Flare, FacesTheCameraWhateverItsAngles) {
    TextureRecord lens;
    FlareObject f(100, &lens);
    f.fullIntensity = 0.75;
    Camera cam;
    cam.focalLength = 320;
    cam.position = {10, 20, 30};
    cam.pitch = 33;
    cam.heading = -71;
    cam.bank = 12;
    f.camera = &cam;
    f.pitch = 50;
    f.heading = 10;
    f.bank = 80;
    f.updateTransform(640, 480, 0);
    EXPECT_DOUBLE_EQ(f.intensity, 0.75);
    // The expected view is the identity times the intensity: none of the camera's or the flare's
    // own angles may be left in it.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(f.view[r][c], r == c ? 0.75 : 0.0, 1e-12);
}

// Times are milliseconds before now, and a negative one means that this fade was not started.
struct FadeCase {
    const char* what;
    double full, showAgo, hideAgo, start, expected;
};

class Fade : public ::testing::TestWithParam<FadeCase> {};

TEST_P(Fade, TakesHalfASecond) {
    const FadeCase& c = GetParam();
    TextureRecord lens;
    const double now = 10000;
    FlareObject f(100, &lens);
    Camera cam;
    cam.focalLength = 320;
    f.camera = &cam;
    f.fullIntensity = c.full;
    f.fadeStartIntensity = c.start;
    // A start time of -1 stands for no fade. Since now is 10000, the real start times in the table
    // stay well above it.
    f.showStartTime = c.showAgo < 0 ? -1.0 : now - c.showAgo;
    f.hideStartTime = c.hideAgo < 0 ? -1.0 : now - c.hideAgo;
    f.updateTransform(640, 480, now);
    EXPECT_NEAR(f.intensity, c.expected, 1e-12) << c.what;
    // The view is scaled by the intensity, so a fade also shrinks the square.
    EXPECT_NEAR(f.view[1][1], c.expected, 1e-12) << c.what;
}

// Showing rises to the full intensity over 500 ms: 2 * 100 / 500 = 0.4. Hiding falls from the
// start intensity: 1 * (1 - 250 / 500) = 0.5. With both running for 100 ms, hiding gives 0.8 where
// showing would give 0.2.
INSTANTIATE_TEST_SUITE_P(, Fade,
                         ::testing::Values(FadeCase{"showing, 100 ms in", 2, 100, -1, 0, 0.4},
                                           FadeCase{"showing, done", 2, 600, -1, 0, 2},
                                           FadeCase{"hiding, halfway", 1, -1, 250, 1, 0.5},
                                           FadeCase{"hiding, done", 1, -1, 700, 1, 0},
                                           FadeCase{"hiding wins over showing", 1, 100, 100, 1,
                                                    0.8},
                                           FadeCase{"steady", 1.5, -1, -1, 0, 1.5}),
                         test::CaseName{});

TEST(Quad, ReplacesTheMeshAndResetsThePlacement) {
    SceneObject o;
    // Three points beforehand show that the quad replaces the mesh: appending would leave eleven.
    o.points.resize(3);
    o.position = {1, 2, 3};
    o.heading = 40;
    o.scale = {2, 2, 2};
    buildQuad(o, 40, 10, 0x123456);
    ASSERT_EQ(o.points.size(), 8u);
    EXPECT_EQ(o.points[1].x, 20);
    EXPECT_EQ(o.points[1].y, 5);
    EXPECT_EQ(o.polygons[3].colour, 0x123456u);
    EXPECT_EQ(o.polygons[3].owner, &o);
    EXPECT_EQ(o.vertexNormals.size(), 8u);
    EXPECT_EQ(o.position.x, 0);
    EXPECT_EQ(o.heading, 0);
    EXPECT_EQ(o.scale.x, 2);  // scale is not the quad's business
}

}  // namespace
}  // namespace zel
