// Depth bounds of one tile walk: for each block of the walk's rows, a value no stored depth in
// it exceeds, so that a triangle every pixel of which would fail its depth test there is
// counted and left undrawn. A walk owns its rectangle alone and starts knowing nothing, so no
// bound is shared between threads or outlives what the walk itself saw.
#pragma once

#include <cstdint>

#include "device/TilePipeline.h"

namespace zel {

// The lowest depth value, at the surface's precision (`most` 0xFFFF or 0xFFFFFF), the span
// kernels can give any pixel of the triangle's spans in rows [y0, y1]; 0 when its depth plane
// is not finite.
uint32_t lowestDepth(const TriangleSetup& t, const int32_t* spans, int32_t y0, int32_t y1,
                     uint32_t most);

class DepthBounds {
public:
    static constexpr int32_t kBlockWidth = 64;
    static constexpr int kBlocks = kTileWidth / kBlockWidth;

    explicit DepthBounds(const PixelRect& r) : r_(r) {}

    // walkTriangle, or the pixels it would count when the bounds show that none of them can
    // pass the depth test (nothing else happens to a pixel that fails it).
    uint64_t walkTriangle(const DrawState& s, const TriangleSetup& t, const int32_t* spans) {
        if (!s.depth || !track(s.depth, s.depthPitch, s.depthFormat))
            return zel::walkTriangle(s, t, spans, r_);
        if (!cold_) return walkTracked(s, t, spans);
        // No block has a bound, nor can one be due a scan yet: only the writes are counted,
        // and from as many as make one block due on, block by block.
        const uint64_t pixels = zel::walkTriangle(s, t, spans, r_);
        if (s.depthWrite && lowers(s.depthFunc)) {
            written_[0] += uint32_t(pixels < area_ ? pixels : area_);
            if (written_[0] >= 2 * area_) cold_ = false, written_[0] = 0;
        }
        return pixels;
    }
    // After a line or point was drawn.
    void drew(const DrawState& s) {
        if (s.depth && s.depthWrite && !lowers(s.depthFunc) &&
            track(s.depth, s.depthPitch, s.depthFormat))
            forget(0, blocks_ - 1);
    }
    void cleared(const ClearCommand& c);

private:
    static constexpr uint32_t kUnknown = 0xFFFFFFFFu;
    // Writes under these funcs only lower (or keep) what is stored.
    static bool lowers(uint32_t f) { return f == kCmpLess || f == kCmpLessEqual || f == kCmpEqual; }
    // Whether the bounds are about this surface; a new one starts them afresh.
    bool track(const uint8_t* depth, int32_t pitch, Format f) {
        if (depth == surface_ && pitch == pitch_) return surface_ != nullptr;
        return adopt(depth, pitch, f);
    }
    bool adopt(const uint8_t* depth, int32_t pitch, Format f);
    uint64_t walkTracked(const DrawState& s, const TriangleSetup& t, const int32_t* spans);
    bool hides(const DrawState& s, const TriangleSetup& t, const int32_t* spans, int c0, int c1,
               int32_t y0, int32_t y1);
    void scan(int k);
    void forget(int c0, int c1);

    PixelRect r_;
    const uint8_t* surface_ = nullptr;  // null: no bounds yet
    int32_t pitch_ = 0;
    bool d24_ = false;
    uint32_t most_ = 0;  // the largest stored value
    int blocks_ = 0;
    uint32_t area_ = 0;  // pixels a block
    // No bound yet and less written than makes a block due: the pixels written are counted
    // for the walk as a whole, in written_[0].
    bool cold_ = true;
    // Per block: the bound (kUnknown: none), the pixels written since it was last made exact
    // (each draw's count in the walk, given to every block under its bounds, so twice a
    // block's pixels is about its whole area written once), and how many to wait for before
    // scanning it again.
    uint32_t bound_[kBlocks], written_[kBlocks], due_[kBlocks];
};

}  // namespace zel
