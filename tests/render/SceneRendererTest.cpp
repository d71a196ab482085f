// The scene render driver: time wrapping, device states around the passes, the camera set-up,
// lights in camera space, and what each pass hands its objects.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clip/RecordingDevice.h"
#include "render/SceneRenderer.h"
#include "pictures/PictureRegistry.h"

namespace zel {
namespace {

class SceneRendererTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::makeBatch(device, triangles, 12000);
        test::makeBatch(device, lines, 12000);
        scene.zoomFactor = 3.23;
    }

    // A triangle facing the camera at depth z, on screen.
    template <class T = SceneObject>
    T* add(RenderPass& pass, double z = 100) {
        auto* o = new T;
        o->camera = &scene.camera;
        o->points = {{0, 0, z}, {0, 20, z}, {20, 0, z}};
        o->pointCount = 3;
        o->polygons.resize(1);
        o->polygons[0].i0 = 0, o->polygons[0].i1 = 1, o->polygons[0].i2 = 2;
        o->polygonCount = 1;
        o->allocateVertexArrays();
        pass.objects.emplace_back(o);
        return o;
    }

    void render(double t) {
        device.log.clear();
        device.draws.clear();
        renderScene(RenderContext{device, triangles, lines, width, height, nullptr, millis}, scene,
                    t);
    }

    test::RecordingDevice device;
    VertexBatch triangles, lines;
    Scene scene;
    int32_t width = 640, height = 480;
    double millis = 0;
};

// Wrapped times fall in (0, lastFrame], not [0, lastFrame): 200 with a last frame of 100 gives
// 100, so the last frame itself is shown, while 250 gives 50. Times at or below the last frame,
// negative ones included, pass through, as does everything when looping is off or lastFrame is not
// positive. The 1e12 row would need ten billion steps if loops were subtracted one at a time.
TEST(WrapSceneTime, WrapsAtLastFrameOnlyWhenItCan) {
    struct Case {
        double t;
        bool looping;
        int32_t lastFrame;
        double expected;
    } cases[] = {
        {250, true, 100, 50}, {200, true, 100, 100},   {100, true, 100, 100},
        {-5, true, 100, -5},  {100.5, true, 100, 0.5}, {250, false, 100, 250},
        {250, true, 0, 250},  {250, true, -10, 250},   {1e12 + 30, true, 100, 30},
    };
    for (const Case& k : cases)
        EXPECT_DOUBLE_EQ(wrapSceneTime(k.t, k.looping, k.lastFrame), k.expected) << k.t;
}

TEST_F(SceneRendererTest, MotionSeesTheWrappedTime) {
    // x goes from 0 at frame 0 to 1 (100 scene units) at frame 100.
    const MotionKey keys[2] = {{0, 0, 0, 0, 0, 0, 1, 1, 1, 0}, {1, 0, 0, 0, 0, 0, 1, 1, 1, 100}};
    SceneObject* o = add(scene.flatPass);
    o->keys = copyKeys(keys, 2);
    o->keyCount = 2;
    // The rows depend on their order: the last one expects 100 only because the row before it left
    // the object there. With lastFrame 0 nothing wraps, so 250 lies past the last key and the
    // position holds at that key's 100.
    struct Case {
        int32_t lastFrame;
        double t;
        double x;
    } cases[] = {{100, 250, 50}, {100, 200, 100}, {100, 100, 100}, {0, 250, 100}, {100, -5, 100}};
    for (const Case& k : cases) {
        scene.lastFrame = k.lastFrame;
        render(k.t);
        EXPECT_DOUBLE_EQ(o->position.x, k.x) << k.t;  // -5 is before the first key: unchanged
        // The scene remembers the time as passed in, not the wrapped one: 250 stays 250 though
        // motion saw 50.
        EXPECT_EQ(scene.lastSceneTime, k.t);
    }
}

