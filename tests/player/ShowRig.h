// A Player on a small software device, filled from a test script, with stand-in scenes that
// clear to a colour of their own and pictures of one colour.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "PlayerFixtures.h"
#include "audio/AudioLayer.h"
#include "platform/Clock.h"
#include "platform/FileResolver.h"
#include "player/Player.h"

namespace zel::test {

constexpr double kNotRendered = -12345.0;

// Script lines joined with CR LF, as the readers expect.
inline std::string scriptOf(std::initializer_list<const char*> lines) {
    std::string s;
    for (const char* l : lines) s += std::string(l) + "\r\n";
    return s;
}

struct Show {
    DeviceRig rig;
    TempFolder dir;
    FileResolver files{dir.root()};
    FixedStepClock clock{50.0};
    std::string script;
    std::unique_ptr<AudioLayer> audio;  // silent, positions from the clock
    PlayerSetup setup;
    std::unique_ptr<Player> player;

    explicit Show(std::string text, int32_t w = 160, int32_t h = 120, bool renderTargets = true,
                  FrameSink* sink = nullptr, bool withAudio = false)
        : rig(w, h, renderTargets, sink), script(std::move(text)) {
        if (withAudio) audio = std::make_unique<AudioLayer>(files, &clock, true);
        setup.device = rig.device.get();
        setup.screenWidth = w;
        setup.screenHeight = h;
        setup.triangleBatch = &rig.triangles;
        setup.lineBatch = &rig.lines;
        setup.files = &files;
        setup.clock = &clock;
        setup.scriptText = script.c_str();
        setup.audio = audio.get();
        player = std::make_unique<Player>(setup);
    }

    // A new player that draws through device, a wrapper of rig.device that watches its calls.
    void drawThrough(Device& device) {
        setup.device = &device;
        player = std::make_unique<Player>(setup);
    }

    std::vector<std::string> names;  // the stand-in scenes, reset by frame()

    // An empty scene: rendering it clears the screen to its fog colour.
    Scene& scene(const char* name, uint32_t colour) {
        names.push_back(name);
        auto s = std::make_unique<Scene>();
        s->name = name;
        s->fogColour = colour;
        return player->adoptScene(std::move(s));
    }
    Picture& picture(const char* name, uint32_t argb) {
        return player->adoptPicture(solidPicture(rig, name, argb));
    }

    // One frame at t; afterwards a scene's lastSceneTime is kNotRendered unless it was drawn.
    void frame(double t) {
        for (const std::string& n : names) player->findScene(n.c_str())->lastSceneTime = kNotRendered;
        player->update(t);
    }
    double timeOf(const char* name) { return player->findScene(name)->lastSceneTime; }
    uint32_t at(double x, double y) {
        return rig.pixel(int32_t(x * rig.width), int32_t(y * rig.height));
    }
};

}  // namespace zel::test
