// Fuzz target: the music stream decoder (everything the sound-file library reads, resampled to
// 44100 Hz stereo). The input is the file as it lies in memory.
#include <cstdint>
#include <vector>

#include "FuzzSupport.h"
#include "audio/SoundDecoder.h"

using namespace zel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    std::vector<int16_t> stereo;
    if (decodeStream(bytes, "fuzz.snd", stereo)) {
        // Whole stereo frames, and a success always has sound to play.
        ZEL_REQUIRE(!stereo.empty() && stereo.size() % 2 == 0);
    }
    return 0;
}
