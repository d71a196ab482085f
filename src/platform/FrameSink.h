// Where a presented back buffer goes: a window, a capture target, or a test.
#pragma once

#include <cstdint>

namespace zel {

enum class PixelLayout { XRGB8888, RGB565 };

struct FrameView {
    const void* pixels = nullptr;
    int width = 0, height = 0;
    int pitch = 0;  // bytes per row
    PixelLayout layout = PixelLayout::XRGB8888;
};

class FrameSink {
public:
    virtual ~FrameSink() = default;
    virtual bool present(const FrameView& frame) = 0;
};

}  // namespace zel
