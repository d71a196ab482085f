// Lens flares: a one-pixel occlusion probe at the light, the slow-fade bookkeeping, and the
// additive draw of the flare square.
#pragma once

#include "scene/SceneObject.h"

namespace zel {

// Draws one flare into its triangleBatch (empty on entry) with the flat pass's states in force:
// depth test on, blending off, no texture, the scene's fog enabled when it has fog. When the
// target's pixel cannot be read back, the flare counts as visible.
void renderLensFlare(FlareObject& flare);

}  // namespace zel
