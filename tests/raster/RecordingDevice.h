// A device for clipper and renderer tests: it keeps the vertices of every draw and the order
// of state changes, and draws nothing.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "device/Device.h"
#include "raster/VertexBatch.h"

namespace zel::test {

// Vertex memory that stays put across lock and unlock, as the device promises.
class ArrayVertexBuffer final : public VertexBuffer {
public:
    // The vector gets its full length here and is not resized afterwards, so a pointer handed out
    // by lock or data stays valid as long as the buffer lives.
    explicit ArrayVertexBuffer(uint32_t vertices) : data_(vertices) {}
    // The size is in bytes, at 32 bytes a vertex. createVertexBuffer divides by the same 32, so
    // the two must change together.
    uint32_t size() const override { return static_cast<uint32_t>(data_.size() * 32); }
    // The offset counts bytes, hence the cast to char* before the addition: offset 64 lands on
    // vertex 2 at 32 bytes a vertex. Length and flags are ignored and the offset is not checked,
    // so the caller must stay inside the buffer.
    Result lock(uint32_t offset, uint32_t, void** out, uint32_t) override {
        *out = reinterpret_cast<char*>(data_.data()) + offset;
        locked_ = true;
        return kOk;
    }
    Result unlock() override {
        locked_ = false;
        return kOk;
    }
    ScreenVertex* data() { return data_.data(); }
    bool locked() const { return locked_; }

private:
    std::vector<ScreenVertex> data_;
    bool locked_ = false;
};

// One recorded call of drawPrimitive. The vertices are a copy, so a batch may overwrite its memory
// later without changing what a test reads here.
struct Draw {
    PrimitiveType type;
    uint32_t primitives;
    std::vector<ScreenVertex> vertices;  // what the bound buffer held for this draw
};

// Every call that changes state is written to log as one short line, so tests can check the
// order of state changes around a pass.
class RecordingDevice : public Device {
public:
    // Both lists grow until a test clears them; the device itself does not empty them.
    std::vector<Draw> draws;
    std::vector<std::string> log;
    // Indexed by the numeric value of the RenderState. Entries are zero until set, whatever
    // defaults a real device has.
    uint32_t states[kRenderStateCount] = {};
    Texture* texture = nullptr;

