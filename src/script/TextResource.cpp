// loadtext: a whole file in memory with a terminating zero.
#include "script/TextResource.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/FileResolver.h"
#include "script/FieldScan.h"

namespace zel {

void TextResource::setName(const char* text) {
    // A null text becomes an empty string of length 0, so strlen never sees null.
    scan::copyName(name_, text ? text : "", text ? std::strlen(text) : 0);
}

bool TextResource::load(const FileResolver& files, const char* path) {
    // Filled apart from contents_, so a read that fails halfway leaves the old text whole.
    std::vector<uint8_t> bytes;
    errno = 0;
    if (!path || !files.readAll(path, bytes)) {
        std::fprintf(stderr, "zelvanor: %s: %s\n", path ? path : "(no name)",
                     path ? files.whyUnreadable(path).c_str() : "no file named");
        return false;
    }
    // Pointers from an earlier text() call are invalid from here on.
    contents_.assign(bytes.begin(), bytes.end());
    return true;
}

}  // namespace zel
