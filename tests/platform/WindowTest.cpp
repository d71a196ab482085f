// The window: its size and scaling, the events that end the show, and a real X server run.
#include <SDL.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <optional>
#include <regex>
#include <thread>

#include "Subprocess.h"
#include "platform/Window.h"

using namespace zel;

// The D-Bus connection SDL's X11 driver opens keeps buffers until process exit; that is the
// system library's, not ours, so leak checking looks only at the rest.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n";
}

namespace {

// Sets environment variables for one test and puts the old values back.
class ScopedEnv {
public:
    void set(const char* name, const char* value) {
        const char* old = getenv(name);
        saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
        setenv(name, value, 1);
    }
    ~ScopedEnv() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second)
                setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                unsetenv(it->first.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

class DummyDisplay : public ::testing::Test {
protected:
    void SetUp() override { env_.set("SDL_VIDEODRIVER", "dummy"); }
    ScopedEnv env_;
};

TEST_F(DummyDisplay, DummyDriverIsNoDisplay) {
    EXPECT_FALSE(displayAvailable());
}

TEST_F(DummyDisplay, WindowedClientAreaIsTheAskedSize) {
    for (auto [w, h] : {std::pair{640, 480}, {800, 600}, {333, 111}}) {
        auto window = Window::open({w, h, false});
        ASSERT_TRUE(window);
        int32_t cw = 0, ch = 0;
        window->clientSize(cw, ch);
        EXPECT_EQ(cw, w);
        EXPECT_EQ(ch, h);
        EXPECT_STREQ(SDL_GetWindowTitle(window->sdlWindow()), " z e l v a n o r");
        int x = 0, y = 0;
        SDL_GetWindowPosition(window->sdlWindow(), &x, &y);
        EXPECT_EQ(x, 100);
        EXPECT_EQ(y, 100);
    }
    EXPECT_FALSE(Window::open({0, 480, false}));
}

TEST_F(DummyDisplay, OnlyEscapeAndClosingQuit) {
    auto window = Window::open({320, 200, false});
    ASSERT_TRUE(window);
    uint32_t id = SDL_GetWindowID(window->sdlWindow());
    auto key = [](uint32_t type, SDL_Keycode sym) {
        SDL_Event e{};
        e.type = type;
        e.key.keysym.sym = sym;
        return e;
    };
    auto windowEvent = [](uint8_t what, uint32_t windowId) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = what;
        e.window.windowID = windowId;
        return e;
    };
    SDL_Event quitEvent{};
    quitEvent.type = SDL_QUIT;
    struct Case {
        const char* what;
        SDL_Event event;
        bool quits;
    } cases[] = {
        {"escape down", key(SDL_KEYDOWN, SDLK_ESCAPE), true},
        {"escape up", key(SDL_KEYUP, SDLK_ESCAPE), false},
        {"space", key(SDL_KEYDOWN, SDLK_SPACE), false},
        {"q", key(SDL_KEYDOWN, SDLK_q), false},
        {"close", windowEvent(SDL_WINDOWEVENT_CLOSE, id), true},
        {"close of another window", windowEvent(SDL_WINDOWEVENT_CLOSE, id + 100), false},
        {"focus lost", windowEvent(SDL_WINDOWEVENT_FOCUS_LOST, id), false},
        {"quit", quitEvent, true},
    };
    for (const auto& c : cases) {
        auto fresh = Window::open({320, 200, false});
        ASSERT_TRUE(fresh);
        SDL_Event e = c.event;
        if (e.type == SDL_WINDOWEVENT)
            e.window.windowID += SDL_GetWindowID(fresh->sdlWindow()) - id;
        fresh->handle(e);
        EXPECT_EQ(fresh->quitRequested(), c.quits) << c.what;
    }
}

TEST_F(DummyDisplay, PollSaysWhetherAnEventWasWaiting) {
    auto window = Window::open({320, 200, false});
    ASSERT_TRUE(window);
    while (window->poll()) {
    }
    EXPECT_FALSE(window->poll());
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.sym = SDLK_a;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    EXPECT_TRUE(window->poll());
    EXPECT_FALSE(window->quitRequested());
    e.key.keysym.sym = SDLK_ESCAPE;
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
    EXPECT_TRUE(window->poll());
    EXPECT_TRUE(window->quitRequested());
}

TEST_F(DummyDisplay, FullscreenScalesTheFrameWithItsAspectKept) {
    auto window = Window::open({512, 512, true});
    ASSERT_TRUE(window);
    window->show();
    int32_t cw = 0, ch = 0;
    window->clientSize(cw, ch);
    ASSERT_GT(cw, ch) << "the dummy display is wider than tall";
    EXPECT_EQ(SDL_ShowCursor(SDL_QUERY), SDL_DISABLE);

    std::vector<uint32_t> frame(512 * 512, 0x00FFFFFFu);
    ASSERT_TRUE(window->present(FrameView{frame.data(), 512, 512, 512 * 4, PixelLayout::XRGB8888}));
    // Read back what the window holds: white square of full height in the middle, black bars.
    SDL_Renderer* renderer = SDL_GetRenderer(window->sdlWindow());
    ASSERT_NE(renderer, nullptr);
    SDL_RenderSetLogicalSize(renderer, 0, 0);
    SDL_RenderSetViewport(renderer, nullptr);
    std::vector<uint32_t> shown(static_cast<size_t>(cw) * ch);
    ASSERT_EQ(SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_RGB888, shown.data(), cw * 4),
              0);
    int bar = (cw - ch) / 2;
    auto at = [&](int x, int y) { return shown[static_cast<size_t>(y) * cw + x] & 0xFFFFFF; };
    EXPECT_EQ(at(bar / 2, ch / 2), 0u);
    EXPECT_EQ(at(cw - bar / 2, ch / 2), 0u);
    EXPECT_EQ(at(cw / 2, 1), 0xFFFFFFu);
    EXPECT_EQ(at(cw / 2, ch - 2), 0xFFFFFFu);
    EXPECT_EQ(at(bar + 2, ch / 2), 0xFFFFFFu);
    EXPECT_EQ(at(cw - bar - 3, ch / 2), 0xFFFFFFu);
}

