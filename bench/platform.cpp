// Speed of the platform pieces a run leans on: writing capture frames, resolving Windows-style
// names, and building the loading font's glyphs.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/FileResolver.h"
#include "platform/PngCapture.h"
#include "platform/SystemFont.h"

namespace fs = std::filesystem;
using namespace zel;

namespace {

fs::path scratch(const char* what) {
    fs::path p =
        fs::temp_directory_path() / ("zel-bench-" + std::to_string(::getpid()) + "-" + what);
    fs::remove_all(p);
    fs::create_directories(p);
    return p;
}

// Capture frames of a typical picture (gradients compress like a rendered scene).
void BM_PngCaptureEightFrames(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    std::vector<uint32_t> pixels(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            pixels[static_cast<size_t>(y) * w + x] =
                ((x * 255 / w) << 16) | ((y * 255 / h) << 8) | (((x ^ y) & 63) + 64);
    fs::path dir = scratch("capture");
    auto sink = PngCaptureSink::create(dir.string());
    FrameView frame{pixels.data(), w, h, w * 4, PixelLayout::XRGB8888};
    // Eight frames and the wait for their files: what a capture sustains with its workers.
    for (auto _ : state) {
        for (int i = 0; i < 8; ++i) sink->present(frame);
        if (!sink->finish()) state.SkipWithError("frame not written");
    }
    sink.reset();
    fs::remove_all(dir);
}
BENCHMARK(BM_PngCaptureEightFrames)
    ->Args({640, 480})
    ->Args({1440, 900})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// A name that needs case folding in every component, as the show's scene files give them.
void BM_ResolveMixedCase(benchmark::State& state) {
    fs::path root = scratch("resolve");
    fs::create_directories(root / "Data" / "Objects");
    for (int i = 0; i < 200; ++i)
        std::ofstream(root / "Data" / "Objects" / ("Part" + std::to_string(i) + ".LWO"));
    FileResolver files(root.string());
    for (auto _ : state) benchmark::DoNotOptimize(files.resolve("C:\\data\\objects\\part150.lwo"));
    fs::remove_all(root);
}
BENCHMARK(BM_ResolveMixedCase)->Unit(benchmark::kMicrosecond);

// What the loading font does once: find the face, then measure and draw characters 32..126.
void BM_LoadingFontGlyphs(benchmark::State& state) {
    std::vector<uint32_t> atlas(512 * 512);
    for (auto _ : state) {
        auto font =
            SystemFont::create("Arial", -mulDiv(22, kSystemFontDpi, 72), kFontWeightBold, false);
        int32_t x = 0, y = 0;
        for (char c = 32; c < 127; ++c) {
            std::string_view s(&c, 1);
            TextExtent e = font->measure(s);
            if (x + e.cx + 1 > 512) x = 0, y += e.cy + 1;
            font->draw(BitmapView{atlas.data(), 512, 512, 512 * 4}, x, y, s);
            x += e.cx + 1;
        }
        benchmark::DoNotOptimize(atlas.data());
    }
}
BENCHMARK(BM_LoadingFontGlyphs)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
