// A device for clipper and renderer tests: it keeps the vertices of every draw and the order
// of state changes, and draws nothing.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "device/Device.h"
#include "clip/VertexBatch.h"

namespace zel::test {

// Vertex memory that stays put across lock and unlock, as the device promises.
class ArrayVertexBuffer final : public VertexBuffer {
public:
    // The size is fixed here and the vector never grows, which is what keeps pointers from lock()
    // and data() valid for the life of the buffer.
    explicit ArrayVertexBuffer(uint32_t vertices) : data_(vertices) {}
    // In bytes, at 32 per vertex: 12000 vertices give 384000.
    uint32_t size() const override { return static_cast<uint32_t>(data_.size() * 32); }
    // The offset counts bytes, not vertices. The length and the flags are ignored, and a lock on a
    // buffer that is already locked succeeds too: locked_ is a flag, not a counter, so one unlock
    // clears it.
    Result lock(uint32_t offset, uint32_t, void** out, uint32_t) override {
        *out = reinterpret_cast<char*>(data_.data()) + offset;
        locked_ = true;
        return kOk;
    }
    // Only the flag changes. The memory stays readable, which lets the recording device look at it
    // during a draw.
    Result unlock() override {
        locked_ = false;
        return kOk;
    }
    // Gives tests the address to compare with a batch's vertices pointer, without a lock that
    // would change the flag.
    ScreenVertex* data() { return data_.data(); }
    bool locked() const { return locked_; }

private:
    std::vector<ScreenVertex> data_;
    bool locked_ = false;
};

// A texture that is only ever bound, never sampled.
class NamedTexture final : public Texture {
public:
    // Has one level but fails each request to describe or lock it, so a test can use the object's
    // address as its identity and nothing can come to depend on its contents.
    uint32_t levelCount() const override { return 1; }
    Result getLevelDesc(uint32_t, SurfaceDesc&) const override { return kFail; }
    Result getSurfaceLevel(uint32_t, Ref<Surface>&) override { return kFail; }
    Result lockRect(uint32_t, LockedRect&, const Rect*, uint32_t) override { return kFail; }
    Result unlockRect(uint32_t) override { return kFail; }
};

// The vertices are copied because a batch writes over the same memory after a flush. The list is
// empty when no buffer was bound or the buffer could not be locked.
struct Draw {
    PrimitiveType type;
    uint32_t primitives;
    std::vector<ScreenVertex> vertices;  // what the bound buffer held for this draw
};

// Every call that changes state is written to log as one short line, so tests can check the
// order of state changes around a pass. With an inner device every call is passed on to it
// as well (and its result returned), so pixels can be looked at too.
class RecordingDevice : public Device {
public:
    RecordingDevice() = default;
    // The inner device is not owned and must outlive this one.
    explicit RecordingDevice(Device* innerDevice) : inner(innerDevice) {}

    Device* inner = nullptr;
    std::vector<Draw> draws;
    // Lines have the forms "copy", "clear flags colour z", "rs state value", "tss state value",
    // "texture" or "texture null", and "draw triangles", "draw lines" or "draw points". States and
    // values are plain decimal numbers. The vertex format and the bound buffer leave no line; they
    // are kept in fvf and stream_.
    std::vector<std::string> log;
    // Indexed by the number of the state and zero until set. Updated even if an inner device
    // refuses the call.
    uint32_t states[kRenderStateCount] = {};
    // The texture bound last, whatever the stage. No reference is held, so it is good for
    // comparing addresses.
    Texture* texture = nullptr;
    uint32_t fvf = 0;  // the last vertex format set

