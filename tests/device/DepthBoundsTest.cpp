// Depth bounds: triangles left undrawn for lying behind what is stored must leave the colour,
// depth and counters exactly as drawing them does, and the bound of a triangle's depth must
// never exceed what the kernels store for any of its pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "DeviceTestUtil.h"
#include "device/DepthBounds.h"

namespace zel::test {
namespace {

constexpr uint32_t kW = 300, kH = 200;  // tiles of 16 rows, the last ones walked in strips

// A grid of cells of `cell` pixels over the columns [left, right) of the target, two
// triangles a cell, corners moved by up to `jitter` pixels and z by up to `dz` about z0
// (0: every vertex exactly at z0).
std::vector<ScreenVertex> grid(std::mt19937& rng, float cell, float jitter, float z0, float dz,
                               float left = 0, float right = float(kW)) {
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    const int nx = int(float(kW) / cell) + 1, ny = int(float(kH) / cell) + 1;
    std::vector<ScreenVertex> corners;
    for (int j = 0; j <= ny; ++j)
        for (int i = 0; i <= nx; ++i) {
            const float x = float(i) * cell + (i > 0 && i < nx ? jitter * unit(rng) : 0.0f);
            const float y = float(j) * cell + (j > 0 && j < ny ? jitter * unit(rng) : 0.0f);
            corners.push_back(
                vtx(x, y, 0xFF000000u | rng(), dz == 0.0f ? z0 : z0 + dz * unit(rng)));
        }
    std::vector<ScreenVertex> v;
    for (int j = 0; j < ny; ++j)
        for (int i = int(left / cell); i < nx && float(i) * cell < right; ++i) {
            const ScreenVertex& a = corners[size_t(j * (nx + 1) + i)];
            const ScreenVertex& b = corners[size_t(j * (nx + 1) + i + 1)];
            const ScreenVertex& c = corners[size_t((j + 1) * (nx + 1) + i + 1)];
            const ScreenVertex& d = corners[size_t((j + 1) * (nx + 1) + i)];
            for (const ScreenVertex* p : {&a, &b, &c, &a, &c, &d}) v.push_back(*p);
        }
    return v;
}

struct Drawn {
    std::vector<uint32_t> colour;
    std::vector<uint8_t> depth;
    RasterCounters counters;
};

// Layers in front of, behind and level with what is stored, coarse (triangles over several
// tiles) and fine (triangles inside one), under `func` and `write` between clears of part of
// the depth and a draw that raises it.
Drawn drawLayers(Format depth, uint32_t func, bool write, int threads, bool bounds) {
    auto d = makeDevice(kW, kH, Format::X8R8G8B8, depth, threads);
    setDepthBounds(*d, bounds);
    std::mt19937 rng(5);
    d->setRenderState(RenderState::CullMode, kCullNone);
    d->clear(0, nullptr, kClearTarget | kClearZBuffer, 0x000000, 1.0f, 0);
    auto layer = [&](uint32_t f, bool w, float cell, float z0, float dz, float left = 0,
                     float right = float(kW)) {
        d->setRenderState(RenderState::ZFunc, f);
        d->setRenderState(RenderState::ZWriteEnable, w ? 1 : 0);
        drawTriangles(*d, grid(rng, cell, cell * 0.3f, z0, dz, left, right));
    };
    // Twice over at one depth: enough written for the blocks to be scanned.
    layer(kCmpLessEqual, true, 23, 0.5f, 0);
    layer(kCmpLessEqual, true, 9, 0.5f, 0);
    layer(func, write, 23, 0.7f, 0.05f);  // behind
    layer(func, write, 9, 0.5f, 0);       // level
    layer(func, write, 31, 0.3f, 0.05f);  // in front
    layer(func, write, 9, 0.6f, 0.05f);
    // Nearer than what is around it, the blocks it covers in part must keep their bound.
    const Rect near{70, 152, 140, int32_t(kH)};
    d->clear(1, &near, kClearZBuffer, 0, 0.15f, 0);
    layer(func, write, 9, 0.2f, 0);
    const Rect part{40, 13, 217, 151};
    d->clear(1, &part, kClearZBuffer, 0, 0.9f, 0);
    layer(func, write, 23, 0.8f, 0.05f);  // behind all but the part cleared
    layer(func, write, 9, 1.0f, 0);       // at the far end
    layer(func, write, 23, 1.2f, 0.3f);   // clamped to it
    // Depth raised over part of the first layers: their bounds no longer hold there. Later
    // layers cover less and less, so that what each left stays to be compared.
    layer(kCmpGreater, true, 17, 0.95f, 0.02f, 200);
    layer(func, write, 9, 0.9f, 0.01f);
    layer(kCmpAlways, true, 31, 0.2f, 0.1f, 0, 120);
    layer(func, write, 23, 0.4f, 0.05f, 0, 200);
    layer(func, write, 9, 0.0f, 0, 0, 60);
    layer(func, write, 23, -0.2f, 0.3f, 0, 30);
    // Lines raising depth over what a bound was found for.
    layer(kCmpLessEqual, true, 9, 0.45f, 0, 210);
    layer(kCmpLessEqual, true, 23, 0.45f, 0, 210);
    d->setRenderState(RenderState::ZFunc, kCmpAlways);
    std::vector<ScreenVertex> lines;
    for (int i = 0; i < 40; ++i) {
        const float y = 3.0f + 5.0f * float(i);
        lines.push_back(vtx(0, y, 0xFF00FF00u, 0.97f));
        lines.push_back(vtx(float(kW), y + 3.0f, 0xFF00FF00u, 0.97f));
    }
    draw(*d, PrimitiveType::LineList, lines);
    layer(func, write, 9, 0.96f, 0, 210);
    Drawn out;
    out.colour = readBackBuffer(*d);
    out.counters = rasterCounters(*d);
    Ref<Surface> z;
    d->getDepthStencilSurface(z);
    LockedRect lr;
    EXPECT_TRUE(succeeded(z->lockRect(lr, nullptr, kLockReadOnly)));
    const size_t row = kW * (depth == Format::D16 ? 2 : 4);
    for (uint32_t y = 0; y < kH; ++y) {
        const auto* p = static_cast<const uint8_t*>(lr.bits) + size_t(y) * size_t(lr.pitch);
        out.depth.insert(out.depth.end(), p, p + row);
    }
    z->unlockRect();
    return out;
}

TEST(DepthBounds, LayersDrawTheSameAsWithoutThem) {
    const uint32_t funcs[] = {kCmpLess, kCmpLessEqual, kCmpEqual, kCmpGreater, kCmpAlways};
    for (Format depth : {Format::D16, Format::D24S8})
        for (uint32_t func : funcs)
            for (bool write : {true, false})
                for (int threads : {1, 3}) {
                    SCOPED_TRACE(std::string(depth == Format::D16 ? "D16" : "D24") + " func " +
                                 std::to_string(func) + (write ? " write" : "") + " threads " +
                                 std::to_string(threads));
                    const Drawn off = drawLayers(depth, func, write, threads, false);
                    const Drawn on = drawLayers(depth, func, write, threads, true);
                    EXPECT_TRUE(on.colour == off.colour);
                    EXPECT_TRUE(on.depth == off.depth);
                    EXPECT_EQ(on.counters.pixelsShaded, off.counters.pixelsShaded);
                    EXPECT_EQ(on.counters.trianglesRasterized, off.counters.trianglesRasterized);
                }
}

// The lowest value any pixel of a triangle gets, drawn by the one-pixel path and both vector
// widths over a depth buffer every value passes, against the bound: never above it, and no
// more than a unit below it where the plane stays inside [0, 1].
TEST(DepthBounds, LowestDepthIsAtMostWhatAnyPixelStores) {
    constexpr int32_t w = 97, h = 61;
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> pos(-10.0f, float(w) + 10.0f), unit(0.0f, 1.0f);
    // Depths across the range, at its ends and beyond them, and halfway between two values
    // of either precision, where rounding turns.
    auto depth = [&](uint32_t most) -> float {
        switch (rng() % 6) {
            case 0:
                return 0.0f;
            case 1:
                return 1.0f;
            case 2:
                return (float(rng() % most) + 0.5f) / float(most);
            case 3:
                return unit(rng) * 3.0f - 1.0f;
            default:
                return unit(rng);
        }
    };
    for (Format format : {Format::D16, Format::D24S8}) {
        const uint32_t most = format == Format::D16 ? kDepthMax16 : kDepthMax24;
        const size_t bytes = format == Format::D16 ? 2 : 4;
        for (int width : {1, 4, 8}) {
            std::vector<uint32_t> colour(size_t(w * h));
            std::vector<uint8_t> stored(size_t(w * h) * bytes);
            DrawState s;
            s.colour = reinterpret_cast<uint8_t*>(colour.data());
            s.colourPitch = w * 4;
            s.colourFormat = Format::X8R8G8B8;
            s.width = w;
            s.height = h;
            s.depth = stored.data();
            s.depthPitch = w * int32_t(bytes);
            s.depthFormat = format;
            s.depthWrite = true;
            s.vectorSpans = width != 1;
            s.vectorWidth = width == 1 ? 0 : width;
            prepareDrawState(s);
            int tight = 0;
            for (int i = 0; i < 400; ++i) {
                RasterVertex v[3];
                // Large triangles, slivers a pixel across, and a few pixels; some level.
                const float size = i % 3 == 0 ? 1.0f : i % 3 == 1 ? 0.05f : 0.15f;
                const float cx = pos(rng), cy = pos(rng), level = depth(most);
                for (RasterVertex& p : v) {
                    p = RasterVertex{cx + (pos(rng) - cx) * size,
                                     cy + (pos(rng) - cy) * size,
                                     i % 4 == 3 ? level : depth(most),
                                     1.0f,
                                     0xFFFFFFFFu,
                                     0,
                                     0,
                                     0};
                }
                if (i % 5 == 0) v[1].x = v[0].x + 0.3f;  // steep in z along x
                TriangleSetup t;
                TriangleEdges e;
                if (!setUpTriangle(v[0], v[1], v[2], kCullNone, w, h, t, e)) continue;
                std::vector<int32_t> spans(2 * size_t(t.yMax - t.yMin + 1));
                triangleSpans(t, e, spans.data());
                std::fill(stored.begin(), stored.end(), uint8_t(0xFF));
                rasterTriangle(s, t, e);
                uint32_t least = ~0u;
                for (int32_t y = t.yMin; y <= t.yMax; ++y)
                    for (int32_t x = spans[size_t(2 * (y - t.yMin))];
                         x <= spans[size_t(2 * (y - t.yMin)) + 1]; ++x) {
                        uint32_t d = 0;
                        std::memcpy(&d, stored.data() + (size_t(y) * w + size_t(x)) * bytes, bytes);
                        least = std::min(least, format == Format::D16 ? d : d >> 8);
                    }
                if (least == ~0u) continue;  // no pixel
                const uint32_t low = lowestDepth(t, spans.data(), t.yMin, t.yMax, most);
                ASSERT_LE(low, least) << "triangle " << i << " width " << width;
                const bool inside = std::all_of(
                    v, v + 3, [](const RasterVertex& p) { return p.z >= 0 && p.z <= 1; });
                if (inside) {
                    EXPECT_GE(low + 1, least) << "triangle " << i << " width " << width;
                    ++tight;
                }
            }
            EXPECT_GT(tight, 50);
        }
    }
}

}  // namespace
}  // namespace zel::test
