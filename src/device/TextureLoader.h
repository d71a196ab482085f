// Picture file -> texture, with the size, format, colour key and mip chain asked for.
#pragma once

#include "device/Device.h"

namespace zel {

constexpr uint32_t kDefaultValue = 0xFFFFFFFFu;  // "take it from the file" / "full mip chain"

enum ImageFilter : uint32_t { kImageFilterNone = 1, kImageFilterPoint = 2, kImageFilterLinear = 3 };

// path is a host file path (already resolved). width/height kDefaultValue keep the file's size;
// format Unknown keeps the file's (with alpha when the file has it); colourKey 0 is no key,
// otherwise a 0xAARRGGBB value whose matching pixels become transparent black.
// On failure writes one line naming the file and the fault to stderr and returns a failure.
Result createTextureFromFile(Device& device, const char* path, uint32_t width, uint32_t height,
                             uint32_t mipLevels, uint32_t usage, Format format, Pool pool,
                             uint32_t filter, uint32_t mipFilter, uint32_t colourKey,
                             Ref<Texture>& out);

}  // namespace zel
