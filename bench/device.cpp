// Rasterizer speed at the show's screen sizes (1440 x 900 and 640 x 480): full-screen textured
// quads in each blend mode the show uses, small fogged Gouraud triangles, and a screen covered
// three times by textured triangles, and short lines as outlines draw them. Reports million
// pixels per second and the ratio to a memcpy of the same bytes. Beside them, Anchor/W1-W6:
// the reference workloads that bench/compare-llvmpipe.sh sets beside Mesa's llvmpipe, with a
// frame's time split between the caller and the device's threads, and AnchorSetUp/W5, W6:
// those workloads' triangles through set-up and coverage alone (AnchorSetUpLanes: eight at a
// time, one a lane, into eight records or into a frame's worth of them).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "device/Rasterizer.h"
#include "device/SoftwareDevice.h"
#include "clip/VertexBatch.h"

namespace zel {
namespace {

// The screen sizes, picked by the "size" argument.
struct ScreenSize {
    uint32_t width, height;
    size_t bytes() const { return size_t(width) * height * 4; }
};
constexpr ScreenSize kSizes[] = {{1440, 900}, {640, 480}};

// Seconds for one memcpy of a frame's bytes, best of several, measured once per size and run.
double measureMemcpy(size_t frameBytes) {
    {
        std::vector<uint8_t> a(frameBytes, 1), b(frameBytes, 2);
        double best = 1e9;
        for (int i = 0; i < 50; ++i) {
            const auto t0 = std::chrono::steady_clock::now();
            std::memcpy(b.data(), a.data(), frameBytes);
            benchmark::DoNotOptimize(b.data());
            benchmark::ClobberMemory();
            const auto t1 = std::chrono::steady_clock::now();
            best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
        }
        return best;
    }
}
double memcpySeconds(int size) {
    static const double seconds[2] = {measureMemcpy(kSizes[0].bytes()), measureMemcpy(kSizes[1].bytes())};
    return seconds[size];
}

struct Scene {
    Ref<Device> device;
    Ref<Texture> texture;
    Ref<VertexBuffer> buffer;
    uint32_t triangles = 0;
    int size = 0;
    PrimitiveType primitive = PrimitiveType::TriangleList;
    uint32_t primitives = 0;  // per draw; 0: `triangles`
};

Scene makeScene(int threads, int size, const std::vector<ScreenVertex>& v, uint32_t texSize) {
    SoftwareDeviceConfig c;
    c.width = kSizes[size].width;
    c.height = kSizes[size].height;
    c.threads = threads;
    Scene s;
    s.size = size;
    s.device = createSoftwareDevice(c);
    Device& d = *s.device;
    if (texSize) {
        d.createTexture(texSize, texSize, 1, 0, Format::A8R8G8B8, Pool::Managed, s.texture);
        LockedRect lr;
        s.texture->lockRect(0, lr, nullptr, 0);
        std::mt19937 rng(1);
        for (uint32_t y = 0; y < texSize; ++y)
            for (uint32_t x = 0; x < texSize; ++x)
                static_cast<uint32_t*>(lr.bits)[y * (uint32_t(lr.pitch) / 4) + x] = rng();
        s.texture->unlockRect(0);
        d.setTexture(0, s.texture.get());
    }
    if (!v.empty()) {
        d.createVertexBuffer(uint32_t(v.size() * sizeof(ScreenVertex)), 0, kFvfScreenVertex, Pool::Default, s.buffer);
        void* p;
        s.buffer->lock(0, 0, &p, 0);
        std::memcpy(p, v.data(), v.size() * sizeof(ScreenVertex));
        s.buffer->unlock();
    }
    s.triangles = uint32_t(v.size() / 3);
    d.setVertexShader(kFvfScreenVertex);
    d.setStreamSource(0, s.buffer.get(), sizeof(ScreenVertex));
    // The show's resting states.
    d.setRenderState(RenderState::CullMode, kCullNone);
    d.setRenderState(RenderState::Lighting, 0);
    d.setTextureStageState(0, TextureStageState::ColorArg2, kArgDiffuse);
    d.setTextureStageState(0, TextureStageState::MinFilter, kFilterLinear);
    d.setTextureStageState(0, TextureStageState::MagFilter, kFilterLinear);
    d.setTextureStageState(0, TextureStageState::AlphaArg1, kArgDiffuse);
    return s;
}

void run(benchmark::State& state, Scene& s) {
    Device& d = *s.device;
    d.clear(0, nullptr, kClearTarget | kClearZBuffer, 0xFF102030u, 1.0f, 0);
    const RasterCounters before = rasterCounters(d);
    const auto t0 = std::chrono::steady_clock::now();
    const uint32_t count = s.primitives ? s.primitives : s.triangles;
    for (auto _ : state) {
        d.drawPrimitive(s.primitive, 0, count);
        finishDrawing(d);  // a draw is recorded, then drawn at the next flush
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const RasterCounters after = rasterCounters(d);
    const double iterations = double(state.iterations());
    const double pixels = double(after.pixelsShaded - before.pixelsShaded) / iterations;
    const double perDraw = seconds / iterations;
    state.counters["Mpix_per_s"] = pixels / perDraw / 1e6;
    // memcpy time of the same bytes (4 per pixel) over the draw's time: 1 would be memcpy speed.
    state.counters["vs_memcpy"] =
        memcpySeconds(s.size) * (pixels * 4 / double(kSizes[s.size].bytes())) / perDraw;
    state.counters["pixels"] = pixels;
    state.counters["triangles"] = double(after.trianglesRasterized - before.trianglesRasterized) / iterations;
}

// A picture over the whole screen, as the overlays draw it: depth 1000, rhw 1/1000, clamp.
void FullScreenQuad(benchmark::State& state) {
    const int size = int(state.range(1));
    const uint32_t width = kSizes[size].width, height = kSizes[size].height;
    const uint32_t src = uint32_t(state.range(2)), dest = uint32_t(state.range(3));
    const float rhw = 1.0f / 1000.0f, z = float(1.0 - 2.0 / 1002.0);
    auto p = [&](float x, float y, float u, float v) { return ScreenVertex{x, y, z, rhw, 0x80FFFFFFu, 0, u, v}; };
    const float W = float(width), H = float(height);
    Scene s = makeScene(int(state.range(0)), size, {p(0, 0, 0, 0), p(W, 0, 1, 0), p(W, H, 1, 1), p(0, 0, 0, 0), p(0, H, 0, 1), p(W, H, 1, 1)}, 512);
    Device& d = *s.device;
    d.setRenderState(RenderState::ZEnable, kDepthFalse);
    d.setTextureStageState(0, TextureStageState::AddressU, kAddressClamp);
    d.setTextureStageState(0, TextureStageState::AddressV, kAddressClamp);
    if (src != kBlendOne || dest != kBlendZero) {
        d.setRenderState(RenderState::AlphaBlendEnable, 1);
        d.setRenderState(RenderState::SrcBlend, src);
        d.setRenderState(RenderState::DestBlend, dest);
    }
    if (dest == kBlendInvSrcAlpha) {  // a normal picture at opacity < 1 modulates alpha
        d.setTextureStageState(0, TextureStageState::AlphaArg1, kArgTexture);
        d.setTextureStageState(0, TextureStageState::AlphaArg2, kArgDiffuse);
        d.setTextureStageState(0, TextureStageState::AlphaOp, kOpModulate);
    }
    run(state, s);
}

void GouraudFog(benchmark::State& state) {
    const int size = int(state.range(1));
    const uint32_t width = kSizes[size].width, height = kSizes[size].height;
    std::mt19937 rng(2);
    std::uniform_real_distribution<float> x(0, float(width) - 24), y(0, float(height) - 24), off(0, 24),
        z(0.2f, 0.99f);
    std::vector<ScreenVertex> v;
    for (int i = 0; i < 4000; ++i) {
        const float bx = x(rng), by = y(rng), bz = z(rng);
        for (int k = 0; k < 3; ++k)
            v.push_back({bx + off(rng), by + off(rng), bz, 1.0f, uint32_t(rng() & 0xFFFFFFu),
                         uint32_t(rng() & 0xFFu) << 24, 0, 0});
    }
    Scene s = makeScene(int(state.range(0)), size, v, 0);
    s.device->setRenderState(RenderState::ZEnable, kDepthTrue);
    s.device->setRenderState(RenderState::FogEnable, 1);
    s.device->setRenderState(RenderState::FogColor, 0x203040);
    run(state, s);
}

// 20000 perspective-textured triangles in a grid of quads, three layers deep: the screen is
// covered three times, nearer layers first, so later ones mostly fail the depth test.
void TexturedCoverage(benchmark::State& state) {
    const int size = int(state.range(1));
    const uint32_t width = kSizes[size].width, height = kSizes[size].height;
    const int cols = 100, rows = 33;  // 3300 quads per layer -> 6600 triangles x 3 = 19800
    std::vector<ScreenVertex> v;
    std::mt19937 rng(3);
    for (int layer = 0; layer < 3; ++layer) {
        const float d0 = 2.0f + 3.0f * float(layer);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < cols; ++c) {
                auto p = [&](int cc, int rr) {
                    const float d = d0 + 0.5f * float(cc) / cols + 0.5f * float(rr) / rows;
                    return ScreenVertex{float(width) * float(cc) / cols, float(height) * float(rr) / rows,
                                        float(1.0 - 2.0 / (d + 2.0)), 1.0f / d, 0xFFC0C0C0u, 0,
                                        float(cc) * 0.37f, float(rr) * 0.41f};
                };
                const ScreenVertex a = p(c, r), b = p(c + 1, r), e = p(c + 1, r + 1), f = p(c, r + 1);
                v.insert(v.end(), {a, b, e, a, e, f});
            }
    }
    v.resize(20000 * 3, v.back());
    Scene s = makeScene(int(state.range(0)), size, v, 256);
    s.device->setRenderState(RenderState::ZEnable, kDepthTrue);
    run(state, s);
}

// 24000 short Gouraud lines, depth-tested and added to the target, as an outline pass draws
// them: a line's every pixel is its own one-pixel span.
void OutlineLines(benchmark::State& state) {
    const int size = int(state.range(1));
    const uint32_t width = kSizes[size].width, height = kSizes[size].height;
    std::mt19937 rng(4);
    std::uniform_real_distribution<float> x(0, float(width) - 40), y(0, float(height) - 40), off(0, 40),
        z(0.2f, 0.99f);
    std::vector<ScreenVertex> v;
    for (int i = 0; i < 24000; ++i) {
        const float bx = x(rng), by = y(rng), bz = z(rng);
        for (int k = 0; k < 2; ++k)
            v.push_back({bx + off(rng), by + off(rng), bz, 1.0f, 0xFF000000u | uint32_t(rng() & 0xFFFFFFu), 0, 0, 0});
    }
    Scene s = makeScene(int(state.range(0)), size, v, 0);
    s.primitive = PrimitiveType::LineList;
    s.primitives = uint32_t(v.size() / 2);
    s.device->setRenderState(RenderState::ZEnable, kDepthTrue);
    s.device->setRenderState(RenderState::AlphaBlendEnable, 1);
    s.device->setRenderState(RenderState::SrcBlend, kBlendSrcAlpha);
    s.device->setRenderState(RenderState::DestBlend, kBlendOne);
    run(state, s);
}

// Colour and depth cleared together, as every frame and every picture render starts.
void Clear(benchmark::State& state) {
    const int size = int(state.range(1));
    Scene s = makeScene(int(state.range(0)), size, {}, 0);
    for (auto _ : state) {
        s.device->clear(0, nullptr, kClearTarget | kClearZBuffer, 0xFF102030u, 1.0f, 0);
        finishDrawing(*s.device);
    }
    const double pixels = double(kSizes[size].bytes() / 4) * double(state.iterations());
    state.counters["Mpix_per_s"] = benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsRate);
}

// ---- W1-W6: the reference workloads of ../shared/perf-anchors (README.md, glbench.cpp) ----
// The same generator, vertices and texture as the reference tool builds, drawn at 1440 x 900
// with the device's states that match its GL states, so each workload's time can be set
// beside llvmpipe's (bench/compare-llvmpipe.sh). The generator code is the reference's own,
// call for call: any change here makes the comparison meaningless.
namespace anchor {

constexpr int W = 1440, H = 900;

// The reference's linear congruential generator; one per set of vertices built.
struct Generator {
    uint32_t g_rng = 12345;
    uint32_t rnd() {
        g_rng = g_rng * 1664525u + 1013904223u;
        return g_rng >> 8;
    }
    float frnd() { return (rnd() & 0xffffff) / 16777216.0f; }
};

uint32_t argb(int a, int r, int g, int b) {
    return (uint32_t)a << 24 | (uint32_t)r << 16 | (uint32_t)g << 8 | (uint32_t)b;
}

void fullscreen_quad(std::vector<ScreenVertex>& v, float z) {
    ScreenVertex c[4] = {
        {0, 0, z, 1, argb(0xc0, 255, 255, 255), argb(255, 0, 0, 0), 0, 0},
        {W, 0, z, 1, argb(0xa0, 255, 200, 160), argb(255, 0, 0, 0), 1, 0},
        {W, H, z, 1, argb(0x80, 160, 255, 200), argb(255, 0, 0, 0), 1, 1},
        {0, H, z, 1, argb(0xe0, 200, 160, 255), argb(255, 0, 0, 0), 0, 1},
    };
    v.push_back(c[0]); v.push_back(c[1]); v.push_back(c[2]);
    v.push_back(c[0]); v.push_back(c[2]); v.push_back(c[3]);
}

// W5: small triangles, `area` pixels each, random position, orientation and depth.
void small_tris(Generator& g, std::vector<ScreenVertex>& v, int count, float area) {
    const float s = std::sqrt(4.0f * area / std::sqrt(3.0f));  // equilateral
    const float r = s / std::sqrt(3.0f);                       // circumradius
    for (int i = 0; i < count; i++) {
        float cx = 8 + g.frnd() * (W - 16), cy = 8 + g.frnd() * (H - 16);
        float a0 = g.frnd() * 6.2831853f;
        float z = 0.1f + 0.8f * g.frnd();
        for (int k = 0; k < 3; k++) {
            float a = a0 + k * 2.0943951f;
            ScreenVertex t;
            t.x = cx + r * std::cos(a);
            t.y = cy + r * std::sin(a);
            t.z = z;
            t.rhw = 1;
            // The reference's argb(255, rnd() & 255, rnd() & 255, rnd() & 255) as g++ (its
            // Makefile's compiler) evaluates it, last argument first; spelt out so any compiler
            // builds the same colours.
            const uint32_t b = g.rnd() & 255, gr = g.rnd() & 255, rd = g.rnd() & 255;
            t.diffuse = argb(255, rd, gr, b);
            t.specular = argb(g.rnd() & 255, 0, 0, 0);  // fog factor in alpha
            t.u = t.v = 0;
            v.push_back(t);
        }
    }
}

// W6: three jittered grid layers of 72 x 46 cells over the whole screen, rhw varying as a
// tilted plane; drawn at z about 0.6, then 0.4 (passes), then 0.8 (fails the depth test).
void grid_layers(Generator& g, std::vector<ScreenVertex>& v) {
    const int NX = 72, NY = 46;
    const float zc[3] = {0.6f, 0.4f, 0.8f};
    for (int L = 0; L < 3; L++) {
        std::vector<ScreenVertex> grid((NX + 1) * (NY + 1));
        for (int j = 0; j <= NY; j++)
            for (int i = 0; i <= NX; i++) {
                ScreenVertex& t = grid[j * (NX + 1) + i];
                float x = (float)i * W / NX, y = (float)j * H / NY;
                if (i > 0 && i < NX) x += (g.frnd() - 0.5f) * 8.0f;
                if (j > 0 && j < NY) y += (g.frnd() - 0.5f) * 8.0f;
                t.x = x;
                t.y = y;
                t.z = zc[L] + (g.frnd() - 0.5f) * 0.1f;
                float w = (L == 1) ? 1.0f + 2.0f * (x / W) : 1.0f + 2.0f * (y / H);
                t.rhw = 1.0f / w;
                uint32_t b = 128 + (g.rnd() & 127), gr = 128 + (g.rnd() & 127),
                         rd = 128 + (g.rnd() & 127);
                t.diffuse = argb(255, rd, gr, b);
                b = g.rnd() & 63, gr = g.rnd() & 63, rd = g.rnd() & 63;
                t.specular = argb(64 + (g.rnd() & 191), rd, gr, b);
                t.u = x / 512.0f * 1.5f;
                t.v = y / 512.0f * 1.5f;
            }
        for (int j = 0; j < NY; j++)
            for (int i = 0; i < NX; i++) {
                const ScreenVertex &a = grid[j * (NX + 1) + i], &b = grid[j * (NX + 1) + i + 1];
                const ScreenVertex &c = grid[(j + 1) * (NX + 1) + i + 1],
                                   &d = grid[(j + 1) * (NX + 1) + i];
                v.push_back(a); v.push_back(b); v.push_back(c);
                v.push_back(a); v.push_back(c); v.push_back(d);
            }
    }
}

// The reference's 512 x 512 RGBA texture as A8R8G8B8.
uint32_t texel(int x, int y) {
    const bool chk = ((x >> 5) ^ (y >> 5)) & 1;
    const uint8_t r = uint8_t(chk ? 230 : 40 + (x & 63)), g = uint8_t((x * y) >> 10),
                  b = uint8_t(chk ? 60 : 200 - (y & 63)), a = uint8_t(64 + ((x + y) & 191));
    return argb(a, r, g, b);
}

// Every workload's vertices in one buffer, in the reference's order (the quad, W5's
// triangles, W6's layers), so the generator runs through the same sequence.
struct Vertices {
    std::vector<ScreenVertex> v;
    uint32_t quadFirst = 0, trisFirst = 0, trisCount = 0, gridFirst = 0, gridCount = 0;  // vertices
    Vertices() {
        Generator g;
        quadFirst = uint32_t(v.size());
        fullscreen_quad(v, 0.5f);
        trisFirst = uint32_t(v.size());
        small_tris(g, v, 4000, 20.0f);
        trisCount = uint32_t(v.size()) - trisFirst;
        gridFirst = uint32_t(v.size());
        grid_layers(g, v);
        gridCount = uint32_t(v.size()) - gridFirst;
    }
};
const Vertices& vertices() {
    static const Vertices v;
    return v;
}

// The reference's clear colour (0.1, 0.2, 0.3, 1) as bytes.
constexpr uint32_t kClearColour = 0xFF1A334Du;
// What the threads argument 0 (all cores) stands for; 0 leaves it to the device.
int allThreads = 0;

}  // namespace anchor

// The reference's states for each workload, in the device's terms.
struct AnchorState {
    bool clearColour = false, clearDepth = false;  // every frame, before the draw
    enum Vertices { None, Quad, SmallTriangles, Grid } draw = None;
    bool blend = false;
    uint32_t src = kBlendOne, dest = kBlendZero;
    bool depthTest = false, depthWrite = false;  // less-or-equal
    bool fogged = false;  // untextured Gouraud, fogged; else texture x diffuse, bilinear, wrap
};
AnchorState anchorState(int w) {
    AnchorState s;
    switch (w) {
        case 1: s.clearColour = s.clearDepth = true; break;
        case 2:
            s.draw = s.Quad, s.blend = true, s.src = kBlendSrcAlpha, s.dest = kBlendInvSrcAlpha;
            break;
        case 3: s.draw = s.Quad, s.blend = true, s.src = kBlendSrcAlpha, s.dest = kBlendOne; break;
        case 4:
            s.draw = s.Quad, s.blend = true, s.src = kBlendSrcColor, s.dest = kBlendOne;
            s.depthTest = true;
            break;
        case 5:
            // Less-or-equal passes again on the depth the frame before wrote: no depth clear.
            s.draw = s.SmallTriangles, s.depthTest = s.depthWrite = true, s.fogged = true;
            break;
        case 6: s.draw = s.Grid, s.depthTest = s.depthWrite = true, s.clearDepth = true; break;
    }
    return s;
}

// One frame of workload `w` (1-6) is the workload alone, submitted and presented; the frame
// ends when the device has finished it (the back buffer is locked, as a reader of the pixels
// would), so deferred drawing is inside the time.
void Anchor(benchmark::State& state, int w) {
    using namespace anchor;
    const int threads = state.range(0) > 0 ? int(state.range(0)) : allThreads;
    const Vertices& verts = vertices();
    const AnchorState a = anchorState(w);
    Scene s = makeScene(threads, 0, verts.v, 0);
    Device& d = *s.device;
    Ref<Texture> texture;
    d.createTexture(512, 512, 1, 0, Format::A8R8G8B8, Pool::Managed, texture);
    LockedRect lr;
    texture->lockRect(0, lr, nullptr, 0);
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 512; ++x)
            static_cast<uint32_t*>(lr.bits)[y * (lr.pitch / 4) + x] = texel(x, y);
    texture->unlockRect(0);

