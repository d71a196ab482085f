// The sound system under Music: streams and modules decoded to memory, played through SDL2, with
// positions in bytes and a spectrum of what is heard. Without a device, or when told to follow
// the clock (captures), the play position is taken from the Clock, so runs are repeatable.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "audio/Spectrum.h"

namespace zel {

class Clock;
class FileResolver;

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

    // Load a file named as in the script, decoded whole; 0 (with one stderr line) on failure
    // or before init().
    AudioHandle loadStream(std::string_view path);
    AudioHandle loadModule(std::string_view path);

    // A stream plays on from its position, a module from its beginning.
    bool play(AudioHandle h);
    // Byte offset into the 16-bit stereo sound, rounded down to a whole frame. Outside the
    // sound: false, and the position goes to the nearer end, so a show started past the end of
    // its music stays silent rather than playing the music from the start.
    bool setPosition(AudioHandle h, int64_t bytes);
    // Byte offset being heard now; -1 for an unknown handle.
    int64_t position(AudioHandle h) const;
    // Length of the sound in bytes; -1 for an unknown handle.
    int64_t length(AudioHandle h) const;
    bool playing(AudioHandle h) const;
    // kSpectrumBins magnitudes around what is heard now (zeros when nothing is); false for an
    // unknown handle.
    bool spectrum(AudioHandle h, float* out);

    // For recording what is heard (video export): the handles playing now, in handle order, and
    // a handle's decoded sound, interleaved stereo, length(h) / kBytesPerFrame frames (null for
    // an unknown handle; valid until free()).
    std::vector<AudioHandle> playingHandles() const;
    const int16_t* samples(AudioHandle h) const;

private:
    struct Channel {
        std::vector<int16_t> pcm;  // interleaved stereo
        bool module = false;
        bool playing = false;
        int64_t frame = 0;  // next frame to mix (device) or the frame play started at (clock)
        int64_t from = 0;   // frame of the last play() or setPosition(); nothing before it is heard
        uint32_t playMillis =
            0;  // clock time of the last play() or setPosition(), for clock positions
        int64_t frames() const { return int64_t(pcm.size() / 2); }
    };

    AudioHandle add(std::vector<int16_t> pcm, bool module);
    Channel* find(AudioHandle h);
    const Channel* find(AudioHandle h) const;
    int64_t heardFrame(const Channel& c) const;
    void openDevice();
    void closeDevice();
    static void mixCallback(void* self, uint8_t* stream, int len);
    void mix(int16_t* out, int frames);

    const FileResolver& files_;
    std::unique_ptr<Clock> ownClock_;
    Clock* clock_;
    bool followClock_;
    bool initialised_ = false;
    bool toldSilent_ = false;
    uint32_t device_ = 0;       // SDL_AudioDeviceID
    int deviceFrames_ = 0;      // frames in the device's buffer, the delay until a frame is heard
    int64_t lastMixNanos_ = 0;  // steady time of the last callback, to place the heard frame
    AudioHandle nextHandle_ = 1;
    std::map<AudioHandle, std::unique_ptr<Channel>> channels_;
    mutable std::mutex mutex_;  // channels_ against the device's callback thread
    SpectrumAnalyzer analyzer_;
};

}  // namespace zel
