// Depth bounds of a tile walk: kept through the walk's clears and draws, rescanned from the
// stored depth only when enough was written since to pay for the reads.
#include "device/DepthBounds.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "device/PixelFormat.h"

namespace zel {

namespace {

// More than the kernels' rounding of a span's depth in double can take it below the plane's
// value in the box [ox0, ox1] x [oy0, oy1] (offsets from the plane's origin): they take a
// span's first value as base + dx * ox + dy * oy and its last as that + dx * (n - 1), each
// operation within a few units of 2^-53 of the terms' size. A term that is not finite makes
// the margin so, and the bound 0.
double depthMargin(const AttrPlanes& p, double ox0, double ox1, double oy0, double oy1) {
    const double base = p.base[kAttrZ], dx = p.dx[kAttrZ], dy = p.dy[kAttrZ];
    return (std::fabs(base) + 2.0 * std::fabs(dx) * (std::fabs(ox0) + std::fabs(ox1)) +
            std::fabs(dy) * (std::fabs(oy0) + std::fabs(oy1))) *
           0x1p-40;
}

// The lowest stored value a span can give from a depth no lower than z. Along a span the
// values are start + step * i in 32.32 fixed point, start the first end rounded and step the
// rounded quotient of the ends' difference, so the lowest is at an end and, for spans of at
// most 16384 pixels, under 2^-17 below that end's rounding.
uint32_t depthValueAbove(double z, uint32_t most) {
    if (!(z > 0.0)) return 0;  // NaN too
    return uint32_t((z < 1.0 ? z : 1.0) * double(most) + (0.5 - 0x1p-12));
}

// lowestDepth over the corners of the box the spans lie in: lower, and no loop.
uint32_t boxLowest(const AttrPlanes& p, int32_t x0, int32_t x1, int32_t y0, int32_t y1,
                   uint32_t most) {
    const double dx = p.dx[kAttrZ], dy = p.dy[kAttrZ];
    const double ox0 = double(x0) - p.x0, ox1 = double(x1) - p.x0;
    const double oy0 = double(y0) - p.y0, oy1 = double(y1) - p.y0;
    const double least =
        p.base[kAttrZ] + (dx >= 0.0 ? dx * ox0 : dx * ox1) + (dy >= 0.0 ? dy * oy0 : dy * oy1);
    return depthValueAbove(least - depthMargin(p, ox0, ox1, oy0, oy1), most);
}

}  // namespace

uint32_t lowestDepth(const TriangleSetup& t, const int32_t* spans, int32_t y0, int32_t y1,
                     uint32_t most) {
    const AttrPlanes& p = t.planes;
    const double base = p.base[kAttrZ], dx = p.dx[kAttrZ], dy = p.dy[kAttrZ];
    // Along a row the plane is lowest at the end its slope points away from.
    const int end = dx >= 0.0 ? 0 : 1;
    double least = 2.0;
    for (int32_t y = y0; y <= y1; ++y) {
        const int32_t* span = spans + 2 * size_t(y - t.yMin);
        if (span[1] < span[0]) continue;
        least = std::min(least, base + dx * (double(span[end]) - p.x0) + dy * (double(y) - p.y0));
    }
    const double margin = depthMargin(p, double(t.xMin) - p.x0, double(t.xMax) - p.x0,
                                      double(y0) - p.y0, double(y1) - p.y0);
    return depthValueAbove(least - margin, most);
}

bool DepthBounds::adopt(const uint8_t* depth, int32_t pitch, Format f) {
    surface_ = nullptr;
    if (f != Format::D16 && f != Format::D24S8) return false;
    surface_ = depth;
    pitch_ = pitch;
    d24_ = f == Format::D24S8;
    most_ = d24_ ? kDepthMax24 : kDepthMax16;
    blocks_ = (r_.x1 - r_.x0 + kBlockWidth - 1) / kBlockWidth;
    area_ = uint32_t(kBlockWidth * (r_.y1 - r_.y0));
    forget(0, blocks_ - 1);
    cold_ = true;
    return true;
}

void DepthBounds::forget(int c0, int c1) {
    for (int k = c0; k <= c1; ++k) {
        bound_[k] = kUnknown;
        written_[k] = 0;
        due_[k] = 2 * area_;
    }
}

namespace {

// The largest of n values of type T in each of `rows` rows a pitch apart.
template <class T>
[[gnu::always_inline]] inline uint32_t rowsMost(const uint8_t* first, size_t pitch, int32_t rows,
                                                int32_t n) {
    uint32_t most = 0;
    for (int32_t y = 0; y < rows; ++y, first += pitch)
        for (int32_t i = 0; i < n; ++i) {
            T v;
            std::memcpy(&v, first + sizeof(T) * size_t(i), sizeof(T));
            most = std::max(most, uint32_t(v));
        }
    return most;
}

// With AVX2 the unsigned maximum is one instruction a vector, where SSE2 has none.
[[gnu::target("avx2")]] uint32_t rowsMostAvx2(const uint8_t* first, size_t pitch, int32_t rows,
                                              int32_t n, bool d24) {
    return d24 ? rowsMost<uint32_t>(first, pitch, rows, n)
               : rowsMost<uint16_t>(first, pitch, rows, n);
}

uint32_t rowsMostBase(const uint8_t* first, size_t pitch, int32_t rows, int32_t n, bool d24) {
    return d24 ? rowsMost<uint32_t>(first, pitch, rows, n)
               : rowsMost<uint16_t>(first, pitch, rows, n);
}

}  // namespace

void DepthBounds::scan(int k) {
    const int32_t x0 = r_.x0 + k * kBlockWidth, x1 = std::min(x0 + kBlockWidth, r_.x1);
    const size_t bytes = size_t(x1 - x0) * (d24_ ? 4 : 2);
    const uint8_t* first = surface_ + size_t(r_.y0) * size_t(pitch_) + size_t(x0) * (d24_ ? 4 : 2);
    // The walk's rectangle lies in the batch's one target, which no depth surface set with it
    // is smaller than. Its rows lie a pitch apart, too far for the hardware to fetch ahead: all
    // are asked for before any is read.
    for (int32_t y = 0; y < r_.y1 - r_.y0; ++y)
        for (size_t b = 0; b < bytes; b += 64)
            __builtin_prefetch(first + size_t(y) * size_t(pitch_) + b);
    static const bool kAvx2 = __builtin_cpu_supports("avx2");
    const uint32_t most =
        (kAvx2 ? rowsMostAvx2 : rowsMostBase)(first, size_t(pitch_), r_.y1 - r_.y0, x1 - x0, d24_);
    bound_[k] = d24_ ? most >> 8 : most;  // the stencil bits lie below the depth's
    written_[k] = 0;
}

bool DepthBounds::hides(const DrawState& s, const TriangleSetup& t, const int32_t* spans, int c0,
                        int c1, int32_t y0, int32_t y1) {
    const bool less = s.depthFunc == kCmpLess;
    // Every value is at most most_, so a bound at or above it (or none) rejects nothing: the
    // common case, decided before the triangle's depth is bounded.
    const uint32_t useless = less ? most_ + 1 : most_;
    for (int k = c0; k <= c1; ++k)
        if (bound_[k] >= useless && written_[k] < due_[k]) return false;
    uint32_t low = boxLowest(t.planes, t.xMin, t.xMax, y0, y1, most_);
    auto fails = [&](uint32_t bound) { return less ? low >= bound : low > bound; };
    bool all = true;
    for (int k = c0; k <= c1 && all; ++k) all = fails(bound_[k]);
    if (all) return true;
    // One pixel that passes where its block cannot be scanned lower is enough to draw: the
    // value at the first row's first pixel, roughly (drawing is never wrong).
    for (int32_t y = y0; y <= y1; ++y) {
        const int32_t* span = spans + 2 * size_t(y - t.yMin);
        const int32_t x = std::max(span[0], r_.x0);
        if (x > std::min(span[1], r_.x1 - 1)) continue;
        const AttrPlanes& p = t.planes;
        const double z =
            p.base[kAttrZ] + p.dx[kAttrZ] * (double(x) - p.x0) + p.dy[kAttrZ] * (double(y) - p.y0);
        const int k = (x - r_.x0) / kBlockWidth;
        low = depthValueAbove(z, most_);
        if (!fails(bound_[k]) && written_[k] < due_[k]) return false;
        break;
    }
    low = lowestDepth(t, spans, y0, y1, most_);
    bool rescan = false;
    for (int k = c0; k <= c1; ++k) {
        if (fails(bound_[k])) continue;
        if (written_[k] < due_[k]) return false;
        rescan = true;
    }
    if (rescan)
        for (int k = c0; k <= c1; ++k) {
            if (fails(bound_[k])) continue;
            scan(k);
            if (!fails(bound_[k])) {
                // What the block holds is not all in front: wait for twice the writes next time
                // (the bound it found stays, lowered by later writes only).
                due_[k] = std::min(2 * due_[k], 16 * area_);
                return false;
            }
            due_[k] = 2 * area_;
        }
    return true;
}

uint64_t DepthBounds::walkTracked(const DrawState& s, const TriangleSetup& t,
                                  const int32_t* spans) {
    const PixelRect& r = r_;
    const bool lowering = lowers(s.depthFunc);
    const int32_t y0 = std::max(r.y0, t.yMin), y1 = std::min(r.y1, t.yMax + 1);
    const int32_t x0 = std::max(r.x0, t.xMin), x1 = std::min(r.x1, t.xMax + 1);
    if (y0 >= y1 || x0 >= x1) return zel::walkTriangle(s, t, spans, r);
    const int c0 = (x0 - r.x0) / kBlockWidth, c1 = (x1 - 1 - r.x0) / kBlockWidth;
    if (lowering && hides(s, t, spans, c0, c1, y0, y1 - 1)) {
        // Counted as the walk counts them.
        uint64_t pixels = 0;
        for (int32_t y = y0; y < y1; ++y) {
            const int32_t* span = spans + 2 * size_t(y - t.yMin);
            const int32_t lo = std::max(span[0], r.x0), hi = std::min(span[1] + 1, r.x1);
            if (lo < hi) pixels += uint64_t(hi - lo);
        }
        return pixels;
    }
    const uint64_t pixels = zel::walkTriangle(s, t, spans, r);
    if (!s.depthWrite || pixels == 0) return pixels;
    if (!lowering) {
        forget(c0, c1);
        return pixels;
    }
    // The bounds stay true; what was written may have lowered them, to be found by a scan.
    const uint32_t added = uint32_t(std::min<uint64_t>(pixels, area_));
    for (int k = c0; k <= c1; ++k) written_[k] = std::min(written_[k] + added, 32 * area_);
    return pixels;
}

void DepthBounds::cleared(const ClearCommand& c) {
    if (!c.depth || !(c.flags & kClearZBuffer)) return;  // the stencil bits lie below the depth's
    const int32_t x0 = std::max(c.rect.left, r_.x0), x1 = std::min(c.rect.right, r_.x1);
    const int32_t y0 = std::max(c.rect.top, r_.y0), y1 = std::min(c.rect.bottom, r_.y1);
    if (x0 >= x1 || y0 >= y1 || !track(c.depth, c.depthPitch, c.depthFormat)) return;
    const uint32_t value = d24_ ? c.depth24 : c.depth16;
    const bool allRows = y0 == r_.y0 && y1 == r_.y1;
    for (int k = (x0 - r_.x0) / kBlockWidth; k <= (x1 - 1 - r_.x0) / kBlockWidth; ++k) {
        const int32_t bx0 = r_.x0 + k * kBlockWidth, bx1 = std::min(bx0 + kBlockWidth, r_.x1);
        if (allRows && x0 <= bx0 && x1 >= bx1) {
            cold_ = false;
            bound_[k] = value;
            written_[k] = 0;
            due_[k] = 2 * area_;
        } else if (bound_[k] != kUnknown) {
            bound_[k] = std::max(bound_[k], value);
        }
    }
}

}  // namespace zel
