// What reading scenes and objects needs besides the file itself: where files are, where
// textures are shared, the device they load on, and the limits that keep a hostile file from
// holding memory or time without bound.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zel {

class Device;
class FileResolver;
class PictureRegistry;

// Polygon corner tests one object, or all the objects of one scene, may spend on
// triangulation (about 20 ms of work).
constexpr size_t kCornerTestBudget = 50'000'000;
// More polygons (or points) than this in all the objects of one scene fail it: a file that
// names a large object many times would otherwise hold memory without bound.
constexpr int64_t kGeometryLimit = int64_t{1} << 22;

struct LoadContext {
    Device& device;
    const FileResolver& files;  // every file is opened through it
    PictureRegistry& pictures;  // object textures and lens pictures are shared through it
    int64_t geometryLimit = kGeometryLimit;
    size_t cornerTestBudget = kCornerTestBudget;
    // Checking a show: an object file that fails is passed over and the rest of the scene is
    // still read, so each is told; the scene fails at the end all the same.
    bool readPastFailedObjects = false;
};

}  // namespace zel
