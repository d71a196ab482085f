// Tile walks: the pixels of a set-up primitive inside one rectangle, handed to the span and
// pixel kernels with the values they have when the primitive is drawn whole.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "device/TilePipeline.h"

namespace zel {

uint64_t walkTriangle(const DrawState& s, const TriangleSetup& t, const int32_t* spans,
                      const PixelRect& r) {
    if (s.triangleKernel) return s.triangleKernel(s, t, spans, r);
    uint64_t pixels = 0;
    const int32_t y0 = std::max(r.y0, t.yMin), y1 = std::min(r.y1, t.yMax + 1);
    RowAttrs row;
    for (int32_t y = y0; y < y1; ++y) {
        const int32_t* span = spans + 2 * size_t(y - t.yMin);
        const int32_t lo = span[0], hi = span[1];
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
    const int32_t majorLo = l.xMajor ? r.x0 : r.y0, majorHi = l.xMajor ? r.x1 : r.y1;
    const int32_t minorLo = l.xMajor ? r.y0 : r.x0, minorHi = l.xMajor ? r.y1 : r.x1;
    int64_t lo = std::max<int64_t>(l.lo, majorLo), hi = std::min<int64_t>(l.hi, majorHi - 1);
    if (l.minorStep != 0.0 && lo <= hi) {
        // Only the major coordinates whose minor one can fall in the rectangle: solved from
        // the line and widened by two pixels; each pixel is still tested exactly below.
        const double a = l.start + (minorLo - 0.5 - l.minorStart) / l.minorStep;
        const double b = l.start + (minorHi - 0.5 - l.minorStart) / l.minorStep;
        const double first = std::floor(std::min(a, b)) - 2, last = std::ceil(std::max(a, b)) + 2;
        if (first > double(lo)) lo = first > double(hi) ? hi + 1 : int64_t(first);
        if (last < double(hi)) hi = last < double(lo) ? lo - 1 : int64_t(last);
    }
    RowAttrs row = l.row;
    const SpanKernel pixel = s.pixelKernel ? s.pixelKernel : s.kernel;
    uint64_t pixels = 0;
    // Each major coordinate is a pixel of its own, so the order they are drawn in is free.
    for (int64_t m = lo; m <= hi; ++m) {
        const double minor = l.minorAt(m);
        if (!(minor >= 0 && minor < l.minorSize && minor >= minorLo && minor < minorHi)) continue;
        const int32_t px = int32_t(l.xMajor ? m : int64_t(minor));
        const int32_t py = int32_t(l.xMajor ? int64_t(minor) : m);
        const double o = double(m) - l.start;
        auto at = [&](int k) { return l.base[k] + l.step[k] * o; };
        row.q = float(at(kAttrQ));
        row.r = float(at(kAttrR));
        row.g = float(at(kAttrG));
        row.b = float(at(kAttrB));
        row.a = float(at(kAttrA));
        row.f = float(at(kAttrF));
        row.u = float(at(kAttrU));
        row.v = float(at(kAttrV));
        row.z = at(kAttrZ);
        row.spanStart = px;
        row.spanEnd = px + 1;
        pixel(s, row, py, px, px + 1);
        ++pixels;
    }
    return pixels;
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
                std::fill_n(reinterpret_cast<uint32_t*>(p) + x0, w, (c.depth24 << 8) | (c.stencil & 255u));
            } else if ((flags & kClearZBuffer) && c.stencilZero) {
                std::fill_n(reinterpret_cast<uint32_t*>(p) + x0, w, c.depth24 << 8);  // no read
            } else {
                auto* q = reinterpret_cast<uint32_t*>(p) + x0;
                for (size_t x = 0; x < w; ++x) {
                    if (flags & kClearZBuffer) q[x] = (c.depth24 << 8) | (q[x] & 255u);
                    else q[x] = (q[x] & ~255u) | (c.stencil & 255u);
                }
            }
        }
    }
}

uint64_t rasterTriangle(const DrawState& s, const TriangleSetup& t) {
    std::vector<int32_t> spans(2 * size_t(t.yMax - t.yMin + 1));
    triangleSpans(t, spans.data());
    return walkTriangle(s, t, spans.data(), {0, 0, s.width, s.height});
}

uint64_t rasterLine(const DrawState& s, const RasterVertex& v0, const RasterVertex& v1) {
    LineSetup l;
    return setUpLine(v0, v1, s.width, s.height, l) ? walkLine(s, l, {0, 0, s.width, s.height}) : 0;
}

uint64_t rasterPoint(const DrawState& s, const RasterVertex& v) {
    PointSetup p;
    return setUpPoint(v, s.width, s.height, p) ? walkPoint(s, p, {0, 0, s.width, s.height}) : 0;
}

}  // namespace zel