    // Without an inner device there is a fixed 640 x 480 mode, so code that asks for the screen
    // size can still run.
    Result getDisplayMode(DisplayMode& out) override {
        if (inner) return inner->getDisplayMode(out);
        out = DisplayMode{640, 480, 60, Format::X8R8G8B8};
        return kOk;
    }
    uint32_t getAvailableTextureMem() override {
        return inner ? inner->getAvailableTextureMem() : 0;
    }
    // Without an inner device, calls that would have to hand out something real fail, while calls
    // that only set state or draw report success.
    Result getDeviceCaps(DeviceCaps& out) override {
        return inner ? inner->getDeviceCaps(out) : kFail;
    }
    Result createTexture(uint32_t w, uint32_t h, uint32_t levels, uint32_t usage, Format f,
                         Pool pool, Ref<Texture>& out) override {
        return inner ? inner->createTexture(w, h, levels, usage, f, pool, out) : kFail;
    }
    Result createDepthStencilSurface(uint32_t w, uint32_t h, Format f, Ref<Surface>& out) override {
        return inner ? inner->createDepthStencilSurface(w, h, f, out) : kFail;
    }
    Result createImageSurface(uint32_t w, uint32_t h, Format f, Ref<Surface>& out) override {
        return inner ? inner->createImageSurface(w, h, f, out) : kFail;
    }
    // The one resource that can be made without an inner device, as batches need memory to write
    // to. Usage, format and pool are ignored there, and a size that is not a multiple of 32 is
    // rounded down to whole vertices.
    Result createVertexBuffer(uint32_t bytes, uint32_t usage, uint32_t fvf, Pool pool,
                              Ref<VertexBuffer>& out) override {
        if (inner) return inner->createVertexBuffer(bytes, usage, fvf, pool, out);
        out = Ref<VertexBuffer>(new ArrayVertexBuffer(bytes / 32));
        return kOk;
    }
    Result getBackBuffer(Ref<Surface>& out) override {
        return inner ? inner->getBackBuffer(out) : kFail;
    }
    Result getRenderTarget(Ref<Surface>& out) override {
        return inner ? inner->getRenderTarget(out) : kFail;
    }
    Result getDepthStencilSurface(Ref<Surface>& out) override {
        return inner ? inner->getDepthStencilSurface(out) : kFail;
    }
    Result setRenderTarget(Surface* colour, Surface* depth) override {
        return inner ? inner->setRenderTarget(colour, depth) : kFail;
    }
    Result copyRects(Surface* source, const Rect* rects, uint32_t count, Surface* dest,
                     const Point* points) override {
        log.push_back("copy");
        return inner ? inner->copyRects(source, rects, count, dest, points) : kFail;
    }
    Result clear(uint32_t count, const Rect* rects, uint32_t flags, uint32_t colour, float z,
                 uint32_t stencil) override {
        // For flags 1, colour 255 and z 1 the line reads "clear 1 255 1.000000", since to_string
        // gives floats six decimals. The rectangles and the stencil value are not in it.
        log.push_back("clear " + std::to_string(flags) + " " + std::to_string(colour) + " " +
                      std::to_string(z));
        return inner ? inner->clear(count, rects, flags, colour, z, stencil) : kOk;
    }
    Result beginScene() override { return inner ? inner->beginScene() : kOk; }
    Result endScene() override { return inner ? inner->endScene() : kOk; }
    Result present() override { return inner ? inner->present() : kOk; }
    Result setRenderState(RenderState state, uint32_t value) override {
        states[static_cast<uint32_t>(state)] = value;
        log.push_back("rs " + std::to_string(static_cast<uint32_t>(state)) + " " +
                      std::to_string(value));
        return inner ? inner->setRenderState(state, value) : kOk;
    }
    Result getRenderState(RenderState state, uint32_t& out) override {
        // An inner device answers for itself; otherwise the answer is the last value set, or 0.
        if (inner) return inner->getRenderState(state, out);
        out = states[static_cast<uint32_t>(state)];
        return kOk;
    }
    Result setTextureStageState(uint32_t stage, TextureStageState state, uint32_t value) override {
        // The stage is not part of the line, so the same state set on two stages looks alike in
        // the log.
        log.push_back("tss " + std::to_string(static_cast<uint32_t>(state)) + " " +
                      std::to_string(value));
        return inner ? inner->setTextureStageState(stage, state, value) : kOk;
    }
    Result getTextureStageState(uint32_t stage, TextureStageState state, uint32_t& out) override {
        if (inner) return inner->getTextureStageState(stage, state, out);
        // Stage states are only logged, not stored, so without an inner device there is no value
        // to give back.
        out = 0;
        return kOk;
    }
    Result setTexture(uint32_t stage, Texture* t) override {
        texture = t;
        log.push_back(t ? "texture" : "texture null");
        return inner ? inner->setTexture(stage, t) : kOk;
    }
    Result setVertexShader(uint32_t format) override {
        fvf = format;
        return inner ? inner->setVertexShader(format) : kOk;
    }
    Result setStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t stride) override {
        // Remembered so that drawPrimitive can read the vertices. Binding null clears it, and a
        // draw after that records no vertices.
        stream_ = buffer;
        return inner ? inner->setStreamSource(stream, buffer, stride) : kOk;
    }
    // Takes its copy before passing the draw on, and records the draw even when there is nothing
    // to copy, so tests can still count it.
    Result drawPrimitive(PrimitiveType type, uint32_t start, uint32_t primitives) override {
        // Vertices per primitive: three for triangle lists, two for line lists, one for anything
        // else. So 5999 lines read back 11998 vertices.
        uint32_t per = type == PrimitiveType::TriangleList ? 3
                       : type == PrimitiveType::LineList   ? 2
                                                           : 1;
        Draw d{type, primitives, {}};
        void* p = nullptr;
        // The buffer is unlocked for the draw; its memory stays where it was.
        if (stream_ && succeeded(stream_->lock(0, 0, &p, 0)) && p) {
            // start counts vertices, as the pointer is already typed when it is added.
            const ScreenVertex* v = static_cast<const ScreenVertex*>(p) + start;
            d.vertices.assign(v, v + primitives * per);
            // Leaves the buffer unlocked as it was found, so that the batch can lock it again
            // after the draw.
            stream_->unlock();
        }
        draws.push_back(std::move(d));
        log.push_back(type == PrimitiveType::TriangleList ? "draw triangles"
                      : type == PrimitiveType::LineList   ? "draw lines"
                                                          : "draw points");
        return inner ? inner->drawPrimitive(type, start, primitives) : kOk;
    }
    // State blocks exist only on an inner device; without one the five calls fail.
    Result beginStateBlock() override { return inner ? inner->beginStateBlock() : kFail; }
    Result endStateBlock(uint32_t& token) override {
        return inner ? inner->endStateBlock(token) : kFail;
    }
    Result captureStateBlock(uint32_t token) override {
        return inner ? inner->captureStateBlock(token) : kFail;
    }
    Result applyStateBlock(uint32_t token) override {
        return inner ? inner->applyStateBlock(token) : kFail;
    }
    Result deleteStateBlock(uint32_t token) override {
        return inner ? inner->deleteStateBlock(token) : kFail;
    }

