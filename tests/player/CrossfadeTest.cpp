// Render targets: createpic, render-in-picture and cross-fades in render-target and copy mode,
// on a real scene file.
#include <gtest/gtest.h>

#include <set>

#include "PlayerFixtures.h"
#include "TestData.h"
#include "platform/FileResolver.h"
#include "player/Crossfade.h"
#include "render/SceneRenderer.h"
#include "scene/LoadContext.h"
#include "scene/Scene.h"

namespace zel {
namespace {

using test::DeviceRig;

// Checks the rounding of texture sizes first, then that the target takes its size and mode from
// the device. A 1440 x 900 screen needs a 2048 x 1024 texture in both modes.
TEST(CrossfadeTarget, PowerOfTwoSizesAndMode) {
    struct Size {
        // An exact power of two is kept (1024 stays 1024), one in between goes up (900 to 1024),
        // and 0 still gives 1, never an empty size.
        int32_t n, p;
    } sizes[] = {{1440, 2048}, {900, 1024}, {1024, 1024}, {480, 512}, {1, 1}, {0, 1}};
    for (const Size& s : sizes) EXPECT_EQ(powerOfTwoAtLeast(s.n), s.p) << s.n;

    for (bool renderTargets : {true, false}) {
        SCOPED_TRACE(renderTargets);
        DeviceRig rig(1440, 900, renderTargets);
        CrossfadeTarget t;
        ASSERT_TRUE(setUpCrossfade(*rig.device, 1440, 900, Format::D24S8, t));
        EXPECT_EQ(t.textureWidth, 2048);
        EXPECT_EQ(t.textureHeight, 1024);
        EXPECT_EQ(t.copyMode, !renderTargets);
        // The depth surface exists only with render targets; copy mode leaves it null.
        EXPECT_EQ(bool(t.depthSurface), renderTargets);
        SurfaceDesc desc;
        t.texture->getLevelDesc(0, desc);
        EXPECT_EQ(desc.width, 2048u);
        EXPECT_EQ(desc.height, 1024u);
        EXPECT_EQ((desc.usage & kUsageRenderTarget) != 0, renderTargets);
    }
}

TEST(RenderPicture, CreatepicPrefersARenderTarget) {
    for (bool renderTargets : {true, false}) {
        SCOPED_TRACE(renderTargets);
        DeviceRig rig(64, 48, renderTargets);
        Picture p;
        PictureTargets targets;
        // Starts as the opposite of the value expected below, so a call that left the flag alone
        // would fail in both passes.
        targets.copyFallback = renderTargets;  // must be set anew
        ASSERT_TRUE(createRenderPicture(*rig.device, Format::D24S8, p, targets));
        EXPECT_EQ(targets.copyFallback, !renderTargets);
        EXPECT_EQ(bool(targets.depthSurface), renderTargets);
        SurfaceDesc desc;
        p.texture->getLevelDesc(0, desc);
        EXPECT_EQ(desc.width, 512u);
        EXPECT_EQ(desc.height, 512u);
    }
}

// The ball-and-cone scene, twice, so the two sides of a fade can differ.
struct SceneRig {
    // Members are destroyed in reverse order, so the scenes go before the pictures and the device
    // they were loaded with. Keep the rig first.
    DeviceRig rig;
    FileResolver files{ZEL_TESTDATA_DIR "/lightwave/ballcone"};
    PictureRegistry pictures;
    std::unique_ptr<Scene> a, b;

    SceneRig(int32_t w, int32_t h, bool renderTargets) : rig(w, h, renderTargets) {
        a = load("a");
        b = load("b");
        // ASSERT_TRUE cannot be used in a constructor, so a failed load only records a failure
        // here. Each test must check the scenes it uses before dereferencing them.
        EXPECT_TRUE(a && b);
        if (b) b->fogColour = 0x203050;  // B clears to its own colour
    }

    std::unique_ptr<Scene> load(const char* name) {
        auto s = std::make_unique<Scene>();
        s->name = std::string(name);
        if (!loadSceneFile(LoadContext{*rig.device, files, pictures}, *s, "ballcone.lws"))
            return nullptr;
        return s;
    }

