// Format sizes and classes.
#include "device/PixelFormat.h"

namespace zel {

// Formats not listed give 0, which turns a size or offset computed from it into 0 as well;
// copyRects() and readSurface() check isColourFormat() first.
int bytesPerPixel(Format f) {
    switch (f) {
        case Format::A8R8G8B8:
        case Format::X8R8G8B8:
        case Format::D24S8: return 4;
        case Format::R5G6B5:
        case Format::A1R5G5B5:
        case Format::A4R4G4B4:
        case Format::D16: return 2;
        default: return 0;
    }
}

// Accepts the same formats that decodePixel() and encodePixel() handle.
bool isColourFormat(Format f) {
    switch (f) {
        case Format::A8R8G8B8:
        case Format::X8R8G8B8:
        case Format::R5G6B5:
        case Format::A1R5G5B5:
        case Format::A4R4G4B4: return true;
        default: return false;
    }
}

bool isDepthFormat(Format f) { return f == Format::D16 || f == Format::D24S8; }

}  // namespace zel
