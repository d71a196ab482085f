// The software Device's draws and clears, recorded into its pipeline with the state they were
// made in: vertices fetched from the stream now (the buffer may change before they are drawn),
// the kernels' state resolved once per change.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>

#include "device/PixelFormat.h"
#include "device/SoftwareDeviceImpl.h"
#include "device/StageTimes.h"

namespace zel {

namespace {

// Walks the format bits in the order the parts lie in a vertex, adding up offsets. For 0x1C4 the
// position takes 16 bytes, diffuse is at 16, specular at 20, texture coordinates at 24, and the
// size is 32. Parts that are absent keep the offset they had in out, which fetch takes as missing
// when negative.
bool layoutOf(uint32_t fvf, VertexLayout& out) {
    if ((fvf & 0x00E) != 0x004) return false;  // only x, y, z, rhw positions
    uint32_t off = 16;
    if (fvf & 0x010) off += 12;  // normal
    if (fvf & 0x020) off += 4;   // point size
    if (fvf & 0x040) { out.diffuse = int(off); off += 4; }
    if (fvf & 0x080) { out.specular = int(off); off += 4; }
    const uint32_t texSets = (fvf >> 8) & 0xF;
    if (texSets > 8) return false;
    // Only the first coordinate set is used. Further sets, counted as 8 bytes each, just add to
    // the size.
    if (texSets > 0) out.tex = int(off);
    off += 8 * texSets;
    out.size = off;
    return true;
}

RasterVertex fetch(const uint8_t* p, const VertexLayout& l) {
    RasterVertex v;
    // Copies x, y, z and rhw in one go, so RasterVertex must keep these four floats together in
    // this order; the 8-byte copy below asks the same of u and v. memcpy also copes with a stride
    // that leaves the data unaligned.
    std::memcpy(&v.x, p, 16);
    v.diffuse = 0xFFFFFFFFu;  // the defaults of a format without these parts
    v.specular = 0;
    v.u = v.v = 0.0f;
    if (l.diffuse >= 0) std::memcpy(&v.diffuse, p + l.diffuse, 4);
    if (l.specular >= 0) std::memcpy(&v.specular, p + l.specular, 4);
    if (l.tex >= 0) std::memcpy(&v.u, p + l.tex, 8);
    return v;
}

void fetchAll(const uint8_t* data, uint32_t stride, const VertexLayout& l, size_t count,
              RasterVertex* out) {
    // The screen vertex the drawing code uses is laid out as RasterVertex: one copy.
    static_assert(sizeof(RasterVertex) == 32 && offsetof(RasterVertex, diffuse) == 16 &&
                  offsetof(RasterVertex, specular) == 20 && offsetof(RasterVertex, u) == 24);
    if (stride == sizeof(RasterVertex) && l.diffuse == 16 && l.specular == 20 && l.tex == 24) {
        std::memcpy(out, data, count * sizeof(RasterVertex));
        return;
    }
    for (size_t i = 0; i < count; ++i) out[i] = fetch(data + i * stride, l);
}

}  // namespace

uint32_t SoftwareDevice::drawState() {
    if (!stateValid_) {
        SoftSurface* texture = textures_[0] ? textures_[0]->level(0) : nullptr;
        // A texture that is the target reads what earlier draws left there; a 16-bit texture
        // is expanded now from its pixels, which a batch in flight may still be drawing.
        if (texture == colourTarget_.get()) finishDrawing();
        else if (texture && texture->expansionStale()) pipeline_.wait();
        resolved_ = DrawState{};
        resolve(resolved_);
        stateValid_ = true;
        recordedBatch_ = ~uint64_t(0);
    }
    if (recordedBatch_ != pipeline_.batch()) {
        keepTargets();
        Ref<SoftTexture> keep = resolved_.sampleTexture ? textures_[0] : Ref<SoftTexture>();
        recordedState_ = pipeline_.addState(resolved_, std::move(keep));
        recordedBatch_ = pipeline_.batch();
    }
    return recordedState_;
}

void SoftwareDevice::keepTargets() {
    if (keptBatch_ == pipeline_.batch() && keptColour_ == colourTarget_.get() &&
        keptDepth_ == depthTarget_.get())
        return;
    pipeline_.keepTarget(colourTarget_);
    if (depthTarget_) pipeline_.keepTarget(depthTarget_);
    keptBatch_ = pipeline_.batch();
    keptColour_ = colourTarget_.get();
    keptDepth_ = depthTarget_.get();
}

Result SoftwareDevice::drawPrimitive(PrimitiveType type, uint32_t startVertex,
                                     uint32_t primitiveCount) {
    VertexLayout l;
    if (!layoutOf(fvf_, l)) return kInvalidCall;
    uint64_t perPrimitive;
    switch (type) {
        case PrimitiveType::TriangleList: perPrimitive = 3; break;
        case PrimitiveType::LineList: perPrimitive = 2; break;
        case PrimitiveType::PointList: perPrimitive = 1; break;
        default: return kInvalidCall;
    }
    if (primitiveCount == 0) return kOk;
    if (!stream_ || stride_ < l.size) return kInvalidCall;
    // Never read past the end of the buffer, whatever the counts say.
    const uint64_t vertices = perPrimitive * primitiveCount;
    const uint64_t last = (uint64_t(startVertex) + vertices - 1) * stride_ + l.size;
    if (last > stream_->size()) return kInvalidCall;

    const int64_t t0 = StageTimes::nowNanos();
    ++counters_.drawCalls;
    try {
        record(type, stream_->data() + uint64_t(startVertex) * stride_, l, primitiveCount, vertices);
    } catch (const std::bad_alloc&) {
        finishDrawing();  // what was recorded before is drawn; this draw may be in part
        return kOutOfMemory;
    }
    times_.recordingNanos += StageTimes::nowNanos() - t0;
    if (pipeline_.full()) pipeline_.submit();
    return kOk;
}

void SoftwareDevice::record(PrimitiveType type, const uint8_t* data, const VertexLayout& l,
                            uint32_t primitiveCount, uint64_t vertices) {
    const uint32_t state = drawState();
    const uint32_t fill = renderStates_[uint32_t(RenderState::FillMode)];
    const bool wireframe = type == PrimitiveType::TriangleList && fill == kFillWireframe;
    // Fetched straight into the recording, but for a wireframe's, which become its edges.
    RasterVertex* v;
    if (wireframe) {
        fetched_.resize(size_t(vertices));
        v = fetched_.data();
    } else {
        v = pipeline_.appendVertices(size_t(vertices));
    }
    fetchAll(data, stride_, l, size_t(vertices), v);
    if (type == PrimitiveType::TriangleList) {
        counters_.trianglesIn += primitiveCount;
        if (fill == kFillSolid || (fill != kFillWireframe && fill != kFillPoint)) {
            pipeline_.addTriangles(state, v, primitiveCount, renderStates_[uint32_t(RenderState::CullMode)]);
        } else if (fill == kFillPoint) {
            pipeline_.addPoints(state, v, 3 * primitiveCount);
        } else {
            // Each triangle's edges in turn, as lines.
            std::vector<RasterVertex> edges(6 * size_t(primitiveCount));
            for (size_t i = 0; i < primitiveCount; ++i)
                for (int k = 0; k < 3; ++k) {
                    edges[6 * i + 2 * k] = v[3 * i + k];
                    edges[6 * i + 2 * k + 1] = v[3 * i + (k + 1) % 3];
                }
            pipeline_.addLines(state, edges.data(), 3 * primitiveCount);
        }
    } else if (type == PrimitiveType::LineList) {
        counters_.linesIn += primitiveCount;
        pipeline_.addLines(state, v, primitiveCount);
    } else {
        counters_.pointsIn += primitiveCount;
        pipeline_.addPoints(state, v, primitiveCount);
    }
    colourTarget_->touch();
}

Result SoftwareDevice::clear(uint32_t count, const Rect* rects, uint32_t flags, uint32_t colour,
                             float z, uint32_t stencil) {
    const int64_t t0 = StageTimes::nowNanos();
    SoftSurface* c = colourTarget_.get();
    SoftSurface* d = depthTarget_.get();
    const Rect whole{0, 0, c->width(), c->height()};
    const uint32_t n = (rects && count > 0) ? count : 1;
    ClearCommand cmd;
    cmd.flags = flags;
    encodePixel(c->format(), colour, cmd.pixel);
    cmd.depth16 = quantiseDepth(z, kDepthMax16);
    cmd.depth24 = quantiseDepth(z, kDepthMax24);
    cmd.stencil = stencil;
    cmd.colour = c->bits();
    cmd.colourPitch = c->pitch();
    cmd.colourBytes = bytesPerPixel(c->format());
    if (d) {
        cmd.depth = d->bits();
        cmd.depthPitch = d->pitch();
        cmd.depthFormat = d->format();
        if (flags & kClearStencil) d->stencilWritten(stencil);
        cmd.stencilZero = d->stencilZero();
    }
    for (uint32_t i = 0; i < n; ++i) {
        Rect r = (rects && count > 0) ? rects[i] : whole;
        r.left = std::max(r.left, 0);
        r.top = std::max(r.top, 0);
        r.right = std::min(r.right, whole.right);
        r.bottom = std::min(r.bottom, whole.bottom);
        if (r.left >= r.right || r.top >= r.bottom) continue;
        cmd.rect = r;
        try {
            keepTargets();
            pipeline_.addClear(cmd, c->width(), c->height());
        } catch (const std::bad_alloc&) {
            finishDrawing();
            clearRect(cmd, {0, 0, c->width(), c->height()});  // at once, needing no memory
        }
    }
    if (flags & kClearTarget) {
        c->touch();
        stateChanged();  // the target may be a texture a recorded state has expanded
    }
    times_.recordingNanos += StageTimes::nowNanos() - t0;
    return kOk;
}

}  // namespace zel
