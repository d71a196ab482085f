// The score of the show and its rendering. Sections follow the scenes: awakening, lattice,
// pulse, core (after the white flash), rush, core again, orbit, finale and the title.
#include "Soundtrack.h"

#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

#include "Vec.h"

namespace zel::showgen {

// Composes the music as a time-sorted list of notes and renders it to a stereo MP3. Section
// boundaries come from one table of 0.05-second ticks; one function per section turns bars and
// beats into absolute seconds and appends notes to a shared Score, which composeSoundtrack sorts.
// writeSoundtrack then passes fixed-size blocks through three stages: a pool of workers renders
// notes, one mixer thread applies effects, gain and fades, and the calling thread encodes. The
// stages share the mutex, the condition variable and the block slots, and the count of consumed
// blocks holds the workers back so that memory stays bounded.
const std::vector<int>& sectionTicks() {
    static const std::vector<int> ticks = {1024, 2110, 3260, 4100, 4788, 5438, 6408, 7340};
    return ticks;
}

namespace {

// Applied to each frame in the mixer thread after the effects. Score::bed divides by it, so
// changing the gain leaves the level intended for the beds as it was.
constexpr double kMasterGain = 0.45;

struct Chord {
    int root;                // bass note, MIDI
    std::vector<int> tones;  // pad voicing, MIDI
};

// kAm9 has a fifth tone, 71, which sounds in pads only: the arpeggio order goes no higher than
// index 3.
const Chord kAm{45, {57, 60, 64, 67}}, kAm9{45, {57, 60, 64, 67, 71}}, kF{41, {53, 57, 60, 64}},
    kC{48, {55, 60, 64, 67}}, kG{43, {55, 59, 62, 67}}, kEm{40, {55, 59, 62, 64}},
    kDm{38, {57, 60, 62, 65}}, kBb{46, {57, 58, 62, 65}}, kE{40, {56, 59, 64, 68}},
    kD{38, {57, 62, 66, 69}};

// The theme: eight bars in A minor as (beat, length in beats, MIDI) per bar.
struct Tone {
    double beat, length;
    int pitch;
};
// Each bar's lengths add up to four beats, so the melody has no rests of its own. theme() wraps
// its bar index at eight to match this table.
const std::vector<std::vector<Tone>> kTheme = {
    {{0, 1, 69}, {1, 0.5, 72}, {1.5, 0.5, 76}, {2, 1, 74}, {3, 1, 72}},
    {{0, 2, 71}, {2, 1, 67}, {3, 1, 71}},
    {{0, 1, 72}, {1, 0.5, 76}, {1.5, 0.5, 81}, {2, 1, 79}, {3, 1, 76}},
    {{0, 3, 77}, {3, 1, 76}},
    {{0, 1, 74}, {1, 0.5, 77}, {1.5, 0.5, 81}, {2, 1, 79}, {3, 1, 77}},
    {{0, 2, 76}, {2, 1, 72}, {3, 1, 76}},
    {{0, 1, 74}, {1, 0.5, 72}, {1.5, 0.5, 71}, {2, 1, 72}, {3, 1, 71}},
    {{0, 4, 69}}};
// One chord per bar of kTheme. Sections that index this with bar % 8 must start the theme on a
// multiple of eight bars, or melody and harmony drift apart.
const std::vector<Chord> kThemeChords = {kAm, kG, kAm, kF, kDm, kC, kG, kAm};

// One section: its span in seconds and how many 4/4 bars fill it exactly.
struct Section {
    // Times are seconds from the start of the track. The tempo follows from the span: 51.2 s over
    // 24 bars gives 51.2 / 96 = 0.533 s per beat. Changing `bars` therefore alters the tempo and
    // leaves the section boundaries where they are.
    double start, end;
    int bars;
    double beat() const { return (end - start) / (bars * 4); }
    // Bars and beats count from zero and may be fractional. With 0.533 s per beat and a start of
    // 0, at(8, 1.5) is 33.5 beats, or about 17.87 s.
    double at(double bar, double beat = 0) const { return start + (bar * 4 + beat) * this->beat(); }
};

// Collects notes in the order the section functions write them, which is not time order: a section
// lays down its drums and chords first and then goes back for the theme. Times and lengths passed
// in are absolute seconds, so callers convert beats through Section first.
class Score {
public:
    void add(Instrument i, double t, double length, double pitch, double velocity, double pan = 0) {
        Note n;
        n.start = t;
        n.length = length;
        n.instrument = i;
        n.pitch = pitch;
        n.velocity = velocity;
        n.pan = pan;
        // The seed comes from the note's position in the list, so each run gives the same seeds.
        // Inserting or moving a call shifts the seeds of the notes added after it. They are set
        // before the sort, which carries them along.
        n.seed = 0x5EED0000ull + notes.size();
        notes.push_back(n);
    }
    // The drum helpers pass fixed lengths in seconds, so these do not stretch with a section's
    // tempo, and a pitch of 0.
    void kick(double t, double v = 1) { add(Instrument::Kick, t, 0.1, 0, v); }
    void hat(double t, double v, double pan = 0.15) { add(Instrument::Hat, t, 0.05, 0, v, pan); }
    void openHat(double t, double v, double pan = -0.15) {
        add(Instrument::OpenHat, t, 0.2, 0, v, pan);
    }
    void clap(double t, double v = 0.7) { add(Instrument::Clap, t, 0.1, 0, v); }
    void crash(double t, double v = 0.8) { add(Instrument::Crash, t, 1, 0, v, 0.2); }
    void pad(double t, double length, const Chord& c, double v) {
        // Spreads the tones evenly from -0.3 to 0.3; four tones land at -0.3, -0.1, 0.1 and 0.3.
        // The max() avoids dividing by zero for a chord of one tone.
        for (size_t k = 0; k < c.tones.size(); ++k)
            add(Instrument::Pad, t, length, c.tones[k], v,
                -0.3 + 0.6 * k / std::max<size_t>(1, c.tones.size() - 1));
    }
    void stab(double t, const Chord& c, double v) {
        for (int p : c.tones) add(Instrument::Stab, t, 0.25, p + 12, v);
    }
    void swell(double t, double length, const Chord& c, double v) {
        for (int p : c.tones) add(Instrument::Swell, t, length, p, v);
    }
    void bass(double t, double length, int pitch, double v) {
        add(Instrument::Bass, t, length, pitch, v);
    }
    void lead(double t, double length, double pitch, double v, double pan = 0.1) {
        add(Instrument::Lead, t, length, pitch, v, pan);
    }
    void bell(double t, double pitch, double v, double ring = 1, double pan = 0) {
        add(Instrument::Bell, t, ring, pitch, v, pan);
    }
    void sub(double t, double length, int pitch, double v) {
        add(Instrument::Sub, t, length, pitch, v);
    }
    // The bed under a section whose scene scales the beat value by `levelScale`: a beat value
    // of about 18 there, which keeps the gated outlines hidden until a hat, clap or crash.
    void bed(const Section& s, double levelScale) {
        // Dividing by kMasterGain cancels the gain the mixer applies later. For a levelScale of 60
        // this is 18 / 48000 = 0.000375, then / 0.45, a velocity of about 0.00083. Velocity and
        // scale are inversely related, so a section with a smaller scale gets a louder bed.
        add(Instrument::Bed, s.start, s.end - s.start, 0,
            18.0 / (80 * 10 * levelScale) / kMasterGain);
    }

