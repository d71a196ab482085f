// The per-frame scene render: everything is moved, transformed and projected before anything
// is drawn; opaque passes first with depth writes, the three additive passes after them.
#include "render/SceneRenderer.h"

#include <cmath>

#include "device/StageTimes.h"
#include "clip/DrawingStates.h"
#include "clip/VertexBatch.h"
#include "render/MeshRenderers.h"

namespace zel {

namespace {

void flushTriangles(const RenderContext& frame) {
    frame.triangles.flushTriangles(frame.device);
    frame.triangles.count = 0;
}

void flushLines(const RenderContext& frame, VertexBatch& batch) {
    batch.flushLines(frame.device);
    batch.count = 0;
}

void lightsToCameraSpace(LightList& lights) {
    for (const auto& l : lights) {
        buildLightView(*l);
        transformLight(*l);
    }
}

// Source colour times itself added to the target; no depth writes, so opaque geometry drawn
// earlier still hides these passes.
void setAdditive(DrawingStates& states) {
    states.set(RenderState::AlphaBlendEnable, 1)
        .set(RenderState::SrcBlend, kBlendSrcColor)
        .set(RenderState::DestBlend, kBlendOne)
        .set(RenderState::ZWriteEnable, kDepthFalse);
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
void drawGroups(const RenderContext& frame, RenderPass& pass, Untextured untexturedDraw,
                Textured texturedDraw, bool withLines = false) {
    for (const auto& o : pass.objects)
        if (drawnUntextured(*o)) untexturedDraw(*o);
    flushTriangles(frame);
    if (withLines) flushLines(frame, frame.lines);
    for (const auto& o : pass.objects)
        if (textured(*o)) texturedDraw(*o);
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

void preparePass(const RenderContext& frame, RenderPass& pass) {
    for (const auto& o : pass.objects) {
        if (!o->camera) continue;  // an object without a camera cannot be placed
        o->updateTransform(frame.screenWidth, frame.screenHeight, frame.millis);
        o->transformPoints();
        o->projectPoints();
    }
}

void renderSmoothPass(const RenderContext& frame, Scene& scene, RenderPass& pass) {
    lightsToCameraSpace(scene.lights);
    drawGroups(
        frame, pass, [&](SceneObject& o) { renderSmooth(frame, scene, o); },
        [&](SceneObject& o) { renderSmoothTextured(frame, scene, o); });
}

void renderFlatPass(const RenderContext& frame, Scene& scene, RenderPass& pass) {
    lightsToCameraSpace(scene.lights);
    drawGroups(
        frame, pass, [&](SceneObject& o) { renderFlat(frame, scene, o); },
        [&](SceneObject& o) {
            if (o.isLensFlare()) static_cast<FlareObject&>(o).fullIntensity = scene.flareSize;
            renderObject(frame, scene, o);
        });
}

void renderOutlinePass(const RenderContext& frame, Scene& scene, RenderPass& pass) {
    lightsToCameraSpace(scene.lights);
    DrawingStates states(frame.device);
    setAdditive(states);
    // Textures play no part here: every object is outlined into the triangle batch, which
    // then holds nothing but lines.
    for (const auto& o : pass.objects) renderOutline(frame, scene, *o);
    flushLines(frame, frame.triangles);
}

void renderTransparentOutlinePass(const RenderContext& frame, Scene& scene, RenderPass& pass) {
    lightsToCameraSpace(scene.lights);
    DrawingStates states(frame.device);
    setAdditive(states);
    drawGroups(
        frame, pass, [&](SceneObject& o) { renderTransparentOutline(frame, scene, o); },
        [&](SceneObject& o) { renderTransparentOutlineTextured(frame, scene, o); }, true);
}

void renderTransparentPass(const RenderContext& frame, Scene& scene, RenderPass& pass) {
    lightsToCameraSpace(scene.lights);
    DrawingStates states(frame.device);
    setAdditive(states);
    drawGroups(
        frame, pass, [&](SceneObject& o) { renderFlat(frame, scene, o); },
        [&](SceneObject& o) { renderObject(frame, scene, o); });
}

void renderScene(const RenderContext& frame, Scene& scene, double time) {
    scene.lastSceneTime = time;
    Device& device = frame.device;
    device.clear(0, nullptr, kClearTarget | kClearZBuffer, scene.fogColour, 1.0f, 0);
    const double t = wrapSceneTime(time, scene.looping, scene.lastFrame);
    const bool fog = scene.fogDistance != 0.0;
    DrawingStates states(device);
    if (fog) states.set(RenderState::FogEnable, 1).set(RenderState::FogColor, scene.fogColour);

    StageTimes* times = device.stageTimes();
    StageScope motion(times, Stage::Motion);
    for (RenderPass* p : {&scene.flatPass, &scene.smoothPass, &scene.outlinePass,
                          &scene.transparentPass, &scene.transparentOutlinePass})
        evaluateObjectMotion(*p, t);
    evaluateLightMotion(scene.lights, t);
    // Screen width x zoom / 3.23: a 640-pixel target at zoom 3.23 has a focal length of 640.
    scene.camera.focalLength = frame.screenWidth / (3.23 / scene.zoomFactor);
    evaluateCameraMotion(scene.camera, t);

    for (RenderPass* p : {&scene.flatPass, &scene.smoothPass, &scene.outlinePass,
                          &scene.transparentPass, &scene.transparentOutlinePass})
        preparePass(frame, *p);

    StageScope passes(times, Stage::Clipping);  // inside it, the renderers mark their lighting
    renderSmoothPass(frame, scene, scene.smoothPass);
    renderFlatPass(frame, scene, scene.flatPass);
    // The additive passes fade towards black, so they vanish into the fog instead of
    // brightening it.
    if (scene.hideTransparentInFog) states.set(RenderState::FogColor, 0);
    renderOutlinePass(frame, scene, scene.outlinePass);
    renderTransparentOutlinePass(frame, scene, scene.transparentOutlinePass);
    renderTransparentPass(frame, scene, scene.transparentPass);
}

}  // namespace zel
