// Output through one SDL2 audio device that mixes every playing channel from its ring. The
// decoder thread is the ring's only writer while the device runs; the callback only reads
// frames the thread has published and publishes how far it has mixed, so it never waits on the
// decoder.
#include "audio/AudioLayer.h"

#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "audio/SoundDecoder.h"
#include "platform/Clock.h"
#include "platform/FileResolver.h"

namespace zel {

namespace {

int64_t steadyNanos() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

constexpr int64_t kHalfWindow = SpectrumAnalyzer::kFftSize / 2;

void dropAlsaMessage(const char*, int, const char*, int, const char*, ...) {}

// Without a sound card, libasound (which SDL loads for its ALSA driver) prints a screenful of
// its own lines before SDL gives up; ours says the same in one. It is reached at run time, so
// a machine without it needs nothing, and it stays loaded, since the handler is its setting.
void quietAlsa() {
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    void* lib = ::dlopen("libasound.so.2", RTLD_LAZY | RTLD_GLOBAL);
    if (lib == nullptr) return;
    auto set = reinterpret_cast<int (*)(Handler)>(::dlsym(lib, "snd_lib_error_set_handler"));
    if (set != nullptr) set(&dropAlsaMessage);
}

// The callback's part of SDL's lock, held only while the main thread swaps a channel's state.
class DeviceLock {
public:
    explicit DeviceLock(uint32_t device) : device_(device) {
        if (device_) SDL_LockAudioDevice(device_);
    }
    ~DeviceLock() {
        if (device_) SDL_UnlockAudioDevice(device_);
    }
    DeviceLock(const DeviceLock&) = delete;
    DeviceLock& operator=(const DeviceLock&) = delete;

private:
    uint32_t device_;
};

}  // namespace

AudioLayer::AudioLayer(const FileResolver& files, Clock* clock, bool followClock)
    : files_(files),
      ownClock_(clock ? nullptr : std::make_unique<SteadyClock>()),
      clock_(clock ? clock : ownClock_.get()),
      followClock_(followClock),
      window_(size_t(SpectrumAnalyzer::kFftSize) * 2) {}

AudioLayer::~AudioLayer() {
    free();
}

bool AudioLayer::init() {
    if (initialised_) return true;
    if (!followClock_) openDevice();
    initialised_ = true;
    return true;
}

void AudioLayer::openDevice() {
    quietAlsa();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        if (!toldSilent_)
            std::fprintf(stderr, "zelvanor: no sound output (%s); the music plays silently\n",
                         SDL_GetError());
        toldSilent_ = true;
        return;
    }
    SDL_AudioSpec want{};
    want.freq = kRate;
    want.format = AUDIO_S16SYS;
    want.channels = 2;
    want.samples = 1024;
    want.callback = &AudioLayer::mixCallback;
    want.userdata = this;
    SDL_AudioSpec have{};
    // No changes allowed: SDL converts to whatever the hardware wants behind the callback.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ == 0) {
        if (!toldSilent_)
            std::fprintf(stderr,
                         "zelvanor: no sound device could be opened (%s); the music plays "
                         "silently\n",
                         SDL_GetError());
        toldSilent_ = true;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return;
    }
    deviceFrames_ = have.samples;
    stopDecoder_ = false;
    decoder_ = std::thread(&AudioLayer::decodeLoop, this);
}

void AudioLayer::closeDevice() {
    if (device_ == 0) return;
    SDL_CloseAudioDevice(device_);  // waits for a running callback to finish
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    {
        std::lock_guard lock(decodeMutex_);
        stopDecoder_ = true;
    }
    decodeWake_.notify_all();
    decoder_.join();
    device_ = 0;
}

void AudioLayer::free() {
    closeDevice();
    channels_.clear();
    initialised_ = false;
}

bool AudioLayer::start() {
    if (!initialised_) return false;
    if (device_) SDL_PauseAudioDevice(device_, 0);
    return true;
}

