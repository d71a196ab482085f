// Exports split into segments of whole frames: which frames segment K of N holds, and the
// frames before it played through without a pixel drawn so that its frames are those of a
// whole export.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/CommandLine.h"

namespace zel {

class AudioLayer;
class Device;
class FixedStepClock;
class InterruptGuard;
class Player;
struct PlayerSetup;
struct ShowLength;

// Frames [first, end) of the whole export, counted from the start offset.
struct SegmentFrames {
    int64_t first = 0, end = 0;
    // Frames before this one are played without rasterizing; the ones from here to first are
    // drawn but not written, so what a frame carries into the next (slow flares' fades) is
    // as a whole export has it.
    int64_t drawFrom = 0;
};

// Segment k (1-based) of n of an export of total frames: floor((k - 1) total / n) up to
// floor(k total / n), so the n segments tile the export exactly.
SegmentFrames segmentOf(int64_t total, int k, int n, double fps);

// When the show's length is what the player says.
ShowLength showLengthOf(Player& player);

// The segment of line's export. Without --frames or --until the export's length is found by
// playing the show once without drawing (its music decides it); the player, its sound and the
// clock are then set back. line.frames becomes the segment's end. nullopt, with one line on
// stderr, when the show does not load or the segment holds no frame.
// An interrupt (when interrupts is given) stops the search, quietly.
std::optional<SegmentFrames> planSegment(CommandLine& line, const PlayerSetup& setup,
                                         FixedStepClock& clock, AudioLayer& audio,
                                         Device& rasterDevice, const InterruptGuard* interrupts);

// "K/N" as the segment file's tag says it.
std::string segmentTag(const CommandLine& line);

}  // namespace zel
