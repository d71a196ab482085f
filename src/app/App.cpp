// Start-up, the main loop and shutdown. Everything process-wide lives in runShow's frame and
// is handed down from here.
#include "app/App.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/DeviceSetup.h"
#include "app/FrameClock.h"
#include "app/Preview.h"
#include "app/ProgressLine.h"
#include "app/SegmentExport.h"
#include "app/SegmentJoin.h"
#include "app/ShowBenchmark.h"
#include "app/SoundtrackRecorder.h"
#include "app/StageTimingDevice.h"
#include "app/Supersample.h"
#include "app/VideoExport.h"
#include "audio/AudioLayer.h"
#include "device/SoftwareDevice.h"
#include "platform/Clock.h"
#include "platform/FileResolver.h"
#include "platform/InterruptGuard.h"
#include "platform/MessageBox.h"
#include "platform/PngCapture.h"
#include "platform/Window.h"
#include "player/Player.h"
#include "clip/VertexBatch.h"

namespace zel {

namespace {

bool readScript(const std::string& path, std::string& text) {
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) {
        std::fprintf(stderr, "zelvanor: %s: is a folder, not a script file\n", path.c_str());
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "zelvanor: %s: cannot read the script (%s)\n", path.c_str(),
                     std::strerror(errno));
        return false;
    }
    std::ostringstream all;
    all << in.rdbuf();
    text = all.str();
    return true;
}

DisplayMode toDisplayMode(const DesktopMode& m) {
    DisplayMode out;
    out.width = static_cast<uint32_t>(m.width);
    out.height = static_cast<uint32_t>(m.height);
    out.refreshRate = static_cast<uint32_t>(m.refreshRate);
    out.format = m.bitsPerPixel == 16 ? Format::R5G6B5 : Format::X8R8G8B8;
    return out;
}

// Real time in a window: a frame whenever no event waits, until Escape, close or the first
// frame past --until.
int playWindowed(Window& window, Player& player, Device& device, Clock& clock,
                 const CommandLine& line) {
    FrameClock frameClock(clock);
    frameClock.start();
    while (!window.quitRequested()) {
        if (window.poll()) continue;
        const double t = frameClock.ticks() + line.startOffset;
        if (line.untilTick && t > *line.untilTick) break;
        player.update(t);
        if (player.exitRequested()) return kExitFailure;
        frameClock.advance();
        device.present();
    }
    return kExitOk;
}

