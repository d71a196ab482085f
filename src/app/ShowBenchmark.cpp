// Summing up benchmark frames.
#include "app/ShowBenchmark.h"

#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace zel {

// Reduces the records of benchmark frames to totals, percentiles and shares, and puts them out as
// report text or as CSV rows. Running pipeline counters read at two moments become one frame's
// figures by subtraction; summarize folds the frames into one summary, which benchmarkReport
// formats together with the set-up values its caller fills in. The CSV writer takes the frames
// themselves, not the summary. Both outputs index the stage arrays by the enum's value, so each
// stage's value must stay below kStageCount. Nothing is kept between calls.
const char* stageName(Stage s) {
    switch (s) {
        case Stage::Other:
            return "other";
        case Stage::Motion:
            return "motion and transform";
        case Stage::Lighting:
            return "lighting";
        case Stage::Clipping:
            return "clipping";
        case Stage::Rasterizing:
            return "rasterizing";
        case Stage::Presenting:
            return "presenting";
    }
    // Reached only by a value outside the cases above; without a default label, compiler warnings
    // can still point out a stage added without a name.
    return "?";
}

double percentile(const std::vector<double>& sorted, double p) {
    if (sorted.empty()) return 0.0;
    // No interpolation: of 10 values, p = 95 gives 9.5, rounded up to rank 10, so the largest is
    // returned; p = 50 gives rank 5.
    const double rank = std::ceil(p / 100.0 * double(sorted.size()));
    // Ranks count from 1. The clamp keeps p = 0 from giving rank 0, which would wrap around when 1
    // is taken off.
    const size_t i = size_t(std::clamp(rank, 1.0, double(sorted.size()))) - 1;
    return sorted[i];
}

PipelineFrame pipelineFrame(const PipelineTimes& before, const PipelineTimes& after) {
    // Nanoseconds are subtracted as integers before the conversion, so large running totals lose
    // no precision: 2,500,000 apart gives 2.5 ms.
    auto ms = [](int64_t a, int64_t b) { return double(b - a) * 1e-6; };
    PipelineFrame f;
    f.recordingMs = ms(before.recordingNanos, after.recordingNanos);
    f.waitingMs = ms(before.flushNanos, after.flushNanos);
    f.batches = double(after.flushes - before.flushes);
    f.setupMs = ms(before.setupNanos, after.setupNanos);
    f.binningMs = ms(before.binningNanos, after.binningNanos);
    f.shadingMs = ms(before.shadingNanos, after.shadingNanos);
    f.parallelShadingMs = ms(before.parallelShadingNanos, after.parallelShadingNanos);
    f.parallelBusiestMs = ms(before.parallelBusiestNanos, after.parallelBusiestNanos);
    // A thread count, not a running total, so it is taken as it stands and not subtracted.
    f.threads = after.parallelThreads;
    return f;
}

