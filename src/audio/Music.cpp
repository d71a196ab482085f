// Load, start and free, in the order the show relies on: version check, init, load, start.
#include "audio/Music.h"

#include <cstdio>

namespace zel {

// Drives one soundtrack through the audio layer by handle. Both loaders go through prepare(),
// store the handle they get (0 on failure) and then start the output. The calls that act on the
// current soundtrack pick the module handle when it is nonzero, else the stream's, so a stream
// loaded beside a module stays unheard until freeLibrary() clears both.
Music::Music(AudioLayer& audio, MessageBoxFn messageBox)
    : audio_(audio), messageBox_(std::move(messageBox)) {}

bool Music::prepare() {
    if (audio_.version() != kExpectedVersion) {
        const char* text = "BASS version 2.0 was not loaded";
        const char* caption = "Incorrect BASS.DLL";
        if (messageBox_)
            messageBox_(caption, text);
        else
            std::fprintf(stderr, "zelvanor: %s: %s\n", caption, text);
        return false;
    }
    return audio_.init();
}

bool Music::loadModule(std::string_view path) {
    if (!prepare()) return false;
    module = audio_.loadModule(path);
    if (module == 0) return false;
    return audio_.start();
}

bool Music::loadStream(std::string_view path) {
    if (!prepare()) return false;
    stream = audio_.loadStream(path);
    if (stream == 0) return false;
    return audio_.start();
}

bool Music::play(int32_t positionTicks) {
    if (module) return audio_.play(module);
    // 64-bit product: a 32-bit one would wrap for starts past about three hours.
    audio_.setPosition(stream, int64_t(positionTicks) * kBytesPerTick);
    // Result ignored, so a start past the stream's end is not reported as failure.
    audio_.play(stream);
    return true;
}

bool Music::pause() {
    return audio_.pause(playingChannel());
}

bool Music::resume() {
    return audio_.resume(playingChannel());
}

bool Music::seek(double positionTicks) {
    const AudioHandle h = playingChannel();
    // Fractional ticks count: 1.5 gives 13230 bytes, which the layer rounds down to 13228, a whole
    // frame.
    return h != 0 && audio_.setPosition(h, int64_t(positionTicks * kBytesPerTick));
}

double Music::positionTicks() const {
    const int64_t bytes = audio_.position(playingChannel());
    return bytes > 0 ? double(bytes) / kBytesPerTick : 0.0;
}

void Music::freeLibrary() {
    audio_.free();
    module = 0;
    stream = 0;
}

bool Music::spectrum(float* out) {
    // Asks for the stream alone, so a playing module yields false.
    return stream && audio_.spectrum(stream, out);
}

double Music::lengthTicks() const {
    const int64_t bytes = audio_.length(playingChannel());
    return bytes > 0 ? double(bytes) / kBytesPerTick : 0.0;
}

bool Music::ended() const {
    // Without this test, having no handle before the start would count as ended.
    if (!started) return false;
    const AudioHandle h = playingChannel();
    return h == 0 || audio_.position(h) < 0 || audio_.position(h) >= audio_.length(h);
}

}  // namespace zel
