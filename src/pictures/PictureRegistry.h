// Textures of pictures and object textures, found by script name or by file path.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "device/Device.h"

namespace zel {

class FileResolver;

constexpr int kPictureNameSize = 256;  // names and paths keep at most 255 characters

// One loadable texture. Each loader opens its file through files and returns false (with one
// line on stderr naming the file) when the picture cannot be loaded; the texture then stays
// as it was.
class TextureRecord {
public:
    virtual ~TextureRecord() = default;

    Ref<Texture> texture;
    char name[kPictureNameSize] = {};
    char filePath[kPictureNameSize] = {};
    bool blended = false;

    void setName(const char* text);

    bool loadPlain(Device& device, const FileResolver& files, const char* path);
    bool loadKeyed(Device& device, const FileResolver& files, const char* path,
                   uint32_t colour);  // colour 0x00RRGGBB
    bool loadWithAlpha(Device& device, const FileResolver& files, const char* path);
    bool mergeAlpha(Device& device, const FileResolver& files, const char* path);
};

// Owns its records, in the order they were registered.
class PictureRegistry {
public:
    TextureRecord& append(std::unique_ptr<TextureRecord> record);
    TextureRecord* findByName(const char* name) const;  // exact, first match
    TextureRecord* findByPath(const char* path) const;  // ignoring case, first match
    // The record registered for this path; otherwise a new one, loaded with loadPlain(path) and
    // registered. Null when the file cannot be loaded (nothing is registered then).
    TextureRecord* acquireByPath(Device& device, const FileResolver& files, const char* path);

    const std::vector<std::unique_ptr<TextureRecord>>& records() const { return records_; }
    int32_t count() const { return static_cast<int32_t>(records_.size()); }

private:
    std::vector<std::unique_ptr<TextureRecord>> records_;
};

}  // namespace zel
