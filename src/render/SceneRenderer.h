// Drawing one scene at one scene time: clear, fog, motion, the transform chain and the five
// render passes with their device states.
#pragma once

#include "clip/RenderContext.h"
#include "scene/Scene.h"

namespace zel {

// Into the device's current render target (frame.screenWidth x frame.screenHeight), inside
// beginScene. time is in the scene's frames; with looping it wraps at lastFrame (when lastFrame
// is above 0). Leaves fog and blending off, depth writes on and both batches empty.
void renderScene(const RenderContext& frame, Scene& scene, double time);

// Every object's transform chain for the frame's target size and clock reading.
void preparePass(const RenderContext& frame, RenderPass& pass);

// One pass of the scene each; the scene's lights are brought into camera space first.
void renderSmoothPass(const RenderContext& frame, Scene& scene, RenderPass& pass);
void renderFlatPass(const RenderContext& frame, Scene& scene, RenderPass& pass);
void renderOutlinePass(const RenderContext& frame, Scene& scene, RenderPass& pass);
void renderTransparentOutlinePass(const RenderContext& frame, Scene& scene, RenderPass& pass);
void renderTransparentPass(const RenderContext& frame, Scene& scene, RenderPass& pass);

// viewMatrix := [I; -camera position] x inverse camera rotation (rows kept in viewTranslation
// and viewRotation).
void buildLightView(Light& light);
// viewPosition := position x viewMatrix.
void transformLight(Light& light);

// The scene time after wrapping: time itself unless looping with lastFrame > 0, else time
// minus whole lastFrames until it is at most lastFrame.
double wrapSceneTime(double time, bool looping, int32_t lastFrame);

}  // namespace zel
