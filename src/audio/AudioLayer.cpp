// Output through one SDL2 audio device that mixes every playing channel; the main thread owns
// the channels and the device's callback only advances their frames, both under one mutex.
#include "audio/AudioLayer.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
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

}  // namespace

AudioLayer::AudioLayer(const FileResolver& files, Clock* clock, bool followClock)
    : files_(files),
      ownClock_(clock ? nullptr : std::make_unique<SteadyClock>()),
      clock_(clock ? clock : ownClock_.get()),
      followClock_(followClock) {}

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
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        if (!toldSilent_)
            std::fprintf(stderr, "audio: no sound output (%s); the music plays silently\n",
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
                         "audio: no sound device could be opened (%s); the music plays silently\n",
                         SDL_GetError());
        toldSilent_ = true;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return;
    }
    deviceFrames_ = have.samples;
}

void AudioLayer::closeDevice() {
    if (device_ == 0) return;
    SDL_CloseAudioDevice(device_);  // waits for a running callback to finish
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    device_ = 0;
}

void AudioLayer::free() {
    closeDevice();
    std::lock_guard lock(mutex_);
    channels_.clear();
    initialised_ = false;
}

bool AudioLayer::start() {
    if (!initialised_) return false;
    if (device_) SDL_PauseAudioDevice(device_, 0);
    return true;
}

AudioHandle AudioLayer::add(std::vector<int16_t> pcm, bool module) {
    auto c = std::make_unique<Channel>();
    c->pcm = std::move(pcm);
    c->module = module;
    std::lock_guard lock(mutex_);
    const AudioHandle h = nextHandle_++;
    if (nextHandle_ == 0) nextHandle_ = 1;
    channels_[h] = std::move(c);
    return h;
}

AudioHandle AudioLayer::loadStream(std::string_view path) {
    if (!initialised_) return 0;
    std::vector<uint8_t> bytes;
    if (!files_.readAll(path, bytes)) {
        std::fprintf(stderr, "%s: music file is missing or cannot be read\n",
                     std::string(path).c_str());
        return 0;
    }
    std::vector<int16_t> pcm;
    if (!decodeStream(bytes, path, pcm)) return 0;
    return add(std::move(pcm), false);
}

AudioHandle AudioLayer::loadModule(std::string_view path) {
    if (!initialised_) return 0;
    std::vector<uint8_t> bytes;
    if (!files_.readAll(path, bytes)) {
        std::fprintf(stderr, "%s: music file is missing or cannot be read\n",
                     std::string(path).c_str());
        return 0;
    }
    std::vector<int16_t> pcm;
    if (!renderModule(bytes, path, pcm)) return 0;
    return add(std::move(pcm), true);
}

AudioLayer::Channel* AudioLayer::find(AudioHandle h) {
    auto it = channels_.find(h);
    return it == channels_.end() ? nullptr : it->second.get();
}

const AudioLayer::Channel* AudioLayer::find(AudioHandle h) const {
    auto it = channels_.find(h);
    return it == channels_.end() ? nullptr : it->second.get();
}

// Caller holds mutex_.
int64_t AudioLayer::heardFrame(const Channel& c) const {
    if (!c.playing) return c.frame;
    if (device_ == 0) {
        // Silent: the sound moves on with the clock from where play() left it.
        const uint32_t elapsed = clock_->millis() - c.playMillis;
        return std::min(c.frame + int64_t(elapsed) * kRate / 1000, c.frames());
    }
    // The last callback handed out frames up to c.frame; they are heard one buffer later, less
    // the time that has passed since.
    const int64_t sinceMix = (steadyNanos() - lastMixNanos_) * kRate / 1'000'000'000;
    const int64_t delay = std::clamp<int64_t>(deviceFrames_ - sinceMix, 0, deviceFrames_);
    return std::clamp<int64_t>(c.frame - delay, c.from, c.frames());
}

