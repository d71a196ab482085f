// Fuzz target: a whole show from a hostile script, as --script gives it: the Player loads what
// the script names from a small data folder (a scene, pictures, a font map, a text, a sound)
// and then draws frames across its timeline on a small software device. Whatever the numbers
// and names, loading either fails cleanly or the frames draw.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "SceneContracts.h"
#include "audio/AudioLayer.h"
#include "device/SoftwareDevice.h"
#include "platform/Clock.h"
#include "platform/FileResolver.h"
#include "player/Player.h"
#include "clip/DrawingStates.h"
#include "clip/VertexBatch.h"

using namespace zel;
using namespace zel::fuzz;

namespace {

// 40 rows give the loading font a height of one pixel: the same code, far less to rasterize.
constexpr int32_t kWidth = 32, kHeight = 40;

std::string be16(uint16_t v) { return {char(v >> 8), char(v)}; }
std::string be32(uint32_t v) { return be16(uint16_t(v >> 16)) + be16(uint16_t(v)); }
std::string le16(uint16_t v) { return {char(v), char(v >> 8)}; }
std::string le32(uint32_t v) { return le16(uint16_t(v)) + le16(uint16_t(v >> 16)); }
std::string f32(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return be32(b);
}
std::string chunk(const char* tag, const std::string& body) {
    return std::string(tag, 4) + be32(uint32_t(body.size())) + body;
}
std::string sub(const char* tag, const std::string& body) {
    return std::string(tag, 4) + be16(uint16_t(body.size())) + body;
}
std::string lwoString(const char* s) {
    std::string b = std::string(s) + '\0';
    if (b.size() % 2) b += '\0';
    return b;
}

// A textured triangle and a line, the first surface smooth and half transparent.
std::string object() {
    std::string pts;
    for (float v : {0.f, 0.f, 0.f, 1.f, 0.f, 0.f, 0.f, 1.f, 0.f}) pts += f32(v);
    const std::string pols = be16(3) + be16(0) + be16(1) + be16(2) + be16(1) + be16(2) + be16(0) +
                             be16(1) + be16(1);
    const std::string surf = lwoString("Skin") + sub("COLR", std::string("\x80\x40\x20\0", 4)) +
                             sub("FLAG", be16(6)) + sub("TRAN", be16(128)) +
                             sub("CTEX", lwoString("Planar Image Map")) +
                             sub("TIMG", lwoString("data\\p.png")) + sub("TFLG", be16(4)) +
                             sub("TSIZ", f32(1) + f32(1) + f32(1));
    return chunk("FORM", "LWOB" + chunk("PNTS", pts) + chunk("SRFS", lwoString("Skin")) +
                             chunk("POLS", pols) + chunk("SURF", surf));
}

std::string motion(const char* keys) { return std::string("  9\n  ") + keys; }

// One object, one light with a flare, camera keys, fog.
std::string scene() {
    return std::string("LWSC\n1\nLastFrame 60\nLoadObject data\\tri.lwo\nObjectMotion x\n") +
           motion("2\n  0 0 2 0 0 0 1 1 1\n  0 0 0 0 0\n  0 0 3 90 0 0 1 1 1\n  60 0 0 0 0\n") +
           "AmbientColor 255 255 255\nAmbIntensity 0.5\nAddLight\nLightMotion x\n" +
           motion("1\n  0 1 0 0 0 0 1 1 1\n  0 0 0 0 0\n") +
           "LightColor 255 255 255\nLgtIntensity 1\nLensFlare 1\nFlareIntensity 0.5\n"
           "ShowCamera 1 7\nCameraMotion x\n" +
           motion("1\n  0 0 -5 0 0 0 1 1 1\n  0 0 0 0 0\n") +
           "ZoomFactor 3.2\nFogType 1\nFogMinDist 0\nFogMaxDist 10\nFogColor 0 0 255\n";
}

// 0.05 s of a square wave, 16-bit stereo at the output rate, so no input pays for resampling
// (the stream target covers the resampler).
std::string sound() {
    std::string pcm;
    for (int i = 0; i < 2205; ++i) pcm += le16(uint16_t((i / 50) % 2 ? 8000 : -8000)) + le16(0);
    const std::string fmt = le16(1) + le16(2) + le32(44100) + le32(176400) + le16(4) + le16(16);
    const std::string body = "WAVEfmt " + le32(16) + fmt + "data" + le32(uint32_t(pcm.size())) + pcm;
    return "RIFF" + le32(uint32_t(body.size())) + body;
}

struct World {
    DataRoot root{"show"};
    FileResolver files{root.path()};
    Ref<Device> device;
    VertexBatch triangles, lines;

