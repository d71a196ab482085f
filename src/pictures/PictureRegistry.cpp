// The picture registry and the four texture loaders. With more than 3 MiB of texture memory
// pictures load at their own size (plain ones as A8R8G8B8 with a mip chain); with less they
// load at 256 x 256 in 16-bit formats and alpha masks are not merged.
#include "pictures/PictureRegistry.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "device/TextureLoader.h"
#include "platform/FileResolver.h"
#include "script/FieldScan.h"

namespace zel {

namespace {

constexpr uint32_t kLargeTextureMemory = 0x300000;  // bytes; more than this is "large"

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool samePathIgnoringCase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (lower(*a) != lower(*b)) return false;
    return *a == *b;
}

bool large(Device& device) {
    return device.getAvailableTextureMem() > kLargeTextureMemory;
}

// The host file for a script path: through the record's resolver, or as it stands without one.
bool hostPath(const TextureRecord& r, const char* path, std::string& out) {
    if (!path || !*path) {
        std::fprintf(stderr, "zelvanor: (no file name): no picture file named\n");
        return false;
    }
    if (!r.files) {
        out = path;
        return true;
    }
    auto resolved = r.files->resolve(path);
    if (!resolved) {
        std::fprintf(stderr, "zelvanor: %s: %s\n", path, r.files->whyUnreadable(path).c_str());
        return false;
    }
    // A pipe would block the loader for ever, a device never ends.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(*resolved, ec)) {
        std::fprintf(stderr, "zelvanor: %s: not a plain file under %s\n", path,
                     r.files->dataRoot().c_str());
        return false;
    }
    out = *resolved;
    return true;
}

bool readyToLoad(const TextureRecord& r, const char* path) {
    if (r.device) return true;
    std::fprintf(stderr, "zelvanor: %s: picture loaded without a device\n",
                 path ? path : "(no name)");
    return false;
}

struct LoadSettings {
    uint32_t width, height, mipLevels;
    Format format;
    uint32_t colourKey;
};

// A failed load leaves the record's texture as it was.
bool loadInto(TextureRecord& r, const char* path, const LoadSettings& s) {
    std::string host;
    if (!readyToLoad(r, path) || !hostPath(r, path, host)) return false;
    Ref<Texture> texture;
    // The loader names the file and the fault itself when it fails.
    if (failed(createTextureFromFile(*r.device, host.c_str(), s.width, s.height, s.mipLevels, 0,
                                     s.format, Pool::Managed, kImageFilterPoint, kDefaultValue,
                                     s.colourKey, texture)) ||
        !texture)
        return false;
    r.texture = texture;
    return true;
}

}  // namespace

void TextureRecord::setName(const char* text) {
    scan::copyName(name, text ? text : "", text ? std::strlen(text) : 0);
}

bool TextureRecord::loadPlain(const char* path) {
    if (!readyToLoad(*this, path)) return false;
    const LoadSettings s = large(*device) ? LoadSettings{kDefaultValue, kDefaultValue,
                                                         kDefaultValue, Format::A8R8G8B8, 0}
                                          : LoadSettings{256, 256, 1, Format::R5G6B5, 0};
    if (!loadInto(*this, path, s)) return false;
    // Object textures find this record again by the path it was loaded from.
    scan::copyName(filePath, path, std::strlen(path));
    return true;
}

bool TextureRecord::loadKeyed(const char* path, uint32_t colour) {
    if (!readyToLoad(*this, path)) return false;
    // The key is the colour with full alpha; only its 24 colour bits come from the script, so
    // no script value can turn into "no key" (0) or a key with another alpha.
    const uint32_t key = (colour & 0x00FFFFFFu) | 0xFF000000u;
    // The file's own format would drop the transparency of keyed pixels when the file has no
    // alpha; its format with alpha is A8R8G8B8 whatever the file holds.
    const LoadSettings s =
        large(*device) ? LoadSettings{kDefaultValue, kDefaultValue, 1, Format::A8R8G8B8, key}
                       : LoadSettings{256, 256, 1, Format::A1R5G5B5, key};
    if (!loadInto(*this, path, s)) return false;
    blended = true;
    return true;
}

bool TextureRecord::loadWithAlpha(const char* path) {
    if (!readyToLoad(*this, path)) return false;
    const LoadSettings s = large(*device)
                               ? LoadSettings{kDefaultValue, kDefaultValue, 1, Format::Unknown, 0}
                               : LoadSettings{256, 256, 1, Format::A1R5G5B5, 0};
    if (!loadInto(*this, path, s)) return false;
    blended = true;
    return true;
}

