// Picture files into textures: decoded by SDL2_image, resized with point sampling, colour
// keyed, converted to the asked format, with a box-filtered mip chain.
#include "device/TextureLoader.h"

#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "device/PixelFormat.h"

namespace zel {

namespace {

constexpr uint32_t kLargestSide = 16384;  // anything larger is a broken or hostile header

uint32_t be16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }
uint32_t be32(const uint8_t* p) { return be16(p) << 16 | be16(p + 2); }
uint32_t le16(const uint8_t* p) { return uint32_t(p[1]) << 8 | p[0]; }
uint32_t le32(const uint8_t* p) { return le16(p + 2) << 16 | le16(p); }

bool endsWith(const char* path, const char* suffix) {
    const size_t n = std::strlen(path), m = std::strlen(suffix);
    if (n < m) return false;
    for (size_t i = 0; i < m; ++i)
        if (std::tolower(static_cast<unsigned char>(path[n - m + i])) != suffix[i]) return false;
    return true;
}

uint32_t crc32(const uint8_t* p, size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

bool fail(const char* path, const std::string& fault) {
    std::fprintf(stderr, "zelvanor: %s: %s\n", path, fault.c_str());
    return false;
}

bool tooLarge(const char* path, uint32_t w, uint32_t h) {
    if (w <= kLargestSide && h <= kLargestSide) return false;
    fail(path, "picture claims " + std::to_string(w) + " x " + std::to_string(h) +
                   " pixels, more than " + std::to_string(kLargestSide) + " a side");
    return true;
}

// The kinds of picture the show is made of; anything else is not handed to a decoder.
enum class Kind { Png, Jpeg, Bmp, Tga };

// The decoder of one kind, called directly: the typed loader would still pick by content and
// so reach decoders the show never uses.
SDL_Surface* decodeKind(Kind k, SDL_RWops* rw) {
    switch (k) {
        case Kind::Png: return IMG_LoadPNG_RW(rw);
        case Kind::Jpeg: return IMG_LoadJPG_RW(rw);
        case Kind::Bmp: return IMG_LoadBMP_RW(rw);
        default: return IMG_LoadTGA_RW(rw);
    }
}

// Whether a file of n bytes can hold w x h pixels. Deflate expands at most 1032 times, so PNG
// is checked exactly against its compressed data; for the other kinds more than 4096 pixels
// a byte (beyond a first million pixels) is far past any real picture and would only make the
// decoder allocate for pixels the file does not have.
bool tooFewBytes(const char* path, uint32_t w, uint32_t h, uint64_t bytes) {
    const uint64_t pixels = uint64_t(w) * h;
    if (pixels <= (1u << 20) || pixels <= 4096 * bytes) return false;
    fail(path, "picture claims " + std::to_string(w) + " x " + std::to_string(h) +
                   " pixels from only " + std::to_string(bytes) + " bytes");
    return true;
}

// Checks what the header claims before anything is allocated for the pixels: the kind, the
// size, and whether the file is long enough for it. False, with one line, when it is not.
bool checkHeader(const char* path, const std::vector<uint8_t>& f, bool tga, Kind& kind) {
    const size_t n = f.size();
    const uint8_t* p = f.data();
    uint32_t w = 0, h = 0;
    if (n >= 8 && std::memcmp(p, "\x89PNG\r\n\x1a\n", 8) == 0) {
        kind = Kind::Png;
        if (n < 33 || std::memcmp(p + 12, "IHDR", 4) != 0) return fail(path, "truncated PNG header");
        w = be32(p + 16);
        h = be32(p + 20);
        if (tooLarge(path, w, h)) return false;
        // Walk the chunks: a cut-off or damaged file is refused here, before the decoder
        // prints its own complaints.
        size_t i = 8;
        uint64_t data = 0;
        bool end = false;
        while (!end) {
            if (i + 12 > n) return fail(path, "truncated PNG data");
            const uint32_t len = be32(p + i);
            if (len > n - i - 12) return fail(path, "truncated PNG data");
            if (crc32(p + i + 4, size_t(len) + 4) != be32(p + i + 8 + len))
                return fail(path, "damaged PNG chunk (checksum mismatch)");
            if (std::memcmp(p + i + 4, "IDAT", 4) == 0) data += len;
            if (std::memcmp(p + i + 4, "IEND", 4) == 0) end = true;
            i += 12 + size_t(len);
        }
        if (!data) return fail(path, "PNG without image data");
        // Filtered rows: one filter byte and the packed samples (up to 4 channels of 16 bits).
        const uint32_t depth = p[24], type = p[25];
        const uint32_t channels = type == 2 ? 3 : type == 4 ? 2 : type == 6 ? 4 : 1;
        const uint64_t rowBytes = 1 + (uint64_t(w) * channels * std::min(depth, 16u) + 7) / 8;
        if (uint64_t(h) * rowBytes > 1032 * data + 1024)
            return fail(path, "PNG image data too short for " + std::to_string(w) + " x " +
                                  std::to_string(h) + " pixels");
        return true;
    }
    if (n >= 2 && p[0] == 0xFF && p[1] == 0xD8) {
        kind = Kind::Jpeg;
        size_t i = 2;
        bool sawScan = false;
        while (i + 4 <= n) {
            if (p[i] != 0xFF) {
                ++i;
                continue;
            }
            const uint8_t marker = p[i + 1];
            if (marker == 0xFF || marker == 0x00 || (marker >= 0xD0 && marker <= 0xD7)) {
                ++i;
                continue;
            }
            const uint32_t len = be16(p + i + 2);
            const bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 &&
                             marker != 0xCC;
            if (sof && i + 9 <= n && !w) {
                h = be16(p + i + 5);
                w = be16(p + i + 7);
            }
            if (marker == 0xDA) {
                sawScan = true;
                break;
            }
            i += 2 + len;
        }
        if (!w || !h) return fail(path, "JPEG without a frame header");
        // The decoder pads a cut-off JPEG with grey instead of failing; the end marker says
        // whether the data is all there.
        bool end = false;
        for (size_t k = n; sawScan && k >= i + 2 && k + 16 >= n; --k)
            if (p[k - 2] == 0xFF && p[k - 1] == 0xD9) end = true;
        if (!sawScan || !end) return fail(path, "truncated JPEG data");
    } else if (n >= 2 && p[0] == 'B' && p[1] == 'M') {
        kind = Kind::Bmp;
        if (n < 30) return fail(path, "truncated BMP header");
        uint32_t bits = 0, compression = 0;
        if (le32(p + 14) == 12) {
            w = le16(p + 18);
            h = le16(p + 20);
            bits = le16(p + 24);
        } else {
            const int32_t sw = int32_t(le32(p + 18)), sh = int32_t(le32(p + 22));
            w = uint32_t(sw < 0 ? -int64_t(sw) : sw);
            h = uint32_t(sh < 0 ? -int64_t(sh) : sh);
            bits = le16(p + 28);
            compression = n >= 34 ? le32(p + 30) : 0;
        }
        if (tooLarge(path, w, h)) return false;
        if (compression == 0 || compression == 3) {  // plain rows, padded to 4 bytes
            const uint64_t row = ((uint64_t(w) * bits + 31) / 32) * 4;
            if (uint64_t(le32(p + 10)) + row * h > n) return fail(path, "truncated BMP data");
        }
    } else if (tga) {
        kind = Kind::Tga;
        if (n < 18) return fail(path, "truncated TGA header");
        w = le16(p + 12);
        h = le16(p + 14);
        const uint32_t type = p[2], bits = p[16];
        if (type == 1 || type == 2 || type == 3) {  // uncompressed
            const uint64_t map = p[1] ? uint64_t(le16(p + 5)) * ((p[7] + 7) / 8) : 0;
            const uint64_t need = 18 + uint64_t(p[0]) + map + uint64_t(w) * h * ((bits + 7) / 8);
            if (n < need) return fail(path, "truncated TGA data");
        }
    } else {
        return fail(path, "not a PNG, JPEG, BMP or TGA picture");
    }
    return !tooLarge(path, w, h) && !tooFewBytes(path, w, h, n);
}

// Source pixels as 0xAARRGGBB.
struct Picture {
    uint32_t width = 0, height = 0;
    bool alpha = false;
    std::vector<uint32_t> pixels;
};

bool decode(const char* path, const std::vector<uint8_t>& file, Kind kind, Picture& out) {
    SDL_RWops* rw = SDL_RWFromConstMem(file.data(), int(file.size()));
    if (!rw) return fail(path, std::string("cannot read picture: ") + SDL_GetError());
    // Only the decoder for the kind found; TGA is known by its name alone.
    SDL_Surface* s = decodeKind(kind, rw);
    SDL_RWclose(rw);
    if (!s) return fail(path, std::string("cannot decode picture: ") + IMG_GetError());
    const uint32_t w = uint32_t(s->w), h = uint32_t(s->h);
    if (w == 0 || h == 0 || w > kLargestSide || h > kLargestSide) {
        SDL_FreeSurface(s);
        return fail(path, "picture is " + std::to_string(w) + " x " + std::to_string(h) +
                              " pixels, outside 1.." + std::to_string(kLargestSide) + " a side");
    }
    bool alpha = SDL_ISPIXELFORMAT_ALPHA(s->format->format) || SDL_HasColorKey(s);
    if (s->format->palette) {
        for (int i = 0; i < s->format->palette->ncolors; ++i)
            if (s->format->palette->colors[i].a != 255) alpha = true;
    }
    SDL_Surface* argb = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(s);
    if (!argb) return fail(path, std::string("cannot convert picture: ") + SDL_GetError());
    out.width = w;
    out.height = h;
    out.alpha = alpha;
    out.pixels.resize(size_t(w) * h);
    SDL_LockSurface(argb);
    for (uint32_t y = 0; y < h; ++y) {
        const auto* row = static_cast<const uint8_t*>(argb->pixels) + size_t(y) * size_t(argb->pitch);
        std::memcpy(out.pixels.data() + size_t(y) * w, row, size_t(w) * 4);
    }
    SDL_UnlockSurface(argb);
    SDL_FreeSurface(argb);
    if (!alpha)
        for (auto& p : out.pixels) p |= 0xFF000000u;
    return true;
}

// Mean of up to four texels of the level above, per channel, rounded.
std::vector<uint32_t> halve(const std::vector<uint32_t>& src, uint32_t sw, uint32_t sh,
                            uint32_t dw, uint32_t dh) {
    std::vector<uint32_t> dst(size_t(dw) * dh);
    for (uint32_t y = 0; y < dh; ++y)
        for (uint32_t x = 0; x < dw; ++x) {
            const uint32_t x0 = std::min(2 * x, sw - 1), x1 = std::min(2 * x + 1, sw - 1);
            const uint32_t y0 = std::min(2 * y, sh - 1), y1 = std::min(2 * y + 1, sh - 1);
            const uint32_t t[4] = {src[size_t(y0) * sw + x0], src[size_t(y0) * sw + x1],
                                   src[size_t(y1) * sw + x0], src[size_t(y1) * sw + x1]};
            uint32_t out = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                uint32_t sum = 2;
                for (uint32_t v : t) sum += (v >> shift) & 255u;
                out |= (sum / 4) << shift;
            }
            dst[size_t(y) * dw + x] = out;
        }
    return dst;
}

Result writeLevel(Texture& tex, uint32_t level, Format format, const std::vector<uint32_t>& argb,
                  uint32_t w, uint32_t h) {
    LockedRect lr;
    Result r = tex.lockRect(level, lr, nullptr, 0);
    if (failed(r)) return r;
    const int bpp = bytesPerPixel(format);
    for (uint32_t y = 0; y < h; ++y) {
        auto* row = static_cast<uint8_t*>(lr.bits) + size_t(y) * size_t(lr.pitch);
        for (uint32_t x = 0; x < w; ++x)
            encodePixel(format, argb[size_t(y) * w + x], row + size_t(x) * size_t(bpp));
    }
    return tex.unlockRect(level);
}

}  // namespace