BenchmarkSummary summarize(const std::vector<BenchmarkFrame>& frames) {
    BenchmarkSummary s;
    s.frames = frames.size();
    // Leaves every figure at its default and keeps the division by n below from meeting zero.
    if (frames.empty()) return s;
    std::vector<double> ms;
    ms.reserve(frames.size());
    double total = 0.0, stages[kStageCount] = {};
    for (const BenchmarkFrame& f : frames) {
        ms.push_back(f.ms);
        total += f.ms;
        for (int i = 0; i < kStageCount; ++i) stages[i] += f.stageMs[i];
        PipelineFrame& p = s.pipeline;
        p.recordingMs += f.pipeline.recordingMs;
        p.waitingMs += f.pipeline.waitingMs;
        p.batches += f.pipeline.batches;
        p.setupMs += f.pipeline.setupMs;
        p.binningMs += f.pipeline.binningMs;
        p.shadingMs += f.pipeline.shadingMs;
        p.parallelShadingMs += f.pipeline.parallelShadingMs;
        p.parallelBusiestMs += f.pipeline.parallelBusiestMs;
        // The highest count seen, which is why threads is missing from the list divided by n
        // below.
        p.threads = std::max(p.threads, f.pipeline.threads);
        // Strictly greater, so among equally slow frames the earliest one's tick is kept.
        if (f.ms > s.slowestMs) {
            s.slowestMs = f.ms;
            s.slowestTick = f.tick;
        }
        s.overBudget += f.ms > kFrameBudgetMs;
    }
    // percentile needs increasing order; only this copy is sorted, the frames keep theirs.
    std::sort(ms.begin(), ms.end());
    s.seconds = total / 1000.0;
    // Total frames over total time, not a mean of per-frame rates: frames of 10 and 30 ms give 2 /
    // 0.04 s = 50.
    s.fps = total > 0 ? double(frames.size()) / s.seconds : 0.0;
    s.medianMs = percentile(ms, 50);
    s.p95Ms = percentile(ms, 95);
    s.p99Ms = percentile(ms, 99);
    double staged = 0.0;
    for (double v : stages) staged += v;
    // Divided by the sum of the stages rather than by total, so the shares add up to 1 even if the
    // stage times do not quite add up to the frame times.
    for (int i = 0; i < kStageCount; ++i) s.stageShare[i] = staged > 0 ? stages[i] / staged : 0.0;
    const double n = double(frames.size());
    // Dividing both parallel sums by n leaves their ratio alone, so balance() on the mean frame
    // weighs frames by their shading time: sums of 8 ms shaded and 3 ms busiest on 4 threads give
    // 3 * 4 / 8 = 1.5.
    for (double* v : {&s.pipeline.recordingMs, &s.pipeline.waitingMs, &s.pipeline.batches,
                      &s.pipeline.setupMs, &s.pipeline.binningMs, &s.pipeline.shadingMs,
                      &s.pipeline.parallelShadingMs, &s.pipeline.parallelBusiestMs})
        *v /= n;
    return s;
}

std::string benchmarkReport(const BenchmarkSetup& setup, const BenchmarkSummary& s) {
    std::string out;
    char line[256];
    // Arguments reach snprintf unconverted, so each must match its format exactly: %zu takes a
    // size_t, %.0f a double. Text beyond 255 characters is cut, its newline included.
    auto add = [&](const char* format, auto... args) {
        std::snprintf(line, sizeof line, format, args...);
        out += line;
    };
    add("benchmark: %dx%d, %d rasterizer thread%s, ticks %.1f to %.1f at %g frames a second\n",
        setup.width, setup.height, setup.threads, setup.threads == 1 ? "" : "s", setup.firstTick,
        setup.lastTick, setup.fps);
    add("  frames           %zu in %.2f s: %.1f frames per second\n", s.frames, s.seconds, s.fps);
    add("  frame time       median %.2f ms, 95th percentile %.2f ms, 99th percentile %.2f ms\n",
        s.medianMs, s.p95Ms, s.p99Ms);
    add("  slowest frame    %.2f ms at tick %.1f\n", s.slowestMs, s.slowestTick);
    add("  over %.1f ms     %zu frames (%.1f%%)\n", kFrameBudgetMs, s.overBudget,
        s.frames ? 100.0 * double(s.overBudget) / double(s.frames) : 0.0);
    if (s.frames > 0) {
        const double n = double(s.frames);
        const RasterCounters& w = setup.work;
        // Counted in pixels as drawn, before filtering: 640x480 at supersample 2 is 1,228,800, so
        // the ratio below shows overdraw and not the supersampling.
        const double screen = double(setup.width) * double(setup.height) *
                              double(setup.supersample) * double(setup.supersample);
        add("  per frame        %.0f draw calls, %.0f triangles in, %.0f rasterized, %.0f lines, "
            "%.2f million pixels shaded (%.1f x the screen)\n",
            double(w.drawCalls) / n, double(w.trianglesIn) / n, double(w.trianglesRasterized) / n,
            double(w.linesIn) / n, double(w.pixelsShaded) / n * 1e-6,
            screen > 0 ? double(w.pixelsShaded) / n / screen : 0.0);
    }
    if (setup.supersample > 1 && s.frames > 0)
        add("  supersample %d    drawn at %dx%d, filtered down in %.2f ms a frame (%.1f%% of "
            "the frame time, in presenting)\n",
            setup.supersample, setup.width * setup.supersample, setup.height * setup.supersample,
            setup.filterSeconds * 1000.0 / double(s.frames),
            s.seconds > 0 ? 100.0 * setup.filterSeconds / s.seconds : 0.0);
    add("  load time        %.2f s (%.2f s to the first frame)\n", setup.loadSeconds,
        setup.firstFrameSeconds);
    constexpr double kMb = 1024.0 * 1024.0;
    // Zero still counts as a reading; only a negative value drops the bracketed figure.
    if (setup.peakMemoryFirstMinuteBytes >= 0)
        add("  peak memory      %.1f MB (%.1f MB a minute in)\n",
            double(setup.peakMemoryBytes) / kMb, double(setup.peakMemoryFirstMinuteBytes) / kMb);
    else
        add("  peak memory      %.1f MB\n", double(setup.peakMemoryBytes) / kMb);
    out += "  time spent in   ";
    // Other must stay last, since it alone ends the line.
    for (Stage st : {Stage::Motion, Stage::Lighting, Stage::Clipping, Stage::Rasterizing,
                     Stage::Presenting, Stage::Other}) {
        add(" %s %.1f%%%s", stageName(st), 100.0 * s.stageShare[int(st)],
            st == Stage::Other ? "\n" : ",");
    }
    const PipelineFrame& p = s.pipeline;
    add("  device pipeline  per frame recording %.2f ms, waiting %.2f ms for %.1f batches; "
        "thread time: set-up %.2f ms, binning %.2f ms, shading %.2f ms\n",
        p.recordingMs, p.waitingMs, p.batches, p.setupMs, p.binningMs, p.shadingMs);
    add("  tiles' balance   busiest thread %.2f x the mean over %d threads (1 is even)\n", p.balance(),
        p.threads);
    return out;
}

