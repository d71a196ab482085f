// The timeline's music steps, called once a frame by the player: start at the playmusic tick,
// switch to another stream without advancing the timeline, and the beat value of a spectrum.
#pragma once

#include <cstdint>
#include <string_view>

namespace zel {

class Clock;
class Music;

// Starts the music in the first frame whose timeline time g reaches musicStartTick (-1: never),
// from the matching point: position (g truncated) - musicStartTick. Does nothing once started
// or without music. False when the music had to start and could not (the show ends, code 1).
bool startMusicWhenDue(Music* music, int32_t musicStartTick, double g);

// A switchmusic record: frees the audio layer, loads path as a stream into music and plays it
// from its beginning; the milliseconds this took, × 0.02, are added to timeCorrection so the
// switch does not move the show on. False when the stream did not load (the show ends, code 1).
bool switchMusic(Music& music, std::string_view path, Clock& clock, double& timeCorrection);

// (s[660] × 1000 + s[635] × 1500 + s[120] × 80) × levelScale × 10, truncated; spectrum holds 1024
// magnitudes. Saturates at the int32 range.
int32_t beatValue(const float* spectrum, int32_t levelScale);

}  // namespace zel