    d.setTexture(0, a.fogged ? nullptr : texture.get());
    const uint32_t op = a.fogged ? kOpSelectArg2 : kOpModulate;  // argument 2 is diffuse
    d.setTextureStageState(0, TextureStageState::ColorOp, op);
    d.setTextureStageState(0, TextureStageState::ColorArg1, kArgTexture);
    d.setTextureStageState(0, TextureStageState::ColorArg2, kArgDiffuse);
    d.setTextureStageState(0, TextureStageState::AlphaOp, op);
    d.setTextureStageState(0, TextureStageState::AlphaArg1, kArgTexture);
    d.setTextureStageState(0, TextureStageState::AlphaArg2, kArgDiffuse);
    d.setTextureStageState(0, TextureStageState::AddressU, kAddressWrap);
    d.setTextureStageState(0, TextureStageState::AddressV, kAddressWrap);
    // The fog factor is the specular alpha; the reference's fog colour 0.55, 0.6, 0.7.
    d.setRenderState(RenderState::FogEnable, a.fogged ? 1 : 0);
    d.setRenderState(RenderState::FogColor, 0x8C99B3u);
    d.setRenderState(RenderState::AlphaBlendEnable, a.blend ? 1 : 0);
    d.setRenderState(RenderState::SrcBlend, a.src);
    d.setRenderState(RenderState::DestBlend, a.dest);
    d.setRenderState(RenderState::ZEnable, a.depthTest ? kDepthTrue : kDepthFalse);
    d.setRenderState(RenderState::ZWriteEnable, a.depthWrite ? 1 : 0);
    d.setRenderState(RenderState::ZFunc, kCmpLessEqual);

