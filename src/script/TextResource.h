// A text file loaded whole by loadtext, looked up by its script name when showtext names it.
#pragma once

#include <cstddef>

#include "script/EventList.h"
#include "script/Names.h"

namespace zel {

class FileResolver;

class TextResource : public TimelineEvent {
public:
    ~TextResource() override;

    const char* name() const override { return resourceName; }
    void setName(const char* text);

    // Reads the whole file (as bytes) and ends it with a zero. False, with one line on stderr
    // naming the file, when it is missing or unreadable; the old contents then stay.
    bool load(const FileResolver& files, const char* path);

    // The contents, zero-terminated (empty before a load), and their length in bytes.
    const char* text() const { return contents ? contents : ""; }
    size_t size() const { return length; }

    char resourceName[kNameSize] = {};
    char* contents = nullptr;  // owned, zero-terminated
    size_t length = 0;
};

}  // namespace zel