// A real X server: the window system must see the title, class, position and client size.
class XvfbWindow : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"Xvfb", "xwininfo", "xprop", "xdotool"})
            if (!zeltest::onPath(tool))
                GTEST_SKIP() << tool
                             << " is not installed (./check installs it); window test skipped";
        // The server picks a free display itself and tells us which, so parallel tests never
        // meet on one. Without -noreset it resets when its last client leaves, and a client
        // that connects during the reset is refused.
        int fd = -1;
        server_ = zeltest::startWithPipe({"Xvfb", "-displayfd", "{fd}", "-screen", "0",
                                          "1024x768x24", "-nolisten", "tcp", "-noreset"},
                                         fd);
        ASSERT_GT(server_, 0);
        std::string number = zeltest::readLine(fd, 10000);
        close(fd);
        if (number.empty()) GTEST_SKIP() << "Xvfb did not start; window test skipped";
        display_ = number;
        display_.insert(display_.begin(), ':');
        env_.set("DISPLAY", display_.c_str());
        env_.set("SDL_VIDEODRIVER", "x11");
        // Xvfb has no GPU; SDL's own renderer on a plain framebuffer keeps Mesa out.
        env_.set("SDL_RENDER_DRIVER", "software");
        env_.set("SDL_FRAMEBUFFER_ACCELERATION", "0");
    }
    void TearDown() override {
        SDL_Quit();  // also ends SDL's D-Bus connection, which the X11 driver opens
        if (server_ > 0) {
            kill(server_, SIGTERM);
            waitpid(server_, nullptr, 0);
        }
    }
    // Runs an X tool until it succeeds (the server maps windows asynchronously).
    zeltest::RunResult query(const std::vector<std::string>& args, Window* pump) {
        zeltest::RunResult r;
        for (int i = 0; i < 100; ++i) {
            if (pump) SDL_PumpEvents();
            r = zeltest::run(args);
            if (r.status == 0 && !r.out.empty()) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return r;
    }
    static int field(const std::string& text, const std::string& label) {
        std::smatch m;
        std::regex re(label + ":\\s*(-?\\d+)");
        return std::regex_search(text, m, re) ? std::stoi(m[1]) : -1;
    }

    std::string display_;
    pid_t server_ = -1;
    ScopedEnv env_;
};

