// Decoding of music files held in memory into the output format: 44100 Hz, stereo, 16-bit.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace zel {

// Streams (WAV, FLAC, OGG, MP3 and whatever else libsndfile reads), recognised by their content
// whatever the file is called. Other rates are resampled, mono is doubled to both sides and only
// the first two of more channels are kept. A file that breaks off plays what it holds. On failure
// prints one line naming the file and returns false.
bool decodeStream(const std::vector<uint8_t>& bytes, std::string_view name,
                  std::vector<int16_t>& stereo);

// Tracker modules (MOD, S3M, XM, IT, ...) rendered once from their beginning to their end.
bool renderModule(const std::vector<uint8_t>& bytes, std::string_view name,
                  std::vector<int16_t>& stereo);

}  // namespace zel
