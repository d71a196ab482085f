// A device that hands every call on to another and measures the time its draws, clears and
// copies (rasterizing) and present (presenting) take, for the show benchmark; it also hands the
// drawing code the StageTimes to mark its own stages in.
#pragma once

#include "device/Device.h"
#include "device/SoftwareDevice.h"
#include "device/StageTimes.h"

namespace zel {

// Wraps another device and passes calls through with their arguments and results unchanged, timing
// the ones that can cost drawing work. Those calls open a StageScope on times_ for as long as the
// inner call runs, and the drawing code marks its own stages in the same object through
// stageTimes. present is the one call split in two, so that drawing still outstanding is not
// counted as presenting.
class StageTimingDevice final : public Device {
public:
    // inner must not be null: the calls below go through it without a check.
    explicit StageTimingDevice(Ref<Device> inner) : inner_(std::move(inner)) {}

    // Answered here rather than by the inner device, so callers mark their stages in the same
    // times that the scopes below use. The pointer is valid only as long as this device lives.
    StageTimes* stageTimes() override { return &times_; }
    Device& inner() { return *inner_; }

    Result getDisplayMode(DisplayMode& out) override { return inner_->getDisplayMode(out); }
    uint32_t getAvailableTextureMem() override { return inner_->getAvailableTextureMem(); }
    Result getDeviceCaps(DeviceCaps& out) override { return inner_->getDeviceCaps(out); }
    // Textures, surfaces and buffers come straight from the inner device without a wrapper, which
    // is why they can be handed back to it as they are in setTexture, setRenderTarget or
    // copyRects.
    Result createTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                         Format format, Pool pool, Ref<Texture>& out) override {
        return inner_->createTexture(width, height, levels, usage, format, pool, out);
    }
    Result createDepthStencilSurface(uint32_t width, uint32_t height, Format format,
                                     Ref<Surface>& out) override {
        return inner_->createDepthStencilSurface(width, height, format, out);
    }
    Result createImageSurface(uint32_t width, uint32_t height, Format format,
                              Ref<Surface>& out) override {
        return inner_->createImageSurface(width, height, format, out);
    }
    Result createVertexBuffer(uint32_t bytes, uint32_t usage, uint32_t fvf, Pool pool,
                              Ref<VertexBuffer>& out) override {
        return inner_->createVertexBuffer(bytes, usage, fvf, pool, out);
    }
    Result getBackBuffer(Ref<Surface>& out) override { return inner_->getBackBuffer(out); }
    Result getRenderTarget(Ref<Surface>& out) override { return inner_->getRenderTarget(out); }
    Result getDepthStencilSurface(Ref<Surface>& out) override {
        return inner_->getDepthStencilSurface(out);
    }
    Result setRenderTarget(Surface* colour, Surface* depth) override {
        StageScope s(&times_, Stage::Rasterizing);  // the draws for the old target are finished
        return inner_->setRenderTarget(colour, depth);
    }
    Result copyRects(Surface* source, const Rect* rects, uint32_t count, Surface* dest,
                     const Point* points) override {
        // The scope lasts until after the inner call has returned, so the whole copy is counted.
        StageScope s(&times_, Stage::Rasterizing);
        return inner_->copyRects(source, rects, count, dest, points);
    }
    Result clear(uint32_t count, const Rect* rects, uint32_t flags, uint32_t colour, float z,
                 uint32_t stencil) override {
        StageScope s(&times_, Stage::Rasterizing);
        return inner_->clear(count, rects, flags, colour, z, stencil);
    }
    Result beginScene() override { return inner_->beginScene(); }
    Result endScene() override { return inner_->endScene(); }
    Result present() override {
        {
            // The frame's recorded draws are drawn first; that is rasterizing.
            StageScope s(&times_, Stage::Rasterizing);
            // Has to come before the inner present, which would otherwise do this drawing itself
            // under the presenting stage. The braces end the rasterizing scope before the next one
            // opens.
            finishDrawing(*inner_);
        }
        // Covers what the inner present does once the draws are finished, including handing the
        // frame on to wherever it goes.
        StageScope s(&times_, Stage::Presenting);
        return inner_->present();
    }
    // State changes open no scope of their own, so this class does not count them as rasterizing.
    Result setRenderState(RenderState state, uint32_t value) override {
        return inner_->setRenderState(state, value);
    }
    Result getRenderState(RenderState state, uint32_t& out) override {
        return inner_->getRenderState(state, out);
    }
    Result setTextureStageState(uint32_t stage, TextureStageState state, uint32_t value) override {
        return inner_->setTextureStageState(stage, state, value);
    }
    Result getTextureStageState(uint32_t stage, TextureStageState state, uint32_t& out) override {
        return inner_->getTextureStageState(stage, state, out);
    }
    Result setTexture(uint32_t stage, Texture* texture) override {
        return inner_->setTexture(stage, texture);
    }
    Result setVertexShader(uint32_t fvf) override { return inner_->setVertexShader(fvf); }
    Result setStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t stride) override {
        return inner_->setStreamSource(stream, buffer, stride);
    }
    Result drawPrimitive(PrimitiveType type, uint32_t startVertex,
                         uint32_t primitiveCount) override {
        // The inner device may only record the draw here and do the work later; that later part is
        // caught by the scopes in setRenderTarget and present.
        StageScope s(&times_, Stage::Rasterizing);
        return inner_->drawPrimitive(type, startVertex, primitiveCount);
    }
    Result beginStateBlock() override { return inner_->beginStateBlock(); }
    // Tokens are the inner device's own and mean something only to it.
    Result endStateBlock(uint32_t& token) override { return inner_->endStateBlock(token); }
    Result captureStateBlock(uint32_t token) override { return inner_->captureStateBlock(token); }
    Result applyStateBlock(uint32_t token) override { return inner_->applyStateBlock(token); }
    Result deleteStateBlock(uint32_t token) override { return inner_->deleteStateBlock(token); }

private:
    Ref<Device> inner_;
    // One object for the whole life of the device; nothing here resets it between frames.
    StageTimes times_;
};

}  // namespace zel
