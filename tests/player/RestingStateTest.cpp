// Every kind of drawing hands the device back at rest: the loading frames, a scene with every
// kind of object, fog and a flare, pictures, text, fades, render-in-picture and a cross-fade,
// each in a frame of its own. A state left behind shows unless a later drawer of the same
// frame sets and restores it too: the scene after render-in-picture, or the scene's fog around
// its flare, could hide one that way.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ShowRig.h"
#include "clip/DrawingStates.h"
#include "clip/RecordingDevice.h"
#include "scene/Fixtures.h"

namespace zel {
namespace {

using test::Key;

std::string text(const test::Bytes& b) {
    return std::string(b.begin(), b.end());
}

bool switched(RenderState state) {
    for (RenderState s : kSwitchedRenderStates)
        if (s == state) return true;
    return false;
}

bool switched(uint32_t stage, uint32_t state) {
    for (const StageStateKey& s : kSwitchedStageStates)
        if (s.stage == stage && uint32_t(s.state) == state) return true;
    return false;
}

// Every render and stage state of the device, as the getters read them.
struct StateSnapshot {
    uint32_t render[kRenderStateCount] = {};
    uint32_t stage[kTextureStageCount][kTextureStageStateCount] = {};
    explicit StateSnapshot(Device& d) {
        for (uint32_t i = 0; i < kRenderStateCount; ++i)
            d.getRenderState(RenderState(i), render[i]);
        for (uint32_t s = 0; s < kTextureStageCount; ++s)
            for (uint32_t i = 0; i < kTextureStageStateCount; ++i)
                d.getTextureStageState(s, TextureStageState(i), stage[s][i]);
    }
};

// At rest: every render and stage state as set-up left it (the table's resting values, the
// device's defaults for the others), the switched states aside; no texture bound; the screen
// vertex format.
::testing::AssertionResult atRest(test::RecordingDevice& device, const StateSnapshot& startUp) {
    const StateSnapshot now(device);
    std::string faults;
    auto fault = [&](const std::string& what, uint32_t value, uint32_t rest) {
        faults += " " + what + " is " + std::to_string(value) + ", rests at " +
                  std::to_string(rest) + ";";
    };
    for (uint32_t i = 0; i < kRenderStateCount; ++i)
        if (!switched(RenderState(i)) && now.render[i] != startUp.render[i])
            fault("render state " + std::to_string(i), now.render[i], startUp.render[i]);
    for (uint32_t s = 0; s < kTextureStageCount; ++s)
        for (uint32_t i = 0; i < kTextureStageStateCount; ++i)
            if (!switched(s, i) && now.stage[s][i] != startUp.stage[s][i])
                fault("stage " + std::to_string(s) + " state " + std::to_string(i), now.stage[s][i],
                      startUp.stage[s][i]);
    if (device.texture != nullptr) faults += " a texture is bound;";
    if (device.fvf != kRestingVertexFormat)
        fault("the vertex format", device.fvf, kRestingVertexFormat);
    if (faults.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << faults;
}

// A scene with one object of every kind (flat, smooth, outline, transparent, transparent
// outline, textured flat and textured transparent outline), a light, a lens flare and fog. A
// surface's COLR, FLAG and TRAN are read in that order.
void writeScene(const test::TempFolder& dir) {
    using test::colr;
    using test::flag;
    using test::tran;
    using test::triangleObject;
    const test::Bytes planar[] = {test::ctex("Planar Image Map"), test::timg("check.bmp"),
                                  test::tflg(4), test::tsiz(1, 1, 0)};
    struct Object {
        const char* file;
        test::Bytes bytes;
        Key at;  // turned to face the camera
    } objects[] = {
        {"flat.lwo", triangleObject({colr(200, 60, 60)}), {-2.0, 0.6, 6, 180}},
        {"smooth.lwo", triangleObject({colr(60, 200, 60), flag(4)}), {-0.5, 0.6, 6, 180}},
        {"outline.lwo", triangleObject({colr(60, 60, 200), flag(2)}), {1.0, 0.6, 6, 180}},
        {"glass.lwo", triangleObject({colr(192, 192, 192), tran(128)}), {-2.0, -1.0, 6, 180}},
        {"glassline.lwo",
         triangleObject({colr(192, 192, 0), flag(2), tran(128)}),
         {-0.5, -1.0, 6, 180}},
        {"picture.lwo",
         triangleObject({colr(255, 255, 255), planar[0], planar[1], planar[2], planar[3]}),
         {1.0, -1.0, 6, 180}},
        {"pictureline.lwo",
         triangleObject(
             {colr(255, 255, 255), flag(2), tran(128), planar[0], planar[1], planar[2], planar[3]}),
         {2.0, -1.0, 5, 180}},
    };
    std::string blocks;
    for (const Object& o : objects) {
        dir.write(o.file, text(o.bytes));
        blocks += test::objectBlock(o.file, {o.at});
    }
    dir.write("check.bmp",
              test::bmpOf(4, 4, [](int x, int) { return x < 2 ? 0xFF2020u : 0x2020FFu; }));
    std::filesystem::create_directories(dir.path() / "data");
    dir.write("data/lens.jpg", test::bmpOf(8, 8, [](int, int) { return 0x808080u; }));
    const std::string lights =
        test::lightBlock("ShadowType 1\n", {Key{1, 0.6, 4}}) +
        test::lightBlock("LensFlare 1\nFlareIntensity 0.3\nShadowType 1\n", {Key{0, 1.5, 10}},
                         "LightColor 255 255 255\nLgtIntensity 0.0\n");
    dir.write("all.lws", test::sceneText(blocks, lights,
                                         "ZoomFactor 3.2\nFogType 1\nFogMinDist 0\n"
                                         "FogMaxDist 20\nFogColor 40 60 90\n"));
}

TEST(RestingState, EveryKindOfDrawingHandsTheDeviceBack) {
    test::Show show(test::scriptOf({
        "loadscene all all.lws",
        "loadscene other all.lws",
        "loadpic logo check.bmp",
        "loadkeymap font font.txt",
        "loadpic glyphs check.bmp",
        "setfont font glyphs",
        "createpic buffer",
        "playscene all 0 1",
        "showpic logo 10 19 0.5 0.5 0.5 0.5 0.5",
        "showpic logo 20 29 0.5 0.5 0.5 0.5 1",
        "addpic logo 30 39 0.5 0.5 0.5 0.5 0.5",
        "showtext \"AB\" font 40 49 0.1 0.1 0.2 1",
        "fadefrom 0x102030 50 59 0.5",
        "renderinpic other buffer 60 69 1",
        "crossfade other 70 79 1",
        "fadeto 0x102030 90 99 0.5",
    }));
    writeScene(show.dir);
    show.dir.write("font.txt", "width 4 height 4 lineheight 2\nA 0 0 2\nB 2 0 2\n");

    test::RecordingDevice device(show.rig.device.get());
    applyRestingStates(device);
    const StateSnapshot startUp(device);
    for (const RenderStateValue& r : kRestingRenderStates)
        ASSERT_EQ(startUp.render[uint32_t(r.state)], r.value) << uint32_t(r.state);
    for (const StageStateValue& r : kRestingStageStates)
        ASSERT_EQ(startUp.stage[r.stage][uint32_t(r.state)], r.value) << uint32_t(r.state);
    show.drawThrough(device);

    ASSERT_TRUE(show.player->load());  // a progress frame after every load command
    EXPECT_TRUE(atRest(device, startUp)) << "after loading";
    const Scene* all = show.player->findScene("all");
    ASSERT_NE(all, nullptr);
    for (const RenderPass* pass : {&all->flatPass, &all->smoothPass, &all->outlinePass,
                                   &all->transparentPass, &all->transparentOutlinePass})
        ASSERT_FALSE(pass->objects.empty());

    struct Case {
        double tick;
        const char* what;
    } cases[] = {
        {5, "the scene alone"},
        {15, "a picture, faded"},
        {25, "a picture"},
        {35, "an added picture"},
        {45, "text"},
        {55, "a fade from a colour"},
        {65, "render-in-picture"},
        {75, "a cross-fade"},
        {95, "a fade to a colour"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t draws = device.draws.size();
        show.frame(c.tick);
        EXPECT_GT(device.draws.size(), draws);
        EXPECT_TRUE(atRest(device, startUp));
    }
}

}  // namespace
}  // namespace zel
