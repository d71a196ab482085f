// Display device set-up and shutdown: the software device on the show's window or capture,
// its back-buffer and depth formats, the resting states and the two shared vertex batches.
#pragma once

#include <cstdint>

#include "device/Device.h"

namespace zel {

class FrameSink;
struct VertexBatch;

struct DeviceParams {
    uint32_t width = 640, height = 480;  // screen size (the window's client area when windowed)
    int32_t bitsPerPixel = 32;           // fullscreen: 32 gives X8R8G8B8, anything else R5G6B5
    bool fullscreen = false;
    FrameSink* sink = nullptr;           // where presented frames go; null drops them
    DisplayMode desktopMode{640, 480, 60, Format::X8R8G8B8};  // the desktop's current mode

    // Adapter options, so tests can stand in for other machines.
    bool deviceAvailable = true;          // false: creating the device fails
    bool supportsD24S8 = true;            // answer of the depth-format check
    uint32_t availableTextureMem = 256u << 20;
    uint32_t maxTextureSize = 4096;
    bool renderTargetTextures = true;
    int threads = 0;                      // rasterizer threads; 0 picks from the core count
};

// What set-up made; the Player keeps depthFormat for its own depth surfaces.
struct DisplayDevice {
    Ref<Device> device;
    Format depthFormat = Format::Unknown;
    Format backBufferFormat = Format::Unknown;
};

// Depth format for a back-buffer format: D16 with a 16-bit back buffer or without D24S8.
Format chooseDepthFormat(Format backBufferFormat, bool supportsD24S8);
// Back-buffer format: the desktop's when windowed, else from the bits per pixel.
Format chooseBackBufferFormat(const DeviceParams& params);

// Creates the device, sets the resting states, gives both batches 12000 vertices and creates
// triangleBatch's buffer, then lineBatch's. kOk, or kFail with out left empty when no device
// can be made or there is no memory for its buffers.
Result setUpDevice(const DeviceParams& params, VertexBatch& triangleBatch, VertexBatch& lineBatch,
                   DisplayDevice& out);

// Releases triangleBatch's buffer, then lineBatch's, then the device.
void shutDownDevice(VertexBatch& triangleBatch, VertexBatch& lineBatch, DisplayDevice& display);

}  // namespace zel
