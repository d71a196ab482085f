// The software implementation of Device, and the adapter that stands in for the display
// system's device factory.
#pragma once

#include "device/Device.h"

namespace zel {

class FrameSink;

struct SoftwareDeviceConfig {
    uint32_t width = 640, height = 480;          // back buffer
    Format backBufferFormat = Format::X8R8G8B8;  // X8R8G8B8 or R5G6B5
    Format depthFormat = Format::D24S8;          // automatic depth surface; Unknown for none
    bool windowed = true;
    DisplayMode displayMode{640, 480, 60, Format::X8R8G8B8};  // what getDisplayMode reports
    uint32_t availableTextureMem = 256u << 20;   // bytes
    uint32_t maxTextureSize = 4096;              // largest width and height
    bool renderTargetTextures = true;            // false: createTexture refuses kUsageRenderTarget
    bool supportsD24S8 = true;                   // answer of the adapter's depth-format check
    FrameSink* sink = nullptr;                   // where present hands the back buffer; may be null
    int threads = 0;                             // rasterizer threads; 0 picks from the core count
};

// Returns null when the configuration cannot be honoured (zero size, unknown format).
Ref<Device> createSoftwareDevice(const SoftwareDeviceConfig& config);

}  // namespace zel
