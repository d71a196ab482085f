// The show benchmark's figures: per-frame times with their stage split, the summary printed at
// the end (rate, percentiles, slowest tick, memory, load time, where the time went) and the
// per-frame CSV file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "device/SoftwareDevice.h"
#include "device/StageTimes.h"

namespace zel {

// The software device's pipeline in one frame (differences of its PipelineTimes).
struct PipelineFrame {
    double recordingMs = 0.0;  // the calling thread, wall clock
    // The calling thread waiting for (and helping with) the batches handed to the threads,
    // wall clock, and how many batches were drawn.
    double waitingMs = 0.0, batches = 0.0;
    double setupMs = 0.0, binningMs = 0.0, shadingMs = 0.0;  // summed over the threads
    // Flushes shaded on several threads: their shading summed, the busiest thread's, and how
    // many threads there were.
    double parallelShadingMs = 0.0, parallelBusiestMs = 0.0;
    int threads = 0;
    // The busiest thread's shading over the mean thread's: 1 when the tiles spread evenly.
    double balance() const {
        return parallelShadingMs > 0 ? parallelBusiestMs * threads / parallelShadingMs : 1.0;
    }
};
PipelineFrame pipelineFrame(const PipelineTimes& before, const PipelineTimes& after);

struct BenchmarkFrame {
    double tick = 0.0;
    double ms = 0.0;                   // update and present, wall clock
    double stageMs[kStageCount] = {};  // the same time split by stage
    PipelineFrame pipeline;
    int64_t peakMemoryBytes = 0;  // the process's peak at the end of the frame
};

struct BenchmarkSummary {
    size_t frames = 0;
    double seconds = 0.0;  // all frames together
    double fps = 0.0;
    double medianMs = 0.0, p95Ms = 0.0, p99Ms = 0.0;
    double slowestMs = 0.0, slowestTick = 0.0;
    size_t overBudget = 0;                // frames slower than kFrameBudgetMs
    double stageShare[kStageCount] = {};  // fractions of all frame time, summing to 1
    PipelineFrame pipeline;               // a mean frame's (balance over all frames)
};

// 60 frames a second.
constexpr double kFrameBudgetMs = 1000.0 / 60.0;

// Nearest rank: the smallest value with at least p percent of the values at or below it.
// sorted must be in increasing order; 0 when empty.
double percentile(const std::vector<double>& sorted, double p);

BenchmarkSummary summarize(const std::vector<BenchmarkFrame>& frames);

struct BenchmarkSetup {
    int width = 0, height = 0;
    int threads = 0;  // rasterizer threads
    double fps = 30.0;
    double firstTick = 0.0, lastTick = 0.0;
    double loadSeconds = 0.0;
    double firstFrameSeconds = 0.0;  // from the start of loading to the first frame drawn
    int64_t peakMemoryBytes = 0;
    int64_t peakMemoryFirstMinuteBytes = -1;  // at the first frame a minute in; -1: none
    // The device's work over all frames.
    RasterCounters work;
    // Frames drawn supersample times wider and higher; the time their filtering took.
    int supersample = 1;
    double filterSeconds = 0.0;
};

// The lines printed at the end of a benchmark.
std::string benchmarkReport(const BenchmarkSetup& setup, const BenchmarkSummary& summary);

// frame,tick,ms and one column per stage; false, with one line on stderr, when the file cannot
// be written.
bool writeBenchmarkCsv(const std::string& path, const std::vector<BenchmarkFrame>& frames);

// The largest resident size the process has had, in bytes (0 when unknown).
int64_t peakMemoryBytes();
// The peak as it was at the first frame at or after tick; -1 when no frame got there.
int64_t peakMemoryAfter(const std::vector<BenchmarkFrame>& frames, double tick);

// The names of the stages as the report prints them.
const char* stageName(Stage s);

}  // namespace zel
