// The software Device inside: its resources and fixed-function state (SoftwareDevice.cpp,
// DeviceState.cpp) and the draws and clears it records into its pipeline (DrawRecording.cpp).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "device/Rasterizer.h"
#include "device/SoftwareDevice.h"
#include "device/SoftwareResources.h"
#include "device/TilePipeline.h"

namespace zel {

// Byte offsets of the parts of a vertex format with pre-transformed positions.
struct VertexLayout {
    uint32_t size = 0;
    // Signed so that -1, which is no byte offset, can mark a part the vertex format does not
    // carry.
    int diffuse = -1, specular = -1, tex = -1;
};

// A sparse set of states: a state without a map entry is not part of the block, which differs from
// an entry holding 0. Textures and the vertex format need their has flags for the same reason,
// since a null texture or an fvf of 0 is itself a value a block can hold.
struct StateBlock {
    std::map<uint32_t, uint32_t> renderStates;
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> stageStates;
    bool hasTexture[kTextureStageCount] = {};
    Ref<Texture> textures[kTextureStageCount];
    bool hasFvf = false;
    uint32_t fvf = 0;
};

class SoftwareDevice final : public Device {
public:
    explicit SoftwareDevice(const SoftwareDeviceConfig& c);
    // A constructor cannot return a Result, so a missing back buffer is how a failed set-up shows.
    // Check this before using the device.
    bool ready() const { return bool(backBuffer_); }

    // Answers from the configuration and does not ask the real display.
    Result getDisplayMode(DisplayMode& out) override {
        out = config_.displayMode;
        return kOk;
    }
    uint32_t getAvailableTextureMem() override;
    Result getDeviceCaps(DeviceCaps& out) override {
        out.maxTextureWidth = out.maxTextureHeight = config_.maxTextureSize;
        return kOk;
    }

    Result createTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                         Format format, Pool pool, Ref<Texture>& out) override;
    Result createDepthStencilSurface(uint32_t width, uint32_t height, Format format,
                                     Ref<Surface>& out) override;
    Result createImageSurface(uint32_t width, uint32_t height, Format format,
                              Ref<Surface>& out) override;
    Result createVertexBuffer(uint32_t bytes, uint32_t usage, uint32_t fvf, Pool pool,
                              Ref<VertexBuffer>& out) override;

    Result getBackBuffer(Ref<Surface>& out) override {
        out = Ref<Surface>(backBuffer_);
        return kOk;
    }
    Result getRenderTarget(Ref<Surface>& out) override {
        out = Ref<Surface>(colourTarget_);
        return kOk;
    }
    // Without a depth target, out is still assigned, to null, and the result is kFail. Drawing
    // without depth is a valid state, so callers have to expect this answer.
    Result getDepthStencilSurface(Ref<Surface>& out) override {
        out = Ref<Surface>(depthTarget_);
        return depthTarget_ ? kOk : kFail;
    }
    Result setRenderTarget(Surface* colour, Surface* depth) override;
    Result copyRects(Surface* source, const Rect* rects, uint32_t count, Surface* dest,
                     const Point* points) override;

    Result clear(uint32_t count, const Rect* rects, uint32_t flags, uint32_t colour, float z,
                 uint32_t stencil) override;
    // Scenes do not nest: a second beginScene before endScene is refused and leaves the open scene
    // as it was, and endScene is refused when no scene is open.
    Result beginScene() override {
        if (inScene_) return kInvalidCall;
        inScene_ = true;
        return kOk;
    }
    Result endScene() override {
        if (!inScene_) return kInvalidCall;
        inScene_ = false;
        return kOk;
    }
    Result present() override;

    Result setRenderState(RenderState state, uint32_t value) override;
    Result getRenderState(RenderState state, uint32_t& out) override;
    Result setTextureStageState(uint32_t stage, TextureStageState state, uint32_t value) override;
    Result getTextureStageState(uint32_t stage, TextureStageState state, uint32_t& out) override;
    Result setTexture(uint32_t stage, Texture* texture) override;

    Result setVertexShader(uint32_t fvf) override;
    Result setStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t stride) override;
    Result drawPrimitive(PrimitiveType type, uint32_t startVertex, uint32_t primitiveCount) override;

    Result beginStateBlock() override;
    Result endStateBlock(uint32_t& token) override;
    Result captureStateBlock(uint32_t token) override;
    Result applyStateBlock(uint32_t token) override;
    Result deleteStateBlock(uint32_t token) override;

    void setSink(FrameSink* sink) { config_.sink = sink; }
    RasterCounters counters();
    PipelineTimes times();
    // Draws recorded before the change are drawn (or skipped) as they were when recorded.
    void setSkip(bool skip) {
        finishDrawing();
        pipeline_.setSkip(skip);
    }
    void setDepthBounds(bool on) {
        finishDrawing();
        pipeline_.setDepthBounds(on);
    }
    SoftSurface* backBuffer() const { return backBuffer_.get(); }
    // Draws everything recorded and waits for it: before the CPU reads or copies pixels, and at
    // present.
    void finishDrawing();

private:
    ~SoftwareDevice() override;
    static void finishFromFence(void* self, const SoftSurface* s);

    void record(PrimitiveType type, const uint8_t* data, const VertexLayout& l,
                uint32_t primitiveCount, uint64_t vertices);
    // The recorded state the next draw uses, resolved again only after a state change.
    uint32_t drawState();
    void resolve(DrawState& s) const;
    void stateChanged() { stateValid_ = false; }
    // Holds the current targets until the draws recorded for them are done.
    void keepTargets();

    SoftwareDeviceConfig config_;
    // The budget and the fence are shared with the resources, which may be released after the
    // device is gone.
    std::shared_ptr<MemoryBudget> budget_;
    std::shared_ptr<DrawFence> fence_;
    TilePipeline pipeline_;
    // The last two are the surfaces drawn to now, held apart from the device's own so that
    // switching targets does not lose the back buffer or the automatic depth surface.
    Ref<SoftSurface> backBuffer_, autoDepth_, colourTarget_, depthTarget_;

    uint32_t renderStates_[kRenderStateCount] = {};
    uint32_t stageStates_[kTextureStageCount][kTextureStageStateCount] = {};
    // Holding a reference keeps a bound texture alive after the caller has let go of its own.
    Ref<SoftTexture> textures_[kTextureStageCount];
    uint32_t fvf_ = 0;
    Ref<SoftVertexBuffer> stream_;
    uint32_t stride_ = 0;

    std::map<uint32_t, std::unique_ptr<StateBlock>> blocks_;
    std::unique_ptr<StateBlock> recording_;
    uint32_t nextToken_ = 1;
    bool inScene_ = false;

    DrawState resolved_;        // valid while stateValid_
    bool stateValid_ = false;
    uint32_t recordedState_ = 0;  // resolved_ in the pipeline, while recordedBatch_ is current
    uint64_t recordedBatch_ = ~uint64_t(0);
    // The targets the recording holds on to.
    uint64_t keptBatch_ = ~uint64_t(0);
    const SoftSurface* keptColour_ = nullptr;
    const SoftSurface* keptDepth_ = nullptr;
    std::vector<RasterVertex> fetched_;  // reused across draws
    RasterCounters counters_;            // the calls and primitives in
    PipelineTimes times_;                // the calling thread's share
};

}  // namespace zel