    // The theme from `bar`, shifted by `transpose` semitones.
    void theme(const Section& s, int bar, int transpose, double v, bool onBells = false,
               int bars = 8) {
        for (int b = 0; b < bars; ++b)
            for (const Tone& t : kTheme[b % 8]) {
                // The factor 0.92 leaves a short gap before the next lead note. Bells ignore this
                // length: their ring is 0.6 + 0.2 per beat, so a four-beat note rings for 1.4
                // whatever the tempo.
                double when = s.at(bar + b, t.beat), length = t.length * s.beat() * 0.92;
                if (onBells)
                    bell(when, t.pitch + transpose, v, 0.6 + 0.2 * t.length, 0.25);
                else
                    lead(when, length, t.pitch + transpose, v);
            }
    }
    // Broken chord in eighths (or sixteenths) over the pad voicing, an octave up.
    void arpeggio(const Section& s, int bar, const Chord& c, double v, bool sixteenths,
                  bool onBells) {
        int steps = sixteenths ? 16 : 8;
        const int order[8] = {0, 1, 2, 3, 2, 1, 3, 1};
        for (int k = 0; k < steps; ++k) {
            // The modulo keeps the index inside voicings of fewer than four tones; an empty chord
            // would divide by zero here.
            int tone = c.tones[order[k % 8] % c.tones.size()] + 12;
            // Both step counts fill exactly one bar: 8 steps are 0.5 beat apart, 16 steps 0.25.
            // The sixteenth version runs through the order table twice.
            double when = s.at(bar, k * 4.0 / steps);
            if (onBells)
                bell(when, tone, v, 0.5, k % 2 ? 0.4 : -0.4);
            else
                lead(when, s.beat() * 4.0 / steps * 0.6, tone, v, k % 2 ? 0.3 : -0.3);
        }
    }

