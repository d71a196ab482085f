// Sample-rate conversion for decoded streams, so every sound plays at the output rate.
#pragma once

#include <cstddef>
#include <vector>

namespace zel {

// Converts interleaved float frames from inRate to outRate with a windowed-sinc filter whose
// cutoff sits below the lower Nyquist frequency, so downsampling does not alias and upsampling
// leaves no images. Equal rates return the input unchanged.
std::vector<float> resample(const std::vector<float>& in, int channels, int inRate, int outRate);

}  // namespace zel