    World() {
        root.write("data/tri.lwo", object());
        root.write("data/s.lws", scene());
        root.write("data/t.txt", "Hello\nworld\x01\xff");
        root.write("data/font.txt", "width 8 height 8 lineheight 4\nH 0 0 2\ne 2 0 2\n 4 4 1\n");
        root.write("data/w.wav", sound());
        writeTinyPicture(root, "data/p.png", 0x80FF8040u);
        writeTinyPicture(root, "data/a.png", 0xFF808080u);
        writeTinyPicture(root, "data/lens.jpg", 0xFFFFFFFFu);
        SoftwareDeviceConfig config;
        config.width = kWidth;
        config.height = kHeight;
        config.displayMode = {kWidth, kHeight, 60, Format::X8R8G8B8};
        config.threads = 1;
        device = createSoftwareDevice(config);
        if (!device) std::abort();
        applyRestingStates(*device);
        triangles.capacity = lines.capacity = 12000;
        if (!triangles.create(*device) || !lines.create(*device)) std::abort();
    }
    ~World() {
        triangles.release();
        lines.release();
    }
};

// Ticks worth drawing: the start of every record, and just inside it.
template <class T>
void addTicks(std::vector<double>& ticks, const std::vector<T>& list, double after) {
    for (size_t i = 0; i < list.size() && ticks.size() < 24; ++i)
        ticks.push_back(list[i].startTick + after);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World world;
    const std::string script(reinterpret_cast<const char*>(data), size);

    FixedStepClock clock(50.0);
    AudioLayer audio(world.files, &clock, true);
    PlayerSetup setup;
    setup.device = world.device.get();
    setup.screenWidth = kWidth;
    setup.screenHeight = kHeight;
    setup.triangleBatch = &world.triangles;
    setup.lineBatch = &world.lines;
    setup.files = &world.files;
    setup.clock = &clock;
    setup.audio = &audio;
    setup.scriptText = script.c_str();
    setup.scriptBytes = script.size();
    // Diagnostics are kept, not printed; half the inputs are loaded as a check loads them.
    setup.diagnosticsOut = nullptr;
    setup.checkOnly = size % 2 == 1;
    Player player(setup);
    if (!player.load()) return 0;

    checkRecords(player.pictures());

    std::vector<double> ticks = {0.0, 1.5, double(player.lastTimedTick())};
    const Timeline& t = player.timeline();
    addTicks(ticks, t.sceneEvents, 0.0);
    addTicks(ticks, t.crossfadeEvents, 1.0);
    addTicks(ticks, t.overlayEvents, 1.0);
    addTicks(ticks, t.textEvents, 1.0);
    addTicks(ticks, t.fadeEvents, 1.0);
    addTicks(ticks, t.renderInPictureEvents, 1.0);
    addTicks(ticks, t.pictureRotationEvents, 1.0);
    addTicks(ticks, t.textureRotationEvents, 1.0);
    addTicks(ticks, t.switchKeysEvents, 0.0);
    addTicks(ticks, t.musicSwitchEvents, 0.0);
    // Frames go forward in time, as the show plays them. A few are enough: a picture rendered
    // into costs a 512 x 512 frame.
    std::sort(ticks.begin(), ticks.end());
    ticks.erase(std::unique(ticks.begin(), ticks.end()), ticks.end());
    constexpr size_t kFrames = 6;
    std::vector<double> frames;
    for (size_t i = 0; i < kFrames && i < ticks.size(); ++i)
        frames.push_back(ticks[i * ticks.size() / std::min(kFrames, ticks.size())]);
    for (double tick : frames) {
        if (player.exitRequested()) break;
        player.update(tick);
        clock.advance();
    }
    return 0;
}
