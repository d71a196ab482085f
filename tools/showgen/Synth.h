// Instruments of the soundtrack. Tonal voices are band-limited below about 2 kHz and the drums
// that reach higher are listed as bright events, so the player's beat value (bins at 2.6 kHz
// and 13.7 to 14.2 kHz) opens only on hats, claps and crashes.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace zel::showgen {

constexpr int kSampleRate = 44100;

// Bed: a faint steady tone on the centre of the beat value's 2.6 kHz bin. Between hits the
// beat value must stay above 0 (0 shows the outlines as well as a hit does) and at most 50.
enum class Instrument {
    Kick,
    Hat,
    OpenHat,
    Clap,
    Crash,
    Bass,
    Pad,
    Stab,
    Swell,
    Lead,
    Bell,
    Sub,
    Bed
};

struct Note {
    double start = 0;     // seconds
    double length = 0.1;  // seconds the key is held; tails ring on
    Instrument instrument = Instrument::Kick;
    double pitch = 57;  // MIDI note number
    double velocity = 1;
    double pan = 0;     // -1 left .. 1 right
    uint64_t seed = 1;  // noise of the drums
};

// True for the instruments with energy in the beat value's bins.
bool isBright(Instrument instrument);
// Seconds after the start until the note is silent (key length plus its tail).
double noteDuration(const Note& note);

// One block of the mix: dry stereo plus mono sends to the delay and the reverb.
struct Block {
    int64_t first = 0;  // frame index of sample 0
    std::vector<float> left, right, delaySend, reverbSend;
    explicit Block(int64_t first, int64_t frames);
};

// Single-cycle tables for the band-limited voices, built before rendering starts so that the
// render threads only read them.
class Wavetables {
public:
    enum Timbre { Saw, Soft, Hollow };
    void prepare(const std::vector<Note>& notes);
    const std::vector<float>& table(Timbre timbre, int harmonics) const;

private:
    std::map<std::pair<int, int>, std::unique_ptr<std::vector<float>>> tables_;
};

// Adds the part of `note` that falls inside the block. Every note is rendered from its own
// start, so blocks can be rendered in any order and give the same samples.
void renderNote(const Note& note, const Wavetables& tables, Block& block);

// Stateful effects applied block by block in time order.
class Effects {
public:
    Effects();
    // Turns the block's sends into the wet signal and adds it into left/right.
    void process(Block& block);

private:
    struct Comb {
        std::vector<float> line;
        size_t pos = 0;
        float store = 0;
    };
    struct Allpass {
        std::vector<float> line;
        size_t pos = 0;
    };
    std::vector<float> delayLeft_, delayRight_;
    size_t delayPos_ = 0;
    float delayLowLeft_ = 0, delayLowRight_ = 0;
    std::vector<Comb> combs_[2];
    std::vector<Allpass> allpasses_[2];
};

}  // namespace zel::showgen
