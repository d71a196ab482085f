// Fuzz target: a hostile scene drawn. The scene and its objects come from the input as for the
// scene target (ScenePieces.h); what loads is rendered on a small software device at several
// scene times, so NaN, infinite and huge numbers from the files reach the transform chain,
// lighting, the clippers and the rasterizer.
#include <cstdint>
#include <memory>
#include <vector>

#include "FuzzSupport.h"
#include "SceneContracts.h"
#include "ScenePieces.h"
#include "app/DeviceSetup.h"
#include "clip/VertexBatch.h"
#include "platform/Clock.h"
#include "platform/FileResolver.h"
#include "render/SceneRenderer.h"

using namespace zel;
using namespace zel::fuzz;

namespace {

constexpr uint32_t kWidth = 32, kHeight = 24;

struct World {
    DataRoot root{"render"};
    FileResolver files{root.path()};
    ScenePieces pieces{root};
    VertexBatch triangles, lines;
    DisplayDevice display;
    Ref<Surface> probe;

    World() {
        DeviceParams params;
        params.width = kWidth;
        params.height = kHeight;
        params.desktopMode = {kWidth, kHeight, 60, Format::X8R8G8B8};
        params.threads = 1;
        if (failed(setUpDevice(params, triangles, lines, display))) std::abort();
        display.device->createImageSurface(1, 1, Format::X8R8G8B8, probe);
    }
    ~World() { shutDownDevice(triangles, lines, display); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World world;
    world.pieces.write(data, size);

    FixedStepClock clock(33.0);
    PictureRegistry pictures;
    Scene scene;
    if (!loadSceneFile(LoadContext{*world.display.device, world.files, pictures}, scene,
                       "scene.lws"))
        return 0;

    // The start, the middle and the end of the scene, a time past it, and the first keys.
    std::vector<double> times = {0.0, scene.lastFrame * 0.5, double(scene.lastFrame),
                                 scene.lastFrame * 2.5 + 0.25};
    for (int32_t k = 0; k < scene.camera.keyCount && k < 2; ++k)
        times.push_back(scene.camera.keys[k].frame);
    Device& d = *world.display.device;
    for (size_t k = 0; k < times.size(); ++k) {
        const double t = times[k];
        // A frame as the player makes it, the clock read once; the beat is 0 (no music) and a
        // quiet 30 by turns, so transparent outlines are drawn and held back.
        const RenderContext frame{d,
                                  world.triangles,
                                  world.lines,
                                  int32_t(kWidth),
                                  int32_t(kHeight),
                                  world.probe.get(),
                                  static_cast<double>(clock.millis()),
                                  k % 2 == 0 ? 0 : 30};
        d.beginScene();
        renderScene(frame, scene, t);
        d.endScene();
        clock.advance();
        // Every pass leaves both batches empty and writable for the next drawer.
        ZEL_REQUIRE(world.triangles.count == 0 && world.lines.count == 0);
    }
    checkScene(scene, false);
    return 0;
}