double secondsSince(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

// The rasterizer's threads as the device picks them.
int rasterThreads(const DeviceParams& params) {
    return params.threads > 0 ? std::min(params.threads, 64)
                              : int(std::clamp(std::thread::hardware_concurrency(), 1u, 16u));
}

// What a fixed-step run feeds besides the device; every part may be missing.
struct FixedStepOutputs {
    PngCaptureSink* capture = nullptr;
    VideoExport* video = nullptr;
    const AudioLayer* audio = nullptr;             // the soundtrack of a video, the time left
    StageTimes* stages = nullptr;                  // a benchmark's stage split
    std::vector<BenchmarkFrame>* timed = nullptr;  // a benchmark's frames
    const InterruptGuard* interrupts = nullptr;
    ProgressLine* progress = nullptr;
    // A segment of an export: frames before firstFrame are played but not written, and those
    // before drawFrom not even rasterized (on raster).
    int64_t firstFrame = 0, drawFrom = 0;
    Device* raster = nullptr;
    Device* software = nullptr;  // a benchmark's software device, for its pipeline's split
};

// Frames from the start offset up to and including tick last.
int64_t framesUpTo(const CommandLine& line, double last) {
    if (last < line.startOffset) return 0;
    return int64_t(std::floor((last - line.startOffset) * line.fps / 20.0 + 1e-9)) + 1;
}

// For the progress line: frames still to come after frame k, or -1 when not known yet.
int64_t framesLeft(const CommandLine& line, int64_t k, const ShowLength& length,
                   const AudioLayer* audio) {
    int64_t total = -1;
    if (line.frames || line.untilTick) {
        total = line.frames ? *line.frames : INT64_MAX;
        if (line.untilTick) total = std::min(total, framesUpTo(line, *line.untilTick));
    } else if (!length.hasMusic) {
        total = framesUpTo(line, length.lastTimedTick);
    } else if (audio) {
        // The run ends with the music: what is left of the longest playing sound.
        int64_t bytes = -1;
        for (AudioHandle h : audio->playingHandles())
            bytes = std::max(bytes, audio->length(h) - audio->position(h));
        if (bytes < 0) return -1;
        const double seconds = double(bytes) / (AudioLayer::kRate * AudioLayer::kBytesPerFrame);
        return int64_t(std::ceil(seconds * line.fps));
    }
    return total < 0 ? -1 : std::max<int64_t>(total - (k + 1), 0);
}

// Fixed steps: the same command gives the same frames, however long each one takes to draw.
int playFixedStep(const CommandLine& line, Player& player, Device& device, FixedStepClock& clock,
                  const FixedStepOutputs& out) {
    FrameSchedule schedule(line.fps, line.startOffset, line.frames, line.untilTick);
    const ShowLength length = showLengthOf(player);
    SoundtrackRecorder soundtrack(line.fps);
    std::vector<int16_t> sound;
    int64_t k = 0;
    for (; schedule.draws(k, length); ++k) {
        if (out.interrupts && out.interrupts->pending()) return kExitInterrupted;
        const double t = schedule.tickOf(k);
        const bool written = k >= out.firstFrame;
        if (out.raster) setRasterSkip(*out.raster, k < out.drawFrom);
        const auto frameStart = std::chrono::steady_clock::now();
        if (out.stages) out.stages->beginFrame();
        const PipelineTimes pipelineBefore = out.software ? pipelineTimes(*out.software) : PipelineTimes{};
        player.update(t);
        if (player.exitRequested()) return kExitFailure;
        if (out.video && out.audio) {
            // The sound heard from this frame to the next, read before the clock moves on.
            soundtrack.record(*out.audio, sound);
            if (written) out.video->addSound(sound);
        }
        clock.advance();
        if (!written) continue;
        device.present();
        if (out.timed) {
            out.stages->endFrame();
            BenchmarkFrame f;
            f.tick = t;
            f.ms = secondsSince(frameStart) * 1000.0;
            f.peakMemoryBytes = peakMemoryBytes();
            for (int i = 0; i < kStageCount; ++i)
                f.stageMs[i] = double(out.stages->nanos(Stage(i))) * 1e-6;
            if (out.software) f.pipeline = pipelineFrame(pipelineBefore, pipelineTimes(*out.software));
            out.timed->push_back(f);
        }
        if (out.capture && out.capture->failed())
            return kExitFailure;  // it said which file and why
        if (out.video && out.video->failed())
            return out.interrupts && out.interrupts->pending() ? kExitInterrupted : kExitFailure;
        if (out.progress)
            out.progress->update(t, uint64_t(k + 1 - out.firstFrame),
                                 framesLeft(line, k, length, out.audio));
    }
    // A user's script that outlasts its music was cut; say so, and how to see the rest. (The
    // built-in show holds its title long after the music, for whoever watches it live.)
    if (length.hasMusic && !line.frames && !line.untilTick && !line.scriptFile.empty() &&
        schedule.tickOf(k) < length.lastTimedTick)
        std::fprintf(stderr,
                     "zelvanor: the music ends at tick %d, before the script's last timed record "
                     "ends at tick %d; --until %d gives the rest\n",
                     int(schedule.tickOf(k)), length.lastTimedTick, length.lastTimedTick);
    if (out.capture) {
        if (!out.capture->finish()) return kExitFailure;
        std::fprintf(stderr, "zelvanor: %llu frames written to %s\n",
                     static_cast<unsigned long long>(out.capture->framesWritten()),
                     out.capture->directory().c_str());
        uint64_t first = 0;
        if (const uint64_t stale = out.capture->staleFrames(out.capture->framesWritten(), first))
            std::fprintf(stderr,
                         "zelvanor: %s also holds %llu frames of an earlier, longer capture, from "
                         "%s on\n",
                         out.capture->directory().c_str(), static_cast<unsigned long long>(stale),
                         PngCaptureSink::frameFileName(first).c_str());
    }
    return kExitOk;
}

std::string absolutePath(const std::string& path) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(path, ec);
    return ec ? path : p.string();
}