    // The log lines that start with prefix, in order.
    std::vector<std::string> logged(const std::string& prefix) const {
        // Only the start of a line is compared, so "texture" also finds "texture null", and "rs 1"
        // also finds "rs 12 0". A space after the number picks out one state.
        std::vector<std::string> out;
        for (const std::string& l : log)
            if (l.rfind(prefix, 0) == 0) out.push_back(l);
        return out;
    }

private:
    // Not a reference: the buffer must stay alive as long as it is bound and draws are made.
    VertexBuffer* stream_ = nullptr;
};

// A batch of the given capacity over a buffer of the recording device, locked and ready.
inline void makeBatch(RecordingDevice& device, VertexBatch& batch, int32_t capacity) {
    // Fills in the batch by hand instead of calling its create(), so the device sees no call and
    // its log and draws start empty.
    batch.capacity = capacity;
    batch.count = 0;
    auto* buffer = new ArrayVertexBuffer(static_cast<uint32_t>(capacity));
    batch.vertexBuffer = Ref<VertexBuffer>(buffer);
    void* p = nullptr;
    // Left locked on purpose: the clippers write through batch.vertices, and a flush expects to
    // find the buffer locked.
    buffer->lock(0, 0, &p, 0);
    batch.vertices = static_cast<ScreenVertex*>(p);
    // A known pattern in each byte, so that a 32-bit field nobody wrote reads 0xCDCDCDCD. Zeros
    // would not do, because 0 is a value the clippers do write.
    std::memset(batch.vertices, 0xCD, sizeof(ScreenVertex) * capacity);
    (void)device;
}

}  // namespace zel::test
