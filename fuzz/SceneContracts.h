// Contracts every object, pass and scene a reader makes must keep, whatever the file held:
// indices inside the mesh, counts that match their arrays, well-formed lists, names in bounds.
#pragma once

#include <unistd.h>

#include <SDL.h>
#include <SDL_image.h>

#include <memory>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "pictures/PictureRegistry.h"
#include "scene/Scene.h"

namespace zel::fuzz {

inline void checkKeys(int32_t count, const KeyArray& keys) {
    ZEL_REQUIRE(count >= 0);
    ZEL_REQUIRE((count > 0) == (keys != nullptr));
}

// meshRead: the object came from loadObjectFile or is a flare square; a key scene's objects
// hold no mesh.
inline void checkObject(const SceneObject& o, bool meshRead) {
    ZEL_REQUIRE(o.pointCount >= 0 && static_cast<size_t>(o.pointCount) == o.points.size());
    ZEL_REQUIRE(o.polygonCount >= 0 && static_cast<size_t>(o.polygonCount) == o.polygons.size());
    if (!meshRead) ZEL_REQUIRE(o.pointCount == 0 && o.polygonCount == 0 && !o.picture);
    const size_t n = o.points.size();
    if (meshRead) {
        ZEL_REQUIRE(o.viewPoints.size() == n && o.screenPoints.size() == n);
        ZEL_REQUIRE(o.vertexNormals.size() == n && o.vertexColors.size() == n);
    }
    const auto inside = [&](int32_t i) { return i >= 0 && static_cast<size_t>(i) < n; };
    for (const MeshPolygon& p : o.polygons) {
        ZEL_REQUIRE(inside(p.i0) && inside(p.i1));
        ZEL_REQUIRE(p.i2 == -1 || inside(p.i2));
        ZEL_REQUIRE(p.owner == &o);
        ZEL_REQUIRE(p.colour <= 0xFFFFFFu);
        // Only triangles get texture coordinates, and only from the object's own picture.
        ZEL_REQUIRE(p.texture == nullptr || (p.texture == o.picture && p.i2 != -1));
    }
    ZEL_REQUIRE(o.name.size() <= kSceneTextLimit);
    ZEL_REQUIRE(o.textureType.size() <= 79);
    ZEL_REQUIRE(o.textureFile.size() <= kSceneTextLimit);
    ZEL_REQUIRE(o.transparency >= -32768.0 / 255.0 && o.transparency <= 32767.0 / 255.0);
    ZEL_REQUIRE(o.ownedPicture == nullptr || o.ownedPicture.get() == o.picture);
    if (meshRead && !o.isLensFlare()) ZEL_REQUIRE(o.textureFile.empty() == (o.picture == nullptr));
    if (o.picture) ZEL_REQUIRE(terminated(o.picture->name) && terminated(o.picture->filePath));
    // Twice the largest magnitude: never negative (NaN coordinates give NaN).
    ZEL_REQUIRE(!(o.extents.x < 0.0) && !(o.extents.y < 0.0) && !(o.extents.z < 0.0));
    checkKeys(o.keyCount, o.keys);
}

// The pass the reader must have chosen from the first surface's settings.
inline const RenderPass* expectedPass(const Scene& s, const SceneObject& o) {
    if (o.isLensFlare()) return &s.flatPass;
    if (o.transparency > 0.0 && o.outline) return &s.transparentOutlinePass;
    if (o.smoothing) return &s.smoothPass;
    if (o.transparency > 0.0) return &s.transparentPass;
    if (o.outline) return &s.outlinePass;
    return &s.flatPass;
}

// An owning list holds no empty entry; returns its length.
template <class T>
size_t checkList(const std::vector<std::unique_ptr<T>>& list) {
    for (const auto& p : list) ZEL_REQUIRE(p != nullptr);
    return list.size();
}

// Every registered record is there, with its name and path within their arrays.
inline void checkRecords(const PictureRegistry& pictures) {
    for (const auto& r : pictures.records()) {
        ZEL_REQUIRE(r != nullptr);
        ZEL_REQUIRE(terminated(r->name) && terminated(r->filePath));
    }
}

// keysOnly: read by loadKeyScene, whose flare placeholders are plain objects with the default
// (flat) surface. passRule: off once copyMotionFrom has added stand-ins to any pass.
inline void checkScene(const Scene& s, bool keysOnly, bool passRule = true) {
    for (int i = 0; i < 5; ++i) {
        const RenderPass& pass = *s.pass(i);
        checkList(pass.objects);
        for (const auto& o : pass.objects) {
            checkObject(*o, !keysOnly);
            if (passRule) ZEL_REQUIRE(expectedPass(s, *o) == &pass);
            if (o->isLensFlare()) ZEL_REQUIRE(!keysOnly);
        }
    }
    checkList(s.lights);
    for (const auto& l : s.lights) {
        checkKeys(l->keyCount, l->keys);
        ZEL_REQUIRE(l->camera == &s.camera);
        if (!keysOnly) ZEL_REQUIRE(l->range != -1.0);
    }
    checkKeys(s.camera.keyCount, s.camera.keys);
    ZEL_REQUIRE(s.fogColour <= 0xFFFFFFu);
}

// Small valid pictures for the names the fuzzed files may point at: object textures and the
// lens picture of flares. Written once per data root.
inline void writeTinyPicture(const DataRoot& root, const char* name, uint32_t colour) {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 4, 4, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!s) std::abort();
    SDL_FillRect(s, nullptr, colour);
    const std::string host = root.host(name);
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(host).parent_path(), ec);
    if (IMG_SavePNG(s, host.c_str()) != 0) {
        std::fprintf(stderr, "%s: cannot write a fuzz picture\n", host.c_str());
        std::abort();
    }
    SDL_FreeSurface(s);
}

}  // namespace zel::fuzz
