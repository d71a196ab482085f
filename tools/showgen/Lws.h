// LightWave scene files in the old text format ("LWSC", version 1), keywords in the order the
// show's scene reader scans for them.
#pragma once

#include <string>
#include <vector>

#include "Vec.h"

namespace zel::showgen {

// One key: position in file units, angles in degrees, scale, and its frame.
struct Key {
    Vec3 position;
    double heading = 0, pitch = 0, bank = 0;
    Vec3 scale{1, 1, 1};
    double frame = 0;
};

struct Colour {
    int red = 255, green = 255, blue = 255;
};

struct ObjectEntry {
    std::string path;  // Windows-style, e.g. data\objects\d104_seed.lwo
    std::vector<Key> keys;
};

struct LightEntry {
    std::string name;
    std::vector<Key> keys;
    Colour colour;
    double intensity = 1.0;
    // Falloff with a range in file units; a range of 0 with falloff keeps the light out of the
    // lighting, so only its flare shows.
    bool falloff = false;
    double range = 0;
    bool flare = false;
    double flareIntensity = 0.5;  // the flare square is this x 6 file units wide
};

struct SceneDesc {
    int lastFrame = 60;
    std::vector<ObjectEntry> objects;
    Colour ambient;
    double ambientIntensity = 0.2;
    std::vector<LightEntry> lights;  // at least one: the reader expects a light section
    std::vector<Key> camera;
    double zoom = 3.2;
    double fogDistance = 0;  // file units; 0 = no fog
    Colour fogColour{0, 0, 0};
};

std::string encodeLws(const SceneDesc& scene);

}  // namespace zel::showgen
