// Progress lines, throttled so that writing them costs nothing next to drawing.
#include "app/ProgressLine.h"

#include <chrono>
#include <cmath>

namespace zel {

namespace {

// Turns per-frame calls into occasional progress lines. The first update() only records the
// starting time and frame count; later ones return early until the interval has passed, then print
// the average rate since that start and the time left derived from it. finish() ends a line that
// was being rewritten in place.
int64_t nowNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The shorter interval is for a line rewritten in place, the longer one for a log that grows with
// each line.
constexpr int64_t kTerminalEvery = 250'000'000;  // ns
constexpr int64_t kLogEvery = 10'000'000'000;

}  // namespace

ProgressLine::ProgressLine(std::FILE* out, std::string what, bool terminal)
    : out_(out), what_(std::move(what)), terminal_(terminal) {}

std::string ProgressLine::format(const std::string& what, double tick, uint64_t frames, double fps,
                                 int64_t framesLeft) {
    char text[160];
    // A video writes its frames; other runs only draw them.
    const char* done = what == "video" ? "written" : "drawn";
    int n = std::snprintf(text, sizeof text, "%s: tick %.1f, %llu frames %s, %.1f fps",
                          what.c_str(), tick, static_cast<unsigned long long>(frames), done, fps);
    if (framesLeft >= 0 && fps > 0) {
        // Rounded to whole seconds before the split: 1500 frames left at 20 fps are 75 s, shown as
        // 1:15.
        const long long left = std::llround(double(framesLeft) / fps);
        std::snprintf(text + n, sizeof text - size_t(n), ", %lld:%02lld left", left / 60,
                      left % 60);
    } else {
        std::snprintf(text + n, sizeof text - size_t(n), ", time left not known yet");
    }
    return text;
}

void ProgressLine::update(double tick, uint64_t frames, int64_t framesLeft) {
    const int64_t now = nowNanos();
    if (startNanos_ < 0) {
        startNanos_ = lastNanos_ = now;
        startFrames_ = frames;
        return;  // no rate from a single frame
    }
    if (now - lastNanos_ < (terminal_ ? kTerminalEvery : kLogEvery)) return;
    lastNanos_ = now;
    // The first frame is not counted, since its time was not measured. The interval test above
    // keeps the divisor above zero.
    const double rate = double(frames - startFrames_) / (double(now - startNanos_) * 1e-9);
    std::string line = format(what_, tick, frames, rate, framesLeft);
    if (terminal_) {
        // Blanks over the rest of a longer previous line.
        const size_t length = line.size();
        if (length < lastLength_) line.append(lastLength_ - length, ' ');
        // The length without the blanks is kept: a line of 60 after one of 64 gets 4 blanks, and
        // the next is compared with 60.
        lastLength_ = length;
        std::fprintf(out_, "\r%s", line.c_str());
    } else {
        std::fprintf(out_, "%s\n", line.c_str());
    }
    std::fflush(out_);
}

void ProgressLine::finish() {
    // Nothing is added when no line was printed, or in a log, whose lines are already ended.
    if (terminal_ && lastLength_ > 0) {
        std::fputc('\n', out_);
        std::fflush(out_);
    }
    lastLength_ = 0;
}

}  // namespace zel
