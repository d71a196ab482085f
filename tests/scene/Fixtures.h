// Small LWOB and scene-file fixtures written by the tests, and a temporary data folder.
#pragma once

#include <stdlib.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <vector>

#include "device/SoftwareDevice.h"
#include "pictures/PictureRegistry.h"
#include "platform/FileResolver.h"
#include "scene/LoadContext.h"

namespace zel::test {

using Bytes = std::vector<uint8_t>;

// Parts are joined in list order, so the order of the arguments is the byte order of the file. An
// empty part adds no bytes.
inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
// High byte first, as LWOB stores its numbers: 0x1234 becomes 12 34. Signed values arrive cast to
// uint16_t, so -1 becomes FF FF.
inline Bytes u16(uint16_t v) {
    return {uint8_t(v >> 8), uint8_t(v)};
}
inline Bytes u32(uint32_t v) {
    return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}
inline Bytes f32(float f) {
    uint32_t b;
    // The bits are copied, not converted, and u32 then puts the high byte first: 1.0f is written
    // as 3F 80 00 00.
    std::memcpy(&b, &f, 4);
    return u32(b);
}
inline Bytes raw(const std::string& s) {
    return Bytes(s.begin(), s.end());
}
// A NUL-terminated string padded to an even length, as LWOB stores names.
inline Bytes str(const std::string& s) {
    Bytes b = raw(s);
    // The NUL counts towards the length that is evened out: "Top" takes 4 bytes, "Body" takes 5
    // and is padded to 6, and an empty name still takes 2.
    b.push_back(0);
    if (b.size() % 2) b.push_back(0);
    return b;
}
// A chunk with a 32-bit size.
inline Bytes chunk(const char* tag, const Bytes& body) {
    // Exactly four characters are read from tag. The size covers the body alone, not the 8 header
    // bytes, and an odd body gets no pad byte, so callers that want an even file must pass an even
    // body.
    return cat({raw(std::string(tag, 4)), u32(uint32_t(body.size())), body});
}
// A surface sub-chunk with a 16-bit size.
inline Bytes sub(const char* tag, const Bytes& body) {
    return cat({raw(std::string(tag, 4)), u16(uint16_t(body.size())), body});
}
inline Bytes form(std::initializer_list<Bytes> chunks) {
    // The LWOB tag belongs to the body, so the FORM size is 4 plus the length of all chunks.
    Bytes body = cat({raw("LWOB")});
    for (const Bytes& c : chunks) body.insert(body.end(), c.begin(), c.end());
    return chunk("FORM", body);
}
inline Bytes pnts(const std::vector<std::array<float, 3>>& pts) {
    Bytes b;
    for (const auto& p : pts) b = cat({b, f32(p[0]), f32(p[1]), f32(p[2])});
    return chunk("PNTS", b);
}
// Polygons of surface 1 unless a polygon's last entry is given as a surface by the caller.
inline Bytes polsBody(const std::vector<std::vector<int>>& polys, int16_t surface = 1) {
    Bytes b;
    for (const auto& p : polys) {
        // A polygon is its point count, the indices and a surface number, 16 bits each, so {0, 1,
        // 2} takes ten bytes.
        b = cat({b, u16(uint16_t(p.size()))});
        for (int i : p) b = cat({b, u16(uint16_t(i))});
        b = cat({b, u16(uint16_t(surface))});
    }
    return b;
}
inline Bytes pols(const std::vector<std::vector<int>>& polys) {
    return chunk("POLS", polsBody(polys));
}
inline Bytes srfs(std::initializer_list<std::string> names) {
    Bytes b;
    // The order of the names sets the surface numbers, counted from 1, that the polygons refer to.
    for (const auto& n : names) b = cat({b, str(n)});
    return chunk("SRFS", b);
}
inline Bytes surf(const std::string& name, std::initializer_list<Bytes> subs) {
    Bytes b = str(name);
    for (const Bytes& s : subs) b = cat({b, s});
    return chunk("SURF", b);
}
inline Bytes colr(uint8_t r, uint8_t g, uint8_t b) {
    return sub("COLR", {r, g, b, 0});
}
inline Bytes flag(uint16_t f) {
    return sub("FLAG", u16(f));
}
inline Bytes tran(int16_t v) {
    return sub("TRAN", u16(uint16_t(v)));
}
inline Bytes ctex(const std::string& t) {
    return sub("CTEX", str(t));
}
inline Bytes timg(const std::string& t) {
    return sub("TIMG", str(t));
}
inline Bytes tflg(uint16_t f) {
    return sub("TFLG", u16(f));
}
inline Bytes tsiz(float x, float y, float z) {
    return sub("TSIZ", cat({f32(x), f32(y), f32(z)}));
}

// A unit triangle object with one plain surface.
inline Bytes triangleObject(std::initializer_list<Bytes> surfaceSubs = {}) {
    // Without sub-chunks the surface is just a name, so a test sees the reader's default for every
    // setting it doesn't pass here.
    return form({pnts({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}), srfs({"Plain"}), pols({{0, 1, 2}}),
                 surf("Plain", surfaceSubs)});
}

// A folder of its own under the system's temporary folder, removed with the fixture.
class TempDir {
public:
    TempDir() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "zel_scene_XXXXXX").string();
        // mkdtemp overwrites the six X characters in place, so it needs the writable buffer, and
        // path_ can be set only after it has succeeded.
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        // The error_code overload reports failure without throwing, which a destructor must not
        // do.
        std::filesystem::remove_all(path_, ec);
    }
    std::string path() const { return path_.string(); }
    std::string write(const std::string& name, const Bytes& data) const {
        const auto file = path_ / name;
        // The name may contain subfolders, and opening the stream doesn't create them.
        std::filesystem::create_directories(file.parent_path());
        // The temporary stream is closed at the end of this statement, so the data is flushed
        // before the path is returned to a caller that may read the file at once.
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
        return file.string();
    }
    std::string write(const std::string& name, const std::string& text) const {
        return write(name, raw(text));
    }

