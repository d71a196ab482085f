// loadtext: a whole file in memory with a terminating zero.
#include "script/TextResource.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/FileResolver.h"
#include "script/FieldScan.h"

namespace zel {

// contents is null until a load succeeds; delete[] accepts that.
TextResource::~TextResource() {
    delete[] contents;
}

void TextResource::setName(const char* text) {
    scan::copyName(resourceName, text ? text : "", text ? std::strlen(text) : 0);
}

bool TextResource::load(const FileResolver& files, const char* path) {
    std::vector<uint8_t> bytes;
    errno = 0;
    if (!path || !files.readAll(path, bytes)) {
        std::fprintf(stderr, "zelvanor: %s: %s\n", path ? path : "(no name)",
                     path ? files.whyUnreadable(path).c_str() : "no file named");
        return false;
    }
    char* copy = new char[bytes.size() + 1];
    // An empty vector's data() may be null, which memcpy must not get even for zero bytes.
    if (!bytes.empty()) std::memcpy(copy, bytes.data(), bytes.size());
    copy[bytes.size()] = '\0';
    // Freed only once the new copy is complete, so a failed read keeps the old text; pointers from
    // text() end here.
    delete[] contents;
    contents = copy;
    // Leaves out the added zero: 5 bytes read give length 5 in a 6-byte buffer.
    length = bytes.size();
    return true;
}

}  // namespace zel
