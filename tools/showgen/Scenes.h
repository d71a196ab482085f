// The eight scenes of the show with their objects, built in memory before writing.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Lws.h"

namespace zel::showgen {

struct BuiltScene {
    std::string file;  // name under data/, e.g. d104aa-r1.lws
    SceneDesc desc;
    // Object files under data/objects/, with their contents.
    std::vector<std::pair<std::string, std::vector<uint8_t>>> objects;
};

std::vector<BuiltScene> buildScenes();

}  // namespace zel::showgen
