// Small software devices, solid pictures and pixel helpers shared by the player tests.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "clip/DrawingStates.h"
#include "clip/RenderContext.h"
#include "device/SoftwareDevice.h"
#include "player/Picture.h"

namespace zel::test {

// A device with the resting states every drawer returns to, and the two batches.
struct DeviceRig {
    // Declared ahead of the batches, so it is destroyed after them; they are created on this
    // device.
    Ref<Device> device;
    VertexBatch triangles, lines;
    int32_t width = 0, height = 0;

    explicit DeviceRig(int32_t w = 64, int32_t h = 48, bool renderTargets = true,
                       FrameSink* sink = nullptr) : width(w), height(h) {
        SoftwareDeviceConfig config;
        config.width = uint32_t(w);
        config.height = uint32_t(h);
        config.displayMode = {uint32_t(w), uint32_t(h), 60, Format::X8R8G8B8};
        config.renderTargetTextures = renderTargets;
        config.sink = sink;
        config.threads = 1;
        device = createSoftwareDevice(config);
        Device& d = *device;
        applyRestingStates(d);
        triangles.capacity = lines.capacity = 12000;
        triangles.create(d);
        lines.create(d);
    }

    // The whole screen as a frame; no probe surface.
    RenderContext frame(double millis = 0.0) {
        return {*device, triangles, lines, width, height, nullptr, millis};
    }

    void clear(uint32_t rgb) {
        // Depth goes to 1.0, the far end, so earlier draws cannot hide later ones; the stencil
        // value is unused because its flag is not set.
        device->clear(0, nullptr, kClearTarget | kClearZBuffer, rgb, 1.0f, 0);
    }
    std::vector<uint32_t> pixels() { return readBackBuffer(*device); }
    // Copies the whole screen for one pixel, so loops over many pixels should call pixels() once.
    // x and y must lie on the screen.
    uint32_t pixel(int32_t x, int32_t y) { return pixels()[size_t(y) * width + x]; }
};

// A texture of w x h texels, texel (x, y) = argb(x, y).
template <class F>
Ref<Texture> makeTexture(Device& device, uint32_t w, uint32_t h, F argb) {
    Ref<Texture> tex;
    device.createTexture(w, h, 1, kUsageNone, Format::A8R8G8B8, Pool::Managed, tex);
    LockedRect r;
    tex->lockRect(0, r, nullptr, 0);
    // Rows are stepped by the pitch in bytes, which may be larger than w * 4.
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(r.bits) + y * r.pitch)[x] =
                argb(x, y);
    tex->unlockRect(0);
    return tex;
}

// A picture of one colour for the rig's screen.
inline std::unique_ptr<Picture> solidPicture(DeviceRig& rig, const char* name, uint32_t argb) {
    auto p = std::make_unique<Picture>();
    p->setName(name);
    p->texture = makeTexture(*rig.device, 4, 4, [argb](uint32_t, uint32_t) { return argb; });
    return p;
}

// Returns a signed int so that two channels can be subtracted without wrapping round.
inline int channel(uint32_t c, int shift) { return int((c >> shift) & 0xFF); }

// Colours equal within tol per channel (blending rounds differently by one at most).
inline ::testing::AssertionResult nearColour(uint32_t actual, uint32_t expected, int tol = 1) {
    // Red, green and blue are compared; the top byte is ignored.
    for (int s : {16, 8, 0})
        if (std::abs(channel(actual, s) - channel(expected, s)) > tol) {
            char text[64];
            std::snprintf(text, sizeof text, "0x%06X is not 0x%06X", actual & 0xFFFFFF,
                          expected & 0xFFFFFF);
            return ::testing::AssertionFailure() << text;
        }
    return ::testing::AssertionSuccess();
}

// a x (255 - k) / 255 + b x k / 255 per channel.
inline uint32_t mix(uint32_t a, uint32_t b, int k) {
    uint32_t out = 0;
    for (int s : {16, 8, 0})
        out |= uint32_t((channel(a, s) * (255 - k) + channel(b, s) * k) / 255) << s;
    return out;
}

// A 24-bit BMP of w x h pixels, pixel (x, y) = rgb(x, y) (0x00RRGGBB).
template <class F>
std::string bmpOf(int32_t w, int32_t h, F rgb) {
    // BMP rows are padded to a multiple of four bytes: 5 pixels take 15 bytes and are stored in
    // 16, while 32 pixels take 96 and need no padding.
    const int32_t rowBytes = (w * 3 + 3) & ~3;
    // The 54 bytes are the 14-byte file header and the 40-byte info header.
    const uint32_t size = 54 + uint32_t(rowBytes * h);
    // Filled with zeros, so row padding and the header fields not written below are 0, which for
    // the compression field means uncompressed.
    std::string b(size, '\0');
    // Writes the low byte first. For a 0x00RRGGBB pixel written as 3 bytes this gives blue, green,
    // red, the order a 24-bit BMP uses.
    auto put = [&b](size_t at, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) b[at + i] = char((v >> (8 * i)) & 0xFF);
    };
    b[0] = 'B', b[1] = 'M';
    put(2, size, 4);
    put(10, 54, 4);
    put(14, 40, 4);
    put(18, uint32_t(w), 4);
    put(22, uint32_t(h), 4);  // rows bottom-up
    put(26, 1, 2);
    put(28, 24, 2);
    // The top row y = 0 goes last in the file: for 32 x 16 pixels it starts at 54 + 15 * 96 =
    // 1494.
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x)
            put(54 + size_t(h - 1 - y) * rowBytes + size_t(x) * 3, rgb(x, y), 3);
    return b;
}

// A data folder of its own for one test, removed with it.
class TempFolder {
public:
    // The process id keeps test programs running side by side apart, and the serial number
    // separates the folders within one process.
    TempFolder() {
        static int serial = 0;
        path_ = std::filesystem::temp_directory_path() /
                ("zel-player-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
        std::filesystem::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ec;
        // This overload reports a failed removal through ec instead of throwing out of the
        // destructor.
        std::filesystem::remove_all(path_, ec);
    }
    // A copy would name the same folder, and the first of the two to be destroyed would remove it
    // under the other.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string root() const { return path_.string(); }
    void write(const std::string& name, const std::string& bytes) const {
        // Binary mode keeps line ends and picture bytes as given, and the temporary stream closes
        // at the end of the statement, so the file can be read as soon as write returns.
        std::ofstream(path_ / name, std::ios::binary) << bytes;
    }

private:
    std::filesystem::path path_;
};

}  // namespace zel::test
