// The seven ways of drawing one scene object for the current frame; all share one polygon
// pipeline: near-plane count, fog skip, screen rejection, facing, near-plane cut, lighting,
// projection, then the clippers.
#pragma once

#include "clip/RenderContext.h"
#include "scene/Scene.h"

namespace zel {

// Camera-space depth in front of which polygons are cut; z = 0.5 itself is in front.
constexpr double kNearPlane = 0.5;

// Each draws one object of the scene, transformed and projected for this frame, with the
// scene's lights (in camera space), ambient light and fog.
void renderSmooth(const RenderContext& frame, const Scene& scene, SceneObject& object);
void renderSmoothTextured(const RenderContext& frame, const Scene& scene, SceneObject& object);
void renderFlat(const RenderContext& frame, const Scene& scene, SceneObject& object);
void renderFlatTextured(const RenderContext& frame, const Scene& scene, SceneObject& object);
void renderOutline(const RenderContext& frame, const Scene& scene, SceneObject& object);
void renderTransparentOutline(const RenderContext& frame, const Scene& scene, SceneObject& object);
void renderTransparentOutlineTextured(const RenderContext& frame, const Scene& scene,
                                      SceneObject& object);

// The object's own drawing: the lens-flare renderer for flares, renderFlatTextured otherwise.
void renderObject(const RenderContext& frame, const Scene& scene, SceneObject& object);

}  // namespace zel
