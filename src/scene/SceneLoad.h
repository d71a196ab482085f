// What the script's loadscene and loadkeys commands do with a scene: make it, hand it the
// player's shared resources and read its file.
#pragma once

#include <cstdint>
#include <memory>

#include "scene/Scene.h"

namespace zel {

// The player's resources every scene is given.
struct SceneResources {
    Device* device = nullptr;
    PictureRegistry* pictures = nullptr;
    const FileResolver* files = nullptr;
    Clock* clock = nullptr;
    Surface* probeSurface = nullptr;
    int32_t screenWidth = 0, screenHeight = 0;
    VertexBatch* triangleBatch = nullptr;
    VertexBatch* lineBatch = nullptr;
    bool readPastFailedObjects = false;  // a check: every failed object of a scene is told
};

// loadscene: a scene with all resources, read in full. Null when the file fails (the reader
// has printed why).
std::unique_ptr<Scene> loadSceneCommand(const SceneResources& res, const char* name,
                                        const char* path);
// loadkeys: a motion-only scene; it gets the screen size once read.
std::unique_ptr<Scene> loadKeysCommand(const SceneResources& res, const char* name,
                                       const char* path);

}  // namespace zel
