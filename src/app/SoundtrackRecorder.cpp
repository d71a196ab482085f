// Mixing the playing channels into each video frame's share of the soundtrack.
#include "app/SoundtrackRecorder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace zel {

// Mixes one video frame's worth of sound from the playing channels, using the totals and positions
// kept from earlier calls to join each piece to the last.
void SoundtrackRecorder::record(const AudioLayer& audio, std::vector<int16_t>& out) {
    ++frames_;
    const int64_t total = std::llround(double(frames_) * AudioLayer::kRate / fps_);
    // The difference of rounded totals carries no error forward: 44100 Hz at 24 fps gives 1838,
    // then 1837.
    const int64_t count = std::max<int64_t>(total - written_, 0);
    written_ += count;

    std::vector<int32_t> sum(size_t(count) * 2, 0);
    std::vector<int16_t> sound(size_t(count) * 2);
    std::map<AudioHandle, int64_t> next;
    for (AudioHandle h : audio.playingHandles()) {
        const int64_t heard = audio.position(h) / AudioLayer::kBytesPerFrame;
        if (heard < 0) continue;
        int64_t from = heard;
        if (auto it = next_.find(h);
            it != next_.end() && std::llabs(it->second - heard) <= kSlackFrames)
            from = it->second;
        const int64_t n = audio.read(h, from, sound.data(), count);
        for (int64_t i = 0; i < n * 2; ++i) sum[size_t(i)] += sound[size_t(i)];
        // Advances by count even when read gave fewer frames, keeping pace with the clock.
        next[h] = from + count;
    }
    next_ = std::move(next);

    out.resize(sum.size());
    // Clamped only after summing, so opposite peaks can cancel.
    for (size_t i = 0; i < sum.size(); ++i) out[i] = int16_t(std::clamp(sum[i], -32768, 32767));
}

}  // namespace zel
