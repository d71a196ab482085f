// Fuzz target: the picture loader on a small software device. The input is the picture file;
// its last byte picks one of the ways the show loads pictures and, for data that no decoder
// knows by its first bytes, whether the file is named .tga (the one kind known by name only).
// Checks every level of the texture it makes.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "FuzzSupport.h"
#include "device/SoftwareDevice.h"
#include "device/TextureLoader.h"

using namespace zel;
using namespace zel::fuzz;

namespace {

struct Settings {
    uint32_t width, height, mipLevels;
    Format format;
    Pool pool;
    uint32_t colourKey;
};

// Plain, keyed and alpha loads with much and little texture memory, and an alpha mask.
constexpr Settings kSettings[8] = {
    {kDefaultValue, kDefaultValue, kDefaultValue, Format::A8R8G8B8, Pool::Managed, 0},
    {256, 256, 1, Format::R5G6B5, Pool::Managed, 0},
    {kDefaultValue, kDefaultValue, 1, Format::Unknown, Pool::Managed, 0xFF000000u},
    {256, 256, 1, Format::A1R5G5B5, Pool::Managed, 0xFFFF00FFu},
    {kDefaultValue, kDefaultValue, 1, Format::Unknown, Pool::Managed, 0},
    {256, 256, 1, Format::A1R5G5B5, Pool::Managed, 0},
    {37, 5, 1, Format::X8R8G8B8, Pool::SystemMem, 0},
    {kDefaultValue, kDefaultValue, 3, Format::A4R4G4B4, Pool::Managed, 0},
};

struct World {
    DataRoot root{"picture"};
    Ref<Device> device;

    World() {
        SoftwareDeviceConfig config;
        config.width = config.height = 16;
        config.threads = 1;
        config.maxTextureSize = 4096;
        device = createSoftwareDevice(config);
        if (!device) std::abort();
    }
};

// PNG, JPEG, BMP and GIF are recognised by content whatever their name.
bool knownByContent(const uint8_t* d, size_t n) {
    return (n >= 4 && std::memcmp(d, "\x89PNG", 4) == 0) || (n >= 2 && d[0] == 0xFF && d[1] == 0xD8) ||
           (n >= 2 && d[0] == 'B' && d[1] == 'M') || (n >= 4 && std::memcmp(d, "GIF8", 4) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World world;
    const uint8_t pick = size ? data[size - 1] : 0;
    const Settings& s = kSettings[pick & 7];
    const bool tga = (pick & 8) && !knownByContent(data, size);
    const std::string path = world.root.write(tga ? "in.tga" : "in.png", data, size);

    Ref<Texture> tex;
    const Result r = createTextureFromFile(*world.device, path.c_str(), s.width, s.height,
                                           s.mipLevels, 0, s.format, s.pool, kImageFilterPoint,
                                           kDefaultValue, s.colourKey, tex);
    ZEL_REQUIRE(failed(r) == !tex);
    if (!tex) return 0;

    const uint32_t levels = tex->levelCount();
    ZEL_REQUIRE(levels >= 1 && levels <= 13);  // 4096 a side at most: 13 levels
    if (s.mipLevels != kDefaultValue) ZEL_REQUIRE(levels <= s.mipLevels);
    SurfaceDesc top;
    ZEL_REQUIRE(!failed(tex->getLevelDesc(0, top)));
    ZEL_REQUIRE(top.width >= 1 && top.width <= 4096 && top.height >= 1 && top.height <= 4096);
    if (s.width != kDefaultValue) ZEL_REQUIRE(top.width == s.width && top.height == s.height);
    if (s.format != Format::Unknown) ZEL_REQUIRE(top.format == s.format);
    else ZEL_REQUIRE(top.format == Format::A8R8G8B8 || top.format == Format::X8R8G8B8);

    // Touch every byte of every level: each must be as large as its description says.
    uint64_t sum = 0;
    for (uint32_t level = 0; level < levels; ++level) {
        SurfaceDesc d;
        ZEL_REQUIRE(!failed(tex->getLevelDesc(level, d)));
        ZEL_REQUIRE(d.width == std::max(1u, top.width >> level));
        ZEL_REQUIRE(d.height == std::max(1u, top.height >> level));
        LockedRect lr;
        ZEL_REQUIRE(!failed(tex->lockRect(level, lr, nullptr, 0)) && lr.bits);
        const size_t row = size_t(d.width) * size_t(bytesPerPixel(d.format));
        ZEL_REQUIRE(lr.pitch >= 0 && size_t(lr.pitch) >= row);
        // Keyed pixels become transparent black, so a keyed top level never holds the key.
        const bool keyed = level == 0 && s.colourKey != 0 && d.format == Format::A8R8G8B8;
        for (uint32_t y = 0; y < d.height; ++y) {
            const auto* p = static_cast<const uint8_t*>(lr.bits) + size_t(y) * size_t(lr.pitch);
            for (size_t x = 0; x < row; ++x) sum += p[x];
            for (size_t x = 0; keyed && x < row; x += 4) {
                uint32_t v;
                std::memcpy(&v, p + x, 4);
                ZEL_REQUIRE(v != s.colourKey);
            }
        }
        tex->unlockRect(level);
    }
    volatile uint64_t keep = sum;  // the reads above must not be optimised away
    (void)keep;
    return 0;
}