private:
    std::filesystem::path path_;
};

// What the readers load through: the files of root, a registry and a small software device of
// its own.
struct Loader {
    explicit Loader(const std::string& root) : files(root) {}
    // Deleting the copy operations suppresses moves too, so a Loader stays together with the
    // members its ctx was built from.
    Loader(const Loader&) = delete;
    Loader& operator=(const Loader&) = delete;

    static Ref<Device> smallDevice() {
        SoftwareDeviceConfig config;
        config.width = config.height = 16;
        config.threads = 1;
        Ref<Device> d = createSoftwareDevice(config);
        // Throwing here means a Loader never exists with a null device, which the initialiser of
        // ctx dereferences.
        if (!d) throw std::runtime_error("cannot make a software device");
        return d;
    }

    FileResolver files;
    Ref<Device> device = smallDevice();
    PictureRegistry pictures;
    // Members are initialised in declaration order, so this must stay below the three it is built
    // from.
    LoadContext ctx{*device, files, pictures};
};

// One motion block: count, then each key's ten numbers and four unused ones.
struct Key {
    // A default key is the origin at scale 1 on frame 0, so the default argument {{}} of the
    // blocks below means one key that stands still.
    double x = 0, y = 0, z = 0, h = 0, p = 0, b = 0, sx = 1, sy = 1, sz = 1, frame = 0;
};
inline std::string motion(const std::vector<Key>& keys) {
    std::string s = "  9\n  " + std::to_string(keys.size()) + "\n";
    for (const Key& k : keys) {
        char line[256];
        // %g keeps six significant digits: 0.25 survives exactly, but 1234567 is written as
        // 1.23457e+06.
        std::snprintf(line, sizeof line, "  %g %g %g %g %g %g %g %g %g\n  %g 0 0 0 0\n", k.x, k.y,
                      k.z, k.h, k.p, k.b, k.sx, k.sy, k.sz, k.frame);
        s += line;
    }
    return s;
}
inline std::string objectBlock(const std::string& path, const std::vector<Key>& keys = {{}}) {
    return "LoadObject " + path + "\nShowObject 8 7\nObjectMotion (unnamed)\n" + motion(keys) +
           "EndBehavior 1\n\n";
}
inline std::string lightBlock(
    const std::string& extra = "ShadowType 1\n", const std::vector<Key>& keys = {{}},
    const std::string& colour = "LightColor 255 255 255\nLgtIntensity 1.0\n") {
    // The colour and extra texts are inserted as they are, so each must end its own last line.
    return "AddLight\nLightName Light\nShowLight 1 7\nLightMotion (unnamed)\n" + motion(keys) +
           "EndBehavior 1\n" + colour + "LightType 0\n" + extra + "\n";
}
inline std::string cameraBlock(const std::vector<Key>& keys = {{}}) {
    return "ShowCamera 1 7\nCameraMotion (unnamed)\n" + motion(keys) + "EndBehavior 1\n";
}
inline std::string sceneText(const std::string& objects, const std::string& lights,
                             const std::string& tail = "ZoomFactor 3.2\nFogType 0\n",
                             const std::string& camera = cameraBlock()) {
    // The parts follow each other without separators: objects, ambient light, lights, camera,
    // tail. A part that lacks its final newline would run into the next keyword.
    return "LWSC\n1\n\nFirstFrame 1\nLastFrame 60\n\n" + objects +
           "AmbientColor 255 255 255\nAmbIntensity 0.25\n\n" + lights + camera + tail;
}

}  // namespace zel::test
