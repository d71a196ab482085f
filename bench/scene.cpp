// Scene loading and motion speed: reading a 100000-triangle object, and evaluating the motion
// of 1000 items with 50 keys each.
#include "scene/Scene.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "device/SoftwareDevice.h"
#include "pictures/PictureRegistry.h"
#include "platform/FileResolver.h"

namespace {

using Bytes = std::vector<uint8_t>;

// High byte first, the big-endian order of IFF files whatever the host's own order; put32 and putF
// build on it, so every number in the file follows suit. 0x1234 goes out as 12 34.
void put16(Bytes& b, uint16_t v) {
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
}
void put32(Bytes& b, uint32_t v) {
    put16(b, uint16_t(v >> 16));
    put16(b, uint16_t(v));
}
// Takes exactly four characters and leaves out the terminating zero, so t must hold at least four.
void putTag(Bytes& b, const char* t) {
    b.insert(b.end(), t, t + 4);
}
void putF(Bytes& b, float f) {
    // Copies the bit pattern rather than converting the value: 1.0f is stored as 3F800000.
    uint32_t u;
    std::memcpy(&u, &f, 4);
    put32(b, u);
}

// A 251 x 201 grid (50451 points, past the signed 16-bit range) cut into 100000 triangles,
// or into 50000 quads that the reader cuts into the same number.
std::string writeGrid(bool quads) {
    const int w = 251, h = 201;
    // Points and polygons are gathered apart from the file because a chunk's size comes before its
    // data.
    Bytes pts, pols;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            putF(pts, float(x));
            putF(pts, float(y));
            putF(pts, 0.0f);
        }
    for (int y = 0; y + 1 < h; ++y)
        for (int x = 0; x + 1 < w; ++x) {
            // The corners of one cell, with d and c one row after a and b. The largest index is
            // 200 * 251 + 250 = 50450, so it fits 16 bits; a grid of more than 65536 points would
            // wrap here.
            const uint16_t a = uint16_t(y * w + x), b = uint16_t(a + 1), c = uint16_t(a + w + 1),
                           d = uint16_t(a + w);
            if (quads) {
                // A polygon is its corner count, that many point indices, then a surface number
                // counted from 1; 1 is the only surface, "Grid".
                put16(pols, 4);
                for (uint16_t i : {a, d, c, b}) put16(pols, i);
                put16(pols, 1);
            } else {
                // Both halves share the diagonal a-c and keep the quad's winding, so they face the
                // same way.
                const uint16_t tris[2][3] = {{a, d, c}, {a, c, b}};
                for (const auto& tri : tris) {
                    put16(pols, 3);
                    for (uint16_t i : tri) put16(pols, i);
                    put16(pols, 1);
                }
            }
        }
    Bytes file;
    putTag(file, "FORM");
    put32(file, 0);
    putTag(file, "LWOB");
    putTag(file, "SRFS");
    // Four letters, the terminating zero and one more zero, since IFF names are padded to an even
    // length.
    put32(file, 6);
    file.insert(file.end(), {'G', 'r', 'i', 'd', 0, 0});
    putTag(file, "PNTS");
    put32(file, uint32_t(pts.size()));
    file.insert(file.end(), pts.begin(), pts.end());
    putTag(file, "POLS");
    put32(file, uint32_t(pols.size()));
    file.insert(file.end(), pols.begin(), pols.end());
    putTag(file, "SURF");
    // 6 bytes of name, 4 of tag, 2 of size and 4 of colour. Sizes inside SURF take 16 bits, not
    // the 32 of outer chunks.
    put32(file, 16);
    file.insert(file.end(), {'G', 'r', 'i', 'd', 0, 0});
    putTag(file, "COLR");
    put16(file, 4);
    file.insert(file.end(), {10, 20, 30, 0});
    const auto path = std::filesystem::temp_directory_path() /
                      (std::string("zel_bench_grid_") + (quads ? "quads" : "tris") + ".lwo");
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);
    return path.string();
}

void readObject(benchmark::State& state, bool quads) {
    const std::filesystem::path path = writeGrid(quads);
    const zel::FileResolver files(path.parent_path().string());
    zel::SoftwareDeviceConfig config;
    config.width = config.height = 16;
    config.threads = 1;
    const zel::Ref<zel::Device> device = zel::createSoftwareDevice(config);
    zel::PictureRegistry pictures;
    const zel::LoadContext ctx{*device, files, pictures};
    const std::string name = path.filename().string();
    for (auto _ : state) {
        // A fresh object each time, so no load starts with an earlier mesh; its destruction is
        // timed too.
        zel::SceneObject o;
        if (!zel::loadObjectFile(ctx, o, name.c_str())) state.SkipWithError("cannot read the grid");
        benchmark::DoNotOptimize(o.polygons.data());
        state.counters["triangles"] = o.polygonCount;
    }
    std::filesystem::remove(path);
}

void BM_ReadObjectTriangles(benchmark::State& state) {
    readObject(state, false);
}
void BM_ReadObjectQuads(benchmark::State& state) {
    readObject(state, true);
}
BENCHMARK(BM_ReadObjectTriangles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadObjectQuads)->Unit(benchmark::kMillisecond);

void BM_EvaluateMotion(benchmark::State& state) {
    zel::RenderPass pass;
    std::vector<zel::MotionKey> keys(50);
    for (int i = 0; i < 1000; ++i) {
        for (int k = 0; k < 50; ++k)
            keys[k] = {double(i + k), double(k % 7), double(k % 3), k * 10.0, k * 5.0, 0, 1, 1, 1,
                       k * 10.0};
        auto* o = new zel::SceneObject;
        o->keys = zel::copyKeys(keys.data(), 50);
        o->keyCount = 50;
        // The pass takes ownership of the object here and frees it when the benchmark returns.
        pass.objects.emplace_back(o);
    }
    double t = 0;
    for (auto _ : state) {
        zel::evaluateObjectMotion(pass, t);
        benchmark::DoNotOptimize(pass.objects[0]->position.x);
        // From 0 to past 500 takes 1352 steps, so short runs cover only the early keys.
        t += 0.37;
        if (t > 500) t = 0;  // sweep the whole key range: the walk is linear in the key index
    }
    // Must match the number of objects built above, or the reported rate is wrong.
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_EvaluateMotion)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
