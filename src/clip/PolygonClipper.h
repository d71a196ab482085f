// Screen-space triangle clipping: triangles already projected are cut against the four edges of
// the render target by recursive splitting and written as finished ScreenVertex records.
#pragma once

#include <cmath>
#include <cstdint>

#include "clip/RenderContext.h"
#include "scene/SceneObject.h"

namespace zel {

// The working record of one drawing pass. The producer sets the settings once and, per
// triangle, points the three corner slots at its own records; the clippers only read them and
// leave the slots as they found them. Device and target size come from the frame.
struct ClipContext {
    explicit ClipContext(const RenderContext& f) : frame(f), batch(&f.triangles) {}
    explicit ClipContext(const RenderContext&&) = delete;  // it would outlive the frame

    const RenderContext& frame;
    VertexBatch* batch;  // the frame's triangle batch, or its line batch for outlines
    // Per corner: screen x, y in pixels (0,0 top left) and z = view depth d (> 0).
    const Point3* position[3] = {nullptr, nullptr, nullptr};
    // Per corner: intensities, nominally 0..1; values outside are clamped when packed.
    const ColourRgb* colour[3] = {nullptr, nullptr, nullptr};
    // Per corner: two doubles, u then v. Textured clipper only.
    const double* texCoord[3] = {nullptr, nullptr, nullptr};
    uint32_t surfaceColour = 0;  // 0x00RRGGBB, flat clipper and line clipper
    double fogDistance = 0.0;   // view-depth units; 0 = no fog
    bool fogIntoAlpha = false;  // textured clipper: add the fog factor to the diffuse alpha
    int32_t transparency = -1;  // -1 none, else 0..255: alpha becomes 255 - transparency

    void setCorner(int slot, const Point3* p, const ColourRgb* c, const double* uv = nullptr) {
        position[slot] = p;
        colour[slot] = c;
        texCoord[slot] = uv;
    }
};

// True when the corners do not run clockwise on screen (y down), zero area included.
bool isBackFacing(const ClipContext& ctx);

// Cut the triangle in the slots to [0, W] x [0, H] and append the pieces to ctx.batch,
// flushing it first when fewer than four free slots remain. Flat: colour = surface colour x
// intensities, rhw 1. Textured: colour = 255 x intensities, rhw 1/d, perspective-correct u, v.
void clipFlatTriangle(ClipContext& ctx);
void clipTexturedTriangle(ClipContext& ctx);

// Vertex encodings shared by every producer of screen vertices.
// Depth-buffer value of view depth d: 1 - 2 / (d + 2), in double, then rounded to float.
inline float depthValue(double d) {
    return static_cast<float>(1.0 - 2.0 / (d + 2.0));
}

// trunc(k x c) with c clamped to 0..1, so a channel never carries into its neighbour (NaN
// counts as 0).
inline uint32_t scaleChannel(uint32_t k, double c) {
    if (!(c > 0.0)) return 0;
    if (c > 1.0) c = 1.0;
    return static_cast<uint32_t>(static_cast<double>(k) * c);
}

// (R x red) << 16 + (G x green) << 8 + B x blue with R, G, B the bytes of rgb; alpha 0.
inline uint32_t packColour(uint32_t rgb, const ColourRgb& c) {
    return (scaleChannel((rgb >> 16) & 0xFF, c.red) << 16) +
           (scaleChannel((rgb >> 8) & 0xFF, c.green) << 8) + scaleChannel(rgb & 0xFF, c.blue);
}

// Fog factor 255 - trunc((255 / D) x d) for fog distance D != 0; negative beyond D. Kept at
// most 255 so that a depth or distance below 0 cannot spill out of the alpha byte.
inline int32_t fogFactor(double fogDistance, double d) {
    double f = 255.0 - std::trunc((255.0 / fogDistance) * d);
    if (!(f >= 0.0)) return -1;
    return f > 255.0 ? 255 : static_cast<int32_t>(f);
}

// The specular value for a fog factor: f << 24, or 0 beyond the fog distance.
inline uint32_t fogSpecular(int32_t f) {
    return f < 0 ? 0u : static_cast<uint32_t>(f) << 24;
}

}  // namespace zel
