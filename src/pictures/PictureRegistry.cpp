// The picture registry and the four texture loaders. With more than 3 MiB of texture memory
// pictures load at their own size (plain ones as A8R8G8B8 with a mip chain); with less they
// load at 256 x 256 in 16-bit formats and alpha masks are not merged.
#include "pictures/PictureRegistry.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "device/TextureLoader.h"
#include "platform/FileResolver.h"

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

// Names and paths longer than a record holds keep their first characters.
void copyName(char (&out)[kPictureNameSize], const char* text) {
    const size_t length = text ? std::min(std::strlen(text), size_t{kPictureNameSize - 1}) : 0;
    if (length) std::memcpy(out, text, length);
    out[length] = '\0';
}

// The host file for a script path.
bool hostPath(const FileResolver& files, const char* path, std::string& out) {
    if (!path || !*path) {
        std::fprintf(stderr, "zelvanor: (no file name): no picture file named\n");
        return false;
    }
    auto resolved = files.resolve(path);
    if (!resolved) {
        std::fprintf(stderr, "zelvanor: %s: %s\n", path, files.whyUnreadable(path).c_str());
        return false;
    }
    // A pipe would block the loader for ever, a device never ends.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(*resolved, ec)) {
        std::fprintf(stderr, "zelvanor: %s: not a plain file under %s\n", path,
                     files.dataRoot().c_str());
        return false;
    }
    out = *resolved;
    return true;
}

struct LoadSettings {
    uint32_t width, height, mipLevels;
    Format format;
    uint32_t colourKey;
};

// A failed load leaves the record's texture as it was.
bool loadInto(TextureRecord& r, Device& device, const FileResolver& files, const char* path,
              const LoadSettings& s) {
    std::string host;
    if (!hostPath(files, path, host)) return false;
    Ref<Texture> texture;
    // The loader names the file and the fault itself when it fails.
    if (failed(createTextureFromFile(device, host.c_str(), s.width, s.height, s.mipLevels, 0,
                                     s.format, Pool::Managed, kImageFilterPoint, kDefaultValue,
                                     s.colourKey, texture)) ||
        !texture)
        return false;
    r.texture = texture;
    return true;
}

}  // namespace

void TextureRecord::setName(const char* text) {
    copyName(name, text);
}

bool TextureRecord::loadPlain(Device& device, const FileResolver& files, const char* path) {
    const LoadSettings s = large(device) ? LoadSettings{kDefaultValue, kDefaultValue, kDefaultValue,
                                                        Format::A8R8G8B8, 0}
                                         : LoadSettings{256, 256, 1, Format::R5G6B5, 0};
    if (!loadInto(*this, device, files, path, s)) return false;
    // Object textures find this record again by the path it was loaded from.
    copyName(filePath, path);
    return true;
}

bool TextureRecord::loadKeyed(Device& device, const FileResolver& files, const char* path,
                              uint32_t colour) {
    // The key is the colour with full alpha; only its 24 colour bits come from the script, so
    // no script value can turn into "no key" (0) or a key with another alpha.
    const uint32_t key = (colour & 0x00FFFFFFu) | 0xFF000000u;
    // The file's own format would drop the transparency of keyed pixels when the file has no
    // alpha; its format with alpha is A8R8G8B8 whatever the file holds.
    const LoadSettings s =
        large(device) ? LoadSettings{kDefaultValue, kDefaultValue, 1, Format::A8R8G8B8, key}
                      : LoadSettings{256, 256, 1, Format::A1R5G5B5, key};
    if (!loadInto(*this, device, files, path, s)) return false;
    blended = true;
    return true;
}

bool TextureRecord::loadWithAlpha(Device& device, const FileResolver& files, const char* path) {
    const LoadSettings s = large(device)
                               ? LoadSettings{kDefaultValue, kDefaultValue, 1, Format::Unknown, 0}
                               : LoadSettings{256, 256, 1, Format::A1R5G5B5, 0};
    if (!loadInto(*this, device, files, path, s)) return false;
    blended = true;
    return true;
}

bool TextureRecord::mergeAlpha(Device& device, const FileResolver& files, const char* path) {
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
    if (!large(device)) {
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
    if (!hostPath(files, path, host)) return false;
    Ref<Texture> mask;
    if (failed(createTextureFromFile(device, host.c_str(), picture.width, picture.height, 1, 0,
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

TextureRecord& PictureRegistry::append(std::unique_ptr<TextureRecord> record) {
    records_.push_back(std::move(record));
    return *records_.back();
}

TextureRecord* PictureRegistry::findByName(const char* name) const {
    if (!name) return nullptr;
    for (const auto& r : records_)
        if (std::strcmp(r->name, name) == 0) return r.get();
    return nullptr;
}

TextureRecord* PictureRegistry::findByPath(const char* path) const {
    // Records that were not loaded from a path (keyed, render pictures) have an empty one and
    // must never stand in for a file.
    if (!path || !*path) return nullptr;
    for (const auto& r : records_)
        if (samePathIgnoringCase(r->filePath, path)) return r.get();
    return nullptr;
}

TextureRecord* PictureRegistry::acquireByPath(Device& device, const FileResolver& files,
                                              const char* path) {
    if (TextureRecord* found = findByPath(path)) return found;
    auto record = std::make_unique<TextureRecord>();
    if (!record->loadPlain(device, files, path)) return nullptr;
    return &append(std::move(record));
}

}  // namespace zel
