// Vertex batches: one device vertex buffer kept locked, unlocked only around each draw.
#include "clip/VertexBatch.h"

namespace zel {

namespace {

bool lockAll(VertexBatch& b) {
    void* p = nullptr;
    if (failed(b.vertexBuffer->lock(0, 0, &p, 0)) || !p) {
        b.vertices = nullptr;
        return false;
    }
    b.vertices = static_cast<ScreenVertex*>(p);
    return true;
}

bool flush(VertexBatch& b, Device& device, PrimitiveType type, int32_t perPrimitive) {
    if (b.count == 0) return true;
    // A batch without a locked array holds nothing that could be drawn, and a count outside
    // the buffer would read past its end.
    if (!b.vertexBuffer || !b.vertices || b.count < 0 || b.count > b.capacity) return false;
    device.setStreamSource(0, b.vertexBuffer.get(), sizeof(ScreenVertex));
    b.vertexBuffer->unlock();
    b.vertices = nullptr;
    device.drawPrimitive(type, 0, uint32_t(b.count / perPrimitive));
    device.setStreamSource(0, nullptr, sizeof(ScreenVertex));
    return lockAll(b);
}

}  // namespace

bool VertexBatch::create(Device& device) {
    vertices = nullptr;
    vertexBuffer.reset();
    if (capacity <= 0) return false;
    Ref<VertexBuffer> buffer;
    if (failed(device.createVertexBuffer(uint32_t(capacity) * sizeof(ScreenVertex), 0,
                                         kFvfScreenVertex, Pool::Default, buffer)) ||
        !buffer)
        return false;
    vertexBuffer = buffer;
    if (!lockAll(*this)) return false;
    device.setVertexShader(kFvfScreenVertex);
    return true;
}

bool VertexBatch::flushTriangles(Device& device) {
    return flush(*this, device, PrimitiveType::TriangleList, 3);
}
bool VertexBatch::flushLines(Device& device) { return flush(*this, device, PrimitiveType::LineList, 2); }
bool VertexBatch::flushPoints(Device& device) {
    return flush(*this, device, PrimitiveType::PointList, 1);
}

void VertexBatch::release() {
    if (!vertexBuffer) return;
    if (vertices) vertexBuffer->unlock();
    vertices = nullptr;
    vertexBuffer.reset();  // so no later write can reach the freed memory
}

}  // namespace zel
