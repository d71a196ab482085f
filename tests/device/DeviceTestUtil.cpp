// Fixture helpers for the device tests: textures, and the set-up in lanes one triangle at a time.
#include "DeviceTestUtil.h"

#include "device/PixelFormat.h"

namespace zel::test {

// Encodes packed ARGB texels into a one-level texture, and wraps the AVX-512 set-up and span
// routines so they take a single triangle in lane 0, matching the signatures setUpPaths() lists. A
// failed creation gives back an empty Ref; argb must hold at least w * h texels, as its size isn't
// checked.
Ref<Texture> makeTexture(Device& d, uint32_t w, uint32_t h, const std::vector<uint32_t>& argb,
                         Format f, uint32_t usage, Pool pool) {
    Ref<Texture> t;
    if (failed(d.createTexture(w, h, 1, usage, f, pool, t))) return {};
    LockedRect lr;
    t->lockRect(0, lr, nullptr, 0);
    const int bpp = bytesPerPixel(f);
    // The source rows are packed w texels apart, but the destination steps by the pitch in bytes,
    // which may be larger than w * bpp.
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            encodePixel(f, argb[y * w + x],
                        static_cast<uint8_t*>(lr.bits) + size_t(y) * size_t(lr.pitch) + x * size_t(bpp));
    t->unlockRect(0);
    return t;
}

bool setUpOneLane(const RasterVertex& v0, const RasterVertex& v1, const RasterVertex& v2,
                  uint32_t cullMode, int32_t width, int32_t height, TriangleSetup& out,
                  TriangleEdges& edges) {
    // The lanes read a triangle's vertices in a row.
    const RasterVertex v[3] = {v0, v1, v2};
    const RasterVertex* from = v;
    TriangleSetup* to = &out;
    TriangleLanes lanes;
    const uint32_t live = setUpTrianglesAvx512(&from, &cullMode, 1, width, height, &to, lanes);
    // The edges are copied out whether or not the triangle was kept, so callers must go by the
    // return value.
    for (int i = 0; i < 3; ++i) {
        edges.A[i] = lanes.A[i][0];
        edges.B[i] = lanes.B[i][0];
        edges.C[i] = lanes.C[i][0];
        edges.bias[i] = lanes.bias[i][0];
    }
    return live == 1;
}

// Needs room in out for two values a row: rows 3 to 5 take 6.
void spansOneLane(const TriangleSetup& t, const TriangleEdges& e, int32_t* out) {
    // Zeroed because only lane 0 is filled below.
    TriangleLanes lanes{};
    for (int i = 0; i < 3; ++i) {
        lanes.A[i][0] = e.A[i];
        lanes.B[i][0] = e.B[i];
        lanes.C[i][0] = e.C[i];
        lanes.bias[i][0] = e.bias[i];
    }
    lanes.xMin[0] = t.xMin;
    lanes.xMax[0] = t.xMax;
    lanes.yMin[0] = t.yMin;
    lanes.yMax[0] = t.yMax;
    const TriangleSetup* from = &t;
    triangleSpansAvx512(1, &from, lanes, &out);
}

}  // namespace zel::test
