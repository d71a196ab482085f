// The soundtrack: a score in sections that change where the script changes scene, rendered in
// blocks on worker threads and encoded to constant-bitrate MP3 with libsndfile.
#pragma once

#include <string>
#include <vector>

#include "Synth.h"

namespace zel::showgen {

constexpr double kSoundtrackSeconds = 405.0;
// Timeline ticks (1/20 s) where a new scene starts; each begins a section of the music.
const std::vector<int>& sectionTicks();

std::vector<Note> composeSoundtrack();

struct SoundtrackInfo {
    double peak = 0;  // largest absolute sample before encoding
    long long clippedSamples = 0;
};

// Renders the score and writes 44.1 kHz stereo MP3 at 128 kbit/s to `path`.
bool writeSoundtrack(const std::string& path, SoundtrackInfo* info = nullptr);

}  // namespace zel::showgen
