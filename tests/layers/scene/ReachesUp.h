// A scene header that reaches up into render: the include check must refuse it.
#pragma once

#include "pictures/PictureRegistry.h"
#include "render/LensFlare.h"
#include "scene/Scene.h"