    const uint32_t first = a.draw == a.Quad             ? verts.quadFirst
                           : a.draw == a.SmallTriangles ? verts.trisFirst
                                                        : verts.gridFirst;
    const uint32_t triangles = a.draw == a.Quad             ? 2
                               : a.draw == a.SmallTriangles ? verts.trisCount / 3
                               : a.draw == a.Grid           ? verts.gridCount / 3
                                                            : 0;
    const uint32_t clears = (a.clearColour ? uint32_t(kClearTarget) : 0u) |
                            (a.clearDepth ? uint32_t(kClearZBuffer) : 0u);
    Ref<Surface> back;
    d.getBackBuffer(back);
    auto frame = [&] {
        d.beginScene();
        if (clears) d.clear(0, nullptr, clears, kClearColour, 1.0f, 0);
        if (triangles) d.drawPrimitive(PrimitiveType::TriangleList, first, triangles);
        d.endScene();
        d.present();
        LockedRect pixels;
        back->lockRect(pixels, nullptr, kLockReadOnly);
        benchmark::DoNotOptimize(pixels.bits);
        back->unlockRect();
    };
    // A defined start, as the reference's: colour and depth cleared, then frames to warm up.
    d.clear(0, nullptr, kClearTarget | kClearZBuffer, kClearColour, 1.0f, 0);
    for (int i = 0; i < 20; ++i) frame();

