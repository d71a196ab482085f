// Pre-transformed screen vertices and the locked vertex buffers that collect them.
#pragma once

#include <cstdint>

#include "device/Device.h"

namespace zel {

// Vertex format 0x1C4, 32 bytes. z is the depth-buffer value 1 - 2 / (d + 2); rhw is 1 for
// untextured primitives and 1/d for textured ones; specular carries only the fog factor
// in its alpha byte.
struct ScreenVertex {
    float x, y, z, rhw;
    uint32_t diffuse;   // 0xAARRGGBB
    uint32_t specular;  // fog factor << 24
    float u, v;
};
static_assert(sizeof(ScreenVertex) == 32);

// A device vertex buffer kept locked between draws, so producers write straight into it.
// Producers check their own room, write at vertices[count] and advance count; every caller
// sets count to 0 after each flush.
struct VertexBatch {
    Ref<VertexBuffer> vertexBuffer;
    int32_t capacity = 0;
    int32_t count = 0;
    ScreenVertex* vertices = nullptr;  // null while no array is locked: nothing may be written
    // Lines are drawn this many pixels wide, as parallel lines a pixel apart, so that a
    // picture drawn N times larger and filtered down keeps lines one pixel wide.
    int32_t lineWidth = 1;

    bool create(Device& device);
    bool flushTriangles(Device& device);
    bool flushLines(Device& device);
    bool flushPoints(Device& device);
    void release();

    // Room for n more vertices in a batch that holds a locked array.
    bool writable() const { return vertices != nullptr; }
};

}  // namespace zel
