// Lens flares on the software device: the one-pixel probe and its restore, hiding behind
// nearer geometry, the slow fades, and the additive draw weighted by the fog.
#include <gtest/gtest.h>

#include <vector>

#include "clip/DrawingStates.h"
#include "clip/PolygonClipper.h"
#include "clip/RecordingDevice.h"
#include "device/SoftwareDevice.h"
#include "pictures/PictureRegistry.h"
#include "render/LensFlare.h"

namespace zel {
namespace {

constexpr int kSize = 64;

class LensFlareTest : public ::testing::Test {
protected:
    void SetUp() override {
        SoftwareDeviceConfig config;
        config.width = config.height = kSize;
        config.displayMode = {kSize, kSize, 60, Format::X8R8G8B8};
        config.threads = 1;
        soft = createSoftwareDevice(config);
        ASSERT_TRUE(soft);
        device.inner = soft.get();
        batch.capacity = 12000;
        ASSERT_TRUE(batch.create(device));
        ASSERT_TRUE(succeeded(device.createImageSurface(1, 1, Format::X8R8G8B8, probe)));
        applyRestingStates(device);

        // A mid-grey lens picture, so what the flare adds can be read off the target.
        ASSERT_TRUE(succeeded(
            device.createTexture(4, 4, 1, 0, Format::A8R8G8B8, Pool::Managed, lens.texture)));
        LockedRect r;
        ASSERT_TRUE(succeeded(lens.texture->lockRect(0, r, nullptr, 0)));
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                reinterpret_cast<uint32_t*>(static_cast<char*>(r.bits) + y * r.pitch)[x] =
                    0xFF808080u;
        lens.texture->unlockRect(0);

        camera.focalLength = kSize;
        flare = std::make_unique<FlareObject>(20, &lens);
        flare->camera = &camera;
        flare->position = {0, 0, 50};
    }
    void TearDown() override { batch.release(); }

    void clearTo(uint32_t colour) {
        device.clear(0, nullptr, kClearTarget | kClearZBuffer, colour, 1.0f, 0);
    }

    // An opaque square over the whole target at view depth d.
    void occluder(double d) {
        const RenderContext f = context();
        ClipContext ctx(f);
        ctx.surfaceColour = 0x00FF0000;
        const Point3 p[4] = {{0, 0, d}, {kSize, 0, d}, {kSize, kSize, d}, {0, kSize, d}};
        const ColourRgb c{1, 1, 1};
        for (int t : {1, 2}) {
            ctx.setCorner(0, &p[0], &c);
            ctx.setCorner(1, &p[t], &c);
            ctx.setCorner(2, &p[t + 1], &c);
            clipFlatTriangle(ctx);
        }
        batch.flushTriangles(device);
        batch.count = 0;
    }

    // The frame at clock time now, on the whole target with the probe.
    RenderContext context() { return {device, batch, lines, kSize, kSize, probe.get(), now}; }

    // One frame of the flare at clock time now: transform chain, then its render.
    void frame() {
        flare->updateTransform(kSize, kSize, now);
        flare->transformPoints();
        flare->projectPoints();
        device.draws.clear();
        device.log.clear();
        renderLensFlare(context(), scene, *flare);
    }

    const test::Draw* probePoint() const {
        for (const test::Draw& d : device.draws)
            if (d.type == PrimitiveType::PointList) return &d;
        return nullptr;
    }
    bool drewFlare() const {
        for (const test::Draw& d : device.draws)
            if (d.type == PrimitiveType::TriangleList) return true;
        return false;
    }

    Ref<Device> soft;
    test::RecordingDevice device;
    VertexBatch batch, lines;
    Ref<Surface> probe;
    TextureRecord lens;
    Scene scene;     // its fog and slow-flare setting
    double now = 0;  // the clock, ms
    Camera camera;
    std::unique_ptr<FlareObject> flare;
};

TEST_F(LensFlareTest, ProbeWhiteOverBlackBlackOverColourNoTrace) {
    for (uint32_t background : {0x000000u, 0x406080u, 0x000001u}) {
        SCOPED_TRACE(background);
        clearTo(background);
        frame();  // no fog: the flare adds nothing to the image
        const test::Draw* p = probePoint();
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(p->vertices.size(), 1u);
        EXPECT_EQ(p->vertices[0].diffuse, background == 0 ? 0x00FFFFFFu : 0u);
        EXPECT_EQ(p->vertices[0].x, 31.0f);
        EXPECT_EQ(p->vertices[0].y, 31.0f);
        EXPECT_EQ(p->vertices[0].z, depthValue(50));
        EXPECT_TRUE(drewFlare());  // visible
        for (uint32_t px : readBackBuffer(*soft)) ASSERT_EQ(px, background);
    }
}

TEST_F(LensFlareTest, NearerGeometryHidesTheFlare) {
    struct Case {
        double occluderDepth;
        bool visible;
    } cases[] = {{10, false}, {49.9, false}, {100, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.occluderDepth);
        clearTo(0);
        occluder(k.occluderDepth);
        const std::vector<uint32_t> before = readBackBuffer(*soft);
        frame();
        ASSERT_NE(probePoint(), nullptr);
        EXPECT_EQ(drewFlare(), k.visible);
        EXPECT_EQ(readBackBuffer(*soft), before);  // the probed pixel is restored
    }
}

TEST_F(LensFlareTest, BehindEyeOrPastFogNothingIsProbedOrChanged) {
    struct Case {
        double z, fog;
    } cases[] = {{0.3, 0}, {100, 100}, {150, 100}};
    scene.slowFlares = true;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.z);
        flare->position = {0, 0, k.z};
        scene.fogDistance = k.fog;
        frame();
        EXPECT_TRUE(device.log.empty());
        EXPECT_EQ(flare->hideStartTime, -1.0);
        EXPECT_EQ(flare->showStartTime, -1.0);
    }
}