AudioHandle AudioLayer::add(std::unique_ptr<SoundSource> source, bool module) {
    auto c = std::make_unique<Channel>();
    c->ring.resize(size_t(kRingFrames) * 2);
    c->length = source->length();
    c->lengthExact = source->lengthExact();
    c->source = std::move(source);
    c->module = module;
    std::lock_guard lock(decodeMutex_);
    DeviceLock device(device_);
    const AudioHandle h = nextHandle_++;
    if (nextHandle_ == 0) nextHandle_ = 1;
    channels_[h] = std::move(c);
    return h;
}

AudioHandle AudioLayer::loadStream(std::string_view path) {
    if (!initialised_) return 0;
    std::FILE* f = files_.open(path, "rb");
    std::unique_ptr<ByteSource> bytes = f ? fileBytes(f) : nullptr;
    if (!bytes) {
        std::fprintf(stderr, "zelvanor: %s: %s\n", std::string(path).c_str(),
                     files_.whyUnreadable(path).c_str());
        return 0;
    }
    auto source = openStream(std::move(bytes), path);
    return source ? add(std::move(source), false) : 0;
}

AudioHandle AudioLayer::loadModule(std::string_view path) {
    if (!initialised_) return 0;
    // Modules are small and libopenmpt reads them whole.
    std::vector<uint8_t> bytes;
    if (!files_.readAll(path, bytes)) {
        std::fprintf(stderr, "zelvanor: %s: %s\n", std::string(path).c_str(),
                     files_.whyUnreadable(path).c_str());
        return 0;
    }
    auto source = openModule(bytes, path);
    return source ? add(std::move(source), true) : 0;
}

AudioLayer::Channel* AudioLayer::find(AudioHandle h) const {
    auto it = channels_.find(h);
    return it == channels_.end() ? nullptr : it->second.get();
}

void AudioLayer::reposition(Channel& c, int64_t frame) const {
    c.source->seek(frame);
    c.ringBegin = c.source->position();
    c.ringEnd.store(c.ringBegin, std::memory_order_release);
    c.length = c.source->length();
    c.lengthExact = c.source->lengthExact();
}

void AudioLayer::fill(Channel& c, int64_t keepFrom, int64_t upTo) const {
    for (;;) {
        const int64_t end = c.ringEnd.load(std::memory_order_relaxed);
        if (end >= upTo || (c.lengthExact && end >= c.length)) return;
        const int64_t slot = end % kRingFrames;
        // Frames [end, end + n) take the slots of [end + n - kRingFrames, ...), which must be
        // older than what is kept.
        const int64_t n = std::min({upTo - end, kRingFrames - slot, keepFrom + kRingFrames - end});
        if (n <= 0) return;
        const int64_t got = c.source->read(c.ring.data() + slot * 2, n);
        c.ringBegin = std::max(c.ringBegin, end + got - kRingFrames);
        c.length = c.source->length();
        c.lengthExact = c.source->lengthExact();
        c.ringEnd.store(end + got, std::memory_order_release);
        if (got < n) return;
    }
}

void AudioLayer::ensure(Channel& c, int64_t lo, int64_t hi) const {
    lo = std::max<int64_t>(lo, 0);
    if (lo < c.ringBegin || lo > c.ringEnd.load(std::memory_order_relaxed)) reposition(c, lo);
    fill(c, lo, hi);
}

void AudioLayer::copyOut(const Channel& c, int64_t frame, int16_t* out, int64_t n) const {
    const int64_t end = c.ringEnd.load(std::memory_order_acquire);
    for (int64_t i = 0; i < n;) {
        const int64_t f = frame + i;
        if (f < c.ringBegin || f >= end) {
            out[2 * i] = out[2 * i + 1] = 0;
            ++i;
            continue;
        }
        const int64_t slot = f % kRingFrames;
        const int64_t run = std::min({n - i, end - f, kRingFrames - slot});
        std::memcpy(out + 2 * i, c.ring.data() + slot * 2, size_t(run) * 4);
        i += run;
    }
}

