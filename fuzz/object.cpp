// Fuzz target: the object file reader (LWOB), with its texture found through a registry on a
// small software device. Checks the mesh contracts and that the light surface reader agrees.
#include <cstdint>

#include "FuzzSupport.h"
#include "SceneContracts.h"
#include "device/SoftwareDevice.h"
#include "platform/FileResolver.h"

using namespace zel;
using namespace zel::fuzz;

namespace {

struct World {
    DataRoot root{"object"};
    FileResolver files{root.path()};
    Ref<Device> device;

    World() {
        // Names a fuzzed TIMG can reach: a real picture, in two spellings.
        writeTinyPicture(root, "tex.png", 0xFF80C040u);
        writeTinyPicture(root, "Data/Tex.PNG", 0xFF204080u);
        SoftwareDeviceConfig config;
        config.width = config.height = 16;
        config.threads = 1;
        device = createSoftwareDevice(config);
        if (!device) std::abort();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World world;
    world.root.write("in.lwo", data, size);

    PictureRegistry pictures;
    const LoadContext ctx{*world.device, world.files, pictures};
    SceneObject o;
    ZEL_REQUIRE(loadObjectFile(ctx, o, "in.lwo"));
    computeExtents(o);
    checkObject(o, true);
    checkRecords(pictures);

    // The key-scene reader must put the object into the same pass.
    SceneObject flags;
    ZEL_REQUIRE(readSurfaceFlags(ctx, flags, "in.lwo"));
    ZEL_REQUIRE(flags.smoothing == o.smoothing && flags.outline == o.outline);
    ZEL_REQUIRE(flags.transparency == o.transparency);
    ZEL_REQUIRE(flags.pointCount == 0 && flags.polygonCount == 0);
    return 0;
}
