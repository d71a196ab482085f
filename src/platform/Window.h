// The show's one window on SDL2: windowed with an exact client area, or desktop fullscreen
// with the back buffer scaled to fit and no cursor. Escape and closing are the only ways out.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/FrameSink.h"
#include "platform/XWindowWatch.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
union SDL_Event;

namespace zel {

constexpr const char* kWindowTitle = " z e l v a n o r";
constexpr const char* kWindowClassName = "zelvanor";
constexpr int32_t kWindowX = 100, kWindowY = 100;

struct WindowConfig {
    int32_t width = 1440, height = 900;  // client area, and the back buffer size
    bool fullscreen = true;
};

struct DesktopMode {
    int32_t width = 0, height = 0, refreshRate = 0;
    int32_t bitsPerPixel = 0;  // 32 or 16 on the displays we meet
};

// True when SDL can reach a real display (its dummy and offscreen drivers do not count).
bool displayAvailable();

class Window final : public FrameSink {
public:
    // Opens the window hidden (show() reveals it); null, with one line on stderr, on failure.
    static std::unique_ptr<Window> open(const WindowConfig& config);
    ~Window() override;
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    void show();
    // Shows the frame: 1:1 in a window, scaled with its aspect kept (black bars) in fullscreen.
    bool present(const FrameView& frame) override;

    // Takes one waiting event and acts on it; false when no event was waiting, which is when
    // the main loop runs a frame.
    bool poll();
    // Acts on one event; public so the key and close handling can be driven directly.
    void handle(const SDL_Event& event);
    bool quitRequested() const;
    // Called for every key pressed other than Escape (SDL key code, Shift held, a repeat of a
    // key held down); a preview's keys.
    void onKey(std::function<void(int32_t key, bool shift, bool repeat)> handler) {
        keyHandler_ = std::move(handler);
    }

    // The client area as the window system reports it.
    void clientSize(int32_t& width, int32_t& height) const;
    // The mode of the display the window is on.
    DesktopMode desktopMode() const;
    bool fullscreen() const { return config_.fullscreen; }
    SDL_Window* sdlWindow() const { return window_; }

private:
    explicit Window(const WindowConfig& config) : config_(config) {}

    WindowConfig config_;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    int32_t textureWidth_ = 0, textureHeight_ = 0;
    PixelLayout textureLayout_ = PixelLayout::XRGB8888;
    uint32_t windowId_ = 0;
    bool videoInitialised_ = false;
    bool quit_ = false;
    std::function<void(int32_t key, bool shift, bool repeat)> keyHandler_;
    std::unique_ptr<XWindowWatch> watch_;
};

}  // namespace zel
