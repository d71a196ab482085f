// Damaged object and scene files: cut at every byte, indices past the points, counts larger
// than the data. Nothing may be read outside the data; what is there still loads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "CaseNames.h"
#include "Fixtures.h"
#include "platform/FileResolver.h"
#include "scene/Scene.h"

namespace zel {
namespace {

using namespace test;

const Bytes kObject =
    form({srfs({"Skin", "Other"}), pnts({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}),
          pols({{0, 1, 2, 3}, {0, 2}, {1, 2, 3}}),
          surf("Skin", {colr(1, 2, 3), flag(6), tran(20), ctex("Planar Image Map"),
                        timg("skin.png"), tflg(4), tsiz(1, 1, 1)})});

class Damaged : public ::testing::Test {
protected:
    TempDir dir;
    Loader loader{dir.path()};
};

TEST_F(Damaged, ObjectCutAtEveryByteLoadsWhatItHolds) {
    for (size_t n = 0; n <= kObject.size(); ++n) {
        dir.write("cut.lwo", Bytes(kObject.begin(), kObject.begin() + long(n)));
        SceneObject o;
        ASSERT_TRUE(loadObjectFile(loader.ctx, o, "cut.lwo")) << n;
        ASSERT_EQ(size_t(o.pointCount), o.points.size()) << n;
        ASSERT_EQ(size_t(o.polygonCount), o.polygons.size()) << n;
        ASSERT_LE(o.polygonCount, 4) << n;
        for (const MeshPolygon& p : o.polygons) {
            ASSERT_LT(p.i0, o.pointCount) << n;
            ASSERT_LT(p.i1, o.pointCount) << n;
            ASSERT_LT(p.i2, o.pointCount) << n;
        }
        SceneObject flags;
        ASSERT_TRUE(readSurfaceFlags(loader.ctx, flags, "cut.lwo")) << n;
    }
    // The whole file is the reference the cut ones fall short of.
    dir.write("whole.lwo", kObject);
    SceneObject o;
    ASSERT_TRUE(loadObjectFile(loader.ctx, o, "whole.lwo"));
    EXPECT_EQ(o.polygonCount, 4);
    EXPECT_EQ(o.textureFile, "skin.png");
}

struct BadObject {
    const char* what;
    Bytes file;
    int points, polygons;
};

class BadObjects : public Damaged, public ::testing::WithParamInterface<BadObject> {};

TEST_P(BadObjects, KeepTheRest) {
    const BadObject& c = GetParam();
    dir.write("bad.lwo", c.file);
    SceneObject o;
    ASSERT_TRUE(loadObjectFile(loader.ctx, o, "bad.lwo")) << c.what;
    EXPECT_EQ(o.pointCount, c.points) << c.what;
    EXPECT_EQ(o.polygonCount, c.polygons) << c.what;
}

const Bytes kThreePoints = pnts({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
INSTANTIATE_TEST_SUITE_P(, BadObjects,
    ::testing::Values(
        BadObject{"index past the points",
                  form({kThreePoints, srfs({"S"}), pols({{0, 1, 2}, {0, 1, 3}, {2, 1, 0}})}), 3, 2},
        BadObject{"index 65535", form({kThreePoints, srfs({"S"}), pols({{0, 65535, 1, 2}})}), 3, 0},
        BadObject{"PNTS size far past the end",
                  cat({raw("PNTS"), u32(0xFFFFFFF0u), f32(1), f32(2), f32(3), f32(4)}), 1, 0},
        BadObject{"POLS size far past the end",
                  cat({kThreePoints, raw("POLS"), u32(0x7FFFFFFFu), polsBody({{0, 1, 2}})}), 3, 1},
        BadObject{"vertex count larger than the chunk",
                  cat({kThreePoints,
                       chunk("POLS", cat({polsBody({{0, 1, 2}}), u16(60000), u16(0), u16(1)}))}),
                  3, 1},
        BadObject{"huge SRFS size, name to the end",
                  cat({raw("SRFS"), u32(0xFFFFFFFFu), raw("NoEnd")}), 0, 0}),
                         test::CaseName{});

// Star polygons ({1000/499}) cross themselves at every corner: no corner is a clean ear, which
// made ear clipping cubic. Past the object's budget of corner tests the rest are clipped
// untested; every polygon must still give n - 2 triangles of its own points.
TEST_F(Damaged, SelfCrossingPolygonsStillGiveEveryTriangle) {
    constexpr int kCorners = 1000, kPolygons = 6;
    std::vector<std::array<float, 3>> points;
    for (int i = 0; i < kCorners; ++i)
        points.push_back({float(std::cos(2 * std::numbers::pi * i / kCorners)),
                          float(std::sin(2 * std::numbers::pi * i / kCorners)), 0.0f});
    std::vector<int> star;
    for (int i = 0; i < kCorners; ++i) star.push_back(i * 499 % kCorners);
    dir.write("star.lwo", form({pnts(points), srfs({"S"}),
                                pols(std::vector<std::vector<int>>(kPolygons, star))}));
    SceneObject o;
    ASSERT_TRUE(loadObjectFile(loader.ctx, o, "star.lwo"));
    ASSERT_EQ(o.polygonCount, kPolygons * (kCorners - 2));
    for (int k = 0; k < kPolygons; ++k) {
        // Each star's triangles use each of its corners; none is lost or made up.
        std::vector<int> uses(kCorners, 0);
        for (int t = 0; t < kCorners - 2; ++t) {
            const MeshPolygon& p = o.polygons[size_t(k * (kCorners - 2) + t)];
            for (int i : {p.i0, p.i1, p.i2}) {
                ASSERT_GE(i, 0);
                ASSERT_LT(i, kCorners);
                ++uses[size_t(i)];
            }
        }
        EXPECT_EQ(std::count(uses.begin(), uses.end(), 0), 0) << k;
    }
}

// A scene that names an object many times holds that object's geometry as often: past the
// scene's limit of points and polygons in all, it fails with one line, so a small file cannot
// hold memory without bound. The key scene reads no geometry and is not limited.
TEST_F(Damaged, AScenesObjectsStayWithinItsGeometryLimit) {
    dir.write("tri.lwo", triangleObject());  // 3 points, 1 polygon
    std::string objects;
    for (int i = 0; i < 5; ++i) objects += objectBlock("tri.lwo");
    dir.write("five.lws", sceneText(objects, lightBlock()));
    const struct {
        int64_t limit;
        bool loads;
    } cases[] = {{15, true}, {14, false}, {1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        for (bool keysOnly : {false, true}) {
            Scene s;
            LoadContext ctx = loader.ctx;
            ctx.geometryLimit = c.limit;
            testing::internal::CaptureStderr();
            const bool ok =
                keysOnly ? loadKeyScene(ctx, s, "five.lws") : loadSceneFile(ctx, s, "five.lws");
            const std::string err = testing::internal::GetCapturedStderr();
            EXPECT_EQ(ok, c.loads || keysOnly);
            if (!ok) {
                EXPECT_EQ(err.rfind("zelvanor: five.lws: ", 0), 0u) << err;
                EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
            }
        }
    }
}

TEST_F(Damaged, CoordinatesThatAreNoNumbersReadAsZero) {
    dir.write("nan.lwo", form({pnts({{NAN, 1, INFINITY}, {1, 0, 0}, {0, 1, 0}}), srfs({"S"}),
                               pols({{0, 1, 2}})}));
    SceneObject o;
    ASSERT_TRUE(loadObjectFile(loader.ctx, o, "nan.lwo"));
    ASSERT_EQ(o.pointCount, 3);
    EXPECT_EQ(o.points[0].x, 0);
    EXPECT_EQ(o.points[0].y, 100);
    EXPECT_EQ(o.points[0].z, 0);
    EXPECT_EQ(o.polygonCount, 1);
}

TEST_F(Damaged, SceneCutAtEveryByteNeverReadsOutside) {
    dir.write("tri.lwo", triangleObject());
    const std::string text = sceneText(
        objectBlock("tri.lwo", {{1, 2, 3, 4, 5, 6, 1, 1, 1, 0}, {1, 2, 3, 4, 5, 6, 1, 1, 1, 9}}),
        lightBlock("LightFalloff 1\nLightRange 2\nLensFlare 1\nFlareIntensity 0.4\n"),
        "ZoomFactor 2\nFogType 1\na b c 3\nFogColor 1 2 3\n");
    size_t loaded = 0;
    for (size_t n = 0; n <= text.size(); ++n) {
        dir.write("cut.lws", text.substr(0, n));
        for (bool keysOnly : {false, true}) {
            Scene s;
            const bool ok = keysOnly ? loadKeyScene(loader.ctx, s, "cut.lws")
                                     : loadSceneFile(loader.ctx, s, "cut.lws");
            // A scene needs its camera; once that is reached the rest is optional.
            const bool reachedCamera = text.substr(0, n).find("ShowCamera") != std::string::npos;
            ASSERT_EQ(ok, reachedCamera) << n << (keysOnly ? " key scene" : "");
            loaded += ok;
            for (int p = 0; p < 5; ++p)
                for (const auto& o : s.pass(p)->objects)
                    ASSERT_LE(o->keyCount, 2) << n;
        }
    }
    EXPECT_GT(loaded, 0u);
}

TEST_F(Damaged, GarbageAndHugeNumbersInASceneStayHarmless) {
    dir.write("tri.lwo", triangleObject());
    const std::string text =
        "LastFrame 1e300\nLoadObject tri.lwo\nShowObject 8 7 ObjectMotion x 9 -5\n"
        "LoadObject tri.lwo\nShowObject 8 7 ObjectMotion x 9 1\nnan 0 0 0 0 0 1 1 1 inf 0 0 0 0\n"
        "AmbientColor a b c d e\nAddLight\nLightMotion x\n9 1e12\n1 2 3\n"
        "LightColor 1 1 1 x 1\nShadowType 1\nShowCamera 1 7 CameraMotion x 9 -1e30\n"
        "ZoomFactor 1\nFogType 1\na b c 1\nFogColor 1e300 -1e300 nan\n";
    dir.write("odd.lws", text);
    Scene s;
    ASSERT_TRUE(loadSceneFile(loader.ctx, s, "odd.lws"));
    EXPECT_EQ(s.lastFrame, INT32_MAX);
    EXPECT_EQ(s.flatPass.objects[0]->keyCount, 0);
    ASSERT_EQ(s.flatPass.objects[1]->keyCount, 1);
    EXPECT_EQ(s.flatPass.objects[1]->keys[0].x, 0);
    EXPECT_EQ(s.flatPass.objects[1]->keys[0].frame, 0);
    EXPECT_EQ(s.lights[0]->keyCount, 0);  // "1 2 3" is no whole key
    EXPECT_EQ(s.camera.keyCount, 0);
    EXPECT_EQ(s.fogColour, 0xFF0000u);
}

}  // namespace
}  // namespace zel
