// The scene file reader on scenes written here: passes, lights, flares, camera, zoom, fog,
// the end of the file, key scenes and the motion copy.
#include <gtest/gtest.h>

#include "CaseNames.h"
#include "Fixtures.h"
#include "platform/FileResolver.h"
#include "scene/Scene.h"

namespace zel {
namespace {

using namespace test;

// The pointers are borrowed: they hold only while the pass keeps its objects. The order is that of
// the pass, which the tests rely on when they index.
std::vector<SceneObject*> objects(const RenderPass& pass) {
    std::vector<SceneObject*> out;
    for (const auto& o : pass.objects) out.push_back(o.get());
    return out;
}
std::vector<Light*> lights(const Scene& s) {
    std::vector<Light*> out;
    for (const auto& l : s.lights) out.push_back(l.get());
    return out;
}

class SceneFile : public ::testing::Test {
protected:
    // dir must stay ahead of loader, which is built from its path.
    TempDir dir;
    Loader loader{dir.path()};

    void SetUp() override { dir.write("tri.lwo", triangleObject()); }
    // Every call overwrites scene.lws, so one test can read several texts or the same text both
    // ways. The scene is passed on as it is, without a reset, which lets a test set a value first
    // and see whether loading leaves it alone.
    bool load(Scene& s, const std::string& text, bool keysOnly = false) {
        dir.write("scene.lws", text);
        return keysOnly ? loadKeyScene(loader.ctx, s, "scene.lws")
                        : loadSceneFile(loader.ctx, s, "scene.lws");
    }
};

// One pair of surface settings and the single pass that must receive the object.
struct PassCase {
    int16_t tran;
    uint16_t flags;  // 2 outline, 4 smoothing
    int pass;        // index as Scene::pass
};

class Passes : public SceneFile, public ::testing::WithParamInterface<PassCase> {};

TEST_P(Passes, SurfaceSettingsChoose) {
    const PassCase& c = GetParam();
    dir.write("o.lwo", triangleObject({flag(c.flags), tran(c.tran)}));
    const std::string text = sceneText(objectBlock("o.lwo"), lightBlock());
    // Both readers must choose the same pass. If they differed, the object lists of a key scene
    // and a full scene would no longer line up for copyMotionFrom. A fresh Scene each round keeps
    // the counts apart.
    for (bool keysOnly : {false, true}) {
        Scene s;
        ASSERT_TRUE(load(s, text, keysOnly));
        // All five passes are checked, so an object listed twice fails as surely as one in the
        // wrong pass.
        for (int p = 0; p < 5; ++p)
            EXPECT_EQ(objects(*s.pass(p)).size(), p == c.pass ? 1u : 0u)
                << "pass " << p << (keysOnly ? " (key scene)" : "");
    }
}

// The order must match the index that Scene::pass takes, since these values are compared with it.
enum { kFlat, kSmooth, kOutline, kTransparent, kTransparentOutline };
// Smoothing wins over both other settings: transparency 128 with flag 4, and flags 6 with no
// transparency, both land in the smooth pass. Outline and transparency do combine and have a pass
// of their own.
INSTANTIATE_TEST_SUITE_P(, Passes,
                         ::testing::Values(PassCase{128, 2, kTransparentOutline},
                                           PassCase{128, 4, kSmooth}, PassCase{0, 6, kSmooth},
                                           PassCase{128, 0, kTransparent}, PassCase{0, 2, kOutline},
                                           PassCase{0, 0, kFlat}),
                         [](const auto& i) {
                             // Test names may hold only letters, digits and underscores and must
                             // be unique, so the name is built from both numbers, such as
                             // transparency128flags2.
                             return "transparency" + std::to_string(i.param.tran) + "flags" +
                                    std::to_string(i.param.flags);
                         });

TEST_F(SceneFile, ReadsObjectsKeysAmbientCameraZoomAndFog) {
    Scene s;
    // A key row starts with the position and then the angles, heading before pitch. The scales
    // start at the seventh number and the tenth is the frame, so the second object's last row is a
    // key at frame 30 with scale 2.
    ASSERT_TRUE(load(s, sceneText(objectBlock("tri.lwo", {{1, 2, 3, 10, 20, 30, 1, 1, 1, 0}}) +
                                      objectBlock("tri.lwo", {{0, 0, 0, 0, 0, 0, 1, 1, 1, 0},
                                                              {5, 0, 0, 0, 0, 0, 2, 2, 2, 30}}),
                                  lightBlock(),
                                  "ZoomFactor 2.5\nFogType 1\nFogMin 0\nFogMax 12.5\nFogMaxDist 9\n"
                                  "BackdropFog 1\nFogColor 255 0 0\n",
                                  cameraBlock({{7, 8, 9, 0, 0, 0, 1, 1, 1, 0},
                                               {1, 1, 1, 0, 0, 0, 1, 1, 1, 60}}))));
    EXPECT_EQ(s.lastFrame, 60);
    const auto flat = objects(s.flatPass);
    ASSERT_EQ(flat.size(), 2u);
    // The same file twice: two objects with keys of their own.
    EXPECT_NE(flat[0], flat[1]);
    ASSERT_EQ(flat[0]->keyCount, 1);
    ASSERT_EQ(flat[1]->keyCount, 2);
    EXPECT_EQ(flat[0]->keys[0].heading, 10);
    EXPECT_EQ(flat[0]->keys[0].pitch, 20);
    EXPECT_EQ(flat[1]->keys[1].scaleX, 2);
    EXPECT_EQ(flat[1]->keys[1].frame, 30);
    // Objects point at the camera inside their scene, so the scene must stay where it is while
    // they are in use.
    EXPECT_EQ(flat[0]->camera, &s.camera);
    EXPECT_EQ(flat[0]->polygonCount, 1);
    EXPECT_DOUBLE_EQ(flat[0]->extents.x, 200);
    EXPECT_DOUBLE_EQ(s.ambient.red, 0.25);
    ASSERT_EQ(s.camera.keyCount, 2);
    EXPECT_EQ(s.camera.keys[0].x, 7);
    EXPECT_EQ(s.camera.keys[1].frame, 60);
    EXPECT_DOUBLE_EQ(s.zoomFactor, 2.5);
    // FogMax is scaled by 100, so 12.5 becomes 1250. FogMaxDist begins with the same letters, and
    // its 9 must not be taken instead.
    EXPECT_DOUBLE_EQ(s.fogDistance, 1250);
    EXPECT_EQ(s.fogColour, 0xFF0000u);
}

TEST_F(SceneFile, AmbientIsColourTimesIntensityOver255) {
    Scene s;
    std::string text = sceneText(objectBlock("tri.lwo"), lightBlock());
    const std::string plain = "AmbientColor 255 255 255\nAmbIntensity 0.25";
    // The replaced text must match the fixture's wording exactly. If it is not found, find returns
    // npos and replace throws, so a changed fixture cannot pass unnoticed.
    text.replace(text.find(plain), plain.size(), "AmbientColor 255 128 0\nAmbIntensity 0.5");
    ASSERT_TRUE(load(s, text));
    EXPECT_DOUBLE_EQ(s.ambient.red, 0.5);
    // Green is 128 * 0.5 = 64, then divided by 255, which gives about 0.251.
    EXPECT_DOUBLE_EQ(s.ambient.green, 64 / 255.0);
    EXPECT_DOUBLE_EQ(s.ambient.blue, 0);
}

// The tail is the text that follows the camera, and the other two fields are what the scene must
// hold after loading.
struct FogCase {
    const char* what;
    std::string tail;
    double distance;
    uint32_t colour;
};

class Fog : public SceneFile, public ::testing::WithParamInterface<FogCase> {};

TEST_P(Fog, ReadsDistanceAndColour) {
    const FogCase& c = GetParam();
    Scene s;
    // The colour is set before loading, so the case without fog can show that FogColor 1 2 3 was
    // ignored and not merely read as some default.
    s.fogColour = 0x00ABCDEF;
    ASSERT_TRUE(load(s, sceneText(objectBlock("tri.lwo"), lightBlock(), c.tail)));
    EXPECT_DOUBLE_EQ(s.fogDistance, c.distance) << c.what;
    EXPECT_EQ(s.fogColour, c.colour) << c.what;
}

// The words a b c stand where FogMin, its value and FogMax would be: the reader finds the distance
// by its place, and 2 becomes 200. The colour 0 128 255 packs to 0x0080FF. In the last case 300 is
// cut to 255 and -5 is raised to 0.
INSTANTIATE_TEST_SUITE_P(, Fog,
    ::testing::Values(FogCase{"no fog leaves the colour",
                              "ZoomFactor 3\nFogType 0\nFogColor 1 2 3\n", 0, 0x00ABCDEF},
                      FogCase{"fog colour packs",
                              "ZoomFactor 3\nFogType 1\na b c 2\nFogColor 0 128 255\n", 200,
                              0x0080FF},
                      // Channels past 255 must not spill into the next one.
                      FogCase{"channels are clamped",
                              "ZoomFactor 3\nFogType 1\na b c 2\nFogColor 300 -5 0\n", 200,
                              0xFF0000}),
                         test::CaseName{});

// The field listed tells whether the light itself ends up in the scene. It is separate from flare,
// because a light can be left out while its flare stays.
struct LightCase {
    const char* what;
    std::string extra;  // after LightType
    bool listed;
    double range;
    bool flare;
};

class Lights : public SceneFile, public ::testing::WithParamInterface<LightCase> {};

TEST_P(Lights, Range) {
    const LightCase& c = GetParam();
    Scene s;
    ASSERT_TRUE(load(s, sceneText(objectBlock("tri.lwo"), lightBlock(c.extra))));
    const auto ls = lights(s);
    ASSERT_EQ(ls.size(), c.listed ? 1u : 0u) << c.what;
    // With no light listed there is nothing to index.
    if (c.listed) {
        EXPECT_DOUBLE_EQ(ls[0]->range, c.range) << c.what;
        EXPECT_EQ(ls[0]->camera, &s.camera);
        EXPECT_DOUBLE_EQ(ls[0]->colour.red, 1.0);
    }
    const auto flat = objects(s.flatPass);
    ASSERT_EQ(flat.size(), c.flare ? 2u : 1u) << c.what;
    if (c.flare) {
        EXPECT_TRUE(flat[1]->isLensFlare());
        // The flare's size follows its intensity: 0.5 * 600 is a width of 300, so this corner lies
        // at x = 150.
        EXPECT_DOUBLE_EQ(flat[1]->points[1].x, 0.5 * 600 / 2);
    }
}

// A range of 2.5 becomes 250, but only with LightFalloff at 1. The order of lines counts too:
// ShadowType ends the search for a flare, so a LensFlare after it has no effect.
INSTANTIATE_TEST_SUITE_P(, Lights,
    ::testing::Values(
        LightCase{"no falloff", "ShadowType 1\n", true, 0, false},
        LightCase{"falloff with range", "LightFalloff 1\nLightRange 2.5\nShadowType 1\n", true, 250,
                  false},
        LightCase{"falloff off", "LightFalloff 0\nLightRange 2.5\nShadowType 1\n", true, 0, false},
        LightCase{"range 0 leaves the light out but keeps its flare",
                  "LightFalloff 1\nLightRange 0\nLensFlare 1\nFlareIntensity 0.5\n", false, 0,
                  true},
        LightCase{"flare", "LensFlare 1\nFlareIntensity 0.5\nShadowType 1\n", true, 0, true},
        LightCase{"flare switched off", "LensFlare 0\nFlareIntensity 0.5\nShadowType 1\n", true, 0,
                  false},
        LightCase{"ShadowType before LensFlare: no flare",
                  "ShadowType 1\nLensFlare 1\nFlareIntensity 0.5\n", true, 0, false},
        // A light block without any of them must not swallow the camera.
        LightCase{"nothing after the colour", "", true, 0, false}),
                         test::CaseName{});

TEST_F(SceneFile, FlaresShareOneLensAndFollowTheirLight) {
    const std::string flare = "LensFlare 1\nFlareIntensity 1\nShadowType 1\n";
    Scene s;
    // The first light has scales other than 1, so the checks below can tell which parts of its key
    // the flare takes over.
    ASSERT_TRUE(load(s, sceneText(objectBlock("tri.lwo"),
                                  lightBlock(flare, {{1, 2, 3, 40, 50, 60, 3, 4, 5, 0}}) +
                                      lightBlock(flare) + lightBlock(flare))));
    const auto flat = objects(s.flatPass);
    ASSERT_EQ(flat.size(), 4u);
    for (int i = 1; i < 4; ++i) {
        ASSERT_TRUE(flat[i]->isLensFlare());
        EXPECT_EQ(flat[i]->picture, flat[1]->picture);
        EXPECT_EQ(flat[i]->camera, &s.camera);
    }
    // This fixture writes no lens file, so the shared record is there without a texture.
    ASSERT_NE(flat[1]->picture, nullptr);
    ASSERT_EQ(flat[1]->keyCount, 1);
    const MotionKey& k = flat[1]->keys[0];
    // The flare takes the position and angles of its light but not the scale: 3, 4, 5 would
    // stretch it, so its keys are set to 1.
    EXPECT_EQ(k.x, 1);
    EXPECT_EQ(k.heading, 40);
    EXPECT_EQ(k.scaleX, 1);
    EXPECT_EQ(k.scaleZ, 1);
    // Resetting the scale must happen on a copy of the keys, or the light would change as well.
    EXPECT_EQ(lights(s)[0]->keys[0].scaleX, 3);  // the light keeps its own
}

TEST_F(SceneFile, ObjectPathsKeepTheirBlanks) {
    dir.write("my box.lwo", triangleObject());
    // This object has two triangles where the others have one, so the polygon count shows which
    // file was opened.
    dir.write(" lead.lwo", form({pnts({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}), srfs({"S"}),
                                 pols({{0, 1, 2}, {1, 3, 2}})}));
    // The name is 124 characters long, to show that a long path is not cut short.
    const std::string longName = std::string(120, 'n') + ".lwo";
    dir.write(longName, triangleObject());
    Scene s;
    // This block has CRLF line ends. The carriage return must not stay on the path, or my box.lwo
    // would not be found. Its key count of 0 is read without error.
    ASSERT_TRUE(load(s, sceneText("LoadObject my box.lwo\r\nShowObject 8 7\r\nObjectMotion x\r\n"
                                  "9 0\r\n" +
                                      objectBlock(" lead.lwo") + objectBlock(longName),
                                  lightBlock())));
    const auto flat = objects(s.flatPass);
    ASSERT_EQ(flat.size(), 3u);
    EXPECT_EQ(flat[0]->polygonCount, 1);
    EXPECT_EQ(flat[1]->polygonCount, 2);  // two blanks: the path begins with a blank
    EXPECT_EQ(flat[2]->polygonCount, 1);
}

// A scene text that stops early, and whether the reader must still accept it.
struct EndCase {
    const char* what;
    std::string text;
    bool loads;
};

class FileEnd : public SceneFile, public ::testing::WithParamInterface<EndCase> {};

TEST_P(FileEnd, StopsTheReader) {
    const EndCase& c = GetParam();
    Scene s;
    EXPECT_EQ(load(s, c.text), c.loads) << c.what;
    if (c.loads) {
        // The last case has no ZoomFactor line, so 3.2 is the value that a scene has without one.
        EXPECT_DOUBLE_EQ(s.zoomFactor, 3.2) << c.what;
    }
}

// The head holds one whole object, so each case built on it gets past the objects and ends at a
// later point.
const std::string kHead = "LWSC\n1\nLastFrame 10\n" + objectBlock("tri.lwo");
// Only the camera keys complete a scene: a file that ends before them fails. The x after
// AmbientColor takes the place of a keyword, which is skipped without being compared. In the last
// case the camera claims 5 keys but has one row, and still loads.
INSTANTIATE_TEST_SUITE_P(, FileEnd,
    ::testing::Values(
        EndCase{"no LastFrame", "LWSC\n1\n", false},
        EndCase{"ends before AmbientColor", kHead, false},
        EndCase{"ends before AddLight", kHead + "AmbientColor 1 1 1 x 1\n", false},
        EndCase{"ends before ShowCamera", kHead + "AmbientColor 1 1 1 x 1\n" + lightBlock(), false},
        EndCase{"ends after the camera keys",
                kHead + "AmbientColor 1 1 1 x 1\n" + lightBlock() + cameraBlock(), true},
        EndCase{"camera count larger than its keys",
                kHead + "AmbientColor 1 1 1 x 1\n" + lightBlock() +
                    "ShowCamera 1 7 CameraMotion x 9 5\n1 2 3 4 5 6 7 8 9 10 0 0 0 0\n",
                true}),
                         test::CaseName{});

TEST_F(SceneFile, KeyCountsLargerThanTheKeysReadWhatIsThere) {
    Scene s;
    // The count claims a billion keys while a single row follows. The keys must stop at
    // EndBehavior, which is not a number, and keyCount must tell the rows found and not the count
    // claimed.
    ASSERT_TRUE(load(s, sceneText("LoadObject tri.lwo\nShowObject 8 7\nObjectMotion x\n9 "
                                  "1000000000\n1 2 3 4 5 6 7 8 9 10 0 0 0 0\nEndBehavior 1\n" +
                                      objectBlock("tri.lwo"),
                                  lightBlock())));
    const auto flat = objects(s.flatPass);
    ASSERT_EQ(flat.size(), 2u);  // the next object is not eaten as keys
    EXPECT_EQ(flat[0]->keyCount, 1);
    // The tenth number of the row is the frame.
    EXPECT_EQ(flat[0]->keys[0].frame, 10);
}

TEST_F(SceneFile, MissingFilesFailTheScene) {
    Scene none;
    EXPECT_FALSE(loadSceneFile(loader.ctx, none, "absent.lws"));
    EXPECT_FALSE(loadKeyScene(loader.ctx, none, "absent.lws"));
    // A scene that cannot be opened adds no objects to its target.
    EXPECT_TRUE(none.flatPass.objects.empty());

    Scene s;
    // gone.lwo is never written. The loader reports failure but does not undo the first object, so
    // a caller must go by the result and not by whether the scene has content.
    EXPECT_FALSE(
        load(s, sceneText(objectBlock("tri.lwo") + objectBlock("gone.lwo"), lightBlock())));
    EXPECT_EQ(objects(s.flatPass).size(), 1u);  // what was read before stays
}

TEST_F(SceneFile, KeySceneCarriesMotionAndPlaceholdersOnly) {
    const std::string text =
        sceneText(objectBlock("tri.lwo", {{4, 0, 0, 0, 0, 0, 1, 1, 1, 0}}),
                  lightBlock("LightFalloff 1\nLightRange 0\nLensFlare 1\nFlareIntensity 0.5\n",
                             {{0, 0, 0, 0, 0, 0, 5, 5, 5, 0}}) +
                      lightBlock(),
                  "ZoomFactor 4\nFogType 1\na b c 2\nFogColor 0 128 255\n");
    // The same text is read twice, first for its keys alone and then in full, so that any
    // difference comes from the reader.
    Scene s;
    ASSERT_TRUE(load(s, text, true));
    const auto flat = objects(s.flatPass);
    ASSERT_EQ(flat.size(), 2u);
    // The placeholder has motion but no mesh: tri.lwo itself would have given it points.
    EXPECT_EQ(flat[0]->pointCount, 0);
    EXPECT_EQ(flat[0]->keys[0].x, 4);
    EXPECT_EQ(flat[0]->camera, &s.camera);
    EXPECT_FALSE(flat[1]->isLensFlare());  // a placeholder with the light's keys
    EXPECT_EQ(flat[1]->picture, nullptr);
    // The light's key has scale 5. The placeholder resets it to 1 just as a real flare does, so
    // its motion can be copied onto one.
    EXPECT_EQ(flat[1]->keys[0].scaleX, 1);
    EXPECT_EQ(lights(s).size(), 2u);  // every light, ranged out or not
    EXPECT_DOUBLE_EQ(s.zoomFactor, 4);
    // Of the settings after the camera only the zoom is taken. Fog and ambient light stay at 0
    // although the text sets both.
    EXPECT_EQ(s.fogDistance, 0);
    EXPECT_DOUBLE_EQ(s.ambient.red, 0);

    Scene full;
    ASSERT_TRUE(load(full, text));
    // The full reader drops the light with range 0, so light lists from the two readers can differ
    // in length.
    EXPECT_EQ(lights(full).size(), 1u);
}

// Objects and lights of a scene with n flat objects and m lights, each with its own keys.
void fill(Scene& s, int n, int m, double tag) {
    // The tag makes each key tell where it came from: with tag 100 the objects start at x = 100,
    // 101, and so on. Lights count up from the same tag and the camera has the tag itself.
    for (int i = 0; i < n; ++i) {
        auto* o = new SceneObject;
        MotionKey k;
        k.x = tag + i;
        // k is gone after this round, so the object needs its own copy of the key. keyCount has to
        // be set along with it.
        o->keys = copyKeys(&k, 1);
        o->keyCount = 1;
        // The list takes over the object and frees it with the scene.
        s.flatPass.objects.emplace_back(o);
    }
    for (int i = 0; i < m; ++i) {
        auto* l = new Light;
        MotionKey k;
        k.x = tag + i;
        l->keys = copyKeys(&k, 1);
        l->keyCount = 1;
        s.lights.emplace_back(l);
    }
    MotionKey k;
    k.x = tag;
    s.camera.keys = copyKeys(&k, 1);
    s.camera.keyCount = 1;
}

TEST(CopyMotion, IntoABiggerSceneTheRestKeepTheirKeys) {
    // The source is on the heap so that it can be destroyed before the last check.
    auto source = std::make_unique<Scene>();
    Scene target;
    fill(*source, 2, 1, 100);
    fill(target, 3, 2, 0);
    // Objects and lights are paired by index. Of the target's three objects the first two take 100
    // and 101 and the third keeps its 2; the second light keeps its 1.
    copyMotionFrom(target, *source);
    const auto t = objects(target.flatPass);
    ASSERT_EQ(t.size(), 3u);
    EXPECT_EQ(t[0]->keys, source->flatPass.objects[0]->keys);  // shared, not copied
    EXPECT_EQ(t[1]->keys[0].x, 101);
    EXPECT_EQ(t[2]->keys[0].x, 2);
    EXPECT_EQ(lights(target)[0]->keys[0].x, 100);
    EXPECT_EQ(lights(target)[1]->keys[0].x, 1);
    EXPECT_EQ(target.camera.keys[0].x, 100);
    // The target keeps the keys alive after the source is gone.
    source.reset();
    // This would read freed memory if the target merely pointed at keys owned by the source.
    EXPECT_EQ(t[1]->keys[0].x, 101);
}

TEST(CopyMotion, IntoASmallerSceneAddsEmptyMovers) {
    Scene source, target;
    fill(source, 2, 2, 100);
    fill(target, 1, 0, 0);
    target.ambient = {0.1, 0.1, 0.1};
    copyMotionFrom(target, source);
    // These pointers are used again after the later copies, which works because copying motion
    // gives the existing objects new keys and does not replace the objects.
    const auto t = objects(target.flatPass);
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[1]->keys[0].x, 101);
    // The added object has no points, so it carries motion but draws nothing.
    EXPECT_EQ(t[1]->pointCount, 0);
    EXPECT_EQ(t[1]->camera, &target.camera);  // it is transformed every frame like the rest
    const auto ls = lights(target);
    ASSERT_EQ(ls.size(), 2u);
    EXPECT_EQ(ls[1]->keys[0].x, 101);
    EXPECT_EQ(ls[1]->colour.red, 0);  // an added light moves but does not light
    EXPECT_EQ(ls[1]->camera, &target.camera);

    // Parked in a spare scene and copied back, the scene's own motion returns.
    Scene other, spare;
    fill(other, 1, 0, 500);
    // The order matters: the motion must be parked before other overwrites it. The spare scene
    // starts empty, so this copy also has to add the movers that hold the parked keys.
    copyMotionFrom(spare, target);
    copyMotionFrom(target, other);
    EXPECT_EQ(t[0]->keys[0].x, 500);
    copyMotionFrom(target, spare);
    EXPECT_EQ(t[0]->keys[0].x, 100);
    // The other scene has only one object, so the second one keeps 101 throughout while the first
    // goes from 100 to 500 and back.
    EXPECT_EQ(t[1]->keys[0].x, 101);
}

}  // namespace
}  // namespace zel
