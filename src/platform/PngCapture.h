// Capture targets for presented frames: numbered PNG files, or nothing at all (headless).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/FrameSink.h"

struct SDL_Thread;

namespace zel {

// Frames are copied at present and compressed by worker threads, so drawing the next frame
// overlaps writing the last ones; files keep the order frames were presented in.
class PngCaptureSink final : public FrameSink {
public:
    // Makes the directory when it is missing; null, with one line on stderr, when it cannot.
    // threads 0 picks from the core count.
    static std::unique_ptr<PngCaptureSink> create(const std::string& directory, int threads = 0);
    ~PngCaptureSink() override;  // writes what is queued
    PngCaptureSink(const PngCaptureSink&) = delete;
    PngCaptureSink& operator=(const PngCaptureSink&) = delete;

    // Queues DIR/frame-00000.png, frame-00001.png, ... as 24-bit RGB. False once any frame
    // could not be written (that frame's file and fault are on stderr).
    bool present(const FrameView& frame) override;
    // Waits until every queued frame is on disk; false when any failed.
    bool finish();
    bool failed() const { return failed_.load(); }
    uint64_t framesWritten() const { return written_.load(); }
    const std::string& directory() const { return dir_; }

    static std::string frameFileName(uint64_t index);  // "frame-00042.png"
    // Frame files in the folder numbered from `from` on, which this capture did not write:
    // what is left of an earlier, longer one. Their count, and the first of them in first.
    uint64_t staleFrames(uint64_t from, uint64_t& first) const;

private:
    struct Job {
        uint64_t index = 0;
        int width = 0, height = 0, pitch = 0;
        PixelLayout layout = PixelLayout::XRGB8888;
        std::vector<uint8_t> pixels;
    };

    explicit PngCaptureSink(std::string dir) : dir_(std::move(dir)) {}
    void work();
    static int workerMain(void* self);
    bool write(const Job& job) const;

    std::string dir_;
    // SDL's threads, so the per-thread error text SDL keeps is freed when each one ends.
    std::vector<SDL_Thread*> workers_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Job> queue_;
    size_t maxQueued_ = 2;
    int busy_ = 0;
    bool stopping_ = false;
    uint64_t next_ = 0;
    std::atomic<uint64_t> written_{0};
    std::atomic<bool> failed_{false};
};

// Headless play: frames are drawn and dropped.
class DiscardSink final : public FrameSink {
public:
    bool present(const FrameView&) override {
        ++presented_;
        return true;
    }
    uint64_t framesPresented() const { return presented_; }

private:
    uint64_t presented_ = 0;
};

}  // namespace zel