    const RasterCounters before = rasterCounters(d);
    const PipelineTimes timesBefore = pipelineTimes(d);
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) frame();
    const auto t1 = std::chrono::steady_clock::now();
    const RasterCounters after = rasterCounters(d);
    const PipelineTimes timesAfter = pipelineTimes(d);
    const double frames = double(state.iterations());
    // Where a frame's time went, in microseconds: the caller recording and waiting for the
    // threads; set-up, binning and shading summed over the threads; and the tiles' balance.
    auto us = [&](int64_t PipelineTimes::*n) {
        return double(timesAfter.*n - timesBefore.*n) / frames / 1e3;
    };
    state.counters["rec_us"] = us(&PipelineTimes::recordingNanos);
    state.counters["wait_us"] = us(&PipelineTimes::flushNanos);
    state.counters["setup_us"] = us(&PipelineTimes::setupNanos);
    state.counters["bin_us"] = us(&PipelineTimes::binningNanos);
    state.counters["shade_us"] = us(&PipelineTimes::shadingNanos);
    const double shading = us(&PipelineTimes::parallelShadingNanos);
    state.counters["balance"] =
        shading > 0 ? us(&PipelineTimes::parallelBusiestNanos) * timesAfter.parallelThreads / shading
                    : 1.0;
    const double perFrame = std::chrono::duration<double>(t1 - t0).count() / frames;
    const double pixels =
        triangles ? double(after.pixelsShaded - before.pixelsShaded) / frames : double(W) * H;
    state.counters["Mpix_per_s"] = pixels / perFrame / 1e6;
    state.counters["vs_memcpy"] =
        memcpySeconds(0) * (pixels * 4 / double(kSizes[0].bytes())) / perFrame;
    state.counters["pixels"] = pixels;
    state.counters["triangles"] =
        double(after.trianglesRasterized - before.trianglesRasterized) / frames;
}

