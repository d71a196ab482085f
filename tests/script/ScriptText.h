// Builds small script texts for the reader tests.
#pragma once

#include <initializer_list>
#include <string>

namespace zel::test {

// Each line ended by CR LF, as the show's scripts are written.
inline std::string crlf(std::initializer_list<const char*> lines) {
    std::string text;
    for (const char* l : lines) {
        text += l;
        text += "\r\n";
    }
    return text;
}

}  // namespace zel::test
