// Fuzz target: the scene file reader, full and motion-only, with the object files it loads
// answered from the input (see ScenePieces.h), and the motion copy between the two.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "SceneContracts.h"
#include "ScenePieces.h"
#include "device/SoftwareDevice.h"
#include "platform/FileResolver.h"

using namespace zel;
using namespace zel::fuzz;

namespace {

struct World {
    DataRoot root{"scene"};
    FileResolver files{root.path()};
    ScenePieces pieces{root};
    Ref<Device> device;

    World() {
        SoftwareDeviceConfig config;
        config.width = config.height = 16;
        config.threads = 1;
        device = createSoftwareDevice(config);
        if (!device) std::abort();
    }
};

// Places every item at scene time t: hostile keys (unordered, equal or NaN frames) must not
// break the evaluation.
void evaluateAt(Scene& s, double t) {
    for (int i = 0; i < 5; ++i) evaluateObjectMotion(*s.pass(i), t);
    evaluateLightMotion(s.lights, t);
    evaluateCameraMotion(s.camera, t);
}

size_t objectsIn(const RenderPass& pass) { return checkList(pass.objects); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World world;
    world.pieces.write(data, size);

    PictureRegistry pictures;
    const LoadContext ctx{*world.device, world.files, pictures};
    Scene scene;
    const bool full = loadSceneFile(ctx, scene, "scene.lws");
    // A failed read keeps what it read before the fault; that too must hold together.
    checkScene(scene, false);
    checkRecords(pictures);

    Scene keys;
    const bool motion = loadKeyScene(ctx, keys, "scene.lws");
    checkScene(keys, true);
    // Both walks see the same objects and surfaces, so they agree on the passes. Flares may
    // differ: the full walk looks for them only after the light's colour and range.
    if (full && motion) {
        for (int i = 1; i < 5; ++i) ZEL_REQUIRE(objectsIn(*scene.pass(i)) == objectsIn(*keys.pass(i)));
        size_t plain = 0;
        for (const auto& o : scene.flatPass.objects) plain += !o->isLensFlare();
        ZEL_REQUIRE(plain <= objectsIn(keys.flatPass));
        ZEL_REQUIRE(scene.lastFrame == keys.lastFrame);
    }

    // Borrow the key scene's motion through a spare, as the timeline does, and give it back.
    Scene spare;
    copyMotionFrom(spare, scene);
    copyMotionFrom(scene, keys);
    for (int i = 0; i < 5; ++i) ZEL_REQUIRE(objectsIn(*scene.pass(i)) >= objectsIn(*keys.pass(i)));
    ZEL_REQUIRE(checkList(scene.lights) >= checkList(keys.lights));
    const double last = scene.lastFrame;
    for (double t : {0.0, last * 0.5, last, -1.0}) evaluateAt(scene, t);
    copyMotionFrom(scene, spare);
    for (int32_t k = 0; k < scene.camera.keyCount && k < 4; ++k)
        evaluateAt(scene, scene.camera.keys[k].frame);
    checkScene(scene, false, false);
    return 0;
}