Result createTextureFromFile(Device& device, const char* path, uint32_t width, uint32_t height,
                             uint32_t mipLevels, uint32_t usage, Format format, Pool pool,
                             uint32_t /*filter*/, uint32_t /*mipFilter*/, uint32_t colourKey,
                             Ref<Texture>& out) {
    out.reset();
    if (!path || !*path) {
        fail("(no file name)", "no picture file named");
        return kInvalidCall;
    }
    std::FILE* f = std::fopen(path, "rb");
    if (!f) {
        fail(path, std::string("cannot open picture: ") + std::strerror(errno));
        return kFail;
    }
    std::vector<uint8_t> file;
    uint8_t chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) file.insert(file.end(), chunk, chunk + got);
    const bool readError = std::ferror(f) != 0;
    std::fclose(f);
    if (readError) {
        fail(path, "cannot read picture");
        return kFail;
    }
    if (file.empty()) {
        fail(path, "empty picture file");
        return kFail;
    }
    if (file.size() > size_t(INT32_MAX)) {
        fail(path, "picture file too large");
        return kFail;
    }

    const bool tga = endsWith(path, ".tga");
    Picture pic;
    Kind kind = Kind::Png;
    if (!checkHeader(path, file, tga, kind) || !decode(path, file, kind, pic)) return kFail;
    file.clear();

    DeviceCaps caps;
    device.getDeviceCaps(caps);
    uint32_t w = (width == kDefaultValue || width == 0) ? pic.width : width;
    uint32_t h = (height == kDefaultValue || height == 0) ? pic.height : height;
    // Larger than the device takes: shrink each side to the largest size.
    if (caps.maxTextureWidth) w = std::min(w, caps.maxTextureWidth);
    if (caps.maxTextureHeight) h = std::min(h, caps.maxTextureHeight);
    if (format == Format::Unknown) format = pic.alpha ? Format::A8R8G8B8 : Format::X8R8G8B8;

    uint32_t full = 1;
    for (uint32_t a = w, b = h; a > 1 || b > 1; a = std::max(1u, a / 2), b = std::max(1u, b / 2)) ++full;
    const uint32_t levels = (mipLevels == kDefaultValue || mipLevels == 0) ? full : std::min(mipLevels, full);

    Ref<Texture> tex;
    Result r = device.createTexture(w, h, levels, usage, format, pool, tex);
    if (failed(r) || !tex) {
        fail(path, "cannot create a " + std::to_string(w) + " x " + std::to_string(h) + " texture");
        return failed(r) ? r : kFail;
    }

    // Point sampling: destination pixel centre mapped into the source.
    std::vector<uint32_t> level(size_t(w) * h);
    for (uint32_t y = 0; y < h; ++y) {
        const uint32_t sy = uint32_t((uint64_t(2 * y + 1) * pic.height) / (2 * uint64_t(h)));
        for (uint32_t x = 0; x < w; ++x) {
            const uint32_t sx = uint32_t((uint64_t(2 * x + 1) * pic.width) / (2 * uint64_t(w)));
            uint32_t p = pic.pixels[size_t(sy) * pic.width + sx];
            if (colourKey != 0 && p == colourKey) p = 0;  // keyed pixels: transparent black
            level[size_t(y) * w + x] = p;
        }
    }
    pic.pixels.clear();
    for (uint32_t i = 0, lw = w, lh = h; i < levels; ++i) {
        if (i > 0) {
            const uint32_t nw = std::max(1u, lw / 2), nh = std::max(1u, lh / 2);
            level = halve(level, lw, lh, nw, nh);
            lw = nw;
            lh = nh;
        }
        r = writeLevel(*tex, i, format, level, lw, lh);
        if (failed(r)) {
            fail(path, "cannot write texture level " + std::to_string(i));
            return r;
        }
    }
    out = tex;
    return kOk;
}

}  // namespace zel