    // Draws one scene alone on the rig's screen and returns its pixels, which serve as the
    // reference for the fade and picture tests.
    std::vector<uint32_t> render(Scene& s, double t) {
        rig.device->beginScene();
        renderScene(rig.frame(), s, t);
        rig.device->endScene();
        return rig.pixels();
    }
};

TEST(Crossfade, BothModesMixTheSameScenes) {
    ZEL_SKIP_WITHOUT_TESTDATA();
    const double timeA = 0, timeB = 30;
    std::vector<uint32_t> imageA, imageB;
    {
        SceneRig s(160, 120, true);
        ASSERT_TRUE(s.a && s.b);
        imageA = s.render(*s.a, timeA);
        imageB = s.render(*s.b, timeB);
        // More than three colours shows that geometry was drawn and not just a flat background,
        // which would make the comparisons below pass too easily.
        EXPECT_GT(std::set<uint32_t>(imageA.begin(), imageA.end()).size(), 3u);
        EXPECT_NE(imageA, imageB);
    }
    for (bool renderTargets : {true, false}) {
        // 0 is A alone, 64 and 128 are real mixes, and 300 lies past the end of the fade.
        for (int32_t alpha : {0, 64, 128, 300}) {
            SCOPED_TRACE(::testing::Message() << "render targets " << renderTargets << ", alpha "
                                              << alpha);
            // A new rig for each case keeps device state and scene times from carrying over.
            SceneRig s(160, 120, renderTargets);
            ASSERT_TRUE(s.a && s.b);
            CrossfadeTarget t;
            ASSERT_TRUE(setUpCrossfade(*s.rig.device, 160, 120, Format::D24S8, t));
            ASSERT_EQ(t.copyMode, !renderTargets);
            // -1 is neither of the times used, so it survives only if A is not rendered.
            s.a->lastSceneTime = -1;
            s.rig.device->beginScene();
            drawCrossfade(t, s.rig.frame(), *s.a, timeA, s.rig.frame(), *s.b, timeB, alpha);
            s.rig.device->endScene();
            // From alpha 255 on, only B is rendered.
            EXPECT_EQ(s.a->lastSceneTime, alpha >= 255 ? -1 : timeA);
            EXPECT_EQ(s.b->lastSceneTime, timeB);

            const std::vector<uint32_t> got = s.rig.pixels();
            // The expected weight stops at 255, so alpha 300 is compared as 255.
            const int k = std::min(alpha, 255);
            int wrong = 0;
            for (size_t i = 0; i < got.size(); ++i)
                if (!test::nearColour(got[i], test::mix(imageA[i], imageB[i], k)) && wrong++ < 3)
                    ADD_FAILURE() << "pixel " << i % 160 << "," << i / 160;
            EXPECT_EQ(wrong, 0);

            // The fade must leave blending off and linear minification on stage 0, or later
            // drawing would inherit its state.
            uint32_t v = 0;
            s.rig.device->getRenderState(RenderState::AlphaBlendEnable, v);
            EXPECT_EQ(v, 0u);
            s.rig.device->getTextureStageState(0, TextureStageState::MinFilter, v);
            EXPECT_EQ(v, uint32_t(kFilterLinear));
        }
    }
}

TEST(RenderPicture, PictureHoldsTheSceneAsIfTheScreenWere512) {
    ZEL_SKIP_WITHOUT_TESTDATA();
    std::vector<uint32_t> reference;
    {
        SceneRig s(512, 512, true);
        ASSERT_TRUE(s.a);
        reference = s.render(*s.a, 20);
    }
    for (bool renderTargets : {true, false}) {
        SCOPED_TRACE(renderTargets);
        // Both sides exceed 512, so a 512 x 512 image fits on this screen, whose shape still
        // differs from the picture's.
        SceneRig s(640, 520, renderTargets);
        ASSERT_TRUE(s.a);
        Picture p;
        PictureTargets targets;
        ASSERT_TRUE(createRenderPicture(*s.rig.device, Format::D24S8, p, targets));
        s.rig.clear(0xFF00FF);
        s.rig.device->beginScene();
        renderInPicture(s.rig.frame(), *s.a, 20, p, targets);
        s.rig.device->endScene();
        EXPECT_EQ(s.a->lastSceneTime, 20);

        Ref<Surface> surface;
        p.texture->getSurfaceLevel(0, surface);
        std::vector<uint32_t> argb;
        ASSERT_TRUE(readSurface(*surface, argb));
        ASSERT_EQ(argb.size(), reference.size());
        int wrong = 0;
        // The mask drops the texture's alpha byte; the colours must then match exactly, without
        // tolerance.
        for (size_t i = 0; i < argb.size(); ++i) wrong += (argb[i] & 0xFFFFFF) != reference[i];
        EXPECT_EQ(wrong, 0);
        // In render-target mode the screen is not touched.
        if (renderTargets) {
            EXPECT_EQ(s.rig.pixel(600, 500), 0xFF00FFu);
        }
    }
}

TEST(RenderPicture, PictureThatCannotBeATargetIsLeftAlone) {
    ZEL_SKIP_WITHOUT_TESTDATA();
    // A loaded picture named by a render-in-picture record: the scene must not land on the
    // screen instead.
    SceneRig s(160, 120, true);
    ASSERT_TRUE(s.a);
    auto p = test::solidPicture(s.rig, "plain", 0xFF123456);
    PictureTargets targets;
    // The targets come from another picture and are valid, so only the plain picture itself can be
    // the reason for drawing nothing.
    Picture made;
    ASSERT_TRUE(createRenderPicture(*s.rig.device, Format::D24S8, made, targets));
    s.a->lastSceneTime = -1;
    s.rig.clear(0xFF00FF);
    s.rig.device->beginScene();
    renderInPicture(s.rig.frame(), *s.a, 20, *p, targets);
    s.rig.device->endScene();
    // The scene was not rendered at all, and the loop below finds the clear colour in every screen
    // pixel, stopping at the first that differs.
    EXPECT_EQ(s.a->lastSceneTime, -1);
    for (uint32_t c : s.rig.pixels()) ASSERT_EQ(c, 0xFF00FFu);
}

}  // namespace
}  // namespace zel
