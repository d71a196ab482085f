// Averaging in linear light: an edge half covered by white over black comes out as half the
// light (sRGB 188), as the eye sees a pixel-sized mix, where averaging the stored values gives
// a darker 128 and thin bright lines lose more than their share.
#include "app/Supersample.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <thread>

namespace zel {

namespace {

struct LinearTables {
    std::array<uint16_t, 256> toLinear{};  // sRGB byte -> linear, 0..65535
    std::vector<uint8_t> toSrgb;           // linear 0..65535 -> sRGB byte

    LinearTables() : toSrgb(65536) {
        for (int v = 0; v < 256; ++v) {
            const double c = v / 255.0;
            const double l = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
            toLinear[size_t(v)] = uint16_t(std::lround(l * 65535.0));
        }
        for (int x = 0; x < 65536; ++x) {
            const double l = x / 65535.0;
            const double c = l <= 0.0031308 ? l * 12.92 : 1.055 * std::pow(l, 1.0 / 2.4) - 0.055;
            toSrgb[size_t(x)] = uint8_t(std::lround(std::clamp(c, 0.0, 1.0) * 255.0));
        }
        // Every byte goes there and back unchanged (16 bits are fine enough even in the
        // darkest steps), so a flat area keeps its value.
    }
};

const LinearTables& tables() {
    static const LinearTables t;
    return t;
}

// One pixel as its three channels, 8 bits each.
inline void unpack(const uint8_t* p, PixelLayout layout, uint32_t rgb[3]) {
    if (layout == PixelLayout::RGB565) {
        uint16_t v;
        std::memcpy(&v, p, 2);
        const uint32_t r = v >> 11, g = (v >> 5) & 63, b = v & 31;
        rgb[0] = (r << 3) | (r >> 2);
        rgb[1] = (g << 2) | (g >> 4);
        rgb[2] = (b << 3) | (b >> 2);
    } else {
        uint32_t v;
        std::memcpy(&v, p, 4);
        rgb[0] = (v >> 16) & 255;
        rgb[1] = (v >> 8) & 255;
        rgb[2] = v & 255;
    }
}

inline void pack(uint8_t* p, PixelLayout layout, const uint32_t rgb[3]) {
    if (layout == PixelLayout::RGB565) {
        const uint16_t v = uint16_t(((rgb[0] >> 3) << 11) | ((rgb[1] >> 2) << 5) | (rgb[2] >> 3));
        std::memcpy(p, &v, 2);
    } else {
        const uint32_t v = (rgb[0] << 16) | (rgb[1] << 8) | rgb[2];
        std::memcpy(p, &v, 4);
    }
}

}  // namespace

namespace {

// Output rows [y0, y1); the factor and layout are constants so the box loops unroll.
template <int F, bool Wide>
void filterRows(const FrameView& src, uint8_t* dst, int width, int y0, int y1) {
    const LinearTables& t = tables();
    constexpr int kBytes = Wide ? 4 : 2;
    constexpr uint32_t kN = F * F;
    const uint16_t* toLinear = t.toLinear.data();
    const uint8_t* toSrgb = t.toSrgb.data();
    const auto* base = static_cast<const uint8_t*>(src.pixels);
    const size_t pitch = size_t(src.pitch);
    for (int y = y0; y < y1; ++y) {
        uint8_t* out = dst + size_t(y) * size_t(width) * kBytes;
        const uint8_t* rows = base + size_t(y) * F * pitch;
        for (int x = 0; x < width; ++x) {
            uint32_t r = 0, g = 0, b = 0;
            for (int sy = 0; sy < F; ++sy) {
                const uint8_t* p = rows + sy * pitch + size_t(x) * F * kBytes;
                for (int sx = 0; sx < F; ++sx, p += kBytes) {
                    uint32_t rgb[3];
                    if constexpr (Wide) {  // 0x00RRGGBB stored little-endian: blue first
                        rgb[0] = p[2], rgb[1] = p[1], rgb[2] = p[0];
                    } else {
                        unpack(p, PixelLayout::RGB565, rgb);
                    }
                    r += toLinear[rgb[0]];
                    g += toLinear[rgb[1]];
                    b += toLinear[rgb[2]];
                }
            }
            const uint32_t rgb[3] = {toSrgb[(r + kN / 2) / kN], toSrgb[(g + kN / 2) / kN],
                                     toSrgb[(b + kN / 2) / kN]};
            pack(out + size_t(x) * kBytes, Wide ? PixelLayout::XRGB8888 : PixelLayout::RGB565, rgb);
        }
    }
}

using RowFilter = void (*)(const FrameView&, uint8_t*, int, int, int);

template <int F>
RowFilter rowFilter(bool wide) {
    return wide ? &filterRows<F, true> : &filterRows<F, false>;
}

}  // namespace

void boxFilterDown(const FrameView& src, int factor, std::vector<uint8_t>& dst, int threads) {
    const int width = src.width / factor, height = src.height / factor;
    const int bytes = src.layout == PixelLayout::RGB565 ? 2 : 4;
    dst.resize(size_t(width) * size_t(height) * size_t(bytes));
    tables();  // made once, before any thread reads them
    threads = std::clamp(threads, 1, std::max(1, height / 16));
    const bool wide = src.layout == PixelLayout::XRGB8888;
    const RowFilter filter = factor == 2   ? rowFilter<2>(wide)
                             : factor == 3 ? rowFilter<3>(wide)
                                           : rowFilter<4>(wide);
    std::vector<std::thread> pool;
    for (int i = 1; i < threads; ++i)
        pool.emplace_back(filter, std::cref(src), dst.data(), width, height * i / threads,
                          height * (i + 1) / threads);
    filter(src, dst.data(), width, 0, height / threads);
    for (std::thread& th : pool) th.join();
}

SupersampleSink::SupersampleSink(int factor, FrameSink* target, int threads)
    : factor_(factor), threads_(threads), target_(target) {}

bool SupersampleSink::present(const FrameView& frame) {
    if (!frame.pixels || frame.width < factor_ || frame.height < factor_) return false;
    const auto start = std::chrono::steady_clock::now();
    boxFilterDown(frame, factor_, out_, threads_);
    filterSeconds_ +=
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++frames_;
    if (!target_) return true;
    FrameView small;
    small.pixels = out_.data();
    small.width = frame.width / factor_;
    small.height = frame.height / factor_;
    small.layout = frame.layout;
    small.pitch = small.width * (frame.layout == PixelLayout::RGB565 ? 2 : 4);
    return target_->present(small);
}

}  // namespace zel