int64_t AudioLayer::heardFrame(Channel& c) const {
    const int64_t start = c.frame.load(std::memory_order_acquire);
    if (!c.playing) return start;
    if (device_ == 0) {
        // Silent: the sound moves on with the clock from where play() left it. The decoder is
        // taken past that point first, so the end of a sound whose length was an estimate is
        // known by the time it is heard.
        const uint32_t elapsed = clock_->millis() - c.playMillis;
        const int64_t at = start + int64_t(elapsed) * kRate / 1000;
        if (!c.lengthExact && at + kHalfWindow >= c.ringEnd.load(std::memory_order_relaxed))
            ensure(c, at - kHalfWindow, at + kHalfWindow + 1);
        return std::min<int64_t>(at, c.length);
    }
    // The last callback handed out frames up to c.frame; they are heard one buffer later, less
    // the time that has passed since.
    const int64_t sinceMix = (steadyNanos() - lastMixNanos_.load()) * kRate / 1'000'000'000;
    const int64_t delay = std::clamp<int64_t>(deviceFrames_ - sinceMix, 0, deviceFrames_);
    return std::min<int64_t>(std::max(start - delay, c.from), c.length);
}

// The main thread moves a channel: the callback leaves it alone meanwhile, and the ring is
// refilled from the new place before the callback comes back to it.
void AudioLayer::moveTo(Channel& c, int64_t frame, bool play) {
    {
        std::lock_guard lock(decodeMutex_);
        {
            DeviceLock device(device_);
            c.mixing = false;
        }
        if (frame < c.ringBegin || frame > c.ringEnd.load()) reposition(c, frame);
        if (device_) fill(c, frame, frame + kReadAhead / 4);
        DeviceLock device(device_);
        c.frame = std::min<int64_t>(frame, c.length);
        c.from = c.frame;
        c.playMillis = clock_->millis();
        c.playing = play;
        c.mixing = play;
    }
    decodeWake_.notify_one();
}

bool AudioLayer::play(AudioHandle h) {
    Channel* c = find(h);
    if (!c) return false;
    if (c->module) {
        moveTo(*c, 0, true);
        return true;
    }
    return resume(h);
}

bool AudioLayer::resume(AudioHandle h) {
    Channel* c = find(h);
    if (!c) return false;
    if (c->playing) return true;  // already going: no restart, no flush
    {
        std::lock_guard lock(decodeMutex_);
        DeviceLock device(device_);
        c->from = c->frame;
        c->playMillis = clock_->millis();
        c->playing = true;
        c->mixing = true;
    }
    decodeWake_.notify_one();
    return true;
}

bool AudioLayer::pause(AudioHandle h) {
    Channel* c = find(h);
    if (!c) return false;
    if (!c->playing) return true;
    std::lock_guard lock(decodeMutex_);
    const int64_t heard = heardFrame(*c);
    DeviceLock device(device_);
    c->playing = false;
    c->mixing = false;
    // What was handed to the device but not yet heard plays again on resuming; the ring
    // still holds it.
    c->frame = heard;
    return true;
}

bool AudioLayer::setPosition(AudioHandle h, int64_t bytes) {
    Channel* c = find(h);
    if (!c) return false;
    const int64_t frame = std::max<int64_t>(bytes / kBytesPerFrame, 0);
    moveTo(*c, frame, c->playing);
    // The seek has found out whether the sound reaches that far.
    return bytes >= 0 && frame <= c->length;
}

int64_t AudioLayer::position(AudioHandle h) const {
    Channel* c = find(h);
    return c ? heardFrame(*c) * kBytesPerFrame : -1;
}

int64_t AudioLayer::length(AudioHandle h) const {
    const Channel* c = find(h);
    return c ? c->length * kBytesPerFrame : -1;
}

bool AudioLayer::playing(AudioHandle h) const {
    Channel* c = find(h);
    return c && c->playing && heardFrame(*c) < c->length;
}

bool AudioLayer::spectrum(AudioHandle h, float* out) {
    Channel* c = find(h);
    if (!c) return false;
    const int64_t at = heardFrame(*c);
    if (!c->playing || at >= c->length) {
        // Nothing is heard before play() or after the end.
        std::fill(out, out + kSpectrumBins, 0.0f);
        return true;
    }
    // Sound before the point play started from was never heard, and none comes after the end.
    const int64_t first = at - kHalfWindow, lo = std::max(first, c->from);
    {
        std::lock_guard lock(decodeMutex_);
        if (device_ == 0) ensure(*c, lo, at + kHalfWindow);
        const int64_t hi = std::min<int64_t>(at + kHalfWindow, c->length);
        std::fill(window_.begin(), window_.end(), int16_t(0));
        if (hi > lo) copyOut(*c, lo, window_.data() + (lo - first) * 2, hi - lo);
    }
    analyzer_.analyse(window_.data(), SpectrumAnalyzer::kFftSize, kHalfWindow, out);
    return true;
}

