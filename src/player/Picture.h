// A picture the script loads or makes (loadpic, loadpict, loadpica, createpic): a registry
// record with what the overlay drawer keeps of it.
#pragma once

#include "pictures/PictureRegistry.h"

namespace zel {

// Corners in screen pixels; uvRect as left u, top v, right u, bottom v.
class Picture : public TextureRecord {
public:
    double corners[4][2] = {};
    double uvRect[4] = {0.0, 0.0, 1.0, 1.0};
};

}  // namespace zel