    std::vector<Note> notes;
};

// Valid for index 0 to 8, one more than the table has entries: the first section starts at 0 and
// the last ends with the track. Index 2 runs from 2110 * 0.05 = 105.5 s to 3260 * 0.05 = 163 s.
// Neighbours share a boundary, so there is no gap or overlap between sections.
Section section(int index, int bars) {
    const std::vector<int>& t = sectionTicks();
    double start = index == 0 ? 0.0 : t[index - 1] * 0.05;
    double end = index < static_cast<int>(t.size()) ? t[index] * 0.05 : kSoundtrackSeconds;
    return {start, end, bars};
}

// Awakening: pads and bells over silence, the pulse arriving late.
void awakening(Score& m) {
    Section s = section(0, 24);
    const Chord prog[4] = {kAm9, kF, kC, kG};
    // Steps two bars at a time because each chord is held for two; bar / 2 picks the chord. The
    // sub joins at bar 8 and the bells at bar 4, with pads and bells growing louder along the way.
    for (int bar = 0; bar < 24; bar += 2) {
        const Chord& c = prog[(bar / 2) % 4];
        m.pad(s.at(bar), 2 * 4 * s.beat(), c, 0.16 + 0.1 * bar / 24.0);
        if (bar >= 8) m.sub(s.at(bar), 2 * 4 * s.beat(), c.root, 0.35);
        if (bar >= 4)
            for (int b = 0; b < 2; ++b)
                m.arpeggio(s, bar + b, c, 0.22 + 0.1 * bar / 24.0, false, true);
    }
    for (int bar = 16; bar < 24; ++bar)
        for (int e = 0; e < 8; ++e) {
            double v = 0.25 + 0.25 * (bar - 16) / 8.0;
            // Bars 16 to 19 play the offbeats only; from bar 20 the softer onbeats fill in as
            // well.
            if (bar >= 20 || e % 2 == 1) m.hat(s.at(bar, e * 0.5), e % 2 ? v : v * 0.6);
        }
    // Kicks fall on beats 0 and 2, then on all four beats in bar 23 to drive into the next
    // section.
    for (int bar = 20; bar < 24; ++bar)
        for (int b = 0; b < 4; b += bar == 23 ? 1 : 2) m.kick(s.at(bar, b), 0.7);
    // The swell fills the last bar and ends on the section boundary. Its chord is the one the next
    // section opens with; the swells in lattice, pulse, rush and orbitGroove follow the same rule,
    // so a change to a progression's first chord affects the section before it.
    m.swell(s.at(23), 4 * s.beat(), kAm, 0.2);
}

// Lattice: four on the floor, offbeat bass, sixteenth hats.
void lattice(Score& m) {
    Section s = section(1, 28);
    const Chord prog[4] = {kAm, kF, kC, kG};
    m.crash(s.at(0));
    for (int bar = 0; bar < 28; ++bar) {
        const Chord& c = prog[bar % 4];
        // The last bar is a break: two kicks, the pad and the swell remain, while the bass, claps,
        // hats and arpeggio stop. That clears room before the crash that opens the next section.
        bool last = bar == 27;
        for (int b = 0; b < 4; ++b) {
            if (!last || b < 2) m.kick(s.at(bar, b));
            if (!last) m.bass(s.at(bar, b + 0.5), s.beat() * 0.4, c.root, 0.5);
            if (bar >= 4 && (b == 1 || b == 3) && !last) m.clap(s.at(bar, b), 0.6);
        }
        for (int k = 0; k < 16 && !last; ++k) {
            const double v[4] = {0.45, 0.18, 0.3, 0.18};
            m.hat(s.at(bar, k * 0.25), v[k % 4]);
        }
        if (bar >= 8 && !last) m.openHat(s.at(bar, 3.5), 0.35);
        m.pad(s.at(bar), 4 * s.beat(), c, 0.12);
        if (bar >= 12 && !last) m.arpeggio(s, bar, c, 0.14, true, false);
    }
    m.swell(s.at(27), 4 * s.beat(), kDm, 0.22);
}

// Pulse: offbeat open hats that flash the outlines, rolling bass, stabs and the theme in D minor.
void pulse(Score& m) {
    Section s = section(2, 30);
    m.bed(s, 60);
    const Chord prog[4] = {kDm, kBb, kF, kC};
    m.crash(s.at(0));
    for (int bar = 0; bar < 30; ++bar) {
        const Chord& c = prog[bar % 4];
        // Kick and bass drop out for bars 14 and 15, so they return together with the theme at bar
        // 16. The open hats carry on through the break.
        bool breakBar = bar == 14 || bar == 15;
        for (int b = 0; b < 4; ++b) {
            if (!breakBar) m.kick(s.at(bar, b));
            m.openHat(s.at(bar, b + 0.5), 0.5);
        }
        if (!breakBar)
            for (int k = 0; k < 16; ++k) {
                // Every third sixteenth of a beat jumps up an octave.
                const int roll[4] = {0, 0, 12, 0};
                m.bass(s.at(bar, k * 0.25), s.beat() * 0.18, c.root + roll[k % 4], 0.42);
            }
        if (bar % 2 == 0) m.stab(s.at(bar), c, 0.16);
        m.pad(s.at(bar), 4 * s.beat(), c, 0.1);
    }
    // Five semitones up moves the theme's closing A (69) to D (74), matching this section's D
    // minor.
    m.theme(s, 16, 5, 0.2);
    m.swell(s.at(29), 4 * s.beat(), kAm, 0.25);
}

// Core: the white flash lands on a crash and a deep drop; broken sixteenth hats; the theme on
// bells, then the beat returns.
void core(Score& m) {
    Section s = section(3, 22);
    m.bed(s, 60);
    const Chord prog[4] = {kAm, kEm, kF, kG};
    m.crash(s.at(0), 1.0);
    m.kick(s.at(0), 1.0);
    m.sub(s.at(0), 8 * s.beat(), 33, 0.5);
    const int pattern[16] = {1, 0, 1, 1, 0, 0, 1, 0, 1, 0, 1, 1, 0, 1, 0, 0};
    for (int bar = 0; bar < 22; ++bar) {
        // Each chord lasts two bars, which is why the pad is struck on even bars only and held for
        // eight beats.
        const Chord& c = prog[(bar / 2) % 4];
        if (bar % 2 == 0) m.pad(s.at(bar), 8 * s.beat(), c, 0.17);
        // The pattern hits steps 0, 2, 3, 6, 8, 10, 11 and 13. Only 0 and 8 are multiples of four,
        // so the accents fall on beats 0 and 2.
        for (int k = 0; k < 16; ++k)
            if (pattern[k]) m.hat(s.at(bar, k * 0.25), k % 4 == 0 ? 0.45 : 0.3);
        if (bar >= 8) {
            for (int b = 0; b < 4; ++b) m.kick(s.at(bar, b));
            for (int e = 0; e < 8; ++e)
                m.bass(s.at(bar, e * 0.5), s.beat() * 0.35, c.root + (e % 2 ? 12 : 0), 0.45);
            m.openHat(s.at(bar, 3.5), 0.4);
        }
    }
    // The bells take bars 0 to 7, before the drums enter at bar 8; the lead repeats the theme over
    // the full beat in bars 12 to 19.
    m.theme(s, 0, 0, 0.3, true);
    m.theme(s, 12, 0, 0.2);
}

// Rush: E minor at full drive, closed hats on every offbeat.
void rush(Score& m) {
    Section s = section(4, 18);
    m.bed(s, 43);
    const Chord prog[4] = {kEm, kC, kG, kD};
    m.crash(s.at(0));
    m.crash(s.at(8));
    for (int bar = 0; bar < 18; ++bar) {
        const Chord& c = prog[bar % 4];
        bool last = bar == 17;
        for (int b = 0; b < 4; ++b) {
            if (!last || b < 2) m.kick(s.at(bar, b));
            if (!last || b < 2) m.hat(s.at(bar, b + 0.5), 0.55);
        }
        if (!last) {
            for (int e = 0; e < 8; ++e)
                m.bass(s.at(bar, e * 0.5), s.beat() * 0.3, c.root + (e % 2 ? 12 : 0), 0.5);
            m.openHat(s.at(bar, 3.5), 0.45);
            m.stab(s.at(bar, 1.5), c, 0.13);
            m.arpeggio(s, bar, c, 0.15, true, false);
        }
        m.pad(s.at(bar), 4 * s.beat(), c, 0.1);
    }
    // Starting at beat 1 with a length of three beats makes the swell end exactly with the
    // section, while the kicks and hats stop after beat 1.5.
    m.swell(s.at(17, 1), 3 * s.beat(), kAm, 0.2);
}

// Core again: half time, eighth hats, bells and pads, the lead entering with the sunrise.
void coreAgain(Score& m) {
    Section s = section(5, 16);
    m.bed(s, 44);
    const Chord prog[4] = {kAm, kEm, kF, kG};
    m.crash(s.at(0), 0.6);
    for (int bar = 0; bar < 16; ++bar) {
        const Chord& c = prog[(bar / 2) % 4];
        m.kick(s.at(bar, 0));
        m.kick(s.at(bar, 2.5), 0.8);
        m.clap(s.at(bar, 2), 0.55);
        for (int e = 0; e < 8; ++e) m.hat(s.at(bar, e * 0.5), e % 2 ? 0.4 : 0.25);
        if (bar % 2 == 0) {
            m.pad(s.at(bar), 8 * s.beat(), c, 0.15);
            // Held for 7.5 of the chord's 8 beats, leaving half a beat of space before the next
            // root.
            m.bass(s.at(bar), 7.5 * s.beat(), c.root, 0.4);
        }
        m.arpeggio(s, bar, c, 0.18, false, true);
    }
    m.theme(s, 6, 0, 0.18, false, 8);
}

// Orbit: the groove with the theme twice, claps from the ninth bar.
void orbitGroove(Score& m) {
    Section s = section(6, 24);
    m.bed(s, 46);
    m.crash(s.at(0));
    for (int bar = 0; bar < 24; ++bar) {
        const Chord& c = kThemeChords[bar % 8];
        bool last = bar == 23;
        for (int b = 0; b < 4; ++b) {
            if (!last) m.kick(s.at(bar, b));
            if (bar >= 8 && (b == 1 || b == 3) && !last) m.clap(s.at(bar, b), 0.55);
            if (!last) m.openHat(s.at(bar, b + 0.5), 0.45);
        }
        if (!last) {
            // The bass line walks root, fifth (+7), octave (+12) and minor seventh (+10) within
            // each bar.
            m.bass(s.at(bar, 0), s.beat() * 0.9, c.root, 0.5);
            m.bass(s.at(bar, 1.5), s.beat() * 0.4, c.root + 7, 0.45);
            m.bass(s.at(bar, 2.5), s.beat() * 0.4, c.root + 12, 0.4);
            m.bass(s.at(bar, 3), s.beat() * 0.9, c.root + 10, 0.4);
        }
        m.pad(s.at(bar), 4 * s.beat(), c, 0.11);
    }
    m.theme(s, 8, 0, 0.22);
    m.theme(s, 16, 0, 0.2);
    // The last pass doubles the lead with bells an octave higher. Starting at 8 and 16 keeps the
    // theme in step with kThemeChords.
    m.theme(s, 16, 12, 0.18, true);
    m.swell(s.at(23), 4 * s.beat(), kAm, 0.22);
}

// Finale: everything at once; it stops short for the black frame before the title.
void finale(Score& m) {
    Section s = section(7, 24);
    m.bed(s, 49);
    for (int bar = 0; bar < 24; ++bar) {
        const Chord& c = kThemeChords[bar % 8];
        if (bar % 8 == 0) m.crash(s.at(bar));
        bool last = bar == 23;
        for (int b = 0; b < 4; ++b) {
            // In the last bar the drums and bass stop before beat 3, and the pad is cut to 0.7 of
            // a bar, or 2.8 beats.
            if (!last || b < 3) {
                m.kick(s.at(bar, b));
                m.hat(s.at(bar, b + 0.5), 0.5);
                m.bass(s.at(bar, b), s.beat() * 0.3, c.root, 0.45);
                m.bass(s.at(bar, b + 0.5), s.beat() * 0.3, c.root + 12, 0.4);
            }
            if ((b == 1 || b == 3) && (!last || b < 3)) m.clap(s.at(bar, b), 0.6);
        }
        if (!last) m.openHat(s.at(bar, 3.5), 0.45);
        m.pad(s.at(bar), 4 * s.beat() * (last ? 0.7 : 1.0), c, 0.12);
        if (bar >= 8 && !last) m.arpeggio(s, bar, c, 0.2, false, true);
    }
    m.theme(s, 0, 0, 0.22);
    m.theme(s, 8, 12, 0.17);
    // Seven bars rather than eight: the theme's last bar is a four-beat note that would sound
    // through the stop in bar 23.
    m.theme(s, 16, 0, 0.24, false, 7);
}

// Title: the theme slowly on bells over long chords, hats thinning out, then one last chord.
void title(Score& m) {
    Section s = section(8, 18);
    m.bed(s, 49);
    const Chord prog[4] = {kAm9, kF, kC, kG};
    m.crash(s.at(0), 0.9);
    m.kick(s.at(0), 1.0);
    m.sub(s.at(0), 8 * s.beat(), 33, 0.45);
    for (int bar = 0; bar < 12; bar += 2) m.pad(s.at(bar), 8 * s.beat(), prog[(bar / 2) % 4], 0.17);
    // The velocity drops by 0.03 a bar, from 0.35 to 0.08 in bar 9. Extending the loop needs a
    // gentler slope, as bar 12 would already give a negative value.
    for (int bar = 0; bar < 10; ++bar)
        for (int b = 0; b < 4; ++b) m.hat(s.at(bar, b + 0.5), 0.35 - 0.03 * bar);
    m.theme(s, 2, 12, 0.22, true, 8);
    // Six bars remain from bar 12. Taking off 6.0 seconds ends the held part of the chord just
    // where the fade-out in masterFade begins, so the two values belong together.
    m.pad(s.at(12), 6 * 4 * s.beat() - 6.0, kAm9, 0.2);
    m.bell(s.at(12), 81, 0.25, 2.5);
}

}  // namespace

std::vector<Note> composeSoundtrack() {
    Score m;
    awakening(m);
    lattice(m);
    pulse(m);
    core(m);
    rush(m);
    coreAgain(m);
    orbitGroove(m);
    finale(m);
    title(m);
    // writeSoundtrack needs this order for its binary search and its early stop. A stable sort
    // keeps simultaneous notes in the order they were written, so the result is repeatable.
    std::stable_sort(m.notes.begin(), m.notes.end(),
                     [](const Note& a, const Note& b) { return a.start < b.start; });
    // The list is a member of a local object, so without the move it would be copied.
    return std::move(m.notes);
}

namespace {

// Four seconds of audio. Being 64-bit, it also keeps the block-to-frame multiplication in 64 bits.
constexpr int64_t kBlockFrames = 4 * kSampleRate;

// Smooth fade at both ends of the whole track.
double masterFade(int64_t frame, int64_t total) {
    // Both distances are in seconds. The raised cosine passes 0.5 halfway, at 0.25 s into the
    // track and 3 s before its end, and has no corner where it meets full level.
    double t = static_cast<double>(frame) / kSampleRate,
           end = static_cast<double>(total - frame) / kSampleRate;
    double in = t < 0.5 ? 0.5 - 0.5 * std::cos(kPi * t / 0.5) : 1.0;
    double out = end < 6.0 ? 0.5 - 0.5 * std::cos(kPi * end / 6.0) : 1.0;
    return in * out;
}

}  // namespace

// Returns false if the file cannot be opened, set up, written or closed. `info` may be null; it is
// left untouched by the early returns, but is filled in when a write or the close fails.
bool writeSoundtrack(const std::string& path, SoundtrackInfo* info) {
    std::vector<Note> notes = composeSoundtrack();
    Wavetables tables;
    // Must finish before the workers start, as they all use the tables and the note list without
    // taking the lock.
    tables.prepare(notes);
    double longest = 0;
    for (const Note& n : notes) longest = std::max(longest, noteDuration(n));

    const int64_t totalFrames = std::llround(kSoundtrackSeconds * kSampleRate);
    // Rounds up, so a partial block at the end still gets rendered.
    const int blockCount = static_cast<int>((totalFrames + kBlockFrames - 1) / kBlockFrames);

    SF_INFO sfinfo{};
    sfinfo.samplerate = kSampleRate;
    sfinfo.channels = 2;
    sfinfo.format = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &sfinfo);
    if (!file) {
        std::fprintf(stderr, "%s: cannot write the MP3 file: %s\n", path.c_str(),
                     sf_strerror(nullptr));
        return false;
    }
    // libsndfile maps the level linearly onto 320..32 kbit/s; the level must be set before the
    // bitrate mode, which re-reads it. 128 kbit/s keeps the hats' band (LAME cuts near 17 kHz).
    double level = (320.0 - 128.0) / 288.0 - 1e-6;
    int mode = SF_BITRATE_MODE_CONSTANT;
    if (!sf_command(file, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level) ||
        !sf_command(file, SFC_SET_BITRATE_MODE, &mode, sizeof mode)) {
        std::fprintf(stderr, "%s: cannot set constant bitrate MP3: %s\n", path.c_str(),
                     sf_strerror(file));
        sf_close(file);
        return false;
    }