std::vector<AudioHandle> AudioLayer::playingHandles() const {
    std::vector<AudioHandle> out;
    for (const auto& [h, c] : channels_)
        if (c->playing && heardFrame(*c) < c->length) out.push_back(h);
    return out;
}

int64_t AudioLayer::read(AudioHandle h, int64_t frame, int16_t* out, int64_t frames) const {
    Channel* c = find(h);
    if (!c) return -1;
    std::lock_guard lock(decodeMutex_);
    // In pieces that fit the ring with room to spare.
    constexpr int64_t kPiece = kRingFrames / 2;
    for (int64_t done = 0; done < frames;) {
        const int64_t n = std::min(kPiece, frames - done);
        if (device_ == 0) ensure(*c, frame + done, frame + done + n);
        copyOut(*c, frame + done, out + done * 2, n);
        done += n;
    }
    return std::clamp<int64_t>(c->length - frame, 0, frames);
}

void AudioLayer::decodeLoop() {
    std::unique_lock lock(decodeMutex_);
    while (!stopDecoder_) {
        for (auto& [h, c] : channels_) {
            if (!c->playing) continue;
            const int64_t mixed = c->frame.load(std::memory_order_acquire);
            try {
                // Behind the callback (the thread was held up): go on from where it is.
                if (mixed > c->ringEnd.load(std::memory_order_relaxed) &&
                    !(c->lengthExact && c->ringEnd >= c->length))
                    reposition(*c, mixed);
                fill(*c, mixed - kKeepBehind, mixed + kReadAhead);
            } catch (const std::exception&) {
                // No memory for the decoder's buffers: the sound ends where decoding stopped,
                // and the thread goes on serving the others.
                c->length = c->ringEnd.load();
                c->lengthExact = true;
            }
        }
        // A tenth of the read-ahead: the ring never runs low while the thread gets its turns.
        decodeWake_.wait_for(lock, std::chrono::milliseconds(200));
    }
}

void AudioLayer::mixCallback(void* self, uint8_t* stream, int len) {
    static_cast<AudioLayer*>(self)->mix(reinterpret_cast<int16_t*>(stream), len / kBytesPerFrame);
}

void AudioLayer::mix(int16_t* out, int frames) {
    // Summed in blocks on the stack: the callback thread must not allocate.
    constexpr int kBlock = 512;
    int32_t sum[kBlock * 2];
    for (int done = 0; done < frames; done += kBlock) {
        const int count = std::min(kBlock, frames - done);
        std::fill(sum, sum + count * 2, 0);
        for (auto& [handle, c] : channels_) {
            if (!c->mixing.load(std::memory_order_acquire)) continue;
            const int64_t at = c->frame.load(std::memory_order_relaxed);
            const int64_t end = c->ringEnd.load(std::memory_order_acquire);
            const int64_t n = std::clamp<int64_t>(end - at, 0, count);
            for (int64_t i = 0; i < n;) {
                const int64_t slot = (at + i) % kRingFrames;
                const int64_t run = std::min(n - i, kRingFrames - slot);
                const int16_t* src = c->ring.data() + slot * 2;
                for (int64_t k = 0; k < run * 2; ++k) sum[i * 2 + k] += src[k];
                i += run;
            }
            // A decoder that fell behind leaves a gap, and the sound keeps time with the show;
            // at the end of the sound the position stays there.
            const bool over = c->lengthExact.load() && at + n >= c->length.load();
            c->frame.store(over ? at + n : at + count, std::memory_order_release);
        }
        int16_t* dst = out + done * 2;
        for (int i = 0; i < count * 2; ++i) dst[i] = int16_t(std::clamp(sum[i], -32768, 32767));
    }
    lastMixNanos_ = steadyNanos();
}

}  // namespace zel
