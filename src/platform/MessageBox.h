// A modal message for the user: SDL's message box where a display is there, one stderr line
// where there is none (or when the box cannot be shown), so unattended runs never block.
#pragma once

#include <string>
#include <string_view>

struct SDL_Window;

namespace zel {

enum class MessageBoxMode { Dialog, StderrOnly };

// The stderr form: "caption: text" on one line (line breaks in either become blanks).
std::string messageLine(std::string_view caption, std::string_view text);

// True when a dialog was shown; false when the message went to stderr instead.
bool showMessageBox(std::string_view caption, std::string_view text, MessageBoxMode mode,
                    SDL_Window* parent = nullptr);

}  // namespace zel