bool writeBenchmarkCsv(const std::string& path, const std::vector<BenchmarkFrame>& frames) {
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f) {
        std::fprintf(stderr, "zelvanor: %s: cannot write the benchmark file (%s)\n", path.c_str(),
                     std::strerror(errno));
        return false;
    }
    // The column order is fixed here by hand; the three prints for each row must follow it, with
    // waiting and batches after balance.
    std::fputs(
        "frame,tick,ms,motion_ms,lighting_ms,clipping_ms,rasterizing_ms,presenting_ms,"
        "other_ms,recording_ms,setup_ms,binning_ms,shading_ms,balance,waiting_ms,batches\n",
        f);
    for (size_t k = 0; k < frames.size(); ++k) {
        const BenchmarkFrame& b = frames[k];
        std::fprintf(f, "%zu,%.3f,%.4f", k, b.tick, b.ms);
        for (Stage st : {Stage::Motion, Stage::Lighting, Stage::Clipping, Stage::Rasterizing,
                         Stage::Presenting, Stage::Other})
            std::fprintf(f, ",%.4f", b.stageMs[int(st)]);
        const PipelineFrame& p = b.pipeline;
        std::fprintf(f, ",%.4f,%.4f,%.4f,%.4f,%.3f,%.4f,%.0f\n", p.recordingMs, p.setupMs,
                     p.binningMs, p.shadingMs, p.balance(), p.waitingMs, p.batches);
    }
    // Read before fclose, after which the stream may no longer be used.
    const bool ok = std::ferror(f) == 0;
    // fclose comes first in the condition so the file is closed even after an earlier error; it
    // also flushes buffered rows, so a full disk may show up only here.
    if (std::fclose(f) != 0 || !ok) {
        std::fprintf(stderr, "zelvanor: %s: writing the benchmark file failed\n", path.c_str());
        return false;
    }
    return true;
}

int64_t peakMemoryAfter(const std::vector<BenchmarkFrame>& frames, double tick) {
    // Takes the first match in list order, so the frames must be in order of tick: with ticks 59.5
    // and 60.5, asking for 60 gives the second frame's peak.
    for (const BenchmarkFrame& f : frames)
        if (f.tick >= tick) return f.peakMemoryBytes;
    return -1;
}

int64_t peakMemoryBytes() {
    rusage u{};
    if (getrusage(RUSAGE_SELF, &u) != 0) return 0;
    // Widened before multiplying, so the product is computed in 64 bits.
    return int64_t(u.ru_maxrss) * 1024;  // kilobytes on Linux
}

}  // namespace zel
