// The per-frame scene render: everything is moved, transformed and projected before anything
// is drawn; opaque passes first with depth writes, the three additive passes after them.
#include "render/SceneRenderer.h"

#include <cmath>

#include "device/StageTimes.h"
#include "clip/VertexBatch.h"
#include "render/MeshRenderers.h"

namespace zel {

namespace {

void flushTriangles(RenderPass& pass) {
    if (!pass.triangleBatch || !pass.device) return;
    pass.triangleBatch->flushTriangles(*pass.device);
    pass.triangleBatch->count = 0;
}

void flushLines(RenderPass& pass, VertexBatch* batch) {
    if (!batch || !pass.device) return;
    batch->flushLines(*pass.device);
    batch->count = 0;
}

void lightsToCameraSpace(LightList& lights) {
    for (Light* l = lights.head; l; l = l->next) {
        buildLightView(*l);
        transformLight(*l);
    }
}

void handSettings(const RenderPass& pass, SceneObject& o) {
    o.screenHeight = pass.screenHeight;
    o.screenWidth = pass.screenWidth;
    o.device = pass.device;
    o.triangleBatch = pass.triangleBatch;
    o.ambient = pass.ambient;
    o.fogDistance = pass.fogDistance;
}

// Source colour times itself added to the target; no depth writes, so opaque geometry drawn
// earlier still hides these passes.
void additiveOn(Device* d) {
    if (!d) return;
    d->setRenderState(RenderState::AlphaBlendEnable, 1);
    d->setRenderState(RenderState::SrcBlend, kBlendSrcColor);
    d->setRenderState(RenderState::DestBlend, kBlendOne);
    d->setRenderState(RenderState::ZWriteEnable, kDepthFalse);
}

void additiveOff(Device* d) {
    if (!d) return;
    d->setRenderState(RenderState::AlphaBlendEnable, 0);
    d->setRenderState(RenderState::ZWriteEnable, kDepthTrue);
}

// Untextured objects share the triangle batch and one flush; textured objects flush their own
// triangles afterwards, so no untextured triangle is ever drawn with an object's texture bound.
// A flare is drawn by its own renderer even when its lens picture is missing.
bool textured(const SceneObject& o) {
    return o.picture != nullptr || o.isLensFlare();
}

// The faces a planar map saw edge-on have no texture: they are drawn with the untextured
// objects, and the object's textured draw leaves them out.
bool drawnUntextured(const SceneObject& o) {
    return !textured(o) || (o.edgeOnFaces && !o.isLensFlare());
}

template <class Untextured, class Textured>
void drawGroups(RenderPass& pass, Untextured untexturedDraw, Textured texturedDraw,
                VertexBatch* lineBatch = nullptr) {
    for (SceneObject* o = pass.head; o; o = o->next) {
        if (!drawnUntextured(*o)) continue;
        handSettings(pass, *o);
        untexturedDraw(*o);
    }
    flushTriangles(pass);
    if (lineBatch) flushLines(pass, lineBatch);
    for (SceneObject* o = pass.head; o; o = o->next) {
        if (!textured(*o)) continue;
        handSettings(pass, *o);
        texturedDraw(*o);
    }
}

void refresh(RenderPass& pass, const Scene& scene) {
    pass.screenHeight = scene.screenHeight;
    pass.screenWidth = scene.screenWidth;
    pass.triangleBatch = scene.triangleBatch;
    pass.device = scene.device;
    pass.ambient = &scene.ambient;
    pass.fogDistance = scene.fogDistance;
}

}  // namespace

double wrapSceneTime(double time, bool looping, int32_t lastFrame) {
    // A lastFrame of 0 or less would never end the wrap.
    if (!looping || lastFrame <= 0) return time;
    const double last = lastFrame;
    // Far beyond the end, skip the whole loops at once rather than one by one.
    if (time > last * 1e6) time = std::fmod(time, last) + last;
    while (time > last) time -= last;
    return time;
}

void buildLightView(Light& light) {
    const Camera* cam = light.camera;
    const Point3 at = cam ? cam->position : Point3{};
    double r[3][3];
    inverseCameraRotation(cam ? cam->pitch : 0.0, cam ? cam->heading : 0.0, cam ? cam->bank : 0.0,
                          r);
    for (int row = 0; row < 3; ++row)
        for (int c = 0; c < 3; ++c) {
            light.viewTranslation[row][c] = row == c ? 1.0 : 0.0;
            light.viewRotation[row][c] = r[row][c];
        }
    light.viewTranslation[3][0] = -at.x;
    light.viewTranslation[3][1] = -at.y;
    light.viewTranslation[3][2] = -at.z;
    for (int row = 0; row < 4; ++row)
        for (int c = 0; c < 3; ++c)
            light.viewMatrix[row][c] = light.viewTranslation[row][0] * r[0][c] +
                                       light.viewTranslation[row][1] * r[1][c] +
                                       light.viewTranslation[row][2] * r[2][c];
}

void transformLight(Light& light) {
    const Point3& p = light.position;
    const auto& m = light.viewMatrix;
    light.viewPosition = {p.x * m[0][0] + p.y * m[1][0] + p.z * m[2][0] + m[3][0],
                          p.x * m[0][1] + p.y * m[1][1] + p.z * m[2][1] + m[3][1],
                          p.x * m[0][2] + p.y * m[1][2] + p.z * m[2][2] + m[3][2]};
}

void preparePass(RenderPass& pass) {
    for (SceneObject* o = pass.head; o; o = o->next) {
        o->screenWidth = pass.screenWidth;
        o->screenHeight = pass.screenHeight;
        if (!o->camera) continue;  // an object without a camera cannot be placed
        o->updateTransform();
        o->transformPoints();
        o->projectPoints();
    }
}

void renderSmoothPass(RenderPass& pass, LightList& lights) {
    lightsToCameraSpace(lights);
    drawGroups(
        pass, [&](SceneObject& o) { renderSmooth(o, lights.head); },
        [&](SceneObject& o) { renderSmoothTextured(o, lights.head); });
}

void renderFlatPass(RenderPass& pass, LightList& lights) {
    lightsToCameraSpace(lights);
    drawGroups(
        pass, [&](SceneObject& o) { renderFlat(o, lights.head); },
        [&](SceneObject& o) {
            o.probeSurface = pass.probeSurface;
            if (o.isLensFlare()) {
                auto& flare = static_cast<FlareObject&>(o);
                flare.fullIntensity = pass.flareSize;
                flare.slowFlares = pass.slowFlares;
            }
            renderObject(o, lights.head);
        });
}

void renderOutlinePass(RenderPass& pass, LightList& lights) {
    lightsToCameraSpace(lights);
    additiveOn(pass.device);
    // Textures play no part here: every object is outlined into the triangle batch, which
    // then holds nothing but lines.
    for (SceneObject* o = pass.head; o; o = o->next) {
        handSettings(pass, *o);
        renderOutline(*o, lights.head);
    }
    flushLines(pass, pass.triangleBatch);
    additiveOff(pass.device);
}

void renderTransparentOutlinePass(RenderPass& pass, LightList& lights) {
    lightsToCameraSpace(lights);
    additiveOn(pass.device);
    drawGroups(
        pass,
        [&](SceneObject& o) {
            o.lineBatch = pass.lineBatch;
            o.hideInFog = pass.hideInFog;
            o.spectrumLevel = pass.spectrumLevel;
            renderTransparentOutline(o, lights.head);
        },
        [&](SceneObject& o) {
            o.lineBatch = pass.lineBatch;
            o.hideInFog = pass.hideInFog;
            renderTransparentOutlineTextured(o, lights.head);
        },
        pass.lineBatch);
    additiveOff(pass.device);
}

void renderTransparentPass(RenderPass& pass, LightList& lights) {
    lightsToCameraSpace(lights);
    additiveOn(pass.device);
    drawGroups(
        pass, [&](SceneObject& o) { renderFlat(o, lights.head); },
        [&](SceneObject& o) { renderObject(o, lights.head); });
    additiveOff(pass.device);
}

void renderScene(Scene& scene, double time) {
    scene.lastSceneTime = time;
    Device* device = scene.device;
    if (device) device->clear(0, nullptr, kClearTarget | kClearZBuffer, scene.fogColour, 1.0f, 0);
    const double t = wrapSceneTime(time, scene.looping, scene.lastFrame);
    const bool fog = scene.fogDistance != 0.0;
    if (fog && device) {
        device->setRenderState(RenderState::FogEnable, 1);
        device->setRenderState(RenderState::FogColor, scene.fogColour);
    }

    StageTimes* times = device ? device->stageTimes() : nullptr;
    StageScope motion(times, Stage::Motion);
    refresh(scene.flatPass, scene);
    scene.flatPass.probeSurface = scene.probeSurface;
    scene.flatPass.flareSize = scene.flareSize;
    scene.flatPass.slowFlares = scene.slowFlares;
    evaluateObjectMotion(scene.flatPass, t);
    scene.flatPass.spectrumLevel = scene.spectrumLevel;
    for (RenderPass* p : {&scene.smoothPass, &scene.outlinePass, &scene.transparentPass}) {
        refresh(*p, scene);
        evaluateObjectMotion(*p, t);
    }
    refresh(scene.transparentOutlinePass, scene);
    scene.transparentOutlinePass.lineBatch = scene.lineBatch;
    evaluateObjectMotion(scene.transparentOutlinePass, t);
    scene.transparentOutlinePass.spectrumLevel = scene.spectrumLevel;

    evaluateLightMotion(scene.lights, t);
    // Screen width x zoom / 3.23: a 640-pixel target at zoom 3.23 has a focal length of 640.
    scene.camera.focalLength = scene.screenWidth / (3.23 / scene.zoomFactor);
    evaluateCameraMotion(scene.camera, t);

    for (RenderPass* p : {&scene.flatPass, &scene.smoothPass, &scene.outlinePass,
                          &scene.transparentPass, &scene.transparentOutlinePass})
        preparePass(*p);

    StageScope passes(times, Stage::Clipping);  // inside it, the renderers mark their lighting
    renderSmoothPass(scene.smoothPass, scene.lights);
    renderFlatPass(scene.flatPass, scene.lights);
    // The additive passes fade towards black, so they vanish into the fog instead of
    // brightening it.
    if (scene.hideTransparentInFog && device) device->setRenderState(RenderState::FogColor, 0);
    scene.transparentPass.hideInFog = scene.hideTransparentInFog;
    scene.transparentOutlinePass.hideInFog = scene.hideTransparentInFog;
    scene.outlinePass.hideInFog = scene.hideTransparentInFog;
    renderOutlinePass(scene.outlinePass, scene.lights);
    renderTransparentOutlinePass(scene.transparentOutlinePass, scene.lights);
    renderTransparentPass(scene.transparentPass, scene.lights);
    if (device) device->setRenderState(RenderState::FogEnable, 0);
}

}  // namespace zel
