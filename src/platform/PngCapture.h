// Capture targets for presented frames: numbered PNG files, or nothing at all (headless).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/FrameSink.h"

namespace zel {

class PngCaptureSink final : public FrameSink {
public:
    // Makes the directory when it is missing; null, with one line on stderr, when it cannot.
    static std::unique_ptr<PngCaptureSink> create(const std::string& directory);

    // Writes DIR/frame-00000.png, frame-00001.png, ... as 24-bit RGB; false (with one line on
    // stderr) when a file cannot be written.
    bool present(const FrameView& frame) override;
    uint64_t framesWritten() const { return written_; }
    const std::string& directory() const { return dir_; }

    static std::string frameFileName(uint64_t index);  // "frame-00042.png"

private:
    explicit PngCaptureSink(std::string dir) : dir_(std::move(dir)) {}
    std::string dir_;
    uint64_t written_ = 0;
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
