// Start-up, the main loop and shutdown. Everything process-wide lives in runShow's frame and
// is handed down from here.
#include "app/App.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "app/DeviceSetup.h"
#include "app/FrameClock.h"
#include "audio/AudioLayer.h"
#include "device/SoftwareDevice.h"
#include "platform/Clock.h"
#include "platform/FileResolver.h"
#include "platform/MessageBox.h"
#include "platform/PngCapture.h"
#include "platform/Window.h"
#include "player/Player.h"
#include "raster/VertexBatch.h"

namespace zel {

namespace {

bool readScript(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "%s: cannot read the script (%s)\n", path.c_str(),
                     std::strerror(errno));
        return false;
    }
    std::ostringstream all;
    all << in.rdbuf();
    text = all.str();
    return true;
}

DisplayMode toDisplayMode(const DesktopMode& m) {
    DisplayMode out;
    out.width = static_cast<uint32_t>(m.width);
    out.height = static_cast<uint32_t>(m.height);
    out.refreshRate = static_cast<uint32_t>(m.refreshRate);
    out.format = m.bitsPerPixel == 16 ? Format::R5G6B5 : Format::X8R8G8B8;
    return out;
}

// Real time in a window: a frame whenever no event waits, until Escape or close.
int playWindowed(Window& window, Player& player, Device& device, Clock& clock, int32_t offset) {
    FrameClock frameClock(clock);
    frameClock.start();
    while (!window.quitRequested()) {
        if (window.poll()) continue;
        player.update(frameClock.ticks() + offset);
        if (player.exitRequested()) return kExitFailure;
        frameClock.advance();
        device.present();
    }
    return kExitOk;
}

// Fixed steps: the same command gives the same frames, however long each one takes to draw.
int playFixedStep(const CommandLine& line, Player& player, Device& device, FixedStepClock& clock,
                  PngCaptureSink* capture) {
    FrameSchedule schedule(line.fps, line.startOffset, line.frames, line.untilTick);
    ShowLength length;
    length.hasMusic = player.hasMusic();
    length.lastTimedTick = player.lastTimedTick();
    length.musicEnded = [&player](double t) { return player.musicEnded(t); };
    int64_t k = 0;
    for (; schedule.draws(k, length); ++k) {
        player.update(schedule.tickOf(k));
        if (player.exitRequested()) return kExitFailure;
        clock.advance();
        device.present();
        if (capture && capture->failed()) return kExitFailure;  // it said which file and why
    }
    if (capture) {
        if (!capture->finish()) return kExitFailure;
        std::fprintf(stderr, "zelvanor: %llu frames written to %s\n",
                     static_cast<unsigned long long>(capture->framesWritten()),
                     capture->directory().c_str());
    }
    return kExitOk;
}

}  // namespace

int runShow(const CommandLine& line, const ShowHooks& hooks) {
    std::error_code ec;
    if (!std::filesystem::is_directory(line.dataRoot, ec)) {
        std::fprintf(stderr, "zelvanor: %s: the data directory does not exist\n",
                     line.dataRoot.c_str());
        return kExitUsage;
    }
    const bool fixedStep = line.fixedStep();
    if (!fixedStep && !displayAvailable()) {
        std::fprintf(
            stderr, "zelvanor: no display to open a window on (use --capture DIR or --headless)\n");
        return kExitUsage;
    }

    std::string scriptText;
    if (!line.scriptFile.empty() && !readScript(line.scriptFile, scriptText)) return kExitFailure;

    // Owners, declared so that each outlives everything that points at it.
    std::unique_ptr<PngCaptureSink> capture;
    DiscardSink discard;
    std::unique_ptr<Window> window;
    if (!line.captureDir.empty()) {
        capture = PngCaptureSink::create(line.captureDir);
        if (!capture) return kExitFailure;
    }
    if (!fixedStep) {
        window = Window::open({line.screenWidth, line.screenHeight, line.fullscreen});
        if (!window) return kExitFailure;
    }

    FileResolver files(line.dataRoot);
    SteadyClock steadyClock;
    FixedStepClock fixedClock(1000.0 / line.fps);
    Clock& clock = fixedStep ? static_cast<Clock&>(fixedClock) : steadyClock;
    AudioLayer audio(files, &clock, fixedStep);

    DeviceParams params;
    params.width = static_cast<uint32_t>(line.screenWidth);
    params.height = static_cast<uint32_t>(line.screenHeight);
    params.bitsPerPixel = line.bitsPerPixel;
    params.fullscreen = line.fullscreen;
    params.sink = window.get();  // captures attach theirs after loading
    params.desktopMode = window ? toDisplayMode(window->desktopMode())
                                : DisplayMode{params.width, params.height, 60, Format::X8R8G8B8};
    if (hooks.adjustDevice) hooks.adjustDevice(params);

    VertexBatch triangleBatch, lineBatch;
    DisplayDevice display;
    if (failed(setUpDevice(params, triangleBatch, lineBatch, display))) {
        // Said plainly and not reported as success: nothing was shown.
        std::fprintf(stderr, "zelvanor: cannot set up the graphics device for %dx%d\n",
                     line.screenWidth, line.screenHeight);
        shutDownDevice(triangleBatch, lineBatch, display);
        return kExitFailure;
    }
    if (window) window->show();

    int code = kExitOk;
    {
        PlayerSetup setup;
        setup.device = display.device.get();
        setup.screenWidth = line.screenWidth;
        setup.screenHeight = line.screenHeight;
        setup.triangleBatch = &triangleBatch;
        setup.lineBatch = &lineBatch;
        setup.depthFormat = display.depthFormat;
        setup.files = &files;
        setup.clock = &clock;
        setup.audio = &audio;
        Window* dialogParent = window.get();
        setup.messageBox = [dialogParent](const char* caption, const char* text) {
            showMessageBox(caption ? caption : "", text ? text : "",
                           dialogParent ? MessageBoxMode::Dialog : MessageBoxMode::StderrOnly,
                           dialogParent ? dialogParent->sdlWindow() : nullptr);
        };
        setup.scriptText = line.scriptFile.empty() ? nullptr : scriptText.c_str();

        Player player(setup);
        if (!player.load()) {
            code = kExitFailure;
        } else if (window) {
            code = playWindowed(*window, player, *display.device, clock, line.startOffset);
        } else {
            // Loading frames are not part of a capture.
            setFrameSink(*display.device,
                         capture ? static_cast<FrameSink*>(capture.get()) : &discard);
            code = playFixedStep(line, player, *display.device, fixedClock, capture.get());
        }
        setFrameSink(*display.device, nullptr);
    }
    shutDownDevice(triangleBatch, lineBatch, display);
    return code;
}

}  // namespace zel