// Said once a video is complete (or was abandoned), so a user knows where it is. exitTick is
// where the script's exit command ended the show, or -1.
int finishVideo(VideoExport& video, int code, const CommandLine& line, int32_t exitTick) {
    if (code == kExitInterrupted) {
        video.abandon();
        std::fprintf(stderr, "zelvanor: interrupted; no video was written to %s\n",
                     video.file().c_str());
        return code;
    }
    if (code == kExitUsage) {  // the show could not start; that was said
        video.abandon();
        return code;
    }
    // The script's exit command ends the show, not the export: the video up to it is whole.
    const bool complete = code == kExitOk || (exitTick != -1 && !video.failed());
    if (!complete) {
        video.abandon();
        std::fprintf(stderr, "zelvanor: no video was written to %s\n", video.file().c_str());
        return code;
    }
    if (!video.finish()) return kExitFailure;  // it said why
    const double seconds = double(video.framesWritten()) / line.fps;
    std::string ending;
    if (exitTick != -1)
        ending = ", complete up to tick " + std::to_string(exitTick) +
                 ", where the script's exit command ended the show";
    std::fprintf(stderr, "zelvanor: the video is in %s (%llu frames, %d:%04.1f)%s\n",
                 absolutePath(video.file()).c_str(),
                 static_cast<unsigned long long>(video.framesWritten()), int(seconds) / 60,
                 std::fmod(seconds, 60.0), ending.c_str());
    return code;
}

}  // namespace

