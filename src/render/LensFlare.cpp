// The flare probes whether anything already drawn covers its light by drawing one depth-tested
// point and seeing whether the pixel changed, then restores the pixel.
#include "render/LensFlare.h"

#include <algorithm>
#include <cmath>

#include "clip/DrawingStates.h"
#include "clip/PolygonClipper.h"
#include "clip/VertexBatch.h"
#include "pictures/PictureRegistry.h"

namespace zel {

namespace {

// Pixel index of the midpoint of a and b, clamped to 0..limit - 1 (done in double, so far-off
// corners cannot overflow the conversion).
int32_t probeCoordinate(double a, double b, int32_t limit) {
    double c = std::trunc(0.5 * (a + b));
    if (!(c >= 0.0)) c = 0.0;
    if (c > limit - 1) c = limit - 1;
    return c < 0.0 ? 0 : static_cast<int32_t>(c);
}

// One pixel of the probe surface. X8R8G8B8 leaves its top byte undefined, so it is not part of
// the value.
bool readProbe(Surface& probe, bool sixteenBit, uint32_t& value, const uint32_t* writeBack) {
    LockedRect r;
    if (failed(probe.lockRect(r, nullptr, 0)) || r.bits == nullptr) return false;
    if (sixteenBit) {
        auto* p = static_cast<uint16_t*>(r.bits);
        value = *p;
        if (writeBack) *p = static_cast<uint16_t>(*writeBack);
    } else {
        auto* p = static_cast<uint32_t*>(r.bits);
        value = *p;
        if (writeBack) *p = *writeBack;
    }
    probe.unlockRect();
    return true;
}

uint32_t colourBits(uint32_t value, Format f) {
    return f == Format::X8R8G8B8 ? value & 0x00FFFFFFu : value;
}

// Whether the flare's centre pixel is uncovered. The pixel under the probe is restored.
bool probeVisible(const RenderContext& frame, int32_t cx, int32_t cy, double depth) {
    Device& device = frame.device;
    VertexBatch& batch = frame.triangles;
    Surface* probe = frame.probe;
    if (!probe) return true;

    DisplayMode mode;
    device.getDisplayMode(mode);
    const bool sixteenBit = mode.format == Format::R5G6B5;
    Ref<Surface> target;
    if (failed(device.getRenderTarget(target)) || !target) return true;

    const Rect pixel{cx, cy, cx + 1, cy + 1};
    const Rect origin{0, 0, 1, 1};
    const Point at{0, 0};
    const Point back{cx, cy};
    uint32_t p0 = 0, p1 = 0;
    if (failed(device.copyRects(target.get(), &pixel, 1, probe, &at)) ||
        !readProbe(*probe, sixteenBit, p0, nullptr))
        return true;  // nothing was drawn, so there is nothing to restore

    if (batch.writable() && batch.capacity > batch.count) {
        ScreenVertex& v = batch.vertices[batch.count];
        v.x = static_cast<float>(cx);
        v.y = static_cast<float>(cy);
        v.z = depthValue(depth);
        v.rhw = 1.0f;
        // White over black, black over anything else: the point changes the pixel whenever it
        // passes the depth test.
        v.diffuse = colourBits(p0, mode.format) == 0 ? 0x00FFFFFFu : 0u;
        batch.count += 1;
        DrawingStates states(device);
        states.set(RenderState::ZWriteEnable, kDepthFalse);
        batch.flushPoints(device);
        batch.count = 0;
    }

    bool readBack = succeeded(device.copyRects(target.get(), &pixel, 1, probe, &at)) &&
                    readProbe(*probe, sixteenBit, p1, &p0);
    device.copyRects(probe, &origin, 1, target.get(), &back);
    if (!readBack) return true;
    return colourBits(p1, mode.format) != colourBits(p0, mode.format);
}

}  // namespace

void renderLensFlare(const RenderContext& frame, const Scene& scene, FlareObject& flare) {
    if (flare.polygons.empty()) return;
    const MeshPolygon& first = flare.polygons[0];
    const auto n =
        static_cast<int32_t>(std::min(flare.viewPoints.size(), flare.screenPoints.size()));
    const auto valid = [n](int32_t i) { return i >= 0 && i < n; };
    if (!valid(first.i0) || !valid(first.i1) || !valid(first.i2)) return;

    const Point3* view = flare.viewPoints.data();
    const Point3* screen = flare.screenPoints.data();
    const double fog = scene.fogDistance;
    const double z0 = view[first.i0].z;
    if (z0 < 0.5) return;                 // behind the near plane
    if (fog != 0.0 && z0 >= fog) return;  // beyond the fog

    // The pixel under the square's centre: the midpoint of corner 0 and a corner that differs
    // from it in that coordinate.
    const Point3& s0 = screen[first.i0];
    const Point3& s1 = screen[first.i1];
    const Point3& s2 = screen[first.i2];
    const Point3& ky = std::trunc(s1.y) != std::trunc(s0.y) ? s1 : s2;
    const Point3& kx = std::trunc(s1.x) != std::trunc(s0.x) ? s1 : s2;
    const int32_t cy = probeCoordinate(s0.y, ky.y, frame.screenHeight);
    const int32_t cx = probeCoordinate(s0.x, kx.x, frame.screenWidth);

    Device& device = frame.device;
    // The probe and the flare are drawn without fog; the scene's fog is on around them.
    DrawingStates unfogged(device);
    if (fog != 0.0) unfogged.setWithin(RenderState::FogEnable, 0, 1);
    const bool visible = probeVisible(frame, cx, cy, s0.z);

    const double intensity = flare.intensity;
    const double now = frame.millis;
    if (!scene.slowFlares) {
        if (!visible) return;
    } else if (!visible) {
        if (flare.hideStartTime < 0.0) {
            flare.hideStartTime = now;
            flare.fadeStartIntensity = intensity;
            flare.showStartTime = -1.0;
        }
    } else if (flare.showStartTime < 0.0) {
        flare.showStartTime = now;
        flare.fadeStartIntensity = intensity;
        flare.hideStartTime = -1.0;
    }
    if (intensity == 0.0) return;

    ClipContext ctx(frame);
    ctx.fogDistance = fog;
    ctx.fogIntoAlpha = true;

    DrawingStates states(device);
    states.texture(flare.picture ? flare.picture->texture.get() : nullptr)
        .overlay(kBlendOne)
        .set(0, TextureStageState::AlphaArg1, kArgDiffuse);

    // Every vertex white: the picture is added weighted by the vertex alpha, which is the fog
    // factor, so a flare fades with distance and adds nothing in a scene without fog.
    const auto colours = static_cast<int32_t>(flare.vertexColors.size());
    for (const MeshPolygon& poly : flare.polygons) {
        const int32_t idx[3] = {poly.i0, poly.i1, poly.i2};
        bool ok = true;
        for (int32_t i : idx) ok = ok && valid(i) && i < colours;
        if (!ok) continue;
        const double uv[3][2] = {
            {poly.texU0, poly.texV0}, {poly.texU1, poly.texV1}, {poly.texU2, poly.texV2}};
        for (int q = 0; q < 3; ++q) {
            flare.vertexColors[idx[q]] = {1.0, 1.0, 1.0};
            ctx.setCorner(q, &screen[idx[q]], &flare.vertexColors[idx[q]], uv[q]);
        }
        clipTexturedTriangle(ctx);
    }

    frame.triangles.flushTriangles(device);
    frame.triangles.count = 0;
}

}  // namespace zel
