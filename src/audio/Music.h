// The show's soundtrack: one stream or tracker module on the audio layer, started at a timeline
// position and replaced at a music switch.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "audio/AudioLayer.h"

namespace zel {

// (caption, text), as the platform's message box takes them.
using MessageBoxFn = std::function<void(const char* caption, const char* text)>;

class Music {
public:
    // The layer version this code was written against.
    static constexpr uint32_t kExpectedVersion = 2;
    static constexpr int64_t kBytesPerTick = 8820;  // 50 ms of 44100 Hz 16-bit stereo
    static constexpr int kSpectrumBins = AudioLayer::kSpectrumBins;

    // messageBox shows the wrong-version message; empty: the message goes to stderr.
    explicit Music(AudioLayer& audio, MessageBoxFn messageBox = {});
    Music(const Music&) = delete;
    Music& operator=(const Music&) = delete;

    // Script paths, opened through the layer's file resolver.
    bool loadModule(std::string_view path);
    bool loadStream(std::string_view path);
    // Starts a module from its beginning (position ignored; false when it cannot play), or the
    // stream at position ticks in (true whatever happens, the show goes on either way).
    bool play(int32_t positionTicks);
    // Holds the soundtrack where it is heard, and plays it on from there.
    bool pause();
    bool resume();
    // Moves the soundtrack, stream or module, to positionTicks in, exact to the sample; it goes
    // on playing or stays paused. False past its end (it is then at its end) or without music.
    bool seek(double positionTicks);
    // Where the soundtrack is heard, in ticks; 0 without music.
    double positionTicks() const;
    // Frees the whole audio layer; the handles go with it.
    void freeLibrary();

    // 1024 magnitudes of the stream being heard, zeros before it starts and after it ends;
    // false without a stream (out is left as it was, so the previous spectrum stays in use).
    bool spectrum(float* out);
    // Length of the loaded soundtrack in ticks, known without decoding it (for MP3 and modules
    // the file's estimate until the end has been decoded; exact near the end); 0 when none is
    // loaded.
    double lengthTicks() const;
    // Started, and the soundtrack has played to its end (or is gone).
    bool ended() const;

    AudioHandle module = 0;
    AudioHandle stream = 0;
    bool started = false;  // set by the timeline once the music has been started

private:
    bool prepare();
    AudioHandle playingChannel() const { return module ? module : stream; }

    AudioLayer& audio_;
    MessageBoxFn messageBox_;
};

}  // namespace zel
