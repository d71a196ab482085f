// Scenes drawn somewhere other than straight onto the screen: into a 512 x 512 picture
// (render-in-picture) and into an off-screen texture blended over the new scene (cross-fade).
// Both render into a texture where the device allows it, and otherwise render into the back
// buffer and copy.
#pragma once

#include <cstdint>

#include "clip/RenderContext.h"
#include "device/Device.h"
#include "player/Picture.h"

namespace zel {

class Scene;

constexpr int32_t kRenderPictureSize = 512;

// What every render-in-picture pass shares: the depth surface of the last createpic and
// whether the device had to fall back to copying.
struct PictureTargets {
    Ref<Surface> depthSurface;
    bool copyFallback = false;
};

// createpic: picture gets a 512 x 512 render-target texture in the display format and targets
// a new shared depth surface; a device without render-target textures gives a plain texture and
// copyFallback. False (one line on stderr) when no texture or no depth surface can be made.
bool createRenderPicture(Device& device, Format depthFormat, Picture& picture,
                         PictureTargets& targets);

// One render-in-picture pass: scene drawn at sceneTime into picture, as if the screen were
// 512 x 512.
void renderInPicture(const RenderContext& frame, Scene& scene, double sceneTime, Picture& picture,
                     const PictureTargets& targets);

// The off-screen image of a cross-fade, made by setUpCrossfade.
struct CrossfadeTarget {
    Ref<Texture> texture;
    Ref<Surface> depthSurface;                    // render-target mode only
    int32_t textureWidth = 0, textureHeight = 0;  // powers of two covering the screen
    bool copyMode = false;  // false: render into the texture; true: copy the back buffer into it
};

// The smallest power of two at least n (n itself when it is one); 1 for n below 2.
int32_t powerOfTwoAtLeast(int32_t n);

// The target for a screen of screenWidth x screenHeight pixels, with a depth surface of
// depthFormat where the device renders into textures. False (one line on stderr) when the
// texture or its depth surface cannot be made.
bool setUpCrossfade(Device& device, int32_t screenWidth, int32_t screenHeight, Format depthFormat,
                    CrossfadeTarget& target);

// A at timeA weighted (255 - alpha) / 255 over B at timeB weighted alpha / 255; alpha 255 and
// beyond renders B alone. Expects beginScene; draws into the current render target. The two
// frames differ only in the beat each scene is drawn with.
void drawCrossfade(const CrossfadeTarget& target, const RenderContext& frameA, Scene& a,
                   double timeA, const RenderContext& frameB, Scene& b, double timeB,
                   int32_t alpha);

}  // namespace zel
