// Texture fixture helper for the device tests.
#include "DeviceTestUtil.h"

#include "device/PixelFormat.h"

namespace zel::test {

Ref<Texture> makeTexture(Device& d, uint32_t w, uint32_t h, const std::vector<uint32_t>& argb,
                         Format f, uint32_t usage, Pool pool) {
    Ref<Texture> t;
    // A failed creation returns an empty Ref, so callers must not dereference the result
    // unchecked.
    if (failed(d.createTexture(w, h, 1, usage, f, pool, t))) return {};
    LockedRect lr;
    t->lockRect(0, lr, nullptr, 0);
    const int bpp = bytesPerPixel(f);
    // argb is packed and must hold w * h values, while destination rows start lr.pitch bytes
    // apart, which may exceed w * bpp.
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x)
            encodePixel(f, argb[y * w + x],
                        static_cast<uint8_t*>(lr.bits) + size_t(y) * size_t(lr.pitch) + x * size_t(bpp));
    t->unlockRect(0);
    return t;
}

}  // namespace zel::test
