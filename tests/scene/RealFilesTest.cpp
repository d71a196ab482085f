// LightWave files made by other tools, read where they lie.
#include <gtest/gtest.h>

#include <cmath>

#include "CaseNames.h"
#include "Fixtures.h"
#include "TestData.h"
#include "scene/Scene.h"

namespace zel {
namespace {

using test::Loader;

const std::string kDir = std::string(ZEL_TESTDATA_DIR) + "/lightwave";

// What one file must load as. An empty textureType means that the surface names no texture map.
struct RealObject {
    const char* file;
    int points, triangles;
    const char* name;
    uint32_t colour;
    bool smoothing;
    const char* textureType;
};

class RealObjects : public ::testing::TestWithParam<RealObject> {};

TEST_P(RealObjects, Load) {
    ZEL_SKIP_WITHOUT_TESTDATA();
    const RealObject& c = GetParam();
    Loader loader(kDir);
    SceneObject o;
    ASSERT_TRUE(loadObjectFile(loader.ctx, o, c.file));
    EXPECT_EQ(o.pointCount, c.points);
    EXPECT_EQ(o.polygonCount, c.triangles);
    EXPECT_EQ(o.name, c.name);
    EXPECT_EQ(o.textureType, c.textureType);
    EXPECT_EQ(o.smoothing, c.smoothing);
    EXPECT_FALSE(o.outline);
    EXPECT_EQ(o.transparency, 0);
    // The ASSERT checks end the test at the first bad polygon, so a broken mesh does not report
    // hundreds of failures. An i2 of -1 marks a polygon that is only a line, and none of these
    // files may yield one.
    for (const MeshPolygon& p : o.polygons) {
        ASSERT_EQ(p.colour, c.colour);
        ASSERT_NE(p.i2, -1);
        ASSERT_LT(p.i0, o.pointCount);
        ASSERT_LT(p.i1, o.pointCount);
        ASSERT_LT(p.i2, o.pointCount);
        // This holds for the cylindrical file as well: that map type is recorded by name but gives
        // no coordinates.
        EXPECT_EQ(p.texture, nullptr);
    }
    // The key-scene reader agrees on everything that chooses the pass.
    SceneObject flags;
    // The flags go into a fresh object, so a value left by the full load cannot hide a setting
    // that this reader misses.
    ASSERT_TRUE(readSurfaceFlags(loader.ctx, flags, c.file));
    EXPECT_EQ(flags.smoothing, c.smoothing);
    EXPECT_EQ(flags.transparency, 0);
}

// Colours are packed with red in the high byte: 0xC80000 is red 200 with no green or blue.
// ConcavePolygon.lwo has 64 triangles because a polygon of 66 corners splits into 66 - 2.
INSTANTIATE_TEST_SUITE_P(Files, RealObjects,
    ::testing::Values(
        RealObject{"ConcavePolygon.lwo", 64, 64, "test_Smoothing", 0x242F69, true, ""},
        RealObject{"bluewithcylindrictexz.lwo", 8, 12, "Test", 0x0080C0, false,
                   "Cylindrical Image Map"},
        RealObject{"sphere_with_mat_gloss_10pc.lwo", 266, 528, "Default", 0xFF80C0, true, ""},
        RealObject{"box0.5.lwo", 8, 12, "Default", 0xC8C8C8, false, ""},
        RealObject{"box3-uv-layers.lwo", 798, 1584, "Left", 0xFF0000, false, ""},
        RealObject{"ballcone/greenball.lwo", 266, 528, "green", 0x00C832, false, ""},
        RealObject{"ballcone/redcone.lwo", 26, 48, "red", 0xC80000, false, ""}),
                         test::CaseName{});

TEST(RealObjects, ConcavePolygonIsCoveredWithoutOverlap) {
    ZEL_SKIP_WITHOUT_TESTDATA();
    // The 66-vertex polygon bridges a hole; its triangles must all face one way and add up to
    // the polygon's own area.
    Loader loader(kDir);
    SceneObject o;
    ASSERT_TRUE(loadObjectFile(loader.ctx, o, "ConcavePolygon.lwo"));
    // The cross product of two edges points along the triangle's normal and is twice its area
    // long. Reversing the corner order flips its sign, which is what the test measures.
    auto cross = [&](const MeshPolygon& p) {
        const Point3 &a = o.points[p.i0], &b = o.points[p.i1], &c = o.points[p.i2];
        const Point3 u{b.x - a.x, b.y - a.y, b.z - a.z}, v{c.x - a.x, c.y - a.y, c.z - a.z};
        return Point3{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
    };
    // Adding up the normals gives the direction in which the polygon as a whole faces, whatever
    // plane it lies in. The second loop needs that sum complete, so the two loops cannot be
    // merged.
    Point3 sum;
    for (const MeshPolygon& p : o.polygons) {
        const Point3 n = cross(p);
        sum = {sum.x + n.x, sum.y + n.y, sum.z + n.z};
    }
    double area = 0, absArea = 0;
    const double len = std::sqrt(sum.x * sum.x + sum.y * sum.y + sum.z * sum.z);
    // A zero sum has no direction, and len divides below.
    ASSERT_GT(len, 0);
    for (const MeshPolygon& p : o.polygons) {
        const Point3 n = cross(p);
        // The signed length along the common normal is negative for a triangle that faces
        // backwards. Lengths of 3 and -1 would give an area of 2 but an absArea of 4, so the two
        // agree only when all triangles face one way.
        const double along = (n.x * sum.x + n.y * sum.y + n.z * sum.z) / len;
        area += along;
        absArea += std::fabs(along);
    }
    // The tolerance grows with the area, so the check does not depend on the size of the model.
    EXPECT_NEAR(area, absArea, 1e-6 * absArea);  // no triangle folded back over another
}

TEST(RealScenes, BallconeLoadsItsObjectsLightCameraAndZoom) {
    ZEL_SKIP_WITHOUT_TESTDATA();
    Loader loader(kDir + "/ballcone");
    Scene s;
    ASSERT_TRUE(loadSceneFile(loader.ctx, s, "ballcone.lws"));
    EXPECT_EQ(s.lastFrame, 60);
    // An ASSERT, because the next lines index both objects and a shorter list would be read past
    // its end.
    ASSERT_EQ(s.flatPass.objects.size(), 2u);
    const SceneObject* green = s.flatPass.objects[0].get();
    const SceneObject* red = s.flatPass.objects[1].get();
    EXPECT_EQ(green->name, "green");
    EXPECT_EQ(red->name, "red");
    EXPECT_EQ(green->keyCount, 1);
    ASSERT_EQ(red->keyCount, 3);
    EXPECT_EQ(red->keys[1].frame, 30);
    EXPECT_EQ(red->keys[2].frame, 59);
    // Pass 0 is the flat pass checked above, so the loop starts at 1 and shows that neither object
    // was also put elsewhere.
    for (int p = 1; p < 5; ++p) EXPECT_TRUE(s.pass(p)->objects.empty());
    EXPECT_DOUBLE_EQ(s.ambient.red, 0.25);
    EXPECT_DOUBLE_EQ(s.ambient.blue, 0.25);
    ASSERT_EQ(s.lights.size(), 1u);
    const Light* light = s.lights[0].get();
    EXPECT_DOUBLE_EQ(light->colour.green, 1.0);
    // A range of 0 stands for a light without falloff.
    EXPECT_EQ(light->range, 0);
    ASSERT_EQ(s.camera.keyCount, 3);
    EXPECT_EQ(s.camera.keys[2].frame, 60);
    EXPECT_DOUBLE_EQ(s.zoomFactor, 3.2);
    EXPECT_EQ(s.fogDistance, 0);

    // The position is worked out from the keys for a given frame, so this call must come before
    // the checks on it.
    evaluateCameraMotion(s.camera, 0);
    EXPECT_NEAR(s.camera.position.x, -3553.939, 1e-9);
    EXPECT_NEAR(s.camera.position.y, 2000, 1e-9);
    EXPECT_NEAR(s.camera.position.z, -28536.26, 1e-9);

    Scene keys;
    ASSERT_TRUE(loadKeyScene(loader.ctx, keys, "ballcone.lws"));
    // The key scene keeps the order of the full scene, so object 1 is again the one with three
    // keys.
    ASSERT_GE(keys.flatPass.objects.size(), 2u);
    EXPECT_EQ(keys.flatPass.objects[1]->keyCount, 3);
}

}  // namespace
}  // namespace zel