TEST_F(XvfbWindow, OpensWhereAndAsBigAsAskedAndEscapeQuits) {
    ASSERT_TRUE(displayAvailable());
    auto window = Window::open({640, 480, false});
    ASSERT_TRUE(window);
    window->show();
    auto info = query({"xwininfo", "-name", kWindowTitle}, window.get());
    ASSERT_EQ(info.status, 0) << "xwininfo found no window titled \"" << kWindowTitle << "\"";
    EXPECT_EQ(field(info.out, "Width"), 640);
    EXPECT_EQ(field(info.out, "Height"), 480);
    EXPECT_EQ(field(info.out, "Absolute upper-left X"), 100);
    EXPECT_EQ(field(info.out, "Absolute upper-left Y"), 100);

    auto cls = query({"xprop", "-name", kWindowTitle, "WM_CLASS"}, window.get());
    EXPECT_NE(cls.out.find("\"zelvanor\""), std::string::npos) << cls.out;

    auto id = query({"xdotool", "search", "--name", "^ z e l v a n o r$"}, window.get());
    ASSERT_EQ(id.status, 0);
    std::string windowId = id.out.substr(0, id.out.find('\n'));
    zeltest::run({"xdotool", "windowfocus", "--sync", windowId});
    zeltest::run({"xdotool", "key", "Escape"});
    for (int i = 0; i < 250 && !window->quitRequested(); ++i) {
        while (window->poll()) {
        }
        if (!window->quitRequested()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(window->quitRequested());

    window.reset();
    EXPECT_NE(zeltest::run({"xwininfo", "-name", kWindowTitle}).status, 0) << "window still open";
}

// No window manager here, as on a kiosk: fullscreen must still cover the whole screen from its
// corner, with the frame letterboxed in it.
TEST_F(XvfbWindow, FullscreenWithoutAWindowManagerFillsTheScreen) {
    auto window = Window::open({1440, 900, true});
    ASSERT_TRUE(window);
    window->show();
    std::vector<uint32_t> frame(1440 * 900, 0x00FFFFFFu);
    ASSERT_TRUE(window->present(FrameView{frame.data(), 1440, 900, 1440 * 4, PixelLayout::XRGB8888}));
    auto info = query({"xwininfo", "-name", kWindowTitle}, window.get());
    ASSERT_EQ(info.status, 0);
    for (int i = 0; i < 50 && field(info.out, "Width") != 1024; ++i) {
        SDL_PumpEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        info = zeltest::run({"xwininfo", "-name", kWindowTitle});
    }
    EXPECT_EQ(field(info.out, "Width"), 1024) << info.out;
    EXPECT_EQ(field(info.out, "Height"), 768);
    EXPECT_EQ(field(info.out, "Absolute upper-left X"), 0);
    EXPECT_EQ(field(info.out, "Absolute upper-left Y"), 0);

    // 1440 x 900 in 1024 x 768: 1024 x 640, bars of 64 rows above and below.
    ASSERT_TRUE(window->present(FrameView{frame.data(), 1440, 900, 1440 * 4, PixelLayout::XRGB8888}));
    SDL_Renderer* renderer = SDL_GetRenderer(window->sdlWindow());
    SDL_RenderSetLogicalSize(renderer, 0, 0);
    SDL_RenderSetViewport(renderer, nullptr);
    std::vector<uint32_t> shown(1024 * 768);
    ASSERT_EQ(SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_RGB888, shown.data(), 1024 * 4),
              0);
    auto at = [&](int x, int y) { return shown[size_t(y) * 1024 + size_t(x)] & 0xFFFFFF; };
    EXPECT_EQ(at(512, 30), 0u);
    EXPECT_EQ(at(512, 740), 0u);
    EXPECT_EQ(at(2, 70), 0xFFFFFFu);
    EXPECT_EQ(at(1021, 700), 0xFFFFFFu);
}

TEST_F(XvfbWindow, DestroyedFromOutsideEndsTheShowLikeClosingIt) {
    ASSERT_TRUE(displayAvailable());
    auto window = Window::open({320, 200, false});
    ASSERT_TRUE(window);
    window->show();
    auto id = query({"xdotool", "search", "--name", "^ z e l v a n o r$"}, window.get());
    ASSERT_EQ(id.status, 0);
    ASSERT_EQ(zeltest::run({"xdotool", "windowclose", id.out.substr(0, id.out.find('\n'))}).status,
              0);
    // Frames go on until the window system's answers say the window is gone; Xlib's own
    // handler would have ended this process with exit code 1 at the first of them.
    std::vector<uint32_t> frame(320 * 200, 0x00336699u);
    for (int i = 0; i < 250 && !window->quitRequested(); ++i) {
        while (window->poll()) {
        }
        window->present(FrameView{frame.data(), 320, 200, 320 * 4, PixelLayout::XRGB8888});
        if (!window->quitRequested()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(window->quitRequested());
    window.reset();  // destroying what is already gone is answered with errors too
}

}  // namespace
