// The benchmark's figures from known frame times.
#include <gtest/gtest.h>

#include <vector>

#include "app/ShowBenchmark.h"

using namespace zel;

TEST(ShowBenchmark, PercentilesByNearestRank) {
    std::vector<double> hundred;
    for (int i = 1; i <= 100; ++i) hundred.push_back(i);
    const std::vector<double> three = {2, 4, 8};
    struct Case {
        const std::vector<double>* values;
        double p, want;
    } cases[] = {
        {&hundred, 50, 50}, {&hundred, 95, 95}, {&hundred, 99, 99}, {&hundred, 100, 100},
        {&hundred, 0, 1},   {&three, 50, 4},    {&three, 99, 8},    {&three, 1, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(percentile(*c.values, c.p), c.want) << c.p << " of " << c.values->size();
    EXPECT_EQ(percentile({}, 50), 0.0);
}

TEST(ShowBenchmark, SummaryOfFrames) {
    // Ten frames: nine of 10 ms and one of 40 ms at tick 4; motion a tenth of each frame,
    // rasterizing the rest.
    std::vector<BenchmarkFrame> frames;
    for (int k = 0; k < 10; ++k) {
        BenchmarkFrame f;
        f.tick = k;
        f.ms = k == 4 ? 40.0 : 10.0;
        f.stageMs[int(Stage::Motion)] = f.ms * 0.1;
        f.stageMs[int(Stage::Rasterizing)] = f.ms * 0.9;
        // Two threads shading 8 ms between them, the busier one 5 (3 on the slow frame's 6).
        f.pipeline.shadingMs = f.pipeline.parallelShadingMs = k == 4 ? 6.0 : 8.0;
        f.pipeline.parallelBusiestMs = k == 4 ? 3.0 : 5.0;
        f.pipeline.threads = 2;
        f.pipeline.setupMs = 0.5;
        f.pipeline.batches = k == 4 ? 4.0 : 3.0;
        frames.push_back(f);
    }
    BenchmarkSummary s = summarize(frames);
    EXPECT_EQ(s.frames, 10u);
    EXPECT_DOUBLE_EQ(s.seconds, 0.13);
    EXPECT_NEAR(s.fps, 10 / 0.13, 1e-9);
    EXPECT_EQ(s.medianMs, 10.0);
    EXPECT_EQ(s.p99Ms, 40.0);
    EXPECT_EQ(s.slowestMs, 40.0);
    EXPECT_DOUBLE_EQ(s.slowestTick, 4.0);
    EXPECT_EQ(s.overBudget, 1u);
    EXPECT_NEAR(s.stageShare[int(Stage::Motion)], 0.1, 1e-12);
    EXPECT_NEAR(s.stageShare[int(Stage::Rasterizing)], 0.9, 1e-12);
    EXPECT_EQ(s.stageShare[int(Stage::Lighting)], 0.0);
    EXPECT_NEAR(s.pipeline.setupMs, 0.5, 1e-12);
    EXPECT_NEAR(s.pipeline.batches, 3.1, 1e-12);
    EXPECT_NEAR(s.pipeline.shadingMs, 7.8, 1e-12);
    EXPECT_NEAR(frames[4].pipeline.balance(), 1.0, 1e-12);
    EXPECT_NEAR(s.pipeline.balance(), 48.0 * 2 / 78.0, 1e-12);

    // No frames (a run stopped before its first): zeros, not a division by zero.
    BenchmarkSummary none = summarize({});
    EXPECT_EQ(none.frames, 0u);
    EXPECT_EQ(none.fps, 0.0);
}

// A frame's share of the device's running totals.
TEST(ShowBenchmark, PipelineFrameIsTheDifference) {
    PipelineTimes before, after;
    before.flushNanos = 1'000'000;
    after.flushNanos = 3'500'000;
    before.flushes = 7;
    after.flushes = 10;
    after.parallelThreads = 4;
    const PipelineFrame f = pipelineFrame(before, after);
    EXPECT_NEAR(f.waitingMs, 2.5, 1e-12);
    EXPECT_EQ(f.batches, 3.0);
    EXPECT_EQ(f.threads, 4);
}

// Memory a minute in beside the peak at the end, so a run shows whether memory grows with the
// music; and the time to the first frame beside the load time.
TEST(ShowBenchmark, MemoryAMinuteInAndTheFirstFrame) {
    std::vector<BenchmarkFrame> frames(3);
    const double ticks[] = {0.0, 1199.9, 1200.6};
    for (int i = 0; i < 3; ++i) {
        frames[size_t(i)].tick = ticks[i];
        frames[size_t(i)].peakMemoryBytes = int64_t(i + 1) << 20;
    }
    EXPECT_EQ(peakMemoryAfter(frames, 1200.0), 3 << 20);
    EXPECT_EQ(peakMemoryAfter(frames, 1500.0), -1);

    BenchmarkSetup b;
    b.loadSeconds = 0.21;
    b.firstFrameSeconds = 0.25;
    b.peakMemoryBytes = 50 << 20;
    b.peakMemoryFirstMinuteBytes = 49 << 20;
    const std::string report = benchmarkReport(b, summarize(frames));
    EXPECT_NE(report.find("load time        0.21 s (0.25 s to the first frame)"), std::string::npos)
        << report;
    EXPECT_NE(report.find("peak memory      50.0 MB (49.0 MB a minute in)"), std::string::npos)
        << report;
    b.peakMemoryFirstMinuteBytes = -1;  // a run shorter than a minute
    EXPECT_NE(benchmarkReport(b, summarize(frames)).find("peak memory      50.0 MB\n"),
              std::string::npos);
}
