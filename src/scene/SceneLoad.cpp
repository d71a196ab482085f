// The scene half of the loadscene and loadkeys commands.
#include "scene/SceneLoad.h"

namespace zel {

// Each command fills a new scene from the shared resources before running its reader, so they are
// in place while the file is read, and on failure it returns null while the unique_ptr frees the
// half-built scene.
std::unique_ptr<Scene> loadSceneCommand(const SceneResources& res, const char* name,
                                        const char* path) {
    auto scene = std::make_unique<Scene>();
    scene->name = name;
    scene->triangleBatch = res.triangleBatch;
    scene->lineBatch = res.lineBatch;
    scene->screenWidth = res.screenWidth;
    scene->screenHeight = res.screenHeight;
    scene->probeSurface = res.probeSurface;
    scene->device = res.device;
    scene->pictures = res.pictures;
    scene->files = res.files;
    scene->clock = res.clock;
    scene->readPastFailedObjects = res.readPastFailedObjects;
    if (!loadSceneFile(*scene, path)) return nullptr;
    return scene;
}

std::unique_ptr<Scene> loadKeysCommand(const SceneResources& res, const char* name,
                                       const char* path) {
    auto scene = std::make_unique<Scene>();
    scene->name = name;
    scene->device = res.device;
    scene->files = res.files;
    scene->clock = res.clock;
    scene->readPastFailedObjects = res.readPastFailedObjects;
    if (!loadKeyScene(*scene, path)) return nullptr;
    // Set only after the read, so loadKeyScene runs with whatever screen size a new Scene starts
    // with. Unlike loadSceneCommand, this path leaves the batches, probe surface and picture
    // registry unset.
    scene->screenWidth = res.screenWidth;
    scene->screenHeight = res.screenHeight;
    return scene;
}

}  // namespace zel
