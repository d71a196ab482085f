// The X error handler behind XWindowWatch. Xlib keeps one handler per process and calls it
// without a context, so what it needs lives in this file's statics.
#include "platform/XWindowWatch.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <atomic>

namespace zel {

namespace {

std::atomic<unsigned long> gWatched{0};  // the X window; 0 while none is watched
std::atomic<bool> gGone{false};
XErrorHandler gPrevious = nullptr;

// Errors about the watched window mean it was destroyed from outside: the show ends as when the
// window is closed. Every other error goes where it went before.
int onError(Display* display, XErrorEvent* error) {
    const unsigned long watched = gWatched.load();
    if (watched != 0 && error->resourceid == watched) {
        gGone = true;
        return 0;
    }
    return gPrevious ? gPrevious(display, error) : 0;
}

}  // namespace

XWindowWatch::XWindowWatch(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    display_ = info.info.x11.display;
    gWatched = info.info.x11.window;
    gGone = false;
    gPrevious = XSetErrorHandler(&onError);
}

XWindowWatch::~XWindowWatch() {
    if (!display_) return;
    XSync(static_cast<Display*>(display_), False);
    XSetErrorHandler(gPrevious);
    gPrevious = nullptr;
    gWatched = 0;
}

bool XWindowWatch::gone() const {
    return display_ && gGone.load();
}

}  // namespace zel
