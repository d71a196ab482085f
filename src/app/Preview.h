// The preview: the show in its window with keys for a person editing it. Space pauses and
// resumes picture and music, Left and Right jump (5 s, 1 s with Shift, a frame while paused),
// Home goes to the start offset, F1 shows a line of figures, R reloads the script and its
// files and goes on at the same tick; --watch reloads when one of them changes.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "platform/FrameSink.h"
#include "platform/SystemFont.h"
#include "player/Player.h"

namespace zel {

class Clock;
class Device;
class Window;

// What a test sees of each frame the preview draws.
struct PreviewFrame {
    int64_t index = 0;  // frames drawn so far, this one not counted
    double tick = 0.0;  // the frame time handed to the player
    bool paused = false;
    bool overlay = false;            // the F1 line is shown
    double musicTicks = -1.0;        // where the music is heard, -1 without music
    const Player* player = nullptr;  // changes when a reload succeeds
};

struct PreviewSetup {
    Window* window = nullptr;
    Device* device = nullptr;   // what the player draws through
    Device* display = nullptr;  // the device that presents to the window
    Clock* clock = nullptr;     // real time
    const CommandLine* line = nullptr;
    PlayerSetup player;  // what a reload loads the show with (its script text is re-read)
    std::function<void(const PreviewFrame&)> onFrame;  // may be empty
};

// Plays first (loaded) until Escape, closing the window or --until; the exit code as a window
// run gives it.
int playPreview(const PreviewSetup& setup, Player& first);

// The window's frames, with the F1 line drawn over a copy of each while there is one: the
// picture at half its light under the line's box, the text white.
class PreviewOverlay final : public FrameSink {
public:
    explicit PreviewOverlay(FrameSink& target) : target_(target) {}
    void setText(std::string text) { text_ = std::move(text); }
    bool present(const FrameView& frame) override;

private:
    bool font();

    FrameSink& target_;
    std::string text_;
    std::vector<uint8_t> copy_;
    std::unique_ptr<SystemFont> font_;
    bool triedFont_ = false;
};

// The F1 line: tick, scene time of the main scene, frames per second, frame time, scene name.
std::string previewLine(double tick, bool hasScene, double sceneTime, double fps, double frameMs,
                        const std::string& sceneName);

}  // namespace zel