bool AudioLayer::play(AudioHandle h) {
    std::lock_guard lock(mutex_);
    Channel* c = find(h);
    if (!c) return false;
    if (c->module)
        c->frame = 0;
    else if (c->playing)
        return true;  // already going: no restart, no flush
    c->from = c->frame;
    c->playMillis = clock_->millis();
    c->playing = true;
    return true;
}

bool AudioLayer::setPosition(AudioHandle h, int64_t bytes) {
    std::lock_guard lock(mutex_);
    Channel* c = find(h);
    if (!c) return false;
    const int64_t frame = bytes / kBytesPerFrame;
    const bool inside = bytes >= 0 && frame <= c->frames();
    c->frame = std::clamp<int64_t>(frame, 0, c->frames());
    c->from = c->frame;
    c->playMillis = clock_->millis();
    return inside;
}

int64_t AudioLayer::position(AudioHandle h) const {
    std::lock_guard lock(mutex_);
    const Channel* c = find(h);
    return c ? heardFrame(*c) * kBytesPerFrame : -1;
}

int64_t AudioLayer::length(AudioHandle h) const {
    std::lock_guard lock(mutex_);
    const Channel* c = find(h);
    return c ? c->frames() * kBytesPerFrame : -1;
}

bool AudioLayer::playing(AudioHandle h) const {
    std::lock_guard lock(mutex_);
    const Channel* c = find(h);
    return c && c->playing && heardFrame(*c) < c->frames();
}

bool AudioLayer::spectrum(AudioHandle h, float* out) {
    std::unique_lock lock(mutex_);
    const Channel* c = find(h);
    if (!c) return false;
    const int64_t at = heardFrame(*c);
    const bool sounding = c->playing && at < c->frames();
    const int64_t from = c->from;
    lock.unlock();
    if (!sounding) {
        // Nothing is heard before play() or after the end.
        std::fill(out, out + kSpectrumBins, 0.0f);
        return true;
    }
    // Sound before the point play started from was never heard. Only this thread removes
    // channels, so the samples stay put while they are analysed.
    analyzer_.analyse(c->pcm.data() + from * 2, c->frames() - from, at - from, out);
    return true;
}

std::vector<AudioHandle> AudioLayer::playingHandles() const {
    std::lock_guard lock(mutex_);
    std::vector<AudioHandle> out;
    for (const auto& [h, c] : channels_)
        if (c->playing && heardFrame(*c) < c->frames()) out.push_back(h);
    return out;
}

const int16_t* AudioLayer::samples(AudioHandle h) const {
    std::lock_guard lock(mutex_);
    const Channel* c = find(h);
    return c ? c->pcm.data() : nullptr;
}

void AudioLayer::mixCallback(void* self, uint8_t* stream, int len) {
    static_cast<AudioLayer*>(self)->mix(reinterpret_cast<int16_t*>(stream), len / kBytesPerFrame);
}

void AudioLayer::mix(int16_t* out, int frames) {
    std::lock_guard lock(mutex_);
    // Summed in blocks on the stack: the callback thread must not allocate.
    constexpr int kBlock = 512;
    int32_t sum[kBlock * 2];
    for (int done = 0; done < frames; done += kBlock) {
        const int count = std::min(kBlock, frames - done);
        std::fill(sum, sum + count * 2, 0);
        for (auto& [handle, c] : channels_) {
            if (!c->playing) continue;
            const int64_t n = std::clamp<int64_t>(c->frames() - c->frame, 0, count);
            const int16_t* src = c->pcm.data() + c->frame * 2;
            for (int64_t i = 0; i < n * 2; ++i) sum[i] += src[i];
            c->frame += n;
        }
        int16_t* dst = out + done * 2;
        for (int i = 0; i < count * 2; ++i) dst[i] = int16_t(std::clamp(sum[i], -32768, 32767));
    }
    lastMixNanos_ = steadyNanos();
}

}  // namespace zel
