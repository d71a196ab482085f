// Render-in-picture passes and cross-fades, in render-target and in copy mode.
#include "player/Crossfade.h"

#include <algorithm>
#include <cstdio>

#include "clip/DrawingStates.h"
#include "clip/PolygonClipper.h"
#include "clip/VertexBatch.h"
#include "render/SceneRenderer.h"
#include "scene/Scene.h"

namespace zel {
namespace {

// Draws a scene into a texture, to serve as a picture or to be mixed with a second scene. Set-up
// comes first and settles the mode: a render-target texture with its own depth surface, or, where
// that cannot be made, a plain texture filled by copying from the back buffer. The drawing
// functions read that choice from the target structures. In render-target mode they switch the
// device to the texture and then put the previous colour and depth surfaces back; in copy mode the
// back buffer itself is drawn on and overwritten.
constexpr double kQuadDepth = 1000.0;

Format displayFormat(Device& device) {
    DisplayMode mode;
    device.getDisplayMode(mode);
    return mode.format;
}

}  // namespace

// The picture gets its texture only at the very end, so after a failure it keeps whatever it had.
// A missing depth surface is a failure and does not lead to copy mode.
bool createRenderPicture(Device& device, Format depthFormat, Picture& picture,
                         PictureTargets& targets) {
    const Format format = displayFormat(device);
    Ref<Texture> texture;
    if (succeeded(device.createTexture(kRenderPictureSize, kRenderPictureSize, 1,
                                       kUsageRenderTarget, format, Pool::Default, texture)) &&
        texture) {
        Ref<Surface> depth;
        if (failed(device.createDepthStencilSurface(kRenderPictureSize, kRenderPictureSize,
                                                    depthFormat, depth)) ||
            !depth) {
            std::fprintf(stderr, "zelvanor: createpic %s: cannot make its depth surface\n",
                         picture.name);
            return false;
        }
        targets.depthSurface = depth;
        targets.copyFallback = false;
    } else {
        texture.reset();
        if (failed(device.createTexture(kRenderPictureSize, kRenderPictureSize, 1, kUsageNone,
                                        format, Pool::Default, texture)) ||
            !texture) {
            std::fprintf(stderr, "zelvanor: createpic %s: cannot make a 512 x 512 texture\n",
                         picture.name);
            return false;
        }
        targets.copyFallback = true;
    }
    picture.texture = texture;
    return true;
}

void renderInPicture(const RenderContext& frame, Scene& scene, double sceneTime, Picture& picture,
                     const PictureTargets& targets) {
    if (!picture.texture) return;
    Device& device = frame.device;
    Ref<Surface> target, pictureSurface;
    device.getRenderTarget(target);
    picture.texture->getSurfaceLevel(0, pictureSurface);
    if (!target || !pictureSurface) return;

    // Only this copy of the context takes the picture's size; the caller's frame keeps the real
    // screen size.
    RenderContext inPicture = frame;
    inPicture.screenWidth = kRenderPictureSize;
    inPicture.screenHeight = kRenderPictureSize;
    if (!targets.copyFallback) {
        Ref<Surface> depth;
        device.getDepthStencilSurface(depth);
        // A picture that cannot be a render target is left as it is rather than letting the
        // scene land on the screen.
        if (succeeded(device.setRenderTarget(pictureSurface.get(), targets.depthSurface.get()))) {
            renderScene(inPicture, scene, sceneTime);
            device.setRenderTarget(target.get(), depth.get());
        }
    } else {
        // Copy mode draws over the current target and does not restore it, so the frame's own
        // scene has to be drawn after this call.
        renderScene(inPicture, scene, sceneTime);
        // Only what the back buffer holds can be copied: a screen smaller than the picture
        // fills just its top-left part.
        const SurfaceDesc from = target->desc();
        // On a 640 x 480 target this gives 512 x 480, and the picture's last 32 rows keep their
        // old contents.
        const Rect rect{0, 0, std::min<int32_t>(kRenderPictureSize, from.width),
                        std::min<int32_t>(kRenderPictureSize, from.height)};
        device.copyRects(target.get(), &rect, 1, pictureSurface.get(), nullptr);
    }
}

// 800 gives 1024, 512 stays 512, and zero or less gives 1. The result stops at 2^30, since one
// more doubling would overflow int32_t.
int32_t powerOfTwoAtLeast(int32_t n) {
    int32_t p = 1;
    while (p < n && p < (1 << 30)) p <<= 1;
    return p;
}

bool setUpCrossfade(Device& device, int32_t screenWidth, int32_t screenHeight, Format depthFormat,
                    CrossfadeTarget& target) {
    const Format format = displayFormat(device);
    target.textureWidth = powerOfTwoAtLeast(screenWidth);
    target.textureHeight = powerOfTwoAtLeast(screenHeight);
    const auto w = static_cast<uint32_t>(target.textureWidth);
    const auto h = static_cast<uint32_t>(target.textureHeight);

    Ref<Texture> texture;
    if (succeeded(
            device.createTexture(w, h, 1, kUsageRenderTarget, format, Pool::Default, texture)) &&
        texture) {
        Ref<Surface> depth;
        if (failed(device.createDepthStencilSurface(w, h, depthFormat, depth)) || !depth) {
            std::fprintf(stderr, "zelvanor: crossfade: cannot make a %u x %u depth surface\n", w,
                         h);
            return false;
        }
        target.depthSurface = depth;
        target.copyMode = false;
    } else {
        texture.reset();
        // The result needs no check here: the test for a null texture below catches the failure.
        device.createTexture(w, h, 1, kUsageNone, format, Pool::Default, texture);
        target.copyMode = true;
    }
    if (!texture) {
        std::fprintf(stderr, "zelvanor: crossfade: cannot make a %u x %u texture\n", w, h);
        return false;
    }
    target.texture = texture;
    return true;
}

// alpha is the share of b: 0 shows only a, 255 only b. b is drawn first because both modes need it
// in the back buffer, either to blend over or to copy from. If the texture or the triangle batch
// is unusable, b alone stays on screen.
void drawCrossfade(const CrossfadeTarget& target, const RenderContext& frameA, Scene& a,
                   double timeA, const RenderContext& frameB, Scene& b, double timeB,
                   int32_t alpha) {
    renderScene(frameB, b, timeB);
    if (alpha >= 255) return;
    if (!target.texture || !frameB.triangles.writable()) return;
    Device& device = frameB.device;

    int32_t transparency;
    {
        Ref<Surface> backBuffer, textureSurface;
        device.getRenderTarget(backBuffer);
        target.texture->getSurfaceLevel(0, textureSurface);
        if (!target.copyMode) {
            Ref<Surface> depth;
            // The depth surface is fetched before the switch so that it can go back together with
            // the back buffer.
            device.getDepthStencilSurface(depth);
            device.setRenderTarget(textureSurface.get(), target.depthSurface.get());
            renderScene(frameA, a, timeA);  // into the texture's top-left screen-sized part
            device.setRenderTarget(backBuffer.get(), depth.get());
            transparency = alpha;  // the texture holds A, the back buffer B
        } else {
            device.copyRects(backBuffer.get(), nullptr, 0, textureSurface.get(), nullptr);
            renderScene(frameA, a, timeA);
            // The roles are swapped, so the value is inverted to get the same mix. At alpha 64, a
            // covers b with transparency 64 in one mode, and b covers a with 191 in the other.
            transparency = 255 - alpha;  // the texture holds B, the back buffer A
        }
    }

    DrawingStates states(device);
    states.overlay(kBlendInvSrcAlpha)
        .set(0, TextureStageState::MinFilter, kFilterPoint)
        .set(0, TextureStageState::MagFilter, kFilterPoint)
        .texture(target.texture.get());

    const double w = frameB.screenWidth, h = frameB.screenHeight;
    // Maps the texture's top-left screen-sized area onto the screen.
    const double u = (w + 1.0) / (target.textureWidth + 1.0);
    // A height of 600 in a 1024 texture gives 601 / 1025, about 0.5863 or 600.4 texels, so point
    // sampling stays close to one texel per pixel.
    const double v = (h + 1.0) / (target.textureHeight + 1.0);
    const Point3 p[4] = {
        {0, 0, kQuadDepth}, {w, 0, kQuadDepth}, {w, h, kQuadDepth}, {0, h, kQuadDepth}};
    const double uv[4][2] = {{0, 0}, {u, 0}, {u, v}, {0, v}};
    const ColourRgb white{1.0, 1.0, 1.0};
    ClipContext ctx(frameB);
    ctx.surfaceColour = 0xFFFFFF;
    // Only a negative alpha needs the clamp, as 255 and above returned earlier: -10 arrives as -10
    // or, in copy mode, 265, and becomes 0 or 255.
    ctx.transparency = std::clamp(transparency, 0, 255);
    ctx.setCorner(0, &p[0], &white, uv[0]);
    ctx.setCorner(1, &p[1], &white, uv[1]);
    ctx.setCorner(2, &p[2], &white, uv[2]);
    clipTexturedTriangle(ctx);
    // Corners 0 and 2 are still set from the first triangle, so replacing corner 1 gives the other
    // half of the quad along the same diagonal. This half winds the opposite way.
    ctx.setCorner(1, &p[3], &white, uv[3]);
    clipTexturedTriangle(ctx);
    frameB.triangles.flushTriangles(device);
    // An empty batch keeps the quad from being drawn again with the next triangles.
    frameB.triangles.count = 0;
}

}  // namespace zel