// Workload w's triangles (5 or 6) as the rasterizer takes them.
std::vector<RasterVertex> rasterVertices(int w) {
    using namespace anchor;
    const Vertices& verts = vertices();
    const uint32_t first = w == 5 ? verts.trisFirst : verts.gridFirst;
    const uint32_t count = w == 5 ? verts.trisCount : verts.gridCount;
    std::vector<RasterVertex> v;
    for (uint32_t i = first; i < first + count; ++i) {
        const ScreenVertex& p = verts.v[i];
        v.push_back({p.x, p.y, p.z, p.rhw, p.diffuse, p.specular, p.u, p.v});
    }
    return v;
}

// The triangles of W5 (4) or W6 (6) through set-up and coverage alone, on the calling thread:
// what every triangle costs before its first pixel.
void AnchorSetUp(benchmark::State& state, int w) {
    using namespace anchor;
    const std::vector<RasterVertex> v = rasterVertices(w);
    std::vector<int32_t> spans(2 * H);
    TriangleSetup t;
    TriangleEdges e;
    uint64_t rows = 0;
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state)
        for (size_t i = 0; i + 2 < v.size(); i += 3)
            if (setUpTriangle(v[i], v[i + 1], v[i + 2], kCullNone, W, H, t, e)) {
                triangleSpans(t, e, spans.data());
                benchmark::DoNotOptimize(spans.data());
                rows += uint64_t(t.yMax - t.yMin + 1);
            }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double triangles = double(state.iterations()) * double(v.size() / 3);
    state.counters["ns_per_triangle"] = seconds * 1e9 / triangles;
    state.counters["rows_per_triangle"] = double(rows) / triangles;
}

