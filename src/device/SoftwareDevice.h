// The software implementation of Device, and the adapter that stands in for the display
// system's device factory.
#pragma once

#include <cstdint>
#include <vector>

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

// The functions below act on a device made by createSoftwareDevice and do nothing (or return
// empty results) for any other Device.

// Where present hands the back buffer from now on; null drops frames.
void setFrameSink(Device& device, FrameSink* sink);

// The back buffer as 0x00RRGGBB, row by row (width x height values); empty when unavailable.
std::vector<uint32_t> readBackBuffer(Device& device);
// Any colour surface of the device as 0xAARRGGBB (formats without alpha read alpha 255).
bool readSurface(Surface& surface, std::vector<uint32_t>& argb);

// Work done since the device was made.
struct RasterCounters {
    uint64_t drawCalls = 0;
    uint64_t trianglesIn = 0, trianglesRasterized = 0;  // rasterized: survived cull and bounds
    uint64_t linesIn = 0, pointsIn = 0;
    uint64_t pixelsShaded = 0;  // covered pixels handed to the pixel stage
};
RasterCounters rasterCounters(Device& device);

// Where the pipeline's time went since the device was made, in nanoseconds. The calling thread
// records draws; at each flush the threads set up and bin the primitives, then shade tiles.
// Set-up, binning and shading are summed over the threads.
struct PipelineTimes {
    int64_t recordingNanos = 0;  // the calling thread in draws and clears: state, vertex fetch
    int64_t setupNanos = 0, binningNanos = 0, shadingNanos = 0;
    int64_t flushNanos = 0;  // the calling thread waiting for flushes, wall clock
    uint64_t flushes = 0;
    // Flushes shaded on more than one thread: the threads' shading summed, and the busiest
    // thread's, so busiest x threads / shading is 1 when the tiles kept every thread equally busy.
    int64_t parallelShadingNanos = 0, parallelBusiestNanos = 0;
    int parallelThreads = 0;
};
PipelineTimes pipelineTimes(Device& device);
// Draws everything the device has recorded, as present does (for timing a draw on its own).
void finishDrawing(Device& device);
// With skip on, draws are set up and counted but no pixel is touched (to time the rest).
void setRasterSkip(Device& device, bool skip);
// With depth bounds off, no triangle is left undrawn for lying behind what is stored (to
// compare them: the pixels are the same either way).
void setDepthBounds(Device& device, bool on);

}  // namespace zel
