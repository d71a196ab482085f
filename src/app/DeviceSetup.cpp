// Device set-up and shutdown on the software device.
#include "app/DeviceSetup.h"

#include "device/SoftwareDevice.h"
#include "clip/DrawingStates.h"
#include "clip/VertexBatch.h"

namespace zel {

// Turns a DeviceParams into a working software device with its formats chosen, the resting states
// applied and a buffer in both vertex batches, and takes these down again. The back-buffer format
// is picked first because the depth format depends on it. The caller's DisplayDevice is cleared at
// the start and filled only after the last step that can fail, so on kFail it holds no device.
constexpr int32_t kBatchCapacity = 12000;

Format chooseDepthFormat(Format backBufferFormat, bool supportsD24S8) {
    // A windowed run on an R5G6B5 desktop therefore gets D16 even when D24S8 is supported, since
    // its back buffer takes the desktop's format.
    return (!supportsD24S8 || backBufferFormat == Format::R5G6B5) ? Format::D16 : Format::D24S8;
}

Format chooseBackBufferFormat(const DeviceParams& params) {
    if (!params.fullscreen) return params.desktopMode.format;
    return params.bitsPerPixel == 32 ? Format::X8R8G8B8 : Format::R5G6B5;
}

Result setUpDevice(const DeviceParams& params, VertexBatch& triangleBatch, VertexBatch& lineBatch,
                   DisplayDevice& out) {
    out = DisplayDevice{};
    if (!params.deviceAvailable) return kFail;

    SoftwareDeviceConfig c;
    c.width = params.width;
    c.height = params.height;
    c.backBufferFormat = chooseBackBufferFormat(params);
    // The adapter's answer for D24S8 is asked with X8R8G8B8, whatever the desktop runs.
    c.depthFormat = chooseDepthFormat(c.backBufferFormat, params.supportsD24S8);
    c.windowed = !params.fullscreen;
    // Fullscreen, the mode is the requested size at the desktop's refresh rate; windowed, it is
    // the desktop's own mode, whose size may differ from width and height.
    c.displayMode = params.fullscreen
                        ? DisplayMode{params.width, params.height, params.desktopMode.refreshRate,
                                      c.backBufferFormat}
                        : params.desktopMode;
    c.availableTextureMem = params.availableTextureMem;
    c.maxTextureSize = params.maxTextureSize;
    c.renderTargetTextures = params.renderTargetTextures;
    c.supportsD24S8 = params.supportsD24S8;
    c.sink = params.sink;
    c.threads = params.threads;
    Ref<Device> device = createSoftwareDevice(c);
    if (!device) return kFail;

    applyRestingStates(*device);

    triangleBatch.capacity = kBatchCapacity;
    lineBatch.capacity = kBatchCapacity;
    // A batch without its buffer could draw nothing, so a device without room for both is a
    // set-up that failed.
    if (!triangleBatch.create(*device) || !lineBatch.create(*device)) {
        // When only the second create fails, triangleBatch already holds its buffer, so both are
        // released before giving up.
        triangleBatch.release();
        lineBatch.release();
        return kFail;
    }

    out.device = device;
    out.depthFormat = c.depthFormat;
    out.backBufferFormat = c.backBufferFormat;
    return kOk;
}

void shutDownDevice(VertexBatch& triangleBatch, VertexBatch& lineBatch, DisplayDevice& display) {
    triangleBatch.release();
    lineBatch.release();
    display.device.reset();
}

}  // namespace zel
