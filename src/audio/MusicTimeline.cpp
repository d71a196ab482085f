// Music steps of the frame update, kept beside Music so they are tested with real sound.
#include "audio/MusicTimeline.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "audio/Music.h"
#include "platform/Clock.h"

namespace zel {

bool startMusicWhenDue(Music* music, int32_t musicStartTick, double g) {
    if (!music || musicStartTick == -1 || music->started || double(musicStartTick) > g) return true;
    const int64_t ticks = int64_t(std::trunc(g)) - musicStartTick;
    const bool ok =
        music->play(int32_t(std::min<int64_t>(ticks, std::numeric_limits<int32_t>::max())));
    music->started = true;
    return ok;
}

bool switchMusic(Music& music, std::string_view path, Clock& clock, double& timeCorrection) {
    const uint32_t before = clock.millis();
    music.freeLibrary();
    if (!music.loadStream(path)) return false;
    music.play(0);
    const uint32_t took = clock.millis() - before;
    timeCorrection += double(took) * 0.02;
    return true;
}

int32_t beatValue(const float* spectrum, int32_t levelScale) {
    // Float arithmetic, as the magnitudes are floats.
    const float v =
        (spectrum[660] * 1000 + spectrum[635] * 1500 + spectrum[120] * 80) * float(levelScale) * 10;
    // Out-of-range float to int conversion is undefined; a huge level scale saturates instead.
    if (std::isnan(v)) return 0;
    if (v <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
    if (v >= 2147483648.0f) return std::numeric_limits<int32_t>::max();
    return int32_t(v);
}

}  // namespace zel
