// The progress of a long fixed-step run on stderr: tick, frames done, frames per second and the
// time left. On a terminal one line is rewritten in place; elsewhere (a log) a line is added
// now and then.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace zel {

class ProgressLine {
public:
    // what: the run's name at the start of the line ("video", "benchmark"). terminal: rewrite
    // in place with \r.
    ProgressLine(std::FILE* out, std::string what, bool terminal);

    // After each frame. framesLeft below 0: not known.
    void update(double tick, uint64_t frames, int64_t framesLeft);
    // Ends the line on a terminal; the next output starts on a line of its own.
    void finish();

    // One line's text: rate is frames per second (0: not known yet).
    static std::string format(const std::string& what, double tick, uint64_t frames, double rate,
                              int64_t framesLeft);

private:
    std::FILE* out_;
    std::string what_;
    bool terminal_;
    int64_t startNanos_ = -1;
    uint64_t startFrames_ = 0;
    int64_t lastNanos_ = 0;
    size_t lastLength_ = 0;
};

}  // namespace zel
