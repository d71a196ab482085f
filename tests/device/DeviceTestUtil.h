// Shared fixture pieces for the device tests: a small device, vertices, draws and pixel reads.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "clip/VertexBatch.h"
#include "device/PixelFormat.h"
#include "device/Rasterizer.h"
#include "device/SoftwareDevice.h"

namespace zel::test {

inline ScreenVertex vtx(float x, float y, uint32_t diffuse = 0xFFFFFFFFu, float z = 0.5f,
                        float u = 0.0f, float v = 0.0f, float rhw = 1.0f, uint32_t specular = 0) {
    return ScreenVertex{x, y, z, rhw, diffuse, specular, u, v};
}

inline Ref<Device> makeDevice(uint32_t w, uint32_t h, Format back = Format::X8R8G8B8,
                              Format depth = Format::D24S8, int threads = 1) {
    SoftwareDeviceConfig c;
    c.width = w;
    c.height = h;
    c.backBufferFormat = back;
    c.depthFormat = depth;
    c.threads = threads;
    return createSoftwareDevice(c);
}

// Draws the vertices through a fresh vertex buffer in format 0x1C4.
inline Result draw(Device& d, PrimitiveType type, const std::vector<ScreenVertex>& v) {
    Ref<VertexBuffer> vb;
    Result r = d.createVertexBuffer(uint32_t(v.size() * sizeof(ScreenVertex)), 0, kFvfScreenVertex,
                                    Pool::Default, vb);
    if (failed(r)) return r;
    void* p = nullptr;
    vb->lock(0, 0, &p, 0);
    std::memcpy(p, v.data(), v.size() * sizeof(ScreenVertex));
    vb->unlock();
    d.setVertexShader(kFvfScreenVertex);
    d.setStreamSource(0, vb.get(), sizeof(ScreenVertex));
    const uint32_t per = type == PrimitiveType::TriangleList ? 3 : type == PrimitiveType::LineList ? 2 : 1;
    r = d.drawPrimitive(type, 0, uint32_t(v.size()) / per);
    d.setStreamSource(0, nullptr, sizeof(ScreenVertex));
    return r;
}

inline Result drawTriangles(Device& d, const std::vector<ScreenVertex>& v) {
    return draw(d, PrimitiveType::TriangleList, v);
}

// Back buffer pixel as 0x00RRGGBB.
inline uint32_t pixel(Device& d, int x, int y) {
    Ref<Surface> bb;
    d.getBackBuffer(bb);
    std::vector<uint32_t> px;
    readSurface(*bb, px);
    return px[size_t(y) * bb->desc().width + size_t(x)] & 0x00FFFFFFu;
}

// A texture of the given format filled from 0xAARRGGBB texels, row by row.
Ref<Texture> makeTexture(Device& d, uint32_t w, uint32_t h, const std::vector<uint32_t>& argb,
                         Format f = Format::A8R8G8B8, uint32_t usage = 0,
                         Pool pool = Pool::Managed);

// The triangle set-up's implementations that this processor runs, the baseline first.
struct SetUpPath {
    const char* name;
    bool (*setUp)(const RasterVertex&, const RasterVertex&, const RasterVertex&, uint32_t, int32_t,
                  int32_t, TriangleSetup&, TriangleEdges&);
    void (*spans)(const TriangleSetup&, const TriangleEdges&, int32_t*);
};
// One triangle in the first of the AVX-512 set-up's lanes.
bool setUpOneLane(const RasterVertex& v0, const RasterVertex& v1, const RasterVertex& v2,
                  uint32_t cullMode, int32_t width, int32_t height, TriangleSetup& out,
                  TriangleEdges& edges);
void spansOneLane(const TriangleSetup& t, const TriangleEdges& e, int32_t* out);
inline std::vector<SetUpPath> setUpPaths() {
    std::vector<SetUpPath> p = {{"baseline", setUpTriangleBaseline, triangleSpansBaseline}};
    if (setUpRunsAvx2()) p.push_back({"AVX2", setUpTriangleAvx2, triangleSpansAvx2});
    if (setUpRunsAvx512()) p.push_back({"AVX-512 lanes", setUpOneLane, spansOneLane});
    return p;
}
#define ZEL_SKIP_WITHOUT_AVX2_SETUP() \
    if (!setUpRunsAvx2()) GTEST_SKIP() << "no AVX2 here: its triangle set-up went untested"; \
    if (!setUpRunsAvx512()) GTEST_SKIP() << "no AVX-512 here: its set-up in lanes went untested"

}  // namespace zel::test
