// Show time from milliseconds, and where fixed-step runs start and stop.
#include <gtest/gtest.h>

#include "app/FrameClock.h"
#include "app/SegmentExport.h"

using namespace zel;

namespace {

// Time stands still until a test changes now. The frame clock sees changes made after it was
// built, so this object has to outlive it.
class ScriptedClock final : public Clock {
public:
    uint32_t now = 0;
    uint32_t millis() override { return now; }
};

}  // namespace

TEST(FrameClock, AddsElapsedMillisecondsTimesTwoHundredths) {
    ScriptedClock ms;
    // This is 256 ms before the 32-bit counter wraps. After 50 ms it is 206 ms away, so adding
    // 1000 leaves now at 794, and only an unsigned difference still gives 1000. At 0.02 ticks per
    // millisecond the steps add 1 and then 20 ticks, 21 together.
    ms.now = 0xFFFFFF00u;  // about to wrap
    FrameClock clock(ms);
    clock.start();
    EXPECT_EQ(clock.ticks(), 0.0);
    ms.now += 50;
    clock.advance();
    EXPECT_DOUBLE_EQ(clock.ticks(), 1.0);
    ms.now += 1000;  // crosses the wrap
    clock.advance();
    EXPECT_DOUBLE_EQ(clock.ticks(), 21.0);
    clock.advance();  // no time passed
    EXPECT_DOUBLE_EQ(clock.ticks(), 21.0);
}

// A second has 20 ticks, so frame k lies at the offset plus k * 20 / fps: frame 3 at 30 fps is
// tick 2. The whole ticks are compared exactly, since a sum of rounded steps could drift and move
// the frame on which a run stops.
TEST(FrameSchedule, FrameTicksAreExact) {
    FrameSchedule s30(30, 0, std::nullopt, std::nullopt);
    EXPECT_EQ(s30.tickOf(0), 0.0);
    EXPECT_EQ(s30.tickOf(3), 2.0);
    EXPECT_EQ(s30.tickOf(3000), 2000.0);
    EXPECT_DOUBLE_EQ(s30.tickOf(1), 2.0 / 3.0);
    FrameSchedule s20(20, 200, std::nullopt, std::nullopt);
    EXPECT_EQ(s20.tickOf(0), 200.0);  // the start offset moves the first frame
    EXPECT_EQ(s20.tickOf(7), 207.0);
}

TEST(FrameSchedule, StoppingRules) {
    // Captures end by value, because the returned function is called after endsAt has returned.
    auto endsAt = [](double end) {
        return ShowLength{true, 100000, [end](double t) { return t >= end; }};
    };
    ShowLength silent{false, 40, {}};
    struct Case {
        const char* what;
        double fps;
        int32_t offset;
        std::optional<int64_t> frames;
        std::optional<int32_t> until;
        ShowLength show;
        int64_t drawn;  // frames drawn before the first that is not
    } cases[] = {
        {"frames", 30, 0, 10, std::nullopt, silent, 10},
        {"no frames", 30, 0, 0, std::nullopt, silent, 0},
        {"until, on a frame", 20, 0, std::nullopt, 5, silent, 6},        // ticks 0..5
        {"until, between frames", 30, 0, std::nullopt, 1, silent, 2},    // 0, 0.67; 1.33 is past
        {"until, 30 fps on a tick", 30, 0, std::nullopt, 2, silent, 4},  // 0 .. 2.0 exactly
        {"until below the offset", 20, 100, std::nullopt, 50, silent, 0},
        {"until with offset", 10, 100, std::nullopt, 104, silent, 3},  // 100, 102, 104
        {"frames before until", 20, 0, 3, 100, silent, 3},
        {"until before frames", 20, 0, 100, 3, silent, 4},
        {"last timed tick", 20, 0, std::nullopt, std::nullopt, silent, 41},  // 0..40
        {"last timed tick, offset past it", 20, 50, std::nullopt, std::nullopt, silent, 0},
        {"music ends", 20, 0, std::nullopt, std::nullopt, endsAt(10), 10},  // 10 has ended
        {"frames win over music", 20, 0, 4, std::nullopt, endsAt(10), 4},
        {"until wins over music", 20, 0, std::nullopt, 20, endsAt(10), 21},
    };
    // Draws frame after frame until the schedule refuses one; the limit of 100000 keeps a schedule
    // that does not stop from hanging the test. A given frame count or last tick replaces the
    // show's own end: with until 20 and music ending at 10, ticks 0 to 20 are drawn, 21 frames.
    for (const auto& c : cases) {
        FrameSchedule s(c.fps, c.offset, c.frames, c.until);
        int64_t k = 0;
        while (k < 100000 && s.draws(k, c.show)) ++k;
        EXPECT_EQ(k, c.drawn) << c.what;
        // What a segmented export counts without playing the show.
        if (c.frames || c.until)
            EXPECT_EQ(s.bound(), c.drawn) << c.what;
        else
            EXPECT_FALSE(s.bound()) << c.what;
    }
}

TEST(Segments, TileTheExportInWholeFrames) {
    struct Case {
        int64_t total;
        int n;
    } cases[] = {{12150, 4}, {10, 3}, {7, 7}, {5, 1}, {2, 5}};
    for (const auto& c : cases) {
        int64_t next = 0;
        for (int k = 1; k <= c.n; ++k) {
            const SegmentFrames s = segmentOf(c.total, k, c.n, 30.0);
            // Each segment must start where the one before ended, and the last must end at the
            // total, so no frame is lost or exported twice.
            EXPECT_EQ(s.first, next) << c.total << " " << k << "/" << c.n;
            // Equality is allowed, since 2 frames in 5 segments must leave some of them empty.
            EXPECT_GE(s.end, s.first);
            // The division rounds down: 12150 frames in 4 segments give 3037 with 2 left over, so
            // no segment may hold more than 3038.
            EXPECT_LE(s.end - s.first, c.total / c.n + 1);  // as even as whole frames allow
            // A second drawn before the segment's first frame, never before the start.
            EXPECT_EQ(s.drawFrom, std::max<int64_t>(0, s.first - 30));
            next = s.end;
        }
        EXPECT_EQ(next, c.total);
    }
}
