// What drawing one frame needs: made once per frame by whoever draws it (the player, the tests,
// the benchmarks and fuzzers) and handed down by reference to every drawer.
#pragma once

#include <cstdint>

#include "clip/VertexBatch.h"
#include "device/Device.h"

namespace zel {

struct RenderContext {
    Device& device;
    VertexBatch& triangles;
    VertexBatch& lines;
    // The target drawn into, in pixels: the screen, or a 512 x 512 picture.
    int32_t screenWidth = 0, screenHeight = 0;
    Surface* probe = nullptr;  // the flares' one-pixel occlusion probe; null: flares are seen
    double millis = 0.0;       // the clock as this frame began; flare fades run on it
    int32_t beat = 0;          // the music's beat value; gates transparent outlines
};

}  // namespace zel
