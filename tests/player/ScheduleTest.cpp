// The frame update on small test scripts: which records draw at which tick, and how.
#include <gtest/gtest.h>

#include "ShowRig.h"

namespace zel {
namespace {

using test::kNotRendered;
using test::mix;
using test::nearColour;
using test::scriptOf;
using test::Show;

// Pixels read back through at() compare as 0xRRGGBB, while the picture colours further down carry
// an opaque alpha byte in front, so 0xFFFF0000 shows up as kRed.
constexpr uint32_t kA = 0x102030, kB = 0x405060, kC = 0x708090, kRed = 0xFF0000,
                   kGreen = 0x00FF00;

// Among the playscene records already started, the one with the latest start wins. On a tie the
// earlier script line wins, so c is never drawn although it starts together with b.
TEST(Schedule, MainRecordIsTheLatestStartedFirstAmongEquals) {
    Show show(scriptOf({
        "playscene a 0 1.0 5",
        "playscene b 100 2.0",
        "playscene c 100 3.0",  // same start as b, later in the script
        "playscene a 200 0.5 10",
    }));
    ASSERT_TRUE(show.player->load());
    show.scene("a", kA);
    show.scene("b", kB);
    show.scene("c", kC);
    // Scene time is (g - start) x speed + frame offset. For b at 150 that is (150 - 100) x 2 =
    // 100; for the second a at 300 it is (300 - 200) x 0.5 + 10 = 60.
    struct Case {
        double g;
        const char* scene;
        double time;
        uint32_t colour;
    } cases[] = {
        {0, "a", 5, kA},     {99.5, "a", 104.5, kA}, {100, "b", 0, kB},
        {150, "b", 100, kB}, {200, "a", 10, kA},     {300, "a", 60, kA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.g);
        show.frame(c.g);
        // frame() sets the three times to kNotRendered before updating, so this also proves that
        // the two scenes not chosen were left undrawn.
        for (const char* n : {"a", "b", "c"})
            EXPECT_EQ(show.timeOf(n), std::string(n) == c.scene ? c.time : kNotRendered) << n;
        EXPECT_EQ(show.at(0.5, 0.5), c.colour);
    }
}

// The five numbers after the ticks are x, y, width, height and opacity, and an optional second set
// gives the values at the end tick. The overlays sit at separate spots, so one pixel per overlay
// tells its state.
TEST(Schedule, OverlaysMoveAndFadeBetweenTheirValues) {
    Show show(scriptOf({
        "playscene bg 0 1",
        "showpic red 0 100 0.25 0.5 0.2 0.2 1 0.75 0.5 0.2 0.2 1",
        "addpic green 50 50 0.5 0.15 0.2 0.2 1 0.5 0.15 0.2 0.2 0",  // one tick only
        "showpic half 0 100 0.5 0.85 0.2 0.2 0 0.5 0.85 0.2 0.2 1",
        "showpic still 0 100 0.1 0.1 0.1 0.1 1",  // no end values: stays as it is
    }));
    ASSERT_TRUE(show.player->load());
    show.scene("bg", 0x000080);
    show.picture("red", 0xFFFF0000);
    show.picture("green", 0xFF00FF00);
    show.picture("half", 0xFFFFFFFF);
    show.picture("still", 0xFFFF0000);

    show.frame(0);
    EXPECT_EQ(show.at(0.25, 0.5), kRed);
    EXPECT_EQ(show.at(0.5, 0.5), 0x000080u);
    // green starts at 50, so its spot still shows the background here. half does draw at 0, but
    // with opacity 0, which must leave the background as it was.
    EXPECT_EQ(show.at(0.5, 0.15), 0x000080u);
    EXPECT_TRUE(nearColour(show.at(0.5, 0.85), 0x000080));
    EXPECT_EQ(show.at(0.1, 0.1), kRed);

    // Halfway through, red has moved to x = 0.25 + (0.75 - 0.25) x 0.5 = 0.5. green starts and
    // ends at this tick, so it has no span to interpolate over.
    show.frame(50);
    EXPECT_EQ(show.at(0.25, 0.5), 0x000080u);
    EXPECT_EQ(show.at(0.5, 0.5), kRed);
    EXPECT_EQ(show.at(0.5, 0.15), 0x00FF80u);  // added with its from opacity 1
    // The opacity is halfway between 0 and 1, a weight of 128. nearColour rather than an exact
    // match leaves room for rounding in the blend.
    EXPECT_TRUE(nearColour(show.at(0.5, 0.85), mix(0x000080, 0xFFFFFF, 128)));
    EXPECT_EQ(show.at(0.1, 0.1), kRed);

    for (double g : {49.0, 51.0}) {
        show.frame(g);
        EXPECT_EQ(show.at(0.5, 0.15), 0x000080u) << g;
    }

    show.frame(100);  // the end tick still belongs to the record
    EXPECT_EQ(show.at(0.75, 0.5), kRed);
    EXPECT_TRUE(nearColour(show.at(0.5, 0.85), 0xFFFFFF));
    // Half a tick past the end both records are gone, including still, whose missing end values do
    // not make it stay longer.
    show.frame(100.5);
    EXPECT_EQ(show.at(0.75, 0.5), 0x000080u);
    EXPECT_EQ(show.at(0.1, 0.1), 0x000080u);
}

TEST(Schedule, RotationsOfAPictureStack) {
    // On a square surface the bar is 96 by 24 pixels and keeps those proportions when turned.
    // Rotations that are active for the same picture name add up; the last one names another
    // picture and must not count.
    Show show(scriptOf({
                  "playscene bg 0 1",
                  "showpic wide 0 100 0.5 0.5 0.8 0.2 1",
                  "rotatepic wide 0 100 0.5 0.5 0 90",
                  "rotatepic wide 50 150 0.5 0.5 45 -45",  // 45 at 50, 0 at 100
                  "rotatepic other 0 100 0.5 0.5 0 90",
              }),
              120, 120);
    ASSERT_TRUE(show.player->load());
    show.scene("bg", 0);
    show.picture("wide", 0xFFFF0000);
    show.picture("other", 0xFF00FF00);
    struct Case {
        double g;
        bool upright;
    } cases[] = {{0, false}, {25, false}, {50, true}, {100, true}};
    // 0: no turn; 25: 22.5, still lying; 50: 45 + 45; 100: 90 + 0. Turning "other" as well
    // would tilt it to 135 and 180.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.g);
        show.frame(c.g);
        // This point lies 24 pixels above the centre. A lying bar reaches 12 pixels that way and
        // an upright one 48. At 22.5 degrees the bar reaches about 13 here, so it still counts as
        // lying.
        EXPECT_EQ(show.at(0.5, 0.3) == kRed, c.upright);
        EXPECT_EQ(show.at(0.3, 0.5) == kRed, !c.upright);
        EXPECT_EQ(show.at(0.5, 0.5), kRed);
    }
}

// The fade started last decides the colour, so the fadefrom at 300 replaces the green that the
// finished fadeto was holding. Colours are accepted with and without the 0x prefix.
TEST(Schedule, LatestFadeHoldsOrVanishesAtItsEnd) {
    Show show(scriptOf({
        "playscene bg 0 1",
        "fadeto 0x00FF00 100 200",
        "fadefrom FF0000 300 400 0.5",
    }));
    ASSERT_TRUE(show.player->load());
    show.scene("bg", 0x000080);
    // The last argument of mix is the weight of the fade colour out of 255. At 150 the fadeto is
    // half done, giving 128; at 350 the fadefrom is at 0.5 x (1 - 0.5) = 0.25, giving 64.
    struct Case {
        double g;
        uint32_t colour;
    } cases[] = {
        {50, 0x000080},
        {150, mix(0x000080, kGreen, 128)},
        {200, kGreen},  // fadeto holds its colour
        {250, kGreen},
        {300, mix(0x000080, kRed, 128)},  // fadefrom starts at its maximum, 0.5
        {350, mix(0x000080, kRed, 64)},
        {400, 0x000080},  // and is gone once complete
        {1000, 0x000080},
    };
    for (const Case& c : cases) {
        show.frame(c.g);
        EXPECT_TRUE(nearColour(show.at(0.3, 0.7), c.colour)) << c.g;
        EXPECT_TRUE(nearColour(show.at(0.0, 0.0), c.colour)) << c.g;
    }
}

// A settings record changes its scene in the first frame that reaches its tick and is then spent,
// so a value set later by other means is not overwritten.
TEST(Schedule, SceneSettingsActOnce) {
    Show show(scriptOf({
        "playscene s 0 1",
        "flaresize s 10 5.5",
        "hidetranspinfog s 10 0",
        "slowflares s 20 1",
        "flaresize s 30 2.5",
    }));
    ASSERT_TRUE(show.player->load());
    Scene& s = show.scene("s", 0);
    show.frame(5);
    // These are the defaults of a new Scene; no record has been reached at 5.
    EXPECT_EQ(s.flareSize, 1.0);
    EXPECT_TRUE(s.hideTransparentInFog);
    show.frame(10);
    EXPECT_EQ(s.flareSize, 5.5);
    EXPECT_FALSE(s.hideTransparentInFog);
    EXPECT_FALSE(s.slowFlares);
    // The defaults are put back by hand. If the records of tick 10 acted again in the next frame,
    // they would undo this.
    s.flareSize = 1.0;
    s.hideTransparentInFog = true;
    show.frame(15);
    EXPECT_EQ(s.flareSize, 1.0);  // applied records never act again
    EXPECT_TRUE(s.hideTransparentInFog);
    // No frame falls on tick 20 itself. The record must still be caught up with in the first frame
    // after it, or settings would be lost whenever frames are further apart than one tick.
    show.frame(25);
    EXPECT_TRUE(s.slowFlares);
    show.frame(30);
    EXPECT_EQ(s.flareSize, 2.5);
}

// The exit is noticed before drawing: in the frame that reaches its tick the scene is no longer
// rendered, while a tenth of a tick earlier it still plays normally.
TEST(Schedule, ExitRecordEndsTheShowWhenReached) {
    Show show(scriptOf({"playscene s 0 1", "exit 500"}));
    ASSERT_TRUE(show.player->load());
    show.scene("s", kA);
    show.frame(499.9);
    EXPECT_FALSE(show.player->exitRequested());
    EXPECT_EQ(show.timeOf("s"), 499.9);
    show.frame(500);
    EXPECT_TRUE(show.player->exitRequested());
    EXPECT_EQ(show.timeOf("s"), kNotRendered);
}

TEST(Schedule, BeforeTheFirstSceneOnlyRenderInPicturePassesRun) {
    Show show(scriptOf({
        "createpic buf",
        "playscene s 0 1",
        "renderinpic r buf -100 100 1 0",
        "showpic full -100 100 0.5 0.5 1 1 1",
        "fadeto FFFFFF -100 -50",
    }));
    ASSERT_TRUE(show.player->load());
    show.scene("s", kA);
    show.scene("r", kB);
    show.picture("full", 0xFFFF0000);
    show.frame(-40);  // a negative start offset
    // The pass runs on its own record, without a main scene: (-40 + 100) x 1 + 0 = 60.
    EXPECT_EQ(show.timeOf("r"), 60);
    EXPECT_EQ(show.timeOf("s"), kNotRendered);
    for (uint32_t c : show.rig.pixels()) ASSERT_EQ(c, 0u);  // no overlay, no fade: black

    // From here s is the main scene and the overlays count. The red picture covers the whole
    // screen, yet white is expected, so the fade has to be laid over the pictures.
    show.frame(0);
    EXPECT_EQ(show.timeOf("s"), 0);
    EXPECT_EQ(show.at(0.5, 0.5), 0xFFFFFFu);  // the fadeto ended before and holds
}

// Scenes, pictures and fonts that cannot be found must cost no more than the record naming them.
// Valid records stand between and after the broken ones to show that the update carries on.
TEST(Schedule, MissingNamesSkipOnlyTheirRecord) {
    Show show(scriptOf({
        "createpic buf",
        "playscene nosuch 0 1",
        "renderinpic r buf 0 100 2 0",
        "renderinpic r nopicture 0 100 1 0",
        "renderinpic noscene buf 0 100 1 0",
        "showpic nopicture 0 100 0.5 0.5 1 1 1",
        "showpic red 0 100 0.25 0.5 0.2 0.2 1",
        "showtext \"A\" nofont 0 100 0.5 0.5 0.1 1",
        "fadeto 00FF00 0 10 0.5",  // complete at 10, holding half
    }));
    ASSERT_TRUE(show.player->load());
    show.scene("r", kB);
    show.picture("red", 0xFFFF0000);
    show.frame(10);
    // Speed 2 marks this pass: (10 - 0) x 2 = 20. Either of the incomplete passes would have used
    // speed 1 and given 10.
    EXPECT_EQ(show.timeOf("r"), 20);  // the pass that has both its names
    EXPECT_TRUE(nearColour(show.at(0.25, 0.5), mix(kRed, kGreen, 128)));
    // No main scene to draw: black under the fade.
    EXPECT_TRUE(nearColour(show.at(0.75, 0.5), mix(0, kGreen, 128)));
}

// Once y starts, x becomes the old scene even though its own fade is only half done: m is dropped
// at 150 and x is shown in full. x also keeps running past its end tick of 200.
TEST(Schedule, OvertakenCrossfadeKeepsPlayingAsTheMainScene) {
    Show show(scriptOf({
        "playscene m 0 1",
        "crossfade x 100 200 1 0",
        "crossfade y 150 250 2 0",
        "playscene n 400 1",
    }));
    ASSERT_TRUE(show.player->load());
    ASSERT_TRUE(show.player->crossfadeTarget().texture);  // made because of the records
    show.scene("m", kA);
    show.scene("x", kB);
    show.scene("y", kC);
    show.scene("n", 0x0000FF);
    // The blend weight is elapsed x 255 / duration, cut to a whole number: at 140 it is 40 x 255 /
    // 100 = 102, and at 160 it is 25.5, cut to 25. Scene times follow the speed, so y at 160 is at
    // (160 - 150) x 2 = 20.
    struct Case {
        double g;
        double m, x, y, n;  // scene times, or kNotRendered
        uint32_t colour;
    } cases[] = {
        {50, 50, kNotRendered, kNotRendered, kNotRendered, kA},
        {100, 100, 0, kNotRendered, kNotRendered, kA},  // alpha 0: the old scene alone
        {140, 140, 40, kNotRendered, kNotRendered, mix(kA, kB, 102)},
        {150, kNotRendered, 50, 0, kNotRendered, kB},  // x, overtaken by y, is the old scene
        {160, kNotRendered, 60, 20, kNotRendered, mix(kB, kC, 25)},
        {200, kNotRendered, 100, 100, kNotRendered, mix(kB, kC, 127)},
        // 99.875 x 255 / 100 = 254.68 is cut to 254, so the old scene is still drawn.
        {249.875, kNotRendered, 149.875, 199.75, kNotRendered, mix(kB, kC, 254)},
        {300, kNotRendered, kNotRendered, 300, kNotRendered, kC},  // alpha beyond 255
        {400, kNotRendered, kNotRendered, kNotRendered, 0, 0x0000FF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.g);
        show.frame(c.g);
        EXPECT_EQ(show.timeOf("m"), c.m);
        EXPECT_EQ(show.timeOf("x"), c.x);
        EXPECT_EQ(show.timeOf("y"), c.y);
        EXPECT_EQ(show.timeOf("n"), c.n);
        EXPECT_TRUE(nearColour(show.at(0.5, 0.5), c.colour));
    }
}

// With start equal to end there is no duration to divide by. The new scene must stand alone from
// the very first tick, with the old one not rendered at all.
TEST(Schedule, CrossfadeWithoutDurationIsCompleteAtOnce) {
    Show show(scriptOf({"playscene m 0 1", "crossfade x 100 100 1 0"}));
    ASSERT_TRUE(show.player->load());
    show.scene("m", kA);
    show.scene("x", kB);
    for (double g : {100.0, 150.0}) {
        show.frame(g);
        EXPECT_EQ(show.timeOf("m"), kNotRendered) << g;
        EXPECT_EQ(show.at(0.5, 0.5), kB) << g;
    }
}

TEST(Schedule, NoCrossfadeTargetWithoutCrossfadeRecords) {
    Show show(scriptOf({"playscene m 0 1"}));
    ASSERT_TRUE(show.player->load());
    EXPECT_FALSE(show.player->crossfadeTarget().texture);
}

// One object named name in pass whose motion is a single key at x.
SceneObject& addMovingObject(RenderPass& pass, const char* name, double x) {
    auto* o = new SceneObject;
    o->name = name;
    MotionKey k;
    k.x = x;
    o->keys = copyKeys(&k, 1);
    o->keyCount = 1;
    pass.objects.emplace_back(o);
    return *o;
}

// The two objects share a name and differ in their key, 1 against 2, so a comparison of the keys
// tells whose motion is in use.
TEST(Schedule, SwitchKeysLendsAnotherScenesMotionOnce) {
    Show show(scriptOf({"playscene m 0 1", "switchkeys k 100"}));
    ASSERT_TRUE(show.player->load());
    SceneObject& mine = addMovingObject(show.scene("m", kA).flatPass, "o", 1);
    SceneObject& theirs = addMovingObject(show.scene("k", kB).flatPass, "o", 2);
    const KeyArray own = mine.keys;
    show.frame(50);
    EXPECT_EQ(mine.keys, own);
    show.frame(100);
    EXPECT_EQ(mine.keys, theirs.keys);
    mine.keys = own;
    show.frame(150);
    EXPECT_EQ(mine.keys, own);  // applied once
}

TEST(Schedule, SwitchKeysInACrossfadeMovesTheNewSceneAndBack) {
    Show show(scriptOf({
        "playscene m 0 1",
        "crossfade b 100 300 2 40",
        "switchkeys k 150",
        "switchkeys b 200",
    }));
    ASSERT_TRUE(show.player->load());
    show.scene("m", kA);
    Scene& b = show.scene("b", kB);
    Scene& k = show.scene("k", kC);
    SceneObject& own = addMovingObject(b.flatPass, "o", 1);
    SceneObject& keyed = addMovingObject(k.flatPass, "o", 2);
    const KeyArray ownKeys = own.keys;

    show.frame(120);
    EXPECT_EQ(b.lastSceneTime, (120 - 100) * 2.0 + 40);
    show.names.erase(show.names.begin() + 2);  // keep k's lastSceneTime as the switch sets it
    k.lastSceneTime = 77.9;
    show.frame(150);
    // b now moves with k's keys and carries on from k's time (the frame offset becomes 77);
    // its own motion is kept aside.
    EXPECT_EQ(own.keys, keyed.keys);
    EXPECT_EQ(show.player->keysScene().name, "b");
    EXPECT_EQ(b.lastSceneTime, (150 - 100) * 2.0 + 77);

    show.frame(200);
    // Back to its own motion; the frame offset comes from the key source's time, which the
    // switch has just set to the fade's base, 77 - 100 x 2.
    EXPECT_EQ(own.keys, ownKeys);
    EXPECT_EQ(k.lastSceneTime, -123);
    EXPECT_EQ(b.lastSceneTime, (200 - 100) * 2.0 - 123);
    // The moved frame offsets are the run's; the record stays as the script gave it.
    EXPECT_EQ(show.player->timeline().crossfadeEvents[0].frameOffset, 40);
}

// What a run changes (switches done, a cross-fade's frame offset moved by a key switch) is
// the player's; the timeline stays as the script reads.
TEST(Schedule, PlayingLeavesTheTimelineAsRead) {
    Show show(scriptOf({"playscene m 0 1", "crossfade b 100 300 2 40", "switchkeys k 150",
                        "hidetranspinfog m 50 1"}));
    ASSERT_TRUE(show.player->load());
    Scene& m = show.scene("m", kA);
    Scene& b = show.scene("b", kB);
    show.scene("k", kC);
    for (double t : {60.0, 150.0, 200.0}) show.frame(t);
    EXPECT_TRUE(m.hideTransparentInFog);
    EXPECT_NE(b.lastSceneTime, (200 - 100) * 2.0 + 40);  // the offset moved
    ScriptDiagnostics diagnostics("script", nullptr);
    EXPECT_EQ(show.player->timeline(), readTimeline(show.script.c_str(), &diagnostics));
}

TEST(Schedule, TextureRotationReprojectsTheNamedObject) {
    Show show(scriptOf({"playscene s 0 1", "rottexture s globe 100 200 1 -2 3"}));
    ASSERT_TRUE(show.player->load());
    Scene& s = show.scene("s", 0);
    TextureRecord picture;
    auto makeGlobe = [&picture](RenderPass& pass) -> SceneObject& {
        SceneObject& o = addMovingObject(pass, "globe", 0);
        o.points = {{0, 0, 0}, {100, 20, 0}, {10, 100, 30}};
        o.pointCount = 3;
        MeshPolygon p;
        p.i0 = 0, p.i1 = 1, p.i2 = 2;
        p.owner = &o;
        o.polygons = {p};
        o.polygonCount = 1;
        o.picture = &picture;
        o.textureAngles[0] = 5, o.textureAngles[1] = 10, o.textureAngles[2] = 15;
        o.textureSize = {200, 300, 400};
        return o;
    };
    SceneObject& later = makeGlobe(s.outlinePass);  // searched after the flat pass
    SceneObject& globe = makeGlobe(s.flatPass);
    // twin belongs to no scene, so the update cannot touch it. It takes over the globe's mesh
    // before the frame and is then projected by a direct call to supply the expected coordinates.
    SceneObject twin;
    twin.points = globe.points;
    twin.pointCount = 3;
    twin.polygons = globe.polygons;
    twin.polygonCount = 1;

    show.frame(150);
    // Stored angles plus elapsed ticks x speed: 55, -90 and 165. The sizes are the third and
    // second values of textureSize enlarged by one percent, 404 and 303.
    projectPlanar(twin, &picture, 5 + 50 * 1, 10 + 50 * -2, 15 + 50 * 3, 400 * 1.01, 300 * 1.01);
    const MeshPolygon &got = globe.polygons[0], &want = twin.polygons[0];
    EXPECT_EQ(got.texture, &picture);
    EXPECT_DOUBLE_EQ(got.texU0, want.texU0);
    EXPECT_DOUBLE_EQ(got.texV1, want.texV1);
    EXPECT_DOUBLE_EQ(got.texU2, want.texU2);
    EXPECT_EQ(globe.textureAngles[2], 15);  // the stored angles stay
    // Both passes hold an object named globe, but the record turns only the first one found.
    EXPECT_EQ(later.polygons[0].texture, nullptr);

    // Reprojecting at 200 would use the angles 105, -190 and 315. An unchanged coordinate shows
    // that the range excludes its end, unlike that of the overlays.
    const double u = got.texU0;
    show.frame(200);  // the end tick is no longer part of a texture rotation
    EXPECT_EQ(globe.polygons[0].texU0, u);
}

}  // namespace
}  // namespace zel
