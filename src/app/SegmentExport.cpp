// A segment's frames are those of the whole export because the fixed-step clock gives frame k
// its tick and its milliseconds from k alone; what acts once (the music start, switches, key
// switches, scene settings) is replayed from the start without rasterizing, which costs little.
#include "app/SegmentExport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/FrameClock.h"
#include "app/VideoExport.h"
#include "audio/AudioLayer.h"
#include "device/SoftwareDevice.h"
#include "platform/Clock.h"
#include "platform/InterruptGuard.h"
#include "player/Player.h"

namespace zel {

SegmentFrames segmentOf(int64_t total, int k, int n, double fps) {
    SegmentFrames s;
    s.first = (k - 1) * total / n;
    s.end = k * total / n;
    // A slow flare's fade lasts 500 ms; a second of drawn frames settles it.
    s.drawFrom = std::max<int64_t>(0, s.first - int64_t(std::ceil(fps)));
    return s;
}

ShowLength showLengthOf(Player& player) {
    ShowLength length;
    length.hasMusic = player.musicPlays();
    // Where the script says its show ends: its exit command, or its last timed record.
    const int32_t exit = player.timeline().exitTick;
    length.lastTimedTick = exit != -1 ? exit : player.lastTimedTick();
    length.musicEnded = [&player](double t) { return player.musicEnded(t); };
    return length;
}

namespace {

// Frames of the whole export from the start offset; -1 when the show did not load, -2 after
// an interrupt.
int64_t countExportFrames(const CommandLine& line, const PlayerSetup& setup, Device& raster,
                          const InterruptGuard* interrupts) {
    Player player(setup);
    if (!player.load()) return -1;
    auto* clock = static_cast<FixedStepClock*>(setup.clock);
    FrameSchedule schedule(line.fps, line.startOffset, line.frames, line.untilTick);
    const ShowLength length = showLengthOf(player);
    setRasterSkip(raster, true);
    int64_t k = 0;
    for (; schedule.draws(k, length); ++k) {
        if (interrupts && interrupts->pending()) {
            k = -2;
            break;
        }
        player.update(schedule.tickOf(k));
        if (player.exitRequested()) break;  // the export ends with the frame before
        clock->advance();
    }
    setRasterSkip(raster, false);
    return k;
}

}  // namespace

std::optional<SegmentFrames> planSegment(CommandLine& line, const PlayerSetup& setup,
                                         FixedStepClock& clock, AudioLayer& audio,
                                         Device& rasterDevice, const InterruptGuard* interrupts) {
    int64_t total = 0;
    if (line.frames || line.untilTick) {
        total = *FrameSchedule(line.fps, line.startOffset, line.frames, line.untilTick).bound();
    } else {
        total = countExportFrames(line, setup, rasterDevice, interrupts);
        if (total == -2)
            std::fprintf(stderr, "zelvanor: interrupted; no video was written to %s\n",
                         line.videoFile.c_str());
        if (total < 0) return std::nullopt;  // the loader has said why
        // The real run starts from nothing again: no sound loaded, the clock at zero.
        audio.free();
        clock = FixedStepClock(clock.msPerFrame());
    }
    const SegmentFrames s = segmentOf(total, line.segmentIndex, line.segmentCount, line.fps);
    if (s.first == s.end) {
        std::fprintf(stderr,
                     "zelvanor: %s: segment %d/%d holds no frame (the export has %lld frames)\n",
                     line.videoFile.c_str(), line.segmentIndex, line.segmentCount,
                     static_cast<long long>(total));
        return std::nullopt;
    }
    std::fprintf(stderr, "zelvanor: %s: segment %d/%d, frames %lld to %lld of %lld\n",
                 line.videoFile.c_str(), line.segmentIndex, line.segmentCount,
                 static_cast<long long>(s.first), static_cast<long long>(s.end - 1),
                 static_cast<long long>(total));
    line.frames = s.end;
    return s;
}

std::string segmentTag(const CommandLine& line) {
    if (line.segmentCount <= 0) return {};
    return std::to_string(line.segmentIndex) + "/" + std::to_string(line.segmentCount);
}

}  // namespace zel
