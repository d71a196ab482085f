// Fuzz target: the font map reader, then text drawn with the map it made on a small software
// device, so glyph tables from a hostile file go all the way to the rasterizer.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "device/SoftwareDevice.h"
#include "platform/FileResolver.h"
#include "player/FontMap.h"
#include "clip/DrawingStates.h"
#include "clip/VertexBatch.h"

using namespace zel;
using namespace zel::fuzz;

namespace {

struct World {
    DataRoot root{"fontmap"};
    FileResolver files{root.path()};
    Ref<Device> device;
    VertexBatch triangles, lines;
    Picture picture;

    World() {
        SoftwareDeviceConfig config;
        config.width = 32;
        config.height = 24;
        config.threads = 1;
        device = createSoftwareDevice(config);
        if (!device) std::abort();
        applyRestingStates(*device);
        triangles.capacity = 12000;
        if (!triangles.create(*device)) std::abort();
        device->createTexture(8, 8, 1, kUsageNone, Format::A8R8G8B8, Pool::Managed,
                              picture.texture);
    }
    ~World() { triangles.release(); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World world;
    world.root.write("font.txt", data, size);

    FontMap map;
    map.setName("fuzz");
    if (!readFontMap(map, world.files, "font.txt")) return 0;
    ZEL_REQUIRE(map.textureWidth > 0 && map.textureHeight > 0);
    ZEL_REQUIRE(map.contents && map.contents[size] == '\0');
    ZEL_REQUIRE(std::memcmp(map.contents.get(), data, size) == 0);
    ZEL_REQUIRE(map.lineHeight != 1.0);
    ZEL_REQUIRE(std::strcmp(map.name(), "fuzz") == 0);

    // Every character the map may describe, at two sizes and from left of the screen.
    map.picture = &world.picture;
    std::string all;
    for (int c = 1; c < 256; ++c) all.push_back(static_cast<char>(c));
    Device& d = *world.device;
    const RenderContext frame{d, world.triangles, world.lines, 32, 24};
    d.beginScene();
    drawText(frame, map, 0.0, 0.1, 0.05, 1.0, all.c_str());
    drawText(frame, map, -0.5, 0.5, 0.5, 0.5, all.c_str());
    d.endScene();
    const double* uv = world.picture.uvRect;
    ZEL_REQUIRE(uv[0] == 0.0 && uv[1] == 0.0 && uv[2] == 1.0 && uv[3] == 1.0);
    return 0;
}
