// SDL2 window, renderer and event handling behind Window.
#include "platform/Window.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zel {

namespace {

bool isRealDriver(const char* driver) {
    return driver && std::strcmp(driver, "dummy") != 0 && std::strcmp(driver, "offscreen") != 0;
}

// SDL tries Wayland first, and without a compositor libwayland prints its own complaint about
// XDG_RUNTIME_DIR on every run. So unless the user chose a driver, Wayland is tried only where
// the environment names one.
void pickVideoDriver() {
    if (std::getenv("SDL_VIDEODRIVER") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr)
        return;
    SDL_SetHint(SDL_HINT_VIDEODRIVER, std::getenv("DISPLAY") != nullptr ? "x11" : "kmsdrm");
}

}  // namespace

bool displayAvailable() {
    pickVideoDriver();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    bool real = isRealDriver(SDL_GetCurrentVideoDriver()) && SDL_GetNumVideoDisplays() > 0;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return real;
}

std::unique_ptr<Window> Window::open(const WindowConfig& config) {
    if (config.width <= 0 || config.height <= 0) {
        std::fprintf(stderr, "zelvanor: size %dx%d is not usable\n", config.width, config.height);
        return nullptr;
    }
    std::unique_ptr<Window> w(new Window(config));
    // This SDL takes the X11 window class and the Wayland app id from these variables when
    // video starts; a value the user set wins.
    setenv("SDL_VIDEO_X11_WMCLASS", kWindowClassName, 0);
    setenv("SDL_VIDEO_WAYLAND_WMCLASS", kWindowClassName, 0);
    SDL_SetHint(SDL_HINT_APP_NAME, kWindowClassName);
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
    // Without the sentinel, a poll is false exactly when the queue is empty: frames run only
    // then, as the show's loop expects.
    SDL_SetHint(SDL_HINT_POLL_SENTINEL, "0");
    pickVideoDriver();
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "zelvanor: no display (%s)\n", SDL_GetError());
        return nullptr;
    }
    w->videoInitialised_ = true;

    uint32_t flags = SDL_WINDOW_HIDDEN;
    SDL_Rect place{kWindowX, kWindowY, config.width, config.height};
    if (config.fullscreen) {
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
        // A window manager makes a fullscreen window cover its display; without one (a kiosk,
        // a bare X server) the window keeps the place and size it was made with, so it is made
        // covering the display already.
        SDL_Rect display;
        if (SDL_GetDisplayBounds(0, &display) == 0 && display.w > 0 && display.h > 0)
            place = display;
    }
    w->window_ = SDL_CreateWindow(kWindowTitle, place.x, place.y, place.w, place.h, flags);
    if (!w->window_) {
        std::fprintf(stderr, "zelvanor: cannot create a %dx%d window (%s)\n", config.width,
                     config.height, SDL_GetError());
        return nullptr;
    }
    w->windowId_ = SDL_GetWindowID(w->window_);
    w->renderer_ = SDL_CreateRenderer(w->window_, -1, 0);
    if (!w->renderer_) w->renderer_ = SDL_CreateRenderer(w->window_, -1, SDL_RENDERER_SOFTWARE);
    if (!w->renderer_) {
        std::fprintf(stderr, "zelvanor: no renderer for the window (%s)\n", SDL_GetError());
        return nullptr;
    }
    // Only now: a renderer may have made the window anew.
    w->watch_ = std::make_unique<XWindowWatch>(w->window_);
    SDL_ShowCursor(config.fullscreen ? SDL_DISABLE : SDL_ENABLE);
    return w;
}

Window::~Window() {
    if (texture_) SDL_DestroyTexture(texture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
    watch_.reset();  // after the window's last requests, while the display is still open
    if (videoInitialised_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void Window::show() {
    SDL_ShowWindow(window_);
    if (config_.fullscreen) SDL_RaiseWindow(window_);
}

bool Window::present(const FrameView& frame) {
    if (!frame.pixels || frame.width <= 0 || frame.height <= 0) return false;
    if (!texture_ || textureWidth_ != frame.width || textureHeight_ != frame.height ||
        textureLayout_ != frame.layout) {
        if (texture_) SDL_DestroyTexture(texture_);
        uint32_t format =
            frame.layout == PixelLayout::RGB565 ? SDL_PIXELFORMAT_RGB565 : SDL_PIXELFORMAT_RGB888;
        texture_ = SDL_CreateTexture(renderer_, format, SDL_TEXTUREACCESS_STREAMING, frame.width,
                                     frame.height);
        if (!texture_) return false;
        textureWidth_ = frame.width;
        textureHeight_ = frame.height;
        textureLayout_ = frame.layout;
        // The logical size letterboxes: the whole frame is shown with its aspect kept.
        SDL_RenderSetLogicalSize(renderer_, frame.width, frame.height);
    }
    if (SDL_UpdateTexture(texture_, nullptr, frame.pixels, frame.pitch) != 0) return false;
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
    SDL_RenderPresent(renderer_);
    return true;
}

bool Window::poll() {
    SDL_Event event;
    if (!SDL_PollEvent(&event)) return false;
    handle(event);
    return true;
}

void Window::handle(const SDL_Event& event) {
    switch (event.type) {
        case SDL_QUIT:
            quit_ = true;
            break;
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_CLOSE && event.window.windowID == windowId_)
                quit_ = true;
            break;
        case SDL_KEYDOWN:
            if (event.key.keysym.sym == SDLK_ESCAPE)
                quit_ = true;
            else if (keyHandler_)
                keyHandler_(event.key.keysym.sym, (event.key.keysym.mod & KMOD_SHIFT) != 0,
                            event.key.repeat != 0);
            break;
        default:
            break;
    }
}

bool Window::quitRequested() const {
    // A window destroyed by another client ends the show as closing it does.
    return quit_ || (watch_ && watch_->gone());
}

void Window::clientSize(int32_t& width, int32_t& height) const {
    int w = 0, h = 0;
    SDL_GetWindowSize(window_, &w, &h);
    width = w;
    height = h;
}

DesktopMode Window::desktopMode() const {
    DesktopMode out;
    SDL_DisplayMode mode;
    int index = SDL_GetWindowDisplayIndex(window_);
    if (SDL_GetDesktopDisplayMode(index < 0 ? 0 : index, &mode) == 0) {
        out.width = mode.w;
        out.height = mode.h;
        out.refreshRate = mode.refresh_rate;
        out.bitsPerPixel = static_cast<int32_t>(SDL_BITSPERPIXEL(mode.format));
        if (out.bitsPerPixel == 24) out.bitsPerPixel = 32;
    }
    return out;
}

}  // namespace zel
