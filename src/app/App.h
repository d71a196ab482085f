// The program from a scanned command line to its exit code: window or capture, device set-up,
// loading, and the main loop.
#pragma once

#include <functional>
#include <string>

#include "app/CommandLine.h"

namespace zel {

struct DeviceParams;
struct PreviewFrame;

// Exit codes: 0 after Escape, closing the window or the end of a capture or headless run;
// 1 after a failure (device set-up, loading, a failed music switch, a frame that could not
// be written) and after the script's exit command; 2 for a command line that cannot run.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
// A video export or benchmark stopped by SIGINT, SIGTERM or SIGHUP (128 + SIGINT, as shells
// report an interrupted command).
constexpr int kExitInterrupted = 130;

struct ShowHooks {
    // Lets tests stand in for other machines (no device, small texture memory, ...).
    std::function<void(DeviceParams&)> adjustDevice;
    // The program a video export runs; empty: ffmpeg from PATH.
    std::string ffmpeg;
    // Stands in for the question whether a window can be opened.
    std::function<bool()> displayAvailable;
    // Sees every frame a preview draws (and may push events for the next).
    std::function<void(const PreviewFrame&)> previewFrame;
};

int runShow(const CommandLine& line, const ShowHooks& hooks = {});

}  // namespace zel
