// Lens flares: a one-pixel occlusion probe at the light, the slow-fade bookkeeping, and the
// additive draw of the flare square.
#pragma once

#include "clip/RenderContext.h"
#include "scene/Scene.h"

namespace zel {

// Draws one flare of the scene into the frame's triangle batch (empty on entry) with the flat
// pass's states in force: depth test on, blending off, no texture, the scene's fog enabled when
// it has fog. The slow fades start at the frame's clock reading. Without a probe surface, or
// when the target's pixel cannot be read back, the flare counts as visible.
void renderLensFlare(const RenderContext& frame, const Scene& scene, FlareObject& flare);

}  // namespace zel
