// Tile walks: the pixels of a set-up primitive inside one rectangle, handed to the span and
// pixel kernels with the values they have when the primitive is drawn whole.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "device/TilePipeline.h"

namespace zel {

// Cuts set-up triangles, lines and points, and clears, to one rectangle and writes the pixels
// inside it. The walk functions expect finished set-up data, and a triangle also needs its spans
// from triangleSpans first. The raster functions run set-up and walk in one go, with the whole
// target as the rectangle. Rectangles are half-open, so tiles sharing an edge do not draw a pixel
// twice. A triangleKernel or lineKernel in the draw state takes over the whole walk, including the
// returned count.
uint64_t walkTriangle(const DrawState& s, const TriangleSetup& t, const int32_t* spans,
                      const PixelRect& r) {
    if (s.triangleKernel) return s.triangleKernel(s, t, spans, r);
    uint64_t pixels = 0;
    const int32_t y0 = std::max(r.y0, t.yMin), y1 = std::min(r.y1, t.yMax + 1);
    RowAttrs row;
    for (int32_t y = y0; y < y1; ++y) {
        // Two ints a row counted from t.yMin, not from the rectangle: row yMin + 3 reads entries 6
        // and 7.
        const int32_t* span = spans + 2 * size_t(y - t.yMin);
        const int32_t lo = span[0], hi = span[1];
        // The stored end is inclusive, hence hi + 1: span 10..20 in a rectangle from 16 to 32
        // gives x0 = 16, x1 = 21, five pixels. An empty row is stored as xMin, xMin - 1 and fails
        // the next test.
        const int32_t x0 = std::max(lo, r.x0), x1 = std::min(hi + 1, r.x1);
        if (x0 >= x1) continue;
        // The values at the whole span's first pixel, as when the span is drawn uncut.
        t.planes.rowAt(y, lo, row);
        row.spanStart = lo;
        row.spanEnd = hi + 1;
        s.kernel(s, row, y, x0, x1);
        pixels += uint64_t(x1 - x0);
    }
    return pixels;
}

uint64_t walkLine(const DrawState& s, const LineSetup& l, const PixelRect& r) {
    if (s.lineKernel) return s.lineKernel(s, l, r);
    const SpanKernel pixel = s.pixelKernel ? s.pixelKernel : s.kernel;
    return forLinePixels(l, r, [&](const RowAttrs& row, int32_t px, int32_t py) { pixel(s, row, py, px, px + 1); });
}

uint64_t walkPoint(const DrawState& s, const PointSetup& p, const PixelRect& r) {
    if (p.x < r.x0 || p.x >= r.x1 || p.y < r.y0 || p.y >= r.y1) return 0;
    (s.pixelKernel ? s.pixelKernel : s.kernel)(s, p.row, p.y, p.x, p.x + 1);
    return 1;
}

void clearRect(const ClearCommand& c, const PixelRect& t) {
    const int32_t x0 = std::max(c.rect.left, t.x0), x1 = std::min(c.rect.right, t.x1);
    const int32_t y0 = std::max(c.rect.top, t.y0), y1 = std::min(c.rect.bottom, t.y1);
    if (x0 >= x1 || y0 >= y1) return;
    const size_t w = size_t(x1 - x0);
    const uint32_t flags = c.flags;
    for (int32_t y = y0; y < y1; ++y) {
        if ((flags & kClearTarget) && c.colour) {
            uint8_t* p = c.colour + size_t(y) * size_t(c.colourPitch) + size_t(x0) * size_t(c.colourBytes);
            if (c.colourBytes == 4) {
                uint32_t v;
                std::memcpy(&v, c.pixel, 4);
                std::fill_n(reinterpret_cast<uint32_t*>(p), w, v);
            } else {
                uint16_t v;
                std::memcpy(&v, c.pixel, 2);
                std::fill_n(reinterpret_cast<uint16_t*>(p), w, v);
            }
        }
        if (c.depth && (flags & (kClearZBuffer | kClearStencil))) {
            uint8_t* p = c.depth + size_t(y) * size_t(c.depthPitch);
            if (c.depthFormat == Format::D16) {
                if (flags & kClearZBuffer) std::fill_n(reinterpret_cast<uint16_t*>(p) + x0, w, uint16_t(c.depth16));
            } else if ((flags & kClearZBuffer) && (flags & kClearStencil)) {
                // Depth fills the upper 24 bits and stencil the low 8: depth 0xFFFFFF with stencil
                // 1 gives 0xFFFFFF01.
                std::fill_n(reinterpret_cast<uint32_t*>(p) + x0, w, (c.depth24 << 8) | (c.stencil & 255u));
            } else if ((flags & kClearZBuffer) && c.stencilZero) {
                // Writes 0 over the stencil byte too, so it keeps stencil only where that byte is
                // already 0.
                std::fill_n(reinterpret_cast<uint32_t*>(p) + x0, w, c.depth24 << 8);  // no read
            } else {
                auto* q = reinterpret_cast<uint32_t*>(p) + x0;
                for (size_t x = 0; x < w; ++x) {
                    // Only one part is cleared, so the other is read back and kept.
                    if (flags & kClearZBuffer) q[x] = (c.depth24 << 8) | (q[x] & 255u);
                    else q[x] = (q[x] & ~255u) | (c.stencil & 255u);
                }
            }
        }
    }
}

uint64_t rasterTriangle(const DrawState& s, const TriangleSetup& t, const TriangleEdges& e) {
    // yMax is inclusive, and successful set-up ensures yMin <= yMax, so there is at least one row.
    std::vector<int32_t> spans(2 * size_t(t.yMax - t.yMin + 1));
    triangleSpans(t, e, spans.data());
    return walkTriangle(s, t, spans.data(), {0, 0, s.width, s.height});
}

uint64_t rasterLine(const DrawState& s, const RasterVertex& v0, const RasterVertex& v1) {
    LineSetup l;
    // A failed set-up can leave l unfilled, so the walk runs only on success.
    return setUpLine(v0, v1, s.width, s.height, l) ? walkLine(s, l, {0, 0, s.width, s.height}) : 0;
}

uint64_t rasterPoint(const DrawState& s, const RasterVertex& v) {
    PointSetup p;
    return setUpPoint(v, s.width, s.height, p) ? walkPoint(s, p, {0, 0, s.width, s.height}) : 0;
}

}  // namespace zel
