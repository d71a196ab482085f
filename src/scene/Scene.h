// A scene: five render passes of objects, the lights, the camera, ambient light and fog, read
// from a LightWave scene file; and the motion evaluators that place its items in time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "scene/SceneObject.h"

namespace zel {

// One of a scene's object lists, in file order.
struct RenderPass {
    std::vector<std::unique_ptr<SceneObject>> objects;
};

// The scene's lights in file order.
using LightList = std::vector<std::unique_ptr<Light>>;

class Scene {
public:
    Scene() = default;
    Scene(const Scene&) = delete;  // items point at the embedded camera
    Scene& operator=(const Scene&) = delete;
    ~Scene();

    std::string name;

    // Content, from the scene file.
    int32_t lastFrame = 0;
    RenderPass flatPass, smoothPass, outlinePass, transparentPass, transparentOutlinePass;
    LightList lights;
    ColourRgb ambient;
    Camera camera;

    double zoomFactor = 3.2;   // LightWave's own default, for files that end before it
    double fogDistance = 0.0;  // scene units; 0 = no fog
    uint32_t fogColour = 0;    // 0x00RRGGBB

    // Render settings, changed by the timeline and read by the passes.
    bool looping = true;
    bool hideTransparentInFog = true;
    double flareSize = 1.0;  // the flares' full intensity
    bool slowFlares = false;
    double lastSceneTime = 0.0;

    // The lens picture when it failed to load: the flares keep it, without texture.
    std::vector<std::unique_ptr<TextureRecord>> ownedPictures;

    // The five passes in drawing-list order: flat, smooth, outline, transparent,
    // transparent outline.
    RenderPass* pass(int i);
    const RenderPass* pass(int i) const;
};

// Motion at scene time t (frames). Items without keys, and items before their first key,
// keep their placement.
void evaluateObjectMotion(RenderPass& pass, double t);
void evaluateLightMotion(LightList& lights, double t);
void evaluateCameraMotion(Camera& camera, double t);
// The interpolated key at t (positions still in file units); false when nothing applies
// (no keys, or t before the first key).
bool evaluateKeys(const MotionKey* keys, int32_t count, double t, MotionKey& out);

// Scene files. False (with one line on stderr) when the scene file or one of its objects
// cannot be opened, or the file ends before its lights or camera.
bool loadSceneFile(const LoadContext& ctx, Scene& scene, const char* path);
// Motion only: objects carry just their surface flags, so they land in the same passes.
bool loadKeyScene(const LoadContext& ctx, Scene& scene, const char* path);
// Makes target move with source's key arrays (shared, not copied); adds empty objects and
// lights to the target where the source has more.
void copyMotionFrom(Scene& target, const Scene& source);

}  // namespace zel