TEST_F(LensFlareTest, FogFactorIsTheBlendAlpha) {
    // Fog distance 100, depth 50: alpha 128, so the grey picture adds about half of itself,
    // once for the front square and once for the back one.
    scene.fogDistance = 100;
    device.setRenderState(RenderState::FogEnable, 1);
    clearTo(0x101010);
    frame();
    ASSERT_TRUE(drewFlare());
    for (const test::Draw& d : device.draws) {
        if (d.type != PrimitiveType::TriangleList) continue;
        ASSERT_FALSE(d.vertices.empty());
        for (const ScreenVertex& v : d.vertices) {
            EXPECT_EQ(v.diffuse, 0x80FFFFFFu);
            EXPECT_EQ(v.specular, 0x80000000u);
        }
    }
    const uint32_t centre = readBackBuffer(*soft)[31 * kSize + 31];
    EXPECT_NEAR(static_cast<int>(centre & 0xFF), 0x10 + 2 * 64, 2);
    EXPECT_EQ(readBackBuffer(*soft)[0], 0x101010u);  // outside the square
    // Fog is back on and the flat pass's states are restored.
    EXPECT_EQ(device.states[uint32_t(RenderState::FogEnable)], 1u);
    EXPECT_EQ(device.states[uint32_t(RenderState::ZEnable)], uint32_t(kDepthTrue));
    EXPECT_EQ(device.states[uint32_t(RenderState::ZWriteEnable)], uint32_t(kDepthTrue));
    EXPECT_EQ(device.states[uint32_t(RenderState::AlphaBlendEnable)], 0u);
    EXPECT_EQ(device.log.back(), "rs 28 1");
    EXPECT_EQ(batch.count, 0);
}

TEST_F(LensFlareTest, OffScreenFlaresProbeTheNearestEdgePixel) {
    flare->position = {200, -500, 50};
    frame();
    const test::Draw* p = probePoint();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->vertices[0].x, float(kSize - 1));
    EXPECT_EQ(p->vertices[0].y, float(kSize - 1));
}

TEST_F(LensFlareTest, SlowFadeTakesHalfASecondAndReverses) {
    scene.slowFlares = true;
    scene.fogDistance = 1000;
    struct Step {
        uint32_t time;
        bool covered;
        double intensity;  // after this frame's transform
        bool drawn;
    } steps[] = {
        {1000, false, 1.0, true},                             // visible: fading in, already full
        {1100, true, 1.0, true},                              // hidden: the fade-out starts from 1
        {1350, true, 0.5, true},   {1300, false, 0.6, true},  // visible again after 200 ms: back up
                                                              // from 0.6
        {1400, false, 0.8, true},  {1500, false, 1.0, true}, {1600, false, 1.0, true},
        {2000, true, 1.0, true},                              // hidden: out again
        {2500, true, 0.0, false},  {2600, true, 0.0, false},  // fully faded out, still probed
        {2700, false, 0.0, false},  // visible: the fade-in starts now, from 0
        {2800, false, 0.2, true},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.time);
        now = s.time;
        clearTo(0);
        if (s.covered) occluder(10);
        frame();
        EXPECT_NEAR(flare->intensity, s.intensity, 1e-9);
        EXPECT_NE(probePoint(), nullptr);
        EXPECT_EQ(drewFlare(), s.drawn);
    }
}

TEST_F(LensFlareTest, SlowModeOffDuringAFadeOutLetsItRunOut) {
    scene.slowFlares = true;
    now = 1000;
    clearTo(0);
    occluder(10);
    frame();  // hidden: fade-out from 1 starts
    scene.slowFlares = false;
    now = 1600;
    clearTo(0);
    frame();  // visible, but no longer fading in: stays out
    EXPECT_EQ(flare->intensity, 0.0);
    EXPECT_FALSE(drewFlare());
    scene.slowFlares = true;
    now = 1700;
    frame();  // visible in slow mode: fades in from 0
    now = 1950;
    frame();
    EXPECT_NEAR(flare->intensity, 0.5, 1e-9);
    EXPECT_TRUE(drewFlare());
}

TEST_F(LensFlareTest, SquareSizeFollowsTheIntensity) {
    scene.slowFlares = true;
    now = 0;
    clearTo(0);
    occluder(10);
    frame();
    const double full = flare->screenPoints[1].x - flare->screenPoints[0].x;
    now = 250;
    frame();
    EXPECT_NEAR(flare->screenPoints[1].x - flare->screenPoints[0].x, full / 2, 1e-9);
}

}  // namespace
}  // namespace zel
