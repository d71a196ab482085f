// Textures of pictures and object textures, found by script name or by file path.
#pragma once

#include <cstdint>

#include "device/Device.h"
#include "script/Names.h"

namespace zel {

class FileResolver;
struct VertexBatch;

// One loadable texture. Loaders need device and files set; each returns false (with one line
// on stderr naming the file) when the picture cannot be loaded.
class TextureRecord {
public:
    virtual ~TextureRecord() = default;

    int32_t screenWidth = 0, screenHeight = 0;
    bool objectTexture = false;
    Ref<Texture> texture;
    Device* device = nullptr;
    const FileResolver* files = nullptr;
    char name[kNameSize] = {};
    char filePath[kNameSize] = {};
    TextureRecord* next = nullptr;
    bool blended = false;

    void setName(const char* text);

    bool loadPlain(const char* path);
    bool loadKeyed(const char* path, uint32_t colour);  // colour 0x00RRGGBB
    bool loadWithAlpha(const char* path);
    bool mergeAlpha(const char* path);
};

// A drawable picture: corners in screen pixels, uvRect as left u, top v, right u, bottom v.
class Picture : public TextureRecord {
public:
    VertexBatch* batch = nullptr;
    double corners[4][2] = {};
    double uvRect[4] = {0.0, 0.0, 1.0, 1.0};
};

// Owns its records and deletes them with itself.
class PictureRegistry {
public:
    PictureRegistry() = default;
    PictureRegistry(const PictureRegistry&) = delete;
    PictureRegistry& operator=(const PictureRegistry&) = delete;
    virtual ~PictureRegistry();

    TextureRecord* head = nullptr;
    TextureRecord* tail = nullptr;
    int32_t count = 0;

    void append(TextureRecord* record);
    TextureRecord* findByName(const char* name) const;   // exact
    TextureRecord* at(int32_t i) const;
    TextureRecord* findByPath(const char* path) const;   // ignoring case
    // When a record with this path is registered, record is deleted and replaced by it;
    // otherwise loadPlain(path) on record, which is registered on success. On failure the
    // caller keeps record (unregistered, without texture) and owns it.
    bool acquireByPath(const char* path, TextureRecord*& record);
};

}  // namespace zel
