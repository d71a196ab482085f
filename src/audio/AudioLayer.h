// The sound system under Music: streams and modules decoded as they play into a few seconds of
// ring per sound, played through SDL2, with positions in bytes and a spectrum of what is heard.
// With a device a thread of its own decodes ahead of the output. Without a device, or when told
// to follow the clock (captures), the play position is taken from the Clock and the decoder is
// driven from it on the caller's thread, so runs are repeatable.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "audio/Spectrum.h"

namespace zel {

class Clock;
class FileResolver;
class SoundSource;

// Zero is never a valid handle.
using AudioHandle = uint32_t;

class AudioLayer {
public:
    static constexpr uint32_t kVersion = 2;
    static constexpr int kRate = 44100;
    static constexpr int kBytesPerFrame = 4;  // 16-bit stereo
    static constexpr int kSpectrumBins = SpectrumAnalyzer::kBins;

    // files: where script paths are opened. clock: time for silent playback; null uses a steady
    // clock of the layer's own. followClock: never open a device, always take positions from
    // the clock (captures).
    AudioLayer(const FileResolver& files, Clock* clock, bool followClock);
    virtual ~AudioLayer();
    AudioLayer(const AudioLayer&) = delete;
    AudioLayer& operator=(const AudioLayer&) = delete;

    virtual uint32_t version() const { return kVersion; }

    // Opens the output (or falls back to silent playback, saying so once on stderr). Succeeds
    // when already initialised.
    bool init();
    // Stops all sound, closes the output and forgets every handle; init() may follow.
    void free();
    // Lets the output run; false before init().
    bool start();
    bool initialised() const { return initialised_; }
    // A device is producing the sound (false: silent, positions from the clock).
    bool audible() const { return device_ != 0; }

    // Opens a file named as in the script; only its first block is decoded. 0 (with one stderr
    // line) on failure or before init().
    AudioHandle loadStream(std::string_view path);
    AudioHandle loadModule(std::string_view path);

    // A stream plays on from its position, a module from its beginning.
    bool play(AudioHandle h);
    // Holds the sound where it is heard now; resume() goes on from there.
    bool pause(AudioHandle h);
    bool resume(AudioHandle h);
    // Byte offset into the 16-bit stereo sound, rounded down to a whole frame, exact to the
    // sample; playing or paused stays as it was. Outside the sound: false, and the position goes
    // to the nearer end, so a show started past the end of its music stays silent rather than
    // playing the music from the start.
    bool setPosition(AudioHandle h, int64_t bytes);
    // Byte offset being heard now; -1 for an unknown handle.
    int64_t position(AudioHandle h) const;
    // Length of the sound in bytes, without decoding it: the file's own count (for MP3 and
    // modules an estimate) until the decoder has met the end, exact from then on; -1 for an
    // unknown handle. Near the position heard it is always exact.
    int64_t length(AudioHandle h) const;
    bool playing(AudioHandle h) const;
    // kSpectrumBins magnitudes around what is heard now (zeros when nothing is); false for an
    // unknown handle.
    bool spectrum(AudioHandle h, float* out);

    // For recording what is heard (video export): the handles playing now, in handle order, and
    // frames [frame, frame + frames) of a handle's sound, interleaved stereo; returns how many
    // there are before the end (-1 for an unknown handle). Without a device the decoder goes
    // where it is asked; with one only what it holds around the play position is there, and
    // the rest reads as silence.
    std::vector<AudioHandle> playingHandles() const;
    int64_t read(AudioHandle h, int64_t frame, int16_t* out, int64_t frames) const;

private:
    // Decoded sound is held in a ring per channel: frame f in slot f % kRingFrames.
    static constexpr int64_t kRingFrames = 4 * kRate;
    // What the decoder thread keeps behind the mixed frame (the device's buffer and half a
    // spectrum window, with room to spare) and decodes ahead of it.
    static constexpr int64_t kKeepBehind = kRate / 2;
    static constexpr int64_t kReadAhead = 2 * kRate;

    struct Channel {
        std::unique_ptr<SoundSource> source;  // its read position is ringEnd
        bool module = false;
        bool playing = false;
        // Next frame to mix (device) or the frame play started at (clock). The callback
        // advances it; the main thread sets it with the callback held off.
        std::atomic<int64_t> frame{0};
        std::atomic<bool> mixing{false};  // the callback mixes it
        int64_t from = 0;  // frame of the last play() or setPosition(); nothing before it is heard
        uint32_t playMillis = 0;          // clock time of the last play() or setPosition()
        std::vector<int16_t> ring;        // interleaved stereo, kRingFrames frames
        int64_t ringBegin = 0;            // oldest frame held
        std::atomic<int64_t> ringEnd{0};  // one past the newest; published after the samples
        std::atomic<int64_t> length{0};   // frames, as the source knows them
        std::atomic<bool> lengthExact{false};
    };

    AudioHandle add(std::unique_ptr<SoundSource> source, bool module);
    Channel* find(AudioHandle h) const;
    int64_t heardFrame(Channel& c) const;
    // Decoding into the ring, by whoever holds decodeMutex_ (or the only thread, without a
    // device). Frames before keepFrom may be dropped to make room.
    void reposition(Channel& c, int64_t frame) const;
    void fill(Channel& c, int64_t keepFrom, int64_t upTo) const;
    // Without a device: make the ring hold [lo, hi), as far as the sound goes.
    void ensure(Channel& c, int64_t lo, int64_t hi) const;
    // Frames [frame, frame + n) from the ring, silence for what it does not hold.
    void copyOut(const Channel& c, int64_t frame, int16_t* out, int64_t n) const;
    void moveTo(Channel& c, int64_t frame, bool play);
    void openDevice();
    void closeDevice();
    void decodeLoop();
    static void mixCallback(void* self, uint8_t* stream, int len);
    void mix(int16_t* out, int frames);

    const FileResolver& files_;
    std::unique_ptr<Clock> ownClock_;
    Clock* clock_;
    bool followClock_;
    bool initialised_ = false;
    bool toldSilent_ = false;
    uint32_t device_ = 0;   // SDL_AudioDeviceID
    int deviceFrames_ = 0;  // frames in the device's buffer, the delay until a frame is heard
    std::atomic<int64_t> lastMixNanos_{0};  // steady time of the last callback
    AudioHandle nextHandle_ = 1;
    // Channels are added and removed by the main thread with the decoder and the callback held
    // off; the callback never waits on anything but SDL's own lock, taken only for such swaps.
    std::map<AudioHandle, std::unique_ptr<Channel>> channels_;
    // The decoder: held while a ring is written, so the main thread can read one whole.
    mutable std::mutex decodeMutex_;
    std::condition_variable decodeWake_;
    bool stopDecoder_ = false;
    std::thread decoder_;
    SpectrumAnalyzer analyzer_;
    std::vector<int16_t> window_;  // the frames a spectrum is taken of
};

}  // namespace zel
