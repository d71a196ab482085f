// Picture overlays and fades on the pixels of the software device.
#include "player/PictureDraw.h"

#include <gtest/gtest.h>

#include "PlayerFixtures.h"

namespace zel {
namespace {

using test::DeviceRig;
using test::mix;
using test::nearColour;

// Checks picture quads from corner arithmetic up to finished pixels. Corners are first set in
// screen pixels from a centre and size given as fractions of the screen, may then be rotated in
// place, and are read by the draw functions when the picture is drawn. Placed draws take their
// rectangle as arguments instead, and fades need no picture. The pixel tests clear to blue, draw
// inside a scene and read the screen back, so blue marks what a draw did not reach.
constexpr uint32_t kBlue = 0x0000FF;

TEST(PictureCorners, SetAndRotate) {
    Picture p;
    // Corners run clockwise from the top left. A centre of 0.5 and a size of 1 put the left edge
    // at (0.5 - 0.5) x 1440 = 0 and the right edge at 1440.
    setCorners(p, 1440, 900, 0.5, 0.5, 1, 1);
    const double screen[4][2] = {{0, 0}, {1440, 0}, {1440, 900}, {0, 900}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_DOUBLE_EQ(p.corners[i][0], screen[i][0]) << i;
        EXPECT_DOUBLE_EQ(p.corners[i][1], screen[i][1]) << i;
    }

    // A wide quad on a square screen, turned about its centre.
    struct Case {
        double angle;
        double c0[2], c2[2];  // where the top-left and bottom-right corners end up
    } cases[] = {
        {0, {6.4, 25.6}, {57.6, 38.4}},
        {90, {25.6, 57.6}, {38.4, 6.4}},    // counter-clockwise: top left goes to bottom left
        {-90, {38.4, 6.4}, {25.6, 57.6}},
        {180, {57.6, 38.4}, {6.4, 25.6}},
    };
    // The quad's half extents are 0.8 x 64 / 2 = 25.6 and 0.2 x 64 / 2 = 6.4 about the centre 32.
    // The top-left offset (-25.6, -6.4) turned by 90 becomes (-6.4, 25.6), as y grows downwards,
    // and so lands on (25.6, 57.6).
    for (const Case& c : cases) {
        // Corners are set afresh for each angle, since a rotation would otherwise add to the one
        // before.
        setCorners(p, 64, 64, 0.5, 0.5, 0.8, 0.2);
        rotateCorners(p, 64, 64, 0.5, 0.5, c.angle);
        // Two opposite corners are enough to tell the turns apart. The tolerance absorbs the
        // rounding of sine and cosine.
        EXPECT_NEAR(p.corners[0][0], c.c0[0], 1e-9) << c.angle;
        EXPECT_NEAR(p.corners[0][1], c.c0[1], 1e-9) << c.angle;
        EXPECT_NEAR(p.corners[2][0], c.c2[0], 1e-9) << c.angle;
        EXPECT_NEAR(p.corners[2][1], c.c2[1], 1e-9) << c.angle;
    }

    // Rotations build on the corners as they stand: two of 45 make one of 90.
    setCorners(p, 64, 64, 0.5, 0.5, 0.8, 0.2);
    rotateCorners(p, 64, 64, 0.5, 0.5, 45);
    rotateCorners(p, 64, 64, 0.5, 0.5, 45);
    EXPECT_NEAR(p.corners[0][0], 25.6, 1e-9);
    EXPECT_NEAR(p.corners[0][1], 57.6, 1e-9);
}

// Selects which draw function a table row goes through.
enum class Draw { Blended, Additive, At, Fade };

// For blended draws the texture alpha and the opacity multiply: alpha 128 at opacity 0.5 gives 64,
// so red ends at 64 and blue at 191. Additive draws add texel x opacity to the screen and clamp
// each channel: 0x808080 over blue gives 0x8080FF. Opacities below 0 and above 1 are part of the
// table, because they must clamp and not wrap round.
TEST(PictureDraw, BlendsOnPixels) {
    struct Case {
        const char* what;
        Draw draw;
        uint32_t texel;  // 0xAARRGGBB, or the fade colour
        double opacity;
        uint32_t expected;  // at the quad's centre over blue
        int tolerance = 1;  // per channel
    } cases[] = {
        {"opacity 1 uses the texture alpha", Draw::Blended, 0x80FF0000, 1.0,
         mix(kBlue, 0xFF0000, 128)},
        {"opacity 1, opaque texture", Draw::Blended, 0xFFFF0000, 1.0, 0xFF0000},
        {"opacity 0.5 halves an opaque texture", Draw::Blended, 0xFFFF0000, 0.5,
         mix(kBlue, 0xFF0000, 128)},
        {"opacity 0.5 halves the texture alpha", Draw::Blended, 0x80FF0000, 0.5,
         mix(kBlue, 0xFF0000, 64)},
        {"a negative opacity shows nothing", Draw::Blended, 0xFFFF0000, -0.5, kBlue},
        {"drawn at a place, opacity 1", Draw::At, 0x80FF0000, 1.0, mix(kBlue, 0xFF0000, 128)},
        {"additive adds the colour, alpha ignored", Draw::Additive, 0x00808080, 1.0, 0x8080FF},
        {"additive at 0.5 adds half", Draw::Additive, 0x00FF0000, 0.5, 0x8000FF},
        {"additive at 0 adds nothing", Draw::Additive, 0xFFFFFFFF, 0.0, kBlue},
        {"additive above 1 saturates", Draw::Additive, 0x00FF0000, 1.5, 0xFF00FF},
        {"fade at 1 covers the screen", Draw::Fade, 0x00FF00, 1.0, 0x00FF00},
        {"fade at 0.5", Draw::Fade, 0x00FF00, 0.5, mix(kBlue, 0x00FF00, 128)},
        // The transparency 255 - 0.5 x 255 is truncated to 127, so alpha is 128, not 127:
        // 255 x 128 / 255 of the colour and 255 x 127 / 255 of the blue, both whole.
        {"fade at 0.5, exactly", Draw::Fade, 0x00FF00, 0.5, 0x00807F, 0},
        {"opacity 0.5 on an opaque texture, exactly", Draw::Blended, 0xFFFF0000, 0.5, 0x80007F, 0},
        {"fade at 0 draws nothing", Draw::Fade, 0x00FF00, 0.0, kBlue},
        {"fade above 1 saturates", Draw::Fade, 0x00FF00, 2.0, 0x00FF00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new device for each row starts from the resting states, so a state left behind by one
        // row cannot hide or cause a failure in the next.
        DeviceRig rig;
        Device& d = *rig.device;
        auto p = test::solidPicture(rig, "p", c.texel);
        const RenderContext frame = rig.frame();
        rig.clear(kBlue);
        d.beginScene();
        // On the 64 x 48 screen this quad spans x 16 to 48 and y 12 to 36. It is set for every
        // row, though placed draws and fades do not draw with it.
        setCorners(*p, rig.width, rig.height, 0.5, 0.5, 0.5, 0.5);
        switch (c.draw) {
            case Draw::Blended:
                drawPicture(frame, *p, c.opacity);
                break;
            case Draw::Additive:
                drawPictureAdditive(frame, *p, c.opacity);
                break;
            case Draw::At:
                // Centre 0.25 and size 0.5 cover x 0 to 32 and y 0 to 24. Had the call overwritten
                // the stored corners, the first x would be 0 and not (0.5 - 0.25) x 64 = 16.
                drawPictureAt(frame, *p, 0.25, 0.25, 0.5, 0.5, c.opacity);
                // drawn around the top-left quarter's centre, stored corners left alone
                EXPECT_DOUBLE_EQ(p->corners[0][0], 16.0);
                break;
            case Draw::Fade:
                drawFade(frame, c.texel, c.opacity);
                break;
        }
        d.endScene();
        // The shared triangle batch must be empty afterwards, or leftover vertices would be drawn
        // with a later user's states.
        EXPECT_EQ(rig.triangles.count, 0);

        // The probe is the centre of the quad that was drawn: (16, 12) for a placed draw and (32,
        // 24) for the others.
        const int cx = c.draw == Draw::At ? 16 : 32, cy = c.draw == Draw::At ? 12 : 24;
        EXPECT_TRUE(nearColour(rig.pixel(cx, cy), c.expected, c.tolerance));
        // Outside the quad only the fade reaches.
        EXPECT_TRUE(nearColour(rig.pixel(63, 47), c.draw == Draw::Fade ? c.expected : kBlue));
        // A placed draw covers the top-left pixel itself, so this corner says nothing about spill
        // there.
        if (c.draw != Draw::At) {
            EXPECT_TRUE(nearColour(rig.pixel(0, 0), c.draw == Draw::Fade ? c.expected : kBlue));
        }

        // Every draw hands the device back in its resting states.
        uint32_t v = 0;
        d.getRenderState(RenderState::ZEnable, v);
        EXPECT_EQ(v, uint32_t(kDepthTrue));
        d.getRenderState(RenderState::ZWriteEnable, v);
        EXPECT_EQ(v, 1u);
        d.getRenderState(RenderState::AlphaBlendEnable, v);
        EXPECT_EQ(v, 0u);
        d.getTextureStageState(0, TextureStageState::AlphaArg1, v);
        EXPECT_EQ(v, uint32_t(kArgDiffuse));
        d.getTextureStageState(0, TextureStageState::AlphaOp, v);
        EXPECT_EQ(v, uint32_t(kOpSelectArg1));
        // The addressing modes concern texture lookups, so they are checked for the draws that use
        // a picture.
        if (c.draw != Draw::Fade) {
            d.getTextureStageState(0, TextureStageState::AddressU, v);
            EXPECT_EQ(v, uint32_t(kAddressWrap));
            d.getTextureStageState(0, TextureStageState::AddressV, v);
            EXPECT_EQ(v, uint32_t(kAddressWrap));
        }
    }
}

TEST(PictureDraw, WideQuadIsCutAtTheScreenEdges) {
    DeviceRig rig;
    auto p = test::solidPicture(rig, "p", 0xFFFF0000);
    rig.clear(kBlue);
    rig.device->beginScene();
    // A width of 3 puts the edges at x = -64 and x = 128, far outside the screen on both sides,
    // while the height stays at rows 12 to 36. The columns tested include both screen borders, and
    // row 2 lies above the quad.
    setCorners(*p, rig.width, rig.height, 0.5, 0.5, 3.0, 0.5);
    drawPicture(rig.frame(), *p, 1.0);
    rig.device->endScene();
    for (int x : {0, 1, 31, 62, 63}) EXPECT_EQ(rig.pixel(x, 24), 0xFF0000u) << x;
    EXPECT_EQ(rig.pixel(32, 2), kBlue);
}

TEST(PictureDraw, RightAngleTurnsAWideQuadUpright) {
    DeviceRig rig(64, 64);
    auto p = test::solidPicture(rig, "p", 0xFFFF0000);
    // Both angles use the same rig, so the clear must remove the first quad before the second is
    // drawn.
    for (double angle : {0.0, 90.0}) {
        SCOPED_TRACE(angle);
        rig.clear(kBlue);
        rig.device->beginScene();
        setCorners(*p, rig.width, rig.height, 0.5, 0.5, 0.8, 0.2);
        rotateCorners(*p, rig.width, rig.height, 0.5, 0.5, angle);
        drawPicture(rig.frame(), *p, 1.0);
        rig.device->endScene();
        const bool upright = angle != 0.0;
        // Unturned, the quad spans x 6.4 to 57.6 and y 25.6 to 38.4, which holds (10, 32) but not
        // (32, 10). A right angle swaps the two ranges and with them the two results; the centre
        // is covered either way.
        EXPECT_EQ(rig.pixel(32, 10) == 0xFF0000u, upright);  // above the centre
        EXPECT_EQ(rig.pixel(10, 32) == 0xFF0000u, !upright);  // left of the centre
        EXPECT_EQ(rig.pixel(32, 32), 0xFF0000u);
    }
}

}  // namespace
}  // namespace zel