int runShow(const CommandLine& asked, const ShowHooks& hooks) {
    if (!asked.joinFile.empty())
        return joinSegments(asked.joinFile, asked.joinInputs,
                            hooks.ffmpeg.empty() ? "ffmpeg" : hooks.ffmpeg);
    CommandLine line = asked;
    std::error_code ec;
    if (!std::filesystem::is_directory(line.dataRoot, ec)) {
        std::fprintf(stderr, "zelvanor: %s: the data directory does not exist\n",
                     line.dataRoot.c_str());
        return kExitUsage;
    }
    if (!line.fixedStep() && !line.check &&
        !(hooks.displayAvailable ? hooks.displayAvailable() : displayAvailable())) {
        if (line.noDisplayVideoFile.empty()) {
            std::fprintf(stderr,
                         "zelvanor: no display to open a window on (use --capture DIR, --video "
                         "FILE or --headless)\n");
            return kExitUsage;
        }
        line.videoFile = line.noDisplayVideoFile;
        std::fprintf(stderr, "zelvanor: no display to open a window on; exporting the show to %s\n",
                     absolutePath(line.videoFile).c_str());
    } else if (!line.fixedStep() && !line.check) {
        if (const char* stray = windowStray(line)) {
            std::fprintf(stderr, "zelvanor: option %s%s (zelvanor --help lists the options)\n",
                         stray, kFixedStepOnly);
            return kExitUsage;
        }
    }
    if (line.benchmark && !line.frames && !line.untilTick) line.untilTick = kBenchmarkLastTick;
    // A check opens nothing and plays nothing; it loads as a capture would.
    const bool fixedStep = line.fixedStep() || line.check;
    const bool video = !line.videoFile.empty();

    // Before any thread starts, so that every thread of the run holds interrupts back.
    std::optional<InterruptGuard> interrupts;
    if (video || line.benchmark) interrupts.emplace();

    std::string scriptText;
    if (!line.scriptFile.empty() && !readScript(line.scriptFile, scriptText)) return kExitFailure;

    // Owners, declared so that each outlives everything that points at it.
    std::unique_ptr<PngCaptureSink> capture;
    std::unique_ptr<VideoExport> exporter;
    DiscardSink discard;
    std::unique_ptr<Window> window;
    if (!line.captureDir.empty()) {
        capture = PngCaptureSink::create(line.captureDir);
        if (!capture) return kExitFailure;
    }
    if (video) {
        exporter = VideoExport::create(line.videoFile, line.fps,
                                       hooks.ffmpeg.empty() ? "ffmpeg" : hooks.ffmpeg, &*interrupts,
                                       {line.lossless, segmentTag(line)});
        if (!exporter) return kExitFailure;
    }
    if (!fixedStep) {
        window = Window::open({line.screenWidth, line.screenHeight, line.fullscreen});
        if (!window) return kExitFailure;
    }

    FileResolver files(line.dataRoot);
    // The built-in show's files are written by the build, not found where a user stands.
    if (line.scriptFile.empty() && !line.dataRootGiven)
        files.setMissingHint(
            " (the show's files are in the build folder: --data build, or ./play)");
    SteadyClock steadyClock;
    FixedStepClock fixedClock(1000.0 / line.fps);
    Clock& clock = fixedStep ? static_cast<Clock&>(fixedClock) : steadyClock;
    AudioLayer audio(files, &clock, fixedStep);

    DeviceParams params;
    // A supersampled run draws everything that large; only the sink sees the asked size.
    const int32_t drawnWidth = line.screenWidth * line.supersample;
    const int32_t drawnHeight = line.screenHeight * line.supersample;
    params.width = static_cast<uint32_t>(drawnWidth);
    params.height = static_cast<uint32_t>(drawnHeight);
    params.bitsPerPixel = line.bitsPerPixel;
    params.fullscreen = line.fullscreen;
    params.sink = window.get();  // captures attach theirs after loading
    params.desktopMode = window ? toDisplayMode(window->desktopMode())
                                : DisplayMode{params.width, params.height, 60, Format::X8R8G8B8};
    params.threads = line.threads;
    if (hooks.adjustDevice) hooks.adjustDevice(params);

    VertexBatch triangleBatch, lineBatch;
    DisplayDevice display;
    if (failed(setUpDevice(params, triangleBatch, lineBatch, display))) {
        // Said plainly and not reported as success: nothing was shown.
        std::fprintf(stderr, "zelvanor: cannot set up the graphics device for %dx%d\n",
                     line.screenWidth, line.screenHeight);
        shutDownDevice(triangleBatch, lineBatch, display);
        return kExitFailure;
    }
    if (window) window->show();
    // A benchmark draws through a device that times the stages.
    Ref<StageTimingDevice> timing;
    if (line.benchmark) timing = Ref<StageTimingDevice>(new StageTimingDevice(display.device));
    Device& device = timing ? static_cast<Device&>(*timing) : *display.device;

    int code = kExitOk;
    {
        PlayerSetup setup;
        setup.device = &device;
        setup.screenWidth = drawnWidth;
        setup.screenHeight = drawnHeight;
        triangleBatch.lineWidth = lineBatch.lineWidth = line.supersample;
        setup.triangleBatch = &triangleBatch;
        setup.lineBatch = &lineBatch;
        setup.depthFormat = display.depthFormat;
        setup.files = &files;
        setup.clock = &clock;
        setup.audio = &audio;
        Window* dialogParent = window.get();
        setup.messageBox = [dialogParent](const char* caption, const char* text) {
            showMessageBox(caption ? caption : "", text ? text : "",
                           dialogParent ? MessageBoxMode::Dialog : MessageBoxMode::StderrOnly,
                           dialogParent ? dialogParent->sdlWindow() : nullptr);
        };
        setup.scriptText = line.scriptFile.empty() ? nullptr : scriptText.c_str();
        setup.scriptName = line.scriptFile;
        setup.scriptBytes = scriptText.size();
        setup.strict = line.strict;
        setup.checkOnly = line.check;

        std::optional<SegmentFrames> segment;
        if (line.segmentCount > 0)
            segment = planSegment(line, setup, fixedClock, audio, *display.device,
                                  interrupts ? &*interrupts : nullptr);
        Player player(setup);
        files.setRecording(line.watch);  // the files a preview watches
        const auto loadStart = std::chrono::steady_clock::now();
        const bool loaded = (line.segmentCount == 0 || segment) && player.load();
        const double loadSeconds = secondsSince(loadStart);
        const bool endless =
            !player.musicPlays() && player.timeline().exitTick == -1 && player.lastEndTick() < 0;
        if (!loaded) {
            // A segment can be stopped while it looks for the export's length.
            code = interrupts && interrupts->pending() ? kExitInterrupted : kExitFailure;
        } else if (line.check) {
            code = kExitOk;
        } else if (window && line.preview) {
            PreviewSetup preview;
            preview.window = window.get();
            preview.device = &device;
            preview.display = display.device.get();
            preview.clock = &clock;
            preview.line = &line;
            preview.player = setup;
            preview.onFrame = hooks.previewFrame;
            code = playPreview(preview, player);
        } else if (window) {
            code = playWindowed(*window, player, device, clock, line);
        } else if (endless && !line.frames && !line.untilTick) {
            // Nothing in the script says when to stop: one frame would be a poor guess.
            std::fprintf(stderr,
                         "zelvanor: %s: no music and no timed record that ends, so the show "
                         "never stops by itself; give --frames N or --until TICK\n",
                         line.scriptFile.empty() ? "the built-in script" : line.scriptFile.c_str());
            code = kExitUsage;
            if (exporter) finishVideo(*exporter, code, line, -1);
        } else {
            FrameSink* sink = capture    ? static_cast<FrameSink*>(capture.get())
                              : exporter ? static_cast<FrameSink*>(exporter.get())
                                         : &discard;
            std::optional<SupersampleSink> supersample;
            if (line.supersample > 1)
                sink = &supersample.emplace(line.supersample, sink, rasterThreads(params));
            // Loading frames are not part of a capture.
            setFrameSink(*display.device, sink);
            std::vector<BenchmarkFrame> timed;
            std::optional<ProgressLine> progress;
            if (video || line.benchmark)
                progress.emplace(stderr, video ? "video" : "benchmark",
                                 ::isatty(STDERR_FILENO) == 1);
            FixedStepOutputs out;
            out.capture = capture.get();
            out.video = exporter.get();
            out.audio = &audio;
            out.interrupts = interrupts ? &*interrupts : nullptr;
            out.progress = progress ? &*progress : nullptr;
            if (segment) {
                out.firstFrame = segment->first;
                out.drawFrom = segment->drawFrom;
                out.raster = display.device.get();
            }
            if (timing) {
                out.stages = timing->stageTimes();
                out.timed = &timed;
                out.software = display.device.get();
            }
            const RasterCounters before = rasterCounters(*display.device);
            code = playFixedStep(line, player, device, fixedClock, out);
            const RasterCounters after = rasterCounters(*display.device);
            if (progress) progress->finish();
            if (exporter)
                code = finishVideo(*exporter, code, line,
                                   player.exitCommandReached() ? player.timeline().exitTick : -1);
            if (line.benchmark) {
                if (code == kExitInterrupted)
                    std::fprintf(stderr, "zelvanor: interrupted; figures of the frames so far\n");
                BenchmarkSetup b;
                b.width = line.screenWidth;
                b.height = line.screenHeight;
                if (supersample) {
                    b.supersample = line.supersample;
                    b.filterSeconds = supersample->filterSeconds();
                }
                b.threads = rasterThreads(params);
                b.fps = line.fps;
                b.firstTick = timed.empty() ? line.startOffset : timed.front().tick;
                b.lastTick = timed.empty() ? line.startOffset : timed.back().tick;
                b.loadSeconds = loadSeconds;
                // Loading and the first frame, which starts the music at its place.
                b.firstFrameSeconds = loadSeconds + (timed.empty() ? 0.0 : timed.front().ms * 1e-3);
                b.peakMemoryBytes = peakMemoryBytes();
                b.peakMemoryFirstMinuteBytes = peakMemoryAfter(timed, b.firstTick + 1200.0);
                b.work.drawCalls = after.drawCalls - before.drawCalls;
                b.work.trianglesIn = after.trianglesIn - before.trianglesIn;
                b.work.trianglesRasterized = after.trianglesRasterized - before.trianglesRasterized;
                b.work.linesIn = after.linesIn - before.linesIn;
                b.work.pointsIn = after.pointsIn - before.pointsIn;
                b.work.pixelsShaded = after.pixelsShaded - before.pixelsShaded;
                std::fputs(benchmarkReport(b, summarize(timed)).c_str(), stdout);
                std::fflush(stdout);
                if (!line.benchmarkCsv.empty() && !writeBenchmarkCsv(line.benchmarkCsv, timed))
                    code = kExitFailure;
            }
        }
        if (player.exitCommandReached() && !exporter)
            std::fprintf(stderr, "zelvanor: the script's exit command ended the show at tick %d\n",
                         player.timeline().exitTick);
        setFrameSink(*display.device, nullptr);
    }
    timing.reset();
    shutDownDevice(triangleBatch, lineBatch, display);
    return code;
}

}  // namespace zel