// The same eight triangles at a time, one a lane, where the processor has AVX-512.
void AnchorSetUpLanes(benchmark::State& state, int w) {
    using namespace anchor;
    if (!setUpRunsAvx512()) {
        state.SkipWithError("no AVX-512 here");
        return;
    }
    const std::vector<RasterVertex> v = rasterVertices(w);
    const size_t triangles = v.size() / 3;
    // records 0: eight records and spans used over and over (in L1); 1: one of each a
    // triangle, as a frame's set-up writes them, a pipeline record's size apart.
    const bool frame = state.range(0) != 0;
    constexpr size_t kRecord = (sizeof(TriangleSetup) + 16 + 15) / 16 * 16;
    std::vector<unsigned char> records(kRecord * (frame ? triangles : kSetUpLanes) + 64);
    auto record = [&](size_t i) {
        return reinterpret_cast<TriangleSetup*>(records.data() + kRecord * i);
    };
    std::vector<int32_t> spans(2 * size_t(H) * kSetUpLanes);
    const uint32_t cull[kSetUpLanes] = {kCullNone, kCullNone, kCullNone, kCullNone,
                                        kCullNone, kCullNone, kCullNone, kCullNone};
    TriangleLanes lanes;
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        size_t room = 0;
        for (size_t i = 0; i < triangles; i += kSetUpLanes) {
            const RasterVertex* from[kSetUpLanes];
            TriangleSetup* out[kSetUpLanes];
            const int n = int(std::min<size_t>(kSetUpLanes, triangles - i));
            for (int k = 0; k < n; ++k) {
                from[k] = v.data() + 3 * (i + size_t(k));
                out[k] = record(frame ? i + size_t(k) : size_t(k));
            }
            const uint32_t live = setUpTrianglesAvx512(from, cull, n, W, H, out, lanes);
            int32_t* rowsOut[kSetUpLanes];
            // Grown in the first pass only.
            if (spans.size() < room + 2 * size_t(H) * kSetUpLanes) spans.resize(2 * spans.size());
            for (unsigned m = live; m; m &= m - 1) {
                const int k = __builtin_ctz(m);
                rowsOut[k] = spans.data() + room;
                if (frame)
                    room += 2 * size_t(out[k]->yMax - out[k]->yMin + 1);
                else
                    rowsOut[k] += 2 * size_t(H) * size_t(k);
            }
            triangleSpansAvx512(live, out, lanes, rowsOut);
            benchmark::DoNotOptimize(spans.data());
        }
    }
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - t0;
    state.counters["ns_per_triangle"] =
        seconds.count() * 1e9 / (double(state.iterations()) * double(triangles));
}

void anchorArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"threads"});
    for (int t : {1, 2, 0}) b->Args({t});
}

int cores() { return std::max(1, int(std::thread::hardware_concurrency())); }

void quadArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"threads", "size", "src", "dest"});
    const std::pair<int, int> modes[] = {{kBlendOne, kBlendZero},
                                         {kBlendSrcAlpha, kBlendInvSrcAlpha},
                                         {kBlendSrcAlpha, kBlendOne},
                                         {kBlendSrcColor, kBlendOne}};
    for (int size : {0, 1})
        for (int t : {1, 2, 0})
            for (auto [s, d] : modes) b->Args({t, size, s, d});
}

// threads 1, 2 and one per core (0) at size 0 (1440 x 900) and 1 (640 x 480).
void drawArgs(benchmark::internal::Benchmark* b) {
    b->ArgNames({"threads", "size"});
    for (int size : {0, 1})
        for (int t : {1, 2, 0}) b->Args({t, size});
}

BENCHMARK(FullScreenQuad)->Apply(quadArgs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(GouraudFog)->Apply(drawArgs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(OutlineLines)->Apply(drawArgs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Clear)->Apply(drawArgs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(TexturedCoverage)->Apply(drawArgs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Anchor, W1, 1)->Apply(anchorArgs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Anchor, W2, 2)->Apply(anchorArgs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Anchor, W3, 3)->Apply(anchorArgs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Anchor, W4, 4)->Apply(anchorArgs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Anchor, W5, 5)->Apply(anchorArgs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Anchor, W6, 6)->Apply(anchorArgs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(AnchorSetUp, W5, 5)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(AnchorSetUp, W6, 6)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(AnchorSetUpLanes, W5, 5)->ArgName("records")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(AnchorSetUpLanes, W6, 6)->ArgName("records")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zel

int main(int argc, char** argv) {
    // --all-threads=N: the thread count of the Anchor cases' threads:0 (default: the device's
    // own choice, one per core), so a comparison on a set of cores can name its size.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--all-threads=", 14) == 0)
            zel::anchor::allThreads = std::max(0, std::atoi(argv[i] + 14));
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    benchmark::Initialize(&argc, argv);
    for (int size : {0, 1})
        std::printf("size %d: %u x %u, memcpy of %zu bytes %.3f ms\n", size, zel::kSizes[size].width,
                    zel::kSizes[size].height, zel::kSizes[size].bytes(), zel::memcpySeconds(size) * 1e3);
    std::printf("threads 0 = one per core (%d here)", zel::cores());
    if (zel::anchor::allThreads > 0)
        std::printf(", %d in the Anchor cases", zel::anchor::allThreads);
    std::printf("\n");
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
