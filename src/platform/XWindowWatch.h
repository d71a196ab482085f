// Keeps a window that another X client destroys from ending the process: Xlib's default
// answer to the errors that follow is to print them and exit.
#pragma once

struct SDL_Window;

namespace zel {

class XWindowWatch {
public:
    // Watches the window when SDL drives it through X11; does nothing on other drivers.
    explicit XWindowWatch(SDL_Window* window);
    // Waits for the answers to everything sent so far (destroying a window that is already gone
    // answers with an error), then gives the error handler back.
    ~XWindowWatch();
    XWindowWatch(const XWindowWatch&) = delete;
    XWindowWatch& operator=(const XWindowWatch&) = delete;

    // True once an error said the window no longer exists.
    bool gone() const;

private:
    void* display_ = nullptr;  // the X Display of SDL's connection, while watching
};

}  // namespace zel
