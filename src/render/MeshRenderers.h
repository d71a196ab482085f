// The seven ways of drawing one scene object for the current frame; all share one polygon
// pipeline: near-plane count, fog skip, screen rejection, facing, near-plane cut, lighting,
// projection, then the clippers.
#pragma once

#include "scene/SceneObject.h"

namespace zel {

// Camera-space depth in front of which polygons are cut; z = 0.5 itself is in front.
constexpr double kNearPlane = 0.5;

// Each takes the object, with its per-frame settings written by its pass, and the scene's
// lights (the head of the list, may be null).
void renderSmooth(SceneObject& object, const Light* lights);
void renderSmoothTextured(SceneObject& object, const Light* lights);
void renderFlat(SceneObject& object, const Light* lights);
void renderFlatTextured(SceneObject& object, const Light* lights);
void renderOutline(SceneObject& object, const Light* lights);
void renderTransparentOutline(SceneObject& object, const Light* lights);
void renderTransparentOutlineTextured(SceneObject& object, const Light* lights);

// The object's own drawing: the lens-flare renderer for flares, renderFlatTextured otherwise.
void renderObject(SceneObject& object, const Light* lights);

}  // namespace zel
