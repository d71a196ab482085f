// Texture coordinates from the planar, cubic and spherical maps.
#include <gtest/gtest.h>

#include <cmath>

#include "CaseNames.h"
#include "scene/SceneObject.h"

namespace zel {
namespace {

struct Mesh {
    SceneObject object;
    TextureRecord picture;

    Mesh(std::vector<Point3> pts, std::vector<std::array<int, 3>> tris) {
        object.points = std::move(pts);
        object.pointCount = int32_t(object.points.size());
        for (const auto& t : tris) {
            MeshPolygon p;
            p.i0 = t[0];
            p.i1 = t[1];
            p.i2 = t[2];
            p.owner = &object;
            object.polygons.push_back(p);
        }
        object.polygonCount = int32_t(object.polygons.size());
        object.allocateVertexArrays();
        object.picture = &picture;
    }
    const MeshPolygon& poly(int i) const { return object.polygons[i]; }
};

struct PlanarCase {
    const char* what;
    uint16_t flags;
    Point3 size;
    std::vector<Point3> points;  // one triangle not edge-on to the chosen axis
    double u0, v0;               // expected at the first vertex
    double angle0, angle1;       // textureAngles left on the object
};

class Planar : public ::testing::TestWithParam<PlanarCase> {};

TEST_P(Planar, ProjectsAlongTheFlaggedAxis) {
    const PlanarCase& c = GetParam();
    Mesh m(c.points, {{0, 1, 2}});
    m.object.textureSize = c.size;
    applyTextureMap(m.object, "Planar Image Map", c.flags);
    ASSERT_EQ(m.poly(0).texture, &m.picture) << c.what;
    EXPECT_NEAR(m.poly(0).texU0, c.u0, 1e-12) << c.what;
    EXPECT_NEAR(m.poly(0).texV0, c.v0, 1e-12) << c.what;
    EXPECT_EQ(m.object.textureAngles[0], c.angle0) << c.what;
    EXPECT_EQ(m.object.textureAngles[1], c.angle1) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, Planar,
    ::testing::Values(PlanarCase{"Z axis",
                                 4,
                                 {200, 100, 0},
                                 {{50, 25, 0}, {60, 25, 0}, {50, 35, 0}},
                                 50 / 202.0 + 0.5,
                                 0.5 - 25 / 101.0,
                                 0,
                                 0},
                      // X wins over Y and Z; the map turns by heading -90: u = 0.5 - z / sizeU.
                      PlanarCase{"X axis",
                                 1 | 2 | 4,
                                 {0, 100, 200},
                                 {{0, 25, 50}, {0, 25, 60}, {0, 35, 50}},
                                 0.5 - 50 / 202.0,
                                 0.5 - 25 / 101.0,
                                 0,
                                 90},
                      // pitch -90: v = 0.5 - z / sizeV.
                      PlanarCase{"Y axis",
                                 2 | 4,
                                 {200, 0, 100},
                                 {{50, 0, 25}, {60, 0, 25}, {50, 0, 35}},
                                 50 / 202.0 + 0.5,
                                 0.5 - 25 / 101.0,
                                 90,
                                 0},
                      // A zero size would divide by zero: it counts as one unit.
                      PlanarCase{"zero size",
                                 1,
                                 {0, 100, 0},
                                 {{0, 25, 50}, {0, 25, 60}, {0, 35, 50}},
                                 0.5 - 50 / (101 * 1.01),
                                 0.5 - 25 / 101.0,
                                 0,
                                 90}),
                         test::CaseName{});

TEST(Planar, SkipsFacesEdgeOnAndLinesAndUnknownMaps) {
    // Triangle 0 lies in the x = 0 plane: edge-on to a Z projection. Polygon 1 is a line.
    Mesh m({{0, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}}, {{0, 1, 2}, {0, 3, -1}});
    m.object.textureSize = {101, 101, 101};
    applyTextureMap(m.object, "Planar Image Map", 4);
    EXPECT_EQ(m.poly(0).texture, nullptr);
    EXPECT_EQ(m.poly(1).texture, nullptr);

    Mesh flat({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
    flat.object.textureSize = {101, 101, 101};
    for (auto [type, flags] : {std::pair{"Planar Image Map", 0x08},
                               {"Spherical Image Map", 0x06},
                               {"Cylindrical Image Map", 0xFF},
                               {"planar image map", 4}}) {
        applyTextureMap(flat.object, type, uint16_t(flags));
        EXPECT_EQ(flat.poly(0).texture, nullptr) << type << " " << flags;
    }
}

TEST(Cubic, EachFaceOfACubeTakesTheProjectionFacingIt) {
    // Two triangles per face direction, on a cube of half-size 1 scene unit.
    Mesh m({{-1, -1, -1},
            {1, -1, -1},
            {1, 1, -1},
            {-1, -1, 1},
            {1, -1, 1},
            {1, 1, 1},
            {-1, 1, -1},
            {-1, 1, 1}},
           {{0, 1, 2},
            {3, 5, 4},  // z = -1 and z = +1
            {1, 4, 5},
            {0, 6, 7},  // x = +1 and x = -1
            {0, 3, 4},
            {2, 6, 7}});  // y = -1 and y = +1
    const Point3 s{20, 40, 80};
    m.object.textureSize = s;
    applyTextureMap(m.object, "Cubic Image Map", 0);
    for (int i = 0; i < 6; ++i) ASSERT_EQ(m.poly(i).texture, &m.picture) << i;
    const double su = s.x * 1.01, sv = s.y * 1.01, sz = s.z * 1.01;
    // Facing z: u = x / Sx + 0.5, v = 0.5 - y / Sy at vertex 0 (-1, -1, -1).
    EXPECT_NEAR(m.poly(0).texU0, -1 / su + 0.5, 1e-12);
    EXPECT_NEAR(m.poly(0).texV0, 0.5 + 1 / sv, 1e-12);
    // Facing x: u = 0.5 - z / Sz, v = 0.5 - y / Sy at vertex 1 (1, -1, -1).
    EXPECT_NEAR(m.poly(2).texU0, 0.5 + 1 / sz, 1e-12);
    EXPECT_NEAR(m.poly(2).texV0, 0.5 + 1 / sv, 1e-12);
    // Facing y: u = x / Sx + 0.5, v = 0.5 - z / Sz at vertex 0 (-1, -1, -1).
    EXPECT_NEAR(m.poly(4).texU0, -1 / su + 0.5, 1e-12);
    EXPECT_NEAR(m.poly(4).texV0, 0.5 + 1 / sz, 1e-12);
    for (double a : m.object.textureAngles) EXPECT_EQ(a, 0);

    // A face leaning on all three axes ends with the last projection: u from x, v from z.
    Mesh oblique({{100, 0, 0}, {0, 100, 0}, {0, 0, 100}}, {{0, 1, 2}});
    oblique.object.textureSize = s;
    applyTextureMap(oblique.object, "Cubic Image Map", 0);
    EXPECT_NEAR(oblique.poly(0).texU0, 100 / su + 0.5, 1e-12);
    EXPECT_NEAR(oblique.poly(0).texV2, 0.5 - 100 / sz, 1e-12);
}

TEST(Spherical, VertexAtTheOriginSitsOnTheEquatorBehind) {
    Mesh m({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {{0, 1, 2}});
    projectSpherical(m.object, &m.picture, 0, 0, 0);
    ASSERT_EQ(m.poly(0).texture, &m.picture);
    EXPECT_DOUBLE_EQ(m.poly(0).texU0, 0.75);
    EXPECT_DOUBLE_EQ(m.poly(0).texV0, 0.5);
    // (0, 1, 0) is the pole: v = 0.
    EXPECT_NEAR(m.poly(0).texV2, 0.0, 1e-4);
}

TEST(Spherical, TrianglesAcrossTheSeamStayTogether) {
    // Both vertices lie just beside the -z direction, one on each side of the seam.
    Mesh m({{0.01, 0, -1}, {-0.01, 0, -1}, {0, 0.2, -1}}, {{0, 1, 2}});
    projectSpherical(m.object, &m.picture, 0, 0, 0);
    const MeshPolygon& p = m.poly(0);
    EXPECT_NEAR(p.texU0, 1.0, 0.01);
    EXPECT_NEAR(p.texU1, 1.0, 0.01);
    EXPECT_NEAR(p.texU2, 1.0, 0.01);
}

TEST(Spherical, FlagBitsChooseThePoleAxis) {
    struct Case {
        uint16_t flags;
        double a0, a1;
    };
    for (Case c : {Case{0x01, 1, 91}, Case{0x08, 91, 1}, Case{0x42, 1, 1}, Case{0x49, 1, 91}}) {
        Mesh m({{0, 0, 1}, {1, 0, 1}, {0, 1, 1}}, {{0, 1, 2}});
        applyTextureMap(m.object, "Spherical Image Map", c.flags);
        EXPECT_EQ(m.object.textureAngles[0], c.a0) << c.flags;
        EXPECT_EQ(m.object.textureAngles[1], c.a1) << c.flags;
        EXPECT_EQ(m.poly(0).texture, &m.picture);
    }
    // With the Z row, a point on the model's +y axis lies near the pole (turned by a degree).
    Mesh m({{0, 100, 0}, {1, 0, 1}, {0, 1, 1}}, {{0, 1, 2}});
    applyTextureMap(m.object, "Spherical Image Map", 0x40);
    EXPECT_LT(m.poly(0).texV0, 2.0 / 180.0);
    EXPECT_GT(m.poly(0).texV0, 0.0);
}

}  // namespace
}  // namespace zel
