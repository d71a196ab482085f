// The stopping rules of fixed-step runs.
#include "app/FrameClock.h"

#include <algorithm>
#include <cmath>

namespace zel {

bool FrameSchedule::draws(int64_t k, const ShowLength& show) const {
    double t = tickOf(k);
    if (frames_ || until_) {
        if (frames_ && k >= *frames_) return false;
        if (until_ && t > *until_) return false;
        return true;
    }
    if (show.hasMusic) return !(show.musicEnded && show.musicEnded(t));
    return t <= show.lastTimedTick;
}

std::optional<int64_t> FrameSchedule::bound() const {
    if (!frames_ && !until_) return std::nullopt;
    int64_t n = frames_ ? *frames_ : INT64_MAX;
    if (until_) {
        // Frames whose tick is at most until_, as draws() has them.
        const double span = (double(*until_) - offset_) * fps_ / 20.0;
        int64_t upTo = span < 0 ? 0 : int64_t(std::floor(span + 1e-9)) + 1;
        while (upTo > 0 && tickOf(upTo - 1) > *until_) --upTo;
        while (tickOf(upTo) <= *until_) ++upTo;
        n = std::min(n, upTo);
    }
    return n;
}

}  // namespace zel
