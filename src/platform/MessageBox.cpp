// Message box on SDL with a stderr fallback.
#include "platform/MessageBox.h"

#include <SDL.h>

#include <cstdio>

namespace zel {

// Shows a message in an SDL dialog when the mode asks for one; in the other mode, or when SDL
// reports a failure, prints it as a single stderr line and returns false.
std::string messageLine(std::string_view caption, std::string_view text) {
    std::string line;
    line.reserve(caption.size() + text.size() + 2);
    line.append(caption).append(": ").append(text);
    for (char& c : line)
        if (c == '\n' || c == '\r') c = ' ';
    return line;
}

bool showMessageBox(std::string_view caption, std::string_view text, MessageBoxMode mode,
                    SDL_Window* parent) {
    if (mode == MessageBoxMode::Dialog) {
        // SDL wants null-terminated strings, which a string_view does not promise, hence the
        // copies.
        std::string c(caption), t(text);
        if (SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, c.c_str(), t.c_str(), parent) == 0)
            return true;
    }
    std::fprintf(stderr, "%s\n", messageLine(caption, text).c_str());
    return false;
}

}  // namespace zel
