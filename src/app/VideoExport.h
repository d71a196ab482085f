// Video export: presented frames and the soundtrack piped into the ffmpeg command, which writes
// the file under a temporary name in the same folder; only a complete video is renamed to the
// asked name.
#pragma once

#include <spawn.h>
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/FrameSink.h"

namespace zel {

class InterruptGuard;

// Spawn attributes for ffmpeg and its helpers: the usual signals back, and a process group of
// their own, so a Ctrl-C at the terminal reaches only us and we decide what becomes of a file.
// The caller destroys them.
void initHelperAttributes(posix_spawnattr_t& attr);

// The hidden name a video is written under until it is complete: ".show.<pid>.partial.mp4"
// beside "show.mp4", keeping the extension that tells ffmpeg the format.
std::string partialVideoName(const std::string& file, long pid);

// ".mkv" of "Show.MKV": the extension that names a video's format, in lower case.
std::string lowerExtension(const std::string& file);

// The ffmpeg options that code the picture of file (by its extension) without loss; empty
// when there is no lossless codec for that format.
std::vector<std::string> losslessPictureArgs(const std::string& file);

struct VideoOptions {
    bool lossless = false;  // the picture coded without loss (losslessPictureArgs)
    // "K/N" for one segment of an export: the sound is stored without loss (FLAC) so that the
    // segments join sample-exact, and the file is tagged with it. Empty: a whole export.
    std::string segment;
};

// The metadata key of a segment file's "K/N".
constexpr const char* kSegmentTag = "zelvanor_segment";

class VideoExport final : public FrameSink {
public:
    // Checks that the program can be found and the folder written to, and makes the exporter;
    // ffmpeg is started by the first frame. Null, with one line on stderr, when it cannot work.
    // program: "ffmpeg" or a path to it. interrupts: checked while waiting on ffmpeg (may be
    // null).
    static std::unique_ptr<VideoExport> create(const std::string& file, double fps,
                                               const std::string& program,
                                               const InterruptGuard* interrupts,
                                               const VideoOptions& options = {});
    ~VideoExport() override;  // an unfinished export is abandoned: ffmpeg stopped, file removed
    VideoExport(const VideoExport&) = delete;
    VideoExport& operator=(const VideoExport&) = delete;

    // Interleaved stereo 16-bit samples at 44100 Hz that go with the next frame.
    void addSound(const std::vector<int16_t>& samples);
    // Writes one frame (starting ffmpeg at the first); false once anything has failed.
    bool present(const FrameView& frame) override;
    // Ends the streams, waits for ffmpeg and renames the file into place. False, with the file
    // removed and one line on stderr, when the video could not be completed.
    bool finish();
    // Stops ffmpeg and removes the partial file.
    void abandon();

    bool failed() const { return failed_; }
    uint64_t framesWritten() const { return frames_; }
    const std::string& file() const { return file_; }
    const std::string& partialFile() const { return partial_; }

private:
    VideoExport(std::string file, std::string partial, std::string program, double fps,
                const InterruptGuard* interrupts, VideoOptions options);
    bool start(const FrameView& frame);
    // Writes data to the frame pipe while keeping the sound pipe fed; false on failure.
    bool writeFrame(const uint8_t* data, size_t size);
    // Writes what sound is waiting, blocking until it is all written when wait is set.
    bool pumpSound(bool wait);
    bool fail(const std::string& why);
    // ffmpeg stopped or failed: its own last error line, once it has ended, joins ours.
    bool ffmpegFailed(const std::string& why);
    bool stopQuietly();
    void closePipes();
    int waitForProgram();  // exit status, or -1 when it did not exit normally

    std::string file_, partial_, program_;
    double fps_;
    const InterruptGuard* interrupts_;
    VideoOptions options_;
    pid_t child_ = -1;
    int frameFd_ = -1, soundFd_ = -1;
    int errorsFd_ = -1;  // ffmpeg's standard error, kept in memory for our own line
    int width_ = 0, height_ = 0;
    PixelLayout layout_ = PixelLayout::XRGB8888;
    std::vector<uint8_t> rows_;   // a frame with its rows packed, when the pitch has padding
    std::vector<uint8_t> sound_;  // sound bytes not yet taken by ffmpeg
    size_t soundStart_ = 0;       // first byte of sound_ not yet written
    uint64_t frames_ = 0;
    bool failed_ = false;
    bool finished_ = false;
};

}  // namespace zel
