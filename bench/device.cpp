// Rasterizer speed at the show's screen sizes (1440 x 900 and 640 x 480): full-screen textured
// quads in each blend mode the show uses, small fogged Gouraud triangles, and a screen covered
// three times by textured triangles, and short lines as outlines draw them. Reports million pixels per second and the ratio to a
// memcpy of the same bytes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "device/SoftwareDevice.h"
#include "raster/VertexBatch.h"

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
    for (auto _ : state) d.drawPrimitive(s.primitive, 0, count);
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
    for (auto _ : state) s.device->clear(0, nullptr, kClearTarget | kClearZBuffer, 0xFF102030u, 1.0f, 0);
    const double pixels = double(kSizes[size].bytes() / 4) * double(state.iterations());
    state.counters["Mpix_per_s"] = benchmark::Counter(pixels / 1e6, benchmark::Counter::kIsRate);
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

}  // namespace
}  // namespace zel

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    for (int size : {0, 1})
        std::printf("size %d: %u x %u, memcpy of %zu bytes %.3f ms\n", size, zel::kSizes[size].width,
                    zel::kSizes[size].height, zel::kSizes[size].bytes(), zel::memcpySeconds(size) * 1e3);
    std::printf("threads 0 = one per core (%d here)\n", zel::cores());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
