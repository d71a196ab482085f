// Picture overlays and fades: two clipped triangles per quad, device states set around each
// draw and back at rest afterwards.
#include "player/PictureDraw.h"

#include <cmath>

#include "clip/DrawingStates.h"
#include "clip/PolygonClipper.h"
#include "clip/VertexBatch.h"

namespace zel {
namespace {

// Draws pictures and plain colour fades as screen quads, each cut into two triangles that go
// through the clipper into the frame's shared triangle batch and are flushed before the call
// returns. setCorners and then rotateCorners prepare the corners kept in a picture, which
// drawPicture and drawPictureAdditive show; drawPictureAt works out corners for one call and
// leaves the kept ones alone. A draw does nothing when the batch is not writable.
constexpr double kPictureDepth = 1000.0;  // overlays sit at one fixed view depth
constexpr double kDegreesToRadians = 0.017453292519943295;

// Wraps the array so that cornersFor can return it by value.
struct QuadCorners {
    double c[4][2];
};

QuadCorners cornersFor(int32_t screenWidth, int32_t screenHeight, double x, double y, double width,
                       double height) {
    const double w = screenWidth, h = screenHeight;
    const double left = w * (x - width * 0.5), right = w * (x + width * 0.5);
    const double top = h * (y - height * 0.5), bottom = h * (y + height * 0.5);
    return {{{left, top}, {right, top}, {right, bottom}, {left, bottom}}};
}

// Triangles (c0, c1, c2) and (c0, c3, c2), texture mapped by the picture's uvRect.
void clipQuad(const RenderContext& frame, const Picture& picture, const double (&c)[4][2],
              int32_t transparency) {
    const double* r = picture.uvRect;
    Point3 p[4];
    double uv[4][2] = {{r[0], r[1]}, {r[2], r[1]}, {r[2], r[3]}, {r[0], r[3]}};
    for (int i = 0; i < 4; ++i) p[i] = {c[i][0], c[i][1], kPictureDepth};
    const ColourRgb white{1.0, 1.0, 1.0};

    ClipContext ctx(frame);
    ctx.surfaceColour = 0xFFFFFF;
    ctx.transparency = transparency;
    ctx.setCorner(0, &p[0], &white, uv[0]);
    ctx.setCorner(1, &p[1], &white, uv[1]);
    ctx.setCorner(2, &p[2], &white, uv[2]);
    clipTexturedTriangle(ctx);
    // Corners 0 and 2 stay from the first triangle, and only the middle one is replaced. The
    // second triangle therefore winds the opposite way, so both show only if neither is dropped
    // for its winding.
    ctx.setCorner(1, &p[3], &white, uv[3]);
    clipTexturedTriangle(ctx);
}

// Must run while the caller's DrawingStates is still in scope, because the triangles are drawn
// with the states current at this moment. Resetting the count keeps them out of the next draw.
void flush(const RenderContext& frame) {
    frame.triangles.flushTriangles(frame.device);
    frame.triangles.count = 0;
}

void drawBlended(const RenderContext& frame, const Picture& picture, const double (&c)[4][2],
                 double opacity) {
    if (!frame.triangles.writable()) return;
    DrawingStates states(frame.device);
    states.overlay(kBlendInvSrcAlpha)
        .set(0, TextureStageState::AddressU, kAddressClamp)
        .set(0, TextureStageState::AddressV, kAddressClamp)
        .set(0, TextureStageState::AlphaArg1, kArgTexture)
        .set(0, TextureStageState::AlphaArg2, kArgDiffuse)
        // At full opacity the texture's own alpha decides; below it the vertex alpha scales it.
        .set(0, TextureStageState::AlphaOp, opacity >= 1.0 ? kOpSelectArg1 : kOpModulate)
        .texture(picture.texture.get());

    // Below full opacity the vertex alpha matters, and 0.5 gives transparency 127. From 1 up, -1
    // is passed instead and the alpha stage reads the texture alone.
    clipQuad(frame, picture, c, opacity < 1.0 ? transparencyFor(opacity) : -1);
    flush(frame);
}

}  // namespace

// Runs opposite to opacity: 0 is opaque and 255 invisible. Both ends are settled before the cast,
// so the result stays within 0 to 255; fractions are cut off, so 0.25 gives 191.
int32_t transparencyFor(double opacity) {
    if (!(opacity > 0.0)) return 255;  // NaN counts as invisible
    if (opacity >= 1.0) return 0;
    return static_cast<int32_t>(255.0 - opacity * 255.0);
}

// Overwrites all four corners, which discards any earlier rotation.
void setCorners(Picture& picture, int32_t screenWidth, int32_t screenHeight, double x, double y,
                double width, double height) {
    const QuadCorners q = cornersFor(screenWidth, screenHeight, x, y, width, height);
    for (int i = 0; i < 4; ++i) {
        picture.corners[i][0] = q.c[i][0];
        picture.corners[i][1] = q.c[i][1];
    }
}

// Turns the stored corners in place, so repeated calls add up: 30 degrees twice is 60. The work is
// done in pixels, which keeps the shape undistorted on a screen that is not square. At 90 degrees,
// a corner 10 pixels right of the pivot ends up 10 pixels above it.
void rotateCorners(Picture& picture, int32_t screenWidth, int32_t screenHeight, double pivotX,
                   double pivotY, double angle) {
    const double px = screenWidth * pivotX, py = screenHeight * pivotY;
    const double a = angle * kDegreesToRadians;
    const double cs = std::cos(a), sn = std::sin(a);
    for (auto& c : picture.corners) {
        // Relative to the pivot with y up, so a positive angle turns counter-clockwise.
        const double x = c[0] - px, y = py - c[1];
        const double xr = x * cs - y * sn, yr = x * sn + y * cs;
        c[0] = px + xr;
        c[1] = py - yr;
    }
}

void drawPicture(const RenderContext& frame, Picture& picture, double opacity) {
    drawBlended(frame, picture, picture.corners, opacity);
}

void drawPictureAt(const RenderContext& frame, Picture& picture, double x, double y, double width,
                   double height, double opacity) {
    const QuadCorners q = cornersFor(frame.screenWidth, frame.screenHeight, x, y, width, height);
    drawBlended(frame, picture, q.c, opacity);
}

void drawPictureAdditive(const RenderContext& frame, Picture& picture, double opacity) {
    if (!frame.triangles.writable()) return;
    DrawingStates states(frame.device);
    // A destination factor of one keeps what is on the screen and adds the picture to it.
    states.overlay(kBlendOne)
        .set(0, TextureStageState::AddressU, kAddressClamp)
        .set(0, TextureStageState::AddressV, kAddressClamp)
        .texture(picture.texture.get());

    // The resting alpha stage selects the vertex alpha, so the picture's own alpha is ignored.
    clipQuad(frame, picture, picture.corners, transparencyFor(opacity));
    flush(frame);
}

void drawFade(const RenderContext& frame, uint32_t colour, double opacity) {
    // Only exactly zero leaves here; a negative opacity goes on and is drawn with transparency
    // 255.
    if (opacity == 0.0) return;
    if (!frame.triangles.writable()) return;
    DrawingStates states(frame.device);
    states.overlay(kBlendInvSrcAlpha).texture(nullptr);

    const double w = frame.screenWidth, h = frame.screenHeight;
    const Point3 p[4] = {
        {0, 0, kPictureDepth}, {w, 0, kPictureDepth}, {w, h, kPictureDepth}, {0, h, kPictureDepth}};
    const ColourRgb white{1.0, 1.0, 1.0};
    ClipContext ctx(frame);
    // The top byte is masked off because the strength of the fade comes from opacity alone.
    ctx.surfaceColour = colour & 0xFFFFFF;
    ctx.transparency = transparencyFor(opacity);
    ctx.setCorner(0, &p[0], &white);
    ctx.setCorner(1, &p[1], &white);
    ctx.setCorner(2, &p[2], &white);
    clipFlatTriangle(ctx);
    ctx.setCorner(1, &p[3], &white);
    clipFlatTriangle(ctx);
    flush(frame);
}

}  // namespace zel