    // Workers render blocks ahead (at most `window` in flight) while this thread runs the
    // effects and the encoder in time order. Each block depends only on the score, so the
    // output is the same whatever the number of threads.
    std::vector<std::unique_ptr<Block>> ready(blockCount);
    std::mutex mutex;
    // Workers, mixer and encoder wait on this one variable for different conditions, so each
    // change uses notify_all; waking a single thread could pick one that cannot proceed.
    std::condition_variable changed;
    std::atomic<int> nextBlock{0};
    int consumed = 0;
    // hardware_concurrency may return 0, and the clamp then still gives one worker. With 8
    // hardware threads there are 7 workers and a window of 9 blocks.
    const int threads = std::clamp(static_cast<int>(std::thread::hardware_concurrency()) - 1, 1, 8);
    const int window = threads + 2;
    auto worker = [&] {
        for (;;) {
            int b = nextBlock.fetch_add(1);
            if (b >= blockCount) return;
            {
                std::unique_lock<std::mutex> lock(mutex);
                // Blocks are claimed in rising order, so the one the encoder needs next is already
                // claimed and inside the window. This wait therefore cannot stall the pipeline as
                // long as `consumed` keeps advancing.
                changed.wait(lock, [&] { return b - consumed < window; });
            }
            int64_t first = b * kBlockFrames;
            auto block =
                std::make_unique<Block>(first, std::min(kBlockFrames, totalFrames - first));
            int64_t last = first + static_cast<int64_t>(block->left.size());
            // Notes are sorted by start; none sounds longer than `longest`.
            auto it = std::lower_bound(notes.begin(), notes.end(),
                                       first / double(kSampleRate) - longest - 1.0,
                                       [](const Note& n, double t) { return n.start < t; });
            for (; it != notes.end() && it->start * kSampleRate < last; ++it)
                renderNote(*it, tables, *block);
            // Rendering happens outside the lock; only handing over the block is serialised.
            std::lock_guard<std::mutex> lock(mutex);
            ready[b] = std::move(block);
            changed.notify_all();
        }
    };
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) pool.emplace_back(worker);

    // A mixer thread runs the effects in time order and hands finished frames to the encoder
    // here, so effects and encoding overlap.
    std::vector<std::unique_ptr<std::vector<float>>> mixed(blockCount);
    double peak = 0;
    long long clipped = 0;
    std::thread mixer([&] {
        // One instance serves the whole track, so the blocks must pass through it in order.
        Effects effects;
        for (int b = 0; b < blockCount; ++b) {
            std::unique_ptr<Block> block;
            {
                std::unique_lock<std::mutex> lock(mutex);
                changed.wait(lock, [&] { return ready[b] != nullptr; });
                block = std::move(ready[b]);
            }
            effects.process(*block);
            size_t frames = block->left.size();
            auto out = std::make_unique<std::vector<float>>(frames * 2);
            for (size_t i = 0; i < frames; ++i) {
                double g =
                    kMasterGain * masterFade(block->first + static_cast<int64_t>(i), totalFrames);
                float l = static_cast<float>(block->left[i] * g),
                      r = static_cast<float>(block->right[i] * g);
                // Measured before clamping, so the peak can exceed 1 and show how far the mix
                // overshoots. `clipped` counts frames: one with both channels over the limit adds
                // one.
                peak = std::max(
                    {peak, static_cast<double>(std::fabs(l)), static_cast<double>(std::fabs(r))});
                if (std::fabs(l) > 1 || std::fabs(r) > 1) ++clipped;
                (*out)[2 * i] = std::clamp(l, -1.f, 1.f);
                (*out)[2 * i + 1] = std::clamp(r, -1.f, 1.f);
            }
            std::lock_guard<std::mutex> lock(mutex);
            mixed[b] = std::move(out);
            changed.notify_all();
        }
    });

    bool ok = true;
    // Keeps draining blocks after a failed write. Leaving early would stop `consumed`, and workers
    // waiting for the window would block forever, as would the joins below.
    for (int b = 0; b < blockCount; ++b) {
        std::unique_ptr<std::vector<float>> out;
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] { return mixed[b] != nullptr; });
            out = std::move(mixed[b]);
        }
        sf_count_t frames = static_cast<sf_count_t>(out->size() / 2);
        if (ok && sf_writef_float(file, out->data(), frames) != frames) {
            std::fprintf(stderr, "%s: cannot write the MP3 file: %s\n", path.c_str(),
                         sf_strerror(file));
            ok = false;
        }
        {
            std::lock_guard<std::mutex> lock(mutex);
            consumed = b + 1;
            changed.notify_all();
        }
    }
    // The joins come before peak and clipped are read: the mixer writes both without the lock.
    mixer.join();
    for (std::thread& t : pool) t.join();
    // Closing lets the encoder finish its output, so it can fail too. The file is closed even
    // after a write error, but only the first failure is reported.
    if (sf_close(file) != 0 && ok) {
        std::fprintf(stderr, "%s: cannot finish the MP3 file\n", path.c_str());
        ok = false;
    }
    if (info) {
        info->peak = peak;
        info->clippedSamples = clipped;
    }
    return ok;
}

}  // namespace zel::showgen
