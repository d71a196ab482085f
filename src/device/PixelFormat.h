// Pixel formats of the software device: one pixel to and from 0xAARRGGBB, and the rounding
// shared by every 8-bit colour product.
#pragma once

#include <cstdint>
#include <cstring>

#include "device/Device.h"

namespace zel {

bool isColourFormat(Format f);
bool isDepthFormat(Format f);

// Narrowing rounds to nearest; widening replicates the top bits, so 0 and full scale survive a
// round trip exactly.
constexpr uint32_t narrowChannel(uint32_t c, uint32_t maxValue) { return (c * maxValue + 127) / 255; }
constexpr uint32_t widen5(uint32_t c) { return (c << 3) | (c >> 2); }
constexpr uint32_t widen6(uint32_t c) { return (c << 2) | (c >> 4); }
constexpr uint32_t widen4(uint32_t c) { return c * 17; }

// round(a * b / 255) for a, b in 0..255, exact.
constexpr uint32_t mul255(uint32_t a, uint32_t b) {
    uint32_t t = a * b + 128;
    return (t + (t >> 8)) >> 8;
}

constexpr uint32_t decodeR5G6B5(uint32_t p) {
    return 0xFF000000u | (widen5((p >> 11) & 31) << 16) | (widen6((p >> 5) & 63) << 8) |
           widen5(p & 31);
}
constexpr uint32_t encodeR5G6B5(uint32_t argb) {
    return (narrowChannel((argb >> 16) & 255, 31) << 11) |
           (narrowChannel((argb >> 8) & 255, 63) << 5) | narrowChannel(argb & 255, 31);
}
constexpr uint32_t decodeA1R5G5B5(uint32_t p) {
    return ((p & 0x8000) ? 0xFF000000u : 0u) | (widen5((p >> 10) & 31) << 16) |
           (widen5((p >> 5) & 31) << 8) | widen5(p & 31);
}
constexpr uint32_t encodeA1R5G5B5(uint32_t argb) {
    return ((argb >> 31) << 15) | (narrowChannel((argb >> 16) & 255, 31) << 10) |
           (narrowChannel((argb >> 8) & 255, 31) << 5) | narrowChannel(argb & 255, 31);
}
constexpr uint32_t decodeA4R4G4B4(uint32_t p) {
    return (widen4((p >> 12) & 15) << 24) | (widen4((p >> 8) & 15) << 16) |
           (widen4((p >> 4) & 15) << 8) | widen4(p & 15);
}
constexpr uint32_t encodeA4R4G4B4(uint32_t argb) {
    return (narrowChannel(argb >> 24, 15) << 12) | (narrowChannel((argb >> 16) & 255, 15) << 8) |
           (narrowChannel((argb >> 8) & 255, 15) << 4) | narrowChannel(argb & 255, 15);
}

// X8R8G8B8 reads as opaque and is stored with a zero top byte, so a black pixel reads back as 0.
inline uint32_t decodePixel(Format f, const uint8_t* p) {
    uint32_t v32;
    uint16_t v16;
    switch (f) {
        case Format::A8R8G8B8: std::memcpy(&v32, p, 4); return v32;
        case Format::X8R8G8B8: std::memcpy(&v32, p, 4); return v32 | 0xFF000000u;
        case Format::R5G6B5: std::memcpy(&v16, p, 2); return decodeR5G6B5(v16);
        case Format::A1R5G5B5: std::memcpy(&v16, p, 2); return decodeA1R5G5B5(v16);
        case Format::A4R4G4B4: std::memcpy(&v16, p, 2); return decodeA4R4G4B4(v16);
        default: return 0;
    }
}

inline void encodePixel(Format f, uint32_t argb, uint8_t* p) {
    uint32_t v32;
    uint16_t v16;
    switch (f) {
        case Format::A8R8G8B8: std::memcpy(p, &argb, 4); return;
        case Format::X8R8G8B8: v32 = argb & 0x00FFFFFFu; std::memcpy(p, &v32, 4); return;
        case Format::R5G6B5: v16 = uint16_t(encodeR5G6B5(argb)); std::memcpy(p, &v16, 2); return;
        case Format::A1R5G5B5: v16 = uint16_t(encodeA1R5G5B5(argb)); std::memcpy(p, &v16, 2); return;
        case Format::A4R4G4B4: v16 = uint16_t(encodeA4R4G4B4(argb)); std::memcpy(p, &v16, 2); return;
        default: return;
    }
}

// Depth values in the precision of the depth format; z is clamped to [0, 1].
constexpr uint32_t kDepthMax16 = 0xFFFFu;
constexpr uint32_t kDepthMax24 = 0xFFFFFFu;
inline uint32_t quantiseDepth(double z, uint32_t maxValue) {
    if (!(z > 0.0)) return 0;  // also NaN
    if (z >= 1.0) return maxValue;
    return uint32_t(z * double(maxValue) + 0.5);
}

}  // namespace zel
