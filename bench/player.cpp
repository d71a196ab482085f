// One frame of the built-in show (Player::update) at moments that exercise each kind of
// composition: plain scene with a full-screen overlay and a fade, render-in-picture with
// additive overlays, a cross-fade with render-in-picture, and the title over the last scene.
// Reads the show's data set from ../data next to this program (the build writes it there), or
// from the folder given in ZEL_DATA.
#include "player/Player.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "audio/AudioLayer.h"
#include "device/SoftwareDevice.h"
#include "platform/Clock.h"
#include "platform/FileResolver.h"
#include "clip/DrawingStates.h"
#include "clip/VertexBatch.h"

namespace zel {
namespace {

std::string dataRoot() {
    if (const char* env = std::getenv("ZEL_DATA")) return env;
    char exe[PATH_MAX] = {};
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return ".";
    return (std::filesystem::path(std::string(exe, size_t(n))).parent_path().parent_path())
        .string();
}

// A loaded show at one screen size; loading takes a few seconds, so each size loads once.
struct LoadedShow {
    Ref<Device> device;
    VertexBatch triangles, lines;
    FileResolver files;
    FixedStepClock clock{1000.0 / 30};
    AudioLayer audio;
    std::unique_ptr<Player> player;
    bool ok = false;

    LoadedShow(uint32_t w, uint32_t h) : files(dataRoot()), audio(files, &clock, true) {
        SoftwareDeviceConfig config;
        config.width = w;
        config.height = h;
        config.displayMode = {w, h, 60, Format::X8R8G8B8};
        device = createSoftwareDevice(config);
        Device& d = *device;
        applyRestingStates(d);
        triangles.capacity = lines.capacity = 12000;
        triangles.create(d);
        lines.create(d);
        PlayerSetup s;
        s.device = &d;
        s.screenWidth = int32_t(w);
        s.screenHeight = int32_t(h);
        s.triangleBatch = &triangles;
        s.lineBatch = &lines;
        s.files = &files;
        s.clock = &clock;
        s.audio = &audio;
        player = std::make_unique<Player>(s);
        ok = player->load();
    }
};

LoadedShow& show(uint32_t w, uint32_t h) {
    static std::unique_ptr<LoadedShow> small, large;
    auto& slot = w > 1000 ? large : small;
    if (!slot) slot = std::make_unique<LoadedShow>(w, h);
    return *slot;
}

void frameAt(benchmark::State& state) {
    const auto w = uint32_t(state.range(0)), h = uint32_t(state.range(1));
    const double tick = double(state.range(2));
    LoadedShow& s = show(w, h);
    if (!s.ok) {
        state.SkipWithError("the show's data did not load (build it, or set ZEL_DATA)");
        return;
    }
    const RasterCounters before = rasterCounters(*s.device);
    for (auto _ : state) {
        s.player->update(tick);
        finishDrawing(*s.device);
        benchmark::ClobberMemory();
    }
    const RasterCounters after = rasterCounters(*s.device);
    const double frames = double(state.iterations());
    state.counters["draws"] = double(after.drawCalls - before.drawCalls) / frames;
    state.counters["triangles"] = double(after.trianglesIn - before.trianglesIn) / frames;
    state.counters["Mpixels"] = double(after.pixelsShaded - before.pixelsShaded) / frames / 1e6;
}

// Ticks: 100 opening scene + full-screen overlay + fade; 3500 render-in-picture + three
// additive overlays; 4200 cross-fade + render-in-picture; 7500 title over the last scene.
BENCHMARK(frameAt)
    ->ArgNames({"w", "h", "tick"})
    ->ArgsProduct({{640}, {480}, {100, 3500, 4200, 7500}})
    ->ArgsProduct({{1440}, {900}, {100, 3500, 4200, 7500}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zel

BENCHMARK_MAIN();
