// A text file loaded whole by loadtext, found by its script name when showtext names it.
#pragma once

#include <cstddef>
#include <string>

#include "script/Names.h"

namespace zel {

class FileResolver;

class TextResource {
public:
    const char* name() const { return name_; }
    void setName(const char* text);

    // Reads the whole file (as bytes). False, with one line on stderr naming the file, when it
    // is missing or unreadable; the old contents then stay.
    bool load(const FileResolver& files, const char* path);

    // The contents, zero-terminated (empty before a load), and their length in bytes; a zero
    // byte inside the file ends the text where it is drawn.
    const char* text() const { return contents_.c_str(); }
    size_t size() const { return contents_.size(); }

private:
    char name_[kNameSize] = {};
    std::string contents_;
};

}  // namespace zel
