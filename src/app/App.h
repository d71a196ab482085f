// The program from a scanned command line to its exit code: window or capture, device set-up,
// loading, and the main loop.
#pragma once

#include <functional>

#include "app/CommandLine.h"

namespace zel {

struct DeviceParams;

// Exit codes: 0 after Escape, closing the window or the end of a capture or headless run;
// 1 after a failure (device set-up, loading, a failed music switch, a frame that could not
// be written) and after the script's exit command; 2 for a command line that cannot run.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

struct ShowHooks {
    // Lets tests stand in for other machines (no device, small texture memory, ...).
    std::function<void(DeviceParams&)> adjustDevice;
};

int runShow(const CommandLine& line, const ShowHooks& hooks = {});

}  // namespace zel
