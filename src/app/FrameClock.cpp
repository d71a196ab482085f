// The stopping rules of fixed-step runs.
#include "app/FrameClock.h"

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

}  // namespace zel
