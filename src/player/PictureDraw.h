// Pictures and fades drawn over the rendered scene as screen-aligned quads through the
// screen-space clippers and the shared triangle batch.
#pragma once

#include <cstdint>

#include "clip/RenderContext.h"
#include "player/Picture.h"

namespace zel {

// Positions and sizes handed in are fractions of the frame's screen: x and width of its width,
// y and height of its height; (0.5, 0.5) is the centre. Opacity runs from 0 to 1. Everything is
// drawn through the frame's triangle batch.

// Stores the quad's corners in pixels of a screenWidth x screenHeight screen: c0 top left, c1
// top right, c2 bottom right, c3 bottom left.
void setCorners(Picture& picture, int32_t screenWidth, int32_t screenHeight, double x, double y,
                double width, double height);
// Turns the stored corners about the pivot (screen fractions); a positive angle (degrees) turns
// counter-clockwise on the screen.
void rotateCorners(Picture& picture, int32_t screenWidth, int32_t screenHeight, double pivotX,
                   double pivotY, double angle);

// The stored quad, blended by the texture alpha times the opacity (showpic).
void drawPicture(const RenderContext& frame, Picture& picture, double opacity);
// The stored quad, its colours added weighted by the opacity alone (addpic).
void drawPictureAdditive(const RenderContext& frame, Picture& picture, double opacity);
// A quad given directly, blended like drawPicture, leaving the stored corners alone.
void drawPictureAt(const RenderContext& frame, Picture& picture, double x, double y, double width,
                   double height, double opacity);

// Covers the screen with colour (0x00RRGGBB) at the opacity; opacity 0 draws nothing.
void drawFade(const RenderContext& frame, uint32_t colour, double opacity);

// The clippers' transparency for an opacity: (255 - opacity x 255) truncated, kept within
// 0..255 so that opacities outside 0..1 saturate instead of wrapping the alpha byte.
int32_t transparencyFor(double opacity);

}  // namespace zel