bool TextureRecord::mergeAlpha(const char* path) {
    if (!readyToLoad(*this, path)) return false;
    const char* shown = path ? path : "(no name)";
    if (!texture) {
        std::fprintf(stderr, "zelvanor: %s: alpha mask for a picture that has no texture\n", shown);
        return false;
    }
    SurfaceDesc picture;
    if (failed(texture->getLevelDesc(0, picture))) {
        std::fprintf(stderr, "zelvanor: %s: cannot read the picture's size\n", shown);
        return false;
    }
    if (!large(*device)) {
        // Too little memory for a second copy: the picture keeps its own alpha.
        blended = true;
        return true;
    }
    // Alpha is written as the top byte of 32-bit pixels; a 16-bit picture has no room for it.
    if (bytesPerPixel(picture.format) != 4) {
        std::fprintf(stderr, "zelvanor: %s: alpha mask for a picture without 32-bit pixels\n",
                     shown);
        return false;
    }
    std::string host;
    if (!hostPath(*this, path, host)) return false;
    Ref<Texture> mask;
    if (failed(createTextureFromFile(*device, host.c_str(), picture.width, picture.height, 1, 0,
                                     Format::X8R8G8B8, Pool::SystemMem, kImageFilterPoint,
                                     kDefaultValue, 0, mask)) ||
        !mask)
        return false;
    SurfaceDesc maskDesc;
    mask->getLevelDesc(0, maskDesc);

    LockedRect src, dst;
    if (failed(mask->lockRect(0, src, nullptr, 0))) {
        std::fprintf(stderr, "zelvanor: %s: cannot lock the alpha mask\n", shown);
        return false;
    }
    if (failed(texture->lockRect(0, dst, nullptr, 0))) {
        mask->unlockRect(0);
        std::fprintf(stderr, "zelvanor: %s: cannot lock the picture for its alpha mask\n", shown);
        return false;
    }
    // The loader may have shrunk the mask to the device's largest size: only the overlap.
    const uint32_t w = picture.width < maskDesc.width ? picture.width : maskDesc.width;
    const uint32_t h = picture.height < maskDesc.height ? picture.height : maskDesc.height;
    for (uint32_t y = 0; y < h; ++y) {
        const auto* s = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(src.bits) +
                                                          static_cast<size_t>(y) * src.pitch);
        auto* d = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(dst.bits) +
                                              static_cast<size_t>(y) * dst.pitch);
        // The mask's red channel becomes the alpha; the picture's colour stays.
        for (uint32_t x = 0; x < w; ++x) d[x] = ((s[x] & 0xFFFF0000u) << 8) | (d[x] & 0x00FFFFFFu);
    }
    texture->unlockRect(0);
    mask->unlockRect(0);
    blended = true;
    return true;
}

PictureRegistry::~PictureRegistry() {
    TextureRecord* r = head;
    while (r) {
        TextureRecord* after = r->next;
        delete r;
        r = after;
    }
}

void PictureRegistry::append(TextureRecord* record) {
    record->next = nullptr;
    if (tail)
        tail->next = record;
    else
        head = record;
    tail = record;
    ++count;
}

TextureRecord* PictureRegistry::findByName(const char* name) const {
    if (!name) return nullptr;
    for (TextureRecord* r = head; r; r = r->next)
        if (std::strcmp(r->name, name) == 0) return r;
    return nullptr;
}

TextureRecord* PictureRegistry::at(int32_t i) const {
    if (i < 0) return nullptr;
    TextureRecord* r = head;
    for (; r && i > 0; --i) r = r->next;
    return r;
}

TextureRecord* PictureRegistry::findByPath(const char* path) const {
    // Records that were not loaded from a path (keyed, render pictures) have an empty one and
    // must never stand in for a file.
    if (!path || !*path) return nullptr;
    for (TextureRecord* r = head; r; r = r->next)
        if (samePathIgnoringCase(r->filePath, path)) return r;
    return nullptr;
}

bool PictureRegistry::acquireByPath(const char* path, TextureRecord*& record) {
    if (TextureRecord* found = findByPath(path)) {
        if (found != record) delete record;
        record = found;
        return true;
    }
    if (!record || !record->loadPlain(path)) return false;
    append(record);
    return true;
}

}  // namespace zel
