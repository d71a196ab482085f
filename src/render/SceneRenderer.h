// Drawing one scene at one scene time: clear, fog, motion, the transform chain and the five
// render passes with their device states.
#pragma once

#include "scene/Scene.h"

namespace zel {

// Into the device's current render target, inside beginScene. time is in the scene's frames;
// with looping it wraps at lastFrame (when lastFrame is above 0). Leaves fog and blending off,
// depth writes on and both batches empty.
void renderScene(Scene& scene, double time);

// Screen size from the pass, then every object's transform chain.
void preparePass(RenderPass& pass);

// One pass each; lights is the scene's light list, brought into camera space first.
void renderSmoothPass(RenderPass& pass, LightList& lights);
void renderFlatPass(RenderPass& pass, LightList& lights);
void renderOutlinePass(RenderPass& pass, LightList& lights);
void renderTransparentOutlinePass(RenderPass& pass, LightList& lights);
void renderTransparentPass(RenderPass& pass, LightList& lights);

// viewMatrix := [I; -camera position] x inverse camera rotation (rows kept in viewTranslation
// and viewRotation).
void buildLightView(Light& light);
// viewPosition := position x viewMatrix.
void transformLight(Light& light);

// The scene time after wrapping: time itself unless looping with lastFrame > 0, else time
// minus whole lastFrames until it is at most lastFrame.
double wrapSceneTime(double time, bool looping, int32_t lastFrame);

}  // namespace zel
