// Builds small script texts for the reader tests.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>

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

// The record at i, or null past the end of the list.
template <class T>
const T* recordAt(const std::vector<T>& list, size_t i) {
    return i < list.size() ? &list[i] : nullptr;
}

}  // namespace zel::test