    Result getDisplayMode(DisplayMode& out) override {
        out = DisplayMode{640, 480, 60, Format::X8R8G8B8};
        return kOk;
    }
    uint32_t getAvailableTextureMem() override { return 0; }
    Result getDeviceCaps(DeviceCaps&) override { return kFail; }
    Result createTexture(uint32_t, uint32_t, uint32_t, uint32_t, Format, Pool,
                         Ref<Texture>&) override {
        return kFail;
    }
    Result createDepthStencilSurface(uint32_t, uint32_t, Format, Ref<Surface>&) override {
        return kFail;
    }
    Result createImageSurface(uint32_t, uint32_t, Format, Ref<Surface>&) override { return kFail; }
    // The byte count is rounded down to whole vertices: 100 bytes give 3. Usage, format and pool
    // play no part.
    Result createVertexBuffer(uint32_t bytes, uint32_t, uint32_t, Pool,
                              Ref<VertexBuffer>& out) override {
        out = Ref<VertexBuffer>(new ArrayVertexBuffer(bytes / 32));
        return kOk;
    }
    Result getBackBuffer(Ref<Surface>&) override { return kFail; }
    Result getRenderTarget(Ref<Surface>&) override { return kFail; }
    Result getDepthStencilSurface(Ref<Surface>&) override { return kFail; }
    Result setRenderTarget(Surface*, Surface*) override { return kFail; }
    Result copyRects(Surface*, const Rect*, uint32_t, Surface*, const Point*) override {
        return kFail;
    }
    Result clear(uint32_t, const Rect*, uint32_t flags, uint32_t colour, float z,
                 uint32_t) override {
        log.push_back("clear " + std::to_string(flags) + " " + std::to_string(colour) + " " +
                      std::to_string(z));
        return kOk;
    }
    Result beginScene() override { return kOk; }
    Result endScene() override { return kOk; }
    Result present() override { return kOk; }
    // A state set again to the value it already has is still logged, so redundant changes show up
    // in the log. "rs 28 1" means state number 28 was given the value 1.
    Result setRenderState(RenderState state, uint32_t value) override {
        states[static_cast<uint32_t>(state)] = value;
        log.push_back("rs " + std::to_string(static_cast<uint32_t>(state)) + " " +
                      std::to_string(value));
        return kOk;
    }
    Result getRenderState(RenderState state, uint32_t& out) override {
        out = states[static_cast<uint32_t>(state)];
        return kOk;
    }
    // The value goes to the log without its stage and is not stored; getTextureStageState answers
    // 0 whatever was set.
    Result setTextureStageState(uint32_t, TextureStageState state, uint32_t value) override {
        log.push_back("tss " + std::to_string(static_cast<uint32_t>(state)) + " " +
                      std::to_string(value));
        return kOk;
    }
    Result getTextureStageState(uint32_t, TextureStageState, uint32_t& out) override {
        out = 0;
        return kOk;
    }
    Result setTexture(uint32_t, Texture* t) override {
        texture = t;
        log.push_back(t ? "texture" : "texture null");
        return kOk;
    }
    Result setVertexShader(uint32_t) override { return kOk; }
    // The downcast holds because makeBatch and createVertexBuffer both make an ArrayVertexBuffer;
    // a buffer of another class must not be bound. The device keeps a plain pointer, so the buffer
    // has to outlive the draws made from it.
    Result setStreamSource(uint32_t, VertexBuffer* buffer, uint32_t) override {
        stream_ = static_cast<ArrayVertexBuffer*>(buffer);
        return kOk;
    }
    Result drawPrimitive(PrimitiveType type, uint32_t start, uint32_t primitives) override {
        // Triangle lists take 3 vertices a primitive and line lists 2; whatever else is drawn
        // counts as 1, as points do.
        uint32_t per = type == PrimitiveType::TriangleList ? 3
                       : type == PrimitiveType::LineList   ? 2
                                                           : 1;
        Draw d{type, primitives, {}};
        // With no buffer bound the draw is still recorded and logged, but with an empty vertex
        // list.
        if (stream_) {
            // The start counts vertices, not bytes: 2 triangles from start 6 copy vertices 6 to
            // 11.
            const ScreenVertex* v = stream_->data() + start;
            d.vertices.assign(v, v + primitives * per);
        }
        draws.push_back(std::move(d));
        log.push_back(type == PrimitiveType::TriangleList ? "draw triangles"
                      : type == PrimitiveType::LineList   ? "draw lines"
                                                          : "draw points");
        return kOk;
    }
    Result beginStateBlock() override { return kFail; }
    Result endStateBlock(uint32_t&) override { return kFail; }
    Result captureStateBlock(uint32_t) override { return kFail; }
    Result applyStateBlock(uint32_t) override { return kFail; }
    Result deleteStateBlock(uint32_t) override { return kFail; }

private:
    ArrayVertexBuffer* stream_ = nullptr;
};

// A batch of the given capacity over a buffer of the recording device, locked and ready.
inline void makeBatch(RecordingDevice& device, VertexBatch& batch, int32_t capacity) {
    batch.capacity = capacity;
    batch.count = 0;
    auto* buffer = new ArrayVertexBuffer(static_cast<uint32_t>(capacity));
    // The batch's Ref keeps the buffer alive, and batch.vertices below points into that buffer, so
    // it is valid only while the buffer exists.
    batch.vertexBuffer = Ref<VertexBuffer>(buffer);
    void* p = nullptr;
    buffer->lock(0, 0, &p, 0);
    batch.vertices = static_cast<ScreenVertex*>(p);
    // The fill gives a vertex field that the tested code did not write a conspicuous value instead
    // of a plausible zero.
    std::memset(batch.vertices, 0xCD, sizeof(ScreenVertex) * capacity);
    (void)device;
}

}  // namespace zel::test