TEST_F(SceneRendererTest, DeviceStatesAroundAnEmptyScenesPasses) {
    const std::vector<std::string> additive = {"rs 27 1", "rs 19 3", "rs 20 2",
                                               "rs 14 0", "rs 27 0", "rs 14 1"};
    struct Case {
        const char* name;
        double fog;
        bool hide;
        std::vector<std::string> head;
    } cases[] = {
        // Opaque passes fog towards the fog colour, additive ones towards black.
        {"fog", 500, true, {"clear 3 1056816 1.000000", "rs 28 1", "rs 34 1056816", "rs 34 0"}},
        {"fog, additive passes not hidden",
         500,
         false,
         {"clear 3 1056816 1.000000", "rs 28 1", "rs 34 1056816"}},
        // Without fog the target is cleared to the (black) fog colour and fog never goes on.
        {"no fog", 0, true, {"clear 3 0 1.000000", "rs 34 0"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        scene.fogDistance = k.fog;
        scene.fogColour = k.fog != 0 ? 0x102030 : 0;
        scene.hideTransparentInFog = k.hide;
        render(0);
        std::vector<std::string> expected = k.head;
        for (int pass = 0; pass < 3; ++pass)
            expected.insert(expected.end(), additive.begin(), additive.end());
        if (k.fog != 0) expected.push_back("rs 28 0");
        EXPECT_EQ(device.log, expected);
    }
}

TEST_F(SceneRendererTest, CameraAndProjectionFollowTheTarget) {
    struct Case {
        int32_t w, h;
        double zoom;
        double cx, cy;
    } cases[] = {
        {512, 512, 3.23, 255, 255}, {512, 512, 6.46, 255, 255}, {641, 480, 3.23, 319, 239}};
    for (const Case& k : cases) {
        width = k.w;
        height = k.h;
        scene.zoomFactor = k.zoom;
        SceneObject* o = add(scene.smoothPass);
        render(0);
        EXPECT_DOUBLE_EQ(scene.camera.focalLength, k.w * k.zoom / 3.23);
        EXPECT_EQ(o->projection.cx, k.cx);
        EXPECT_EQ(o->projection.cy, k.cy);
    }
}

TEST(LightView, LightsMoveIntoCameraSpace) {
    Camera camera;
    camera.position = {10, 0, 0};
    camera.heading = 90;  // looking along world +x
    Light light;
    light.camera = &camera;
    light.position = {110, 0, 0};
    // The view matrices must be built before transformLight applies them. Taking off the camera
    // position leaves (100, 0, 0), and the heading of 90 turns that into depth 100. Translation
    // sits in row 3, hence the -10 at [3][0].
    buildLightView(light);
    transformLight(light);
    EXPECT_NEAR(light.viewPosition.x, 0, 1e-12);
    EXPECT_NEAR(light.viewPosition.y, 0, 1e-12);
    EXPECT_NEAR(light.viewPosition.z, 100, 1e-12);
    EXPECT_DOUBLE_EQ(light.viewTranslation[3][0], -10);
    EXPECT_DOUBLE_EQ(light.viewTranslation[1][1], 1);
}

TEST_F(SceneRendererTest, UntexturedFlushBeforeATextureIsBound) {
    scene.ambient = {1, 1, 1};
    TextureRecord picture;
    picture.texture = Ref<Texture>(new test::NamedTexture);
    for (RenderPass* pass : {&scene.smoothPass, &scene.flatPass, &scene.transparentPass}) {
        // Although the textured object comes first in the list, the untextured triangles must be
        // drawn first; still waiting in the batch when the texture is bound, they would be drawn
        // with it.
        add(*pass)->picture = &picture;  // listed first
        add(*pass);
    }
    render(0);
    std::vector<std::string> seen;
    for (const std::string& l : device.log)
        if (l.rfind("draw", 0) == 0 || l.rfind("texture", 0) == 0) seen.push_back(l);
    std::vector<std::string> expected;
    for (int pass = 0; pass < 3; ++pass)
        expected.insert(expected.end(),
                        {"draw triangles", "texture", "draw triangles", "texture null"});
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(triangles.count, 0);
}

TEST_F(SceneRendererTest, OutlinePassesDrawAndEmptyTheBatches) {
    scene.ambient = {1, 1, 1};
    add(scene.outlinePass);
    add(scene.transparentOutlinePass);
    render(0);
    ASSERT_EQ(device.logged("draw"),
              (std::vector<std::string>{"draw lines", "draw triangles", "draw lines"}));
    EXPECT_EQ(device.draws[0].primitives, 3u);  // the outline pass's edges, from the triangle batch
    EXPECT_EQ(device.draws[1].primitives, 1u);
    EXPECT_EQ(device.draws[2].primitives, 3u);
    // Vertices left in a batch would be drawn again with whatever flushes it next, under that
    // pass's states.
    EXPECT_EQ(triangles.count, 0);
    EXPECT_EQ(lines.count, 0);
}

TEST_F(SceneRendererTest, HideTransparentInFogHidesOutlines) {
    // The outline at depth 100 lies beyond the fog distance of 50, so hiding must drop it
    // entirely; with hiding off the same object is drawn.
    scene.fogDistance = 50;
    add(scene.transparentOutlinePass, 100);
    for (bool hide : {true, false}) {
        scene.hideTransparentInFog = hide;
        render(0);
        EXPECT_EQ(device.logged("draw").empty(), hide);
    }
}

TEST_F(SceneRendererTest, FlaresGetTheFlareSettingsEveryFrame) {
    // Without a lens picture the flare is still drawn as a flare, never as a plain object.
    auto* flare = new FlareObject(100, nullptr);
    flare->camera = &scene.camera;
    flare->position = {0, 0, 500};
    scene.flatPass.objects.emplace_back(flare);
    scene.flareSize = 2.5;
    scene.slowFlares = true;
    scene.fogDistance = 1000;
    millis = 1234;
    render(0);
    EXPECT_EQ(flare->fullIntensity, 2.5);
    // A slow flare that comes into view starts fading in at the frame's clock reading.
    EXPECT_EQ(flare->showStartTime, 1234);
    // The target cannot be read back here, so the flare counts as visible and is drawn.
    EXPECT_EQ(device.logged("draw"), (std::vector<std::string>{"draw triangles"}));
    EXPECT_EQ(device.draws[0].primitives, 4u);
}

}  // namespace
}  // namespace zel
