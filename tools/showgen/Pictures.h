// The show's pictures: overlays named by the script, the lens flare and the object textures.
#pragma once

#include "Image.h"

namespace zel::showgen {

// Overlays. The tt pictures are RGB whose red channel doubles as their alpha (the script merges
// each with itself); traka strips are RGBA bands for 1.8 x 0.15 of the screen; the title card
// is drawn additively, so its background is black.
Image makeTt04();
Image makeTt05();
Image makeTt06();
Image makeTt07();
Image makeTraka02();
Image makeTraka10();
Image makeTraka06();
Image makeRealTitle();
// Soft radial flare, black towards every edge so its square never shows.
Image makeLens();

// Object textures (they tile: the maps wrap).
Image makePanelTexture();
Image makeWindowsTexture();
Image makeGridTexture();
Image makeMarbleTexture();
Image makePlanetTexture();
Image makeHaloTexture();
Image makeRingsTexture();

}  // namespace zel::showgen
