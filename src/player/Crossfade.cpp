// Render-in-picture passes and cross-fades, in render-target and in copy mode.
#include "player/Crossfade.h"

#include <algorithm>
#include <cstdio>

#include "clip/PolygonClipper.h"
#include "clip/VertexBatch.h"
#include "render/SceneRenderer.h"
#include "scene/Scene.h"

namespace zel {
namespace {

constexpr double kQuadDepth = 1000.0;

Format displayFormat(Device& device) {
    DisplayMode mode;
    device.getDisplayMode(mode);
    return mode.format;
}

}  // namespace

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

void renderInPicture(Device& device, Scene& scene, double sceneTime, Picture& picture,
                     const PictureTargets& targets, int32_t screenWidth, int32_t screenHeight) {
    if (!picture.texture) return;
    Ref<Surface> target, pictureSurface;
    device.getRenderTarget(target);
    picture.texture->getSurfaceLevel(0, pictureSurface);
    if (!target || !pictureSurface) return;

    scene.screenWidth = kRenderPictureSize;
    scene.screenHeight = kRenderPictureSize;
    if (!targets.copyFallback) {
        Ref<Surface> depth;
        device.getDepthStencilSurface(depth);
        // A picture that cannot be a render target is left as it is rather than letting the
        // scene land on the screen.
        if (succeeded(device.setRenderTarget(pictureSurface.get(), targets.depthSurface.get()))) {
            renderScene(scene, sceneTime);
            device.setRenderTarget(target.get(), depth.get());
        }
    } else {
        renderScene(scene, sceneTime);
        // Only what the back buffer holds can be copied: a screen smaller than the picture
        // fills just its top-left part.
        const SurfaceDesc from = target->desc();
        const Rect rect{0, 0, std::min<int32_t>(kRenderPictureSize, from.width),
                        std::min<int32_t>(kRenderPictureSize, from.height)};
        device.copyRects(target.get(), &rect, 1, pictureSurface.get(), nullptr);
    }
    scene.screenWidth = screenWidth;
    scene.screenHeight = screenHeight;
}

int32_t powerOfTwoAtLeast(int32_t n) {
    int32_t p = 1;
    while (p < n && p < (1 << 30)) p <<= 1;
    return p;
}

bool setUpCrossfade(CrossfadeTarget& target) {
    if (target.device == nullptr) return false;
    Device& device = *target.device;
    const Format format = displayFormat(device);
    target.textureWidth = powerOfTwoAtLeast(target.screenWidth);
    target.textureHeight = powerOfTwoAtLeast(target.screenHeight);
    const auto w = static_cast<uint32_t>(target.textureWidth);
    const auto h = static_cast<uint32_t>(target.textureHeight);

    Ref<Texture> texture;
    if (succeeded(
            device.createTexture(w, h, 1, kUsageRenderTarget, format, Pool::Default, texture)) &&
        texture) {
        Ref<Surface> depth;
        if (failed(device.createDepthStencilSurface(w, h, target.depthFormat, depth)) || !depth) {
            std::fprintf(stderr, "zelvanor: crossfade: cannot make a %u x %u depth surface\n", w,
                         h);
            return false;
        }
        target.depthSurface = depth;
        target.copyMode = false;
    } else {
        texture.reset();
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

void drawCrossfade(CrossfadeTarget& target, Scene& a, double timeA, Scene& b, double timeB,
                   int32_t alpha) {
    renderScene(b, timeB);
    if (alpha >= 255) return;
    if (target.device == nullptr || !target.texture || target.batch == nullptr ||
        !target.batch->writable())
        return;
    Device& device = *target.device;

    int32_t transparency;
    {
        Ref<Surface> backBuffer, textureSurface;
        device.getRenderTarget(backBuffer);
        target.texture->getSurfaceLevel(0, textureSurface);
        if (!target.copyMode) {
            Ref<Surface> depth;
            device.getDepthStencilSurface(depth);
            device.setRenderTarget(textureSurface.get(), target.depthSurface.get());
            renderScene(a, timeA);  // into the texture's top-left screen-sized part
            device.setRenderTarget(backBuffer.get(), depth.get());
            transparency = alpha;  // the texture holds A, the back buffer B
        } else {
            device.copyRects(backBuffer.get(), nullptr, 0, textureSurface.get(), nullptr);
            renderScene(a, timeA);
            transparency = 255 - alpha;  // the texture holds B, the back buffer A
        }
    }

    device.setRenderState(RenderState::ZEnable, kDepthFalse);
    device.setRenderState(RenderState::ZWriteEnable, 0);
    device.setRenderState(RenderState::AlphaBlendEnable, 1);
    device.setRenderState(RenderState::SrcBlend, kBlendSrcAlpha);
    device.setRenderState(RenderState::DestBlend, kBlendInvSrcAlpha);
    device.setTextureStageState(0, TextureStageState::MinFilter, kFilterPoint);
    device.setTextureStageState(0, TextureStageState::MagFilter, kFilterPoint);
    device.setTexture(0, target.texture.get());

    const double w = target.screenWidth, h = target.screenHeight;
    // Maps the texture's top-left screen-sized area onto the screen.
    const double u = (w + 1.0) / (target.textureWidth + 1.0);
    const double v = (h + 1.0) / (target.textureHeight + 1.0);
    const Point3 p[4] = {
        {0, 0, kQuadDepth}, {w, 0, kQuadDepth}, {w, h, kQuadDepth}, {0, h, kQuadDepth}};
    const double uv[4][2] = {{0, 0}, {u, 0}, {u, v}, {0, v}};
    const ColourRgb white{1.0, 1.0, 1.0};
    ClipContext ctx;
    ctx.device = &device;
    ctx.batch = target.batch;
    ctx.screenWidth = target.screenWidth;
    ctx.screenHeight = target.screenHeight;
    ctx.surfaceColour = 0xFFFFFF;
    ctx.transparency = std::clamp(transparency, 0, 255);
    ctx.setCorner(0, &p[0], &white, uv[0]);
    ctx.setCorner(1, &p[1], &white, uv[1]);
    ctx.setCorner(2, &p[2], &white, uv[2]);
    clipTexturedTriangle(ctx);
    ctx.setCorner(1, &p[3], &white, uv[3]);
    clipTexturedTriangle(ctx);
    target.batch->flushTriangles(device);
    target.batch->count = 0;

    device.setRenderState(RenderState::ZEnable, kDepthTrue);
    device.setRenderState(RenderState::ZWriteEnable, 1);
    device.setRenderState(RenderState::AlphaBlendEnable, 0);
    device.setTextureStageState(0, TextureStageState::MinFilter, kFilterLinear);
    device.setTextureStageState(0, TextureStageState::MagFilter, kFilterLinear);
    device.setTexture(0, nullptr);
}

}  // namespace zel
