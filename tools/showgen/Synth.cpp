// Drum, tonal and bell voices, and the delay and reverb behind them.
#include "Synth.h"

#include <algorithm>
#include <cmath>

#include "Random.h"
#include "Vec.h"

namespace zel::showgen {

namespace {

// MIDI note 69 is 440 Hz and 12 semitones double the frequency, so 57 gives 220 Hz. Fractional
// pitches work too.
double frequency(double midi) {
    return 440.0 * std::pow(2.0, (midi - 69.0) / 12.0);
}

// Raised-cosine rise over `time` seconds: its smooth corners keep clicks out of the high bins.
double rise(double t, double time) {
    // Zero for negative t is relied on: 1 - rise(t - held, r) stays at 1 until the held length has
    // passed, then falls to 0 within r seconds.
    if (t <= 0) return 0;
    if (t >= time) return 1;
    return 0.5 - 0.5 * std::cos(kPi * t / time);
}

// RBJ biquad, direct form I in doubles.
struct Biquad {
    // The defaults pass the input through unchanged. The coefficients set by the factories are
    // already divided by a0, so the call operator needs no division.
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    // Last two inputs and outputs. They carry over from sample to sample, so a filter must see a
    // note's samples in order from the first one.
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;

    // Unity gain at hz, with a narrower band for a larger q.
    static Biquad bandpass(double hz, double q) {
        double w = 2 * kPi * hz / kSampleRate, alpha = std::sin(w) / (2 * q), a0 = 1 + alpha;
        Biquad f;
        f.b0 = alpha / a0;
        f.b1 = 0;
        f.b2 = -alpha / a0;
        f.a1 = -2 * std::cos(w) / a0;
        f.a2 = (1 - alpha) / a0;
        return f;
    }
    // The three b coefficients sum to zero, so a constant input is cancelled completely.
    static Biquad highpass(double hz, double q) {
        double w = 2 * kPi * hz / kSampleRate, alpha = std::sin(w) / (2 * q), c = std::cos(w);
        double a0 = 1 + alpha;
        Biquad f;
        f.b0 = (1 + c) / 2 / a0;
        f.b1 = -(1 + c) / a0;
        f.b2 = (1 + c) / 2 / a0;
        f.a1 = -2 * c / a0;
        f.a2 = (1 - alpha) / a0;
        return f;
    }
    double operator()(double x) {
        // The output uses the old history, so it must be computed before the shifts below, and
        // each older slot is overwritten before the newer one.
        double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

constexpr int kTableSize = 2048;

// Harmonics allowed under the voice's ceiling.
int harmonicsBelow(double hz, double ceiling) {
    // At 440 Hz with the 1% margin, 1900 / 444.4 gives 4 harmonics. The lower bound keeps the
    // fundamental even when the pitch itself lies above the ceiling; the upper bound limits very
    // low notes to 64.
    return std::clamp(static_cast<int>(ceiling / hz), 1, 64);
}

constexpr double kToneCeiling = 1900.0;
constexpr double kBassCeiling = 1400.0;

// Pad, Stab and Swell take the default. Instruments without a table would land there too, which is
// why prepare() checks usesTable() first.
Wavetables::Timbre timbreOf(Instrument i) {
    switch (i) {
        case Instrument::Lead:
            return Wavetables::Saw;
        case Instrument::Bass:
            return Wavetables::Hollow;
        default:
            return Wavetables::Soft;
    }
}

double ceilingOf(Instrument i) {
    return i == Instrument::Bass ? kBassCeiling : kToneCeiling;
}

// Must list the same instruments as the table-reading case in renderNote(). One missing here gets
// no table, and the lookup there throws.
bool usesTable(Instrument i) {
    return i == Instrument::Bass || i == Instrument::Pad || i == Instrument::Stab ||
           i == Instrument::Swell || i == Instrument::Lead;
}

// Pad voices are detuned by up to 9 cents: leave room for that under the ceiling.
double tableHz(const Note& n) {
    // The 1% margin also covers the Lead's vibrato of 0.7%. prepare() and renderNote() both derive
    // the harmonic count from this value, so they arrive at the same table key.
    return frequency(n.pitch) * 1.01;
}

// Holds a reference, so the table must outlive the reader. Phase counts cycles, from 0 up to but
// not including 1.
struct Reader {
    const std::vector<float>& t;
    double phase = 0;
    // Linear interpolation for p01 in [0, 1). At 0.9999 the position is 2047.8, so entries 2047
    // and 2048 are blended; the extra last entry makes that read valid.
    float at(double p01) const {
        double p = p01 * kTableSize;
        int i = static_cast<int>(p);
        return static_cast<float>(t[i] + (t[i + 1] - t[i]) * (p - i));
    }
    // Reads at the current phase, then advances. A single subtraction does the wrap, so the
    // increment must stay below one cycle per sample.
    float next(double increment) {
        double p = phase * kTableSize;
        int i = static_cast<int>(p);
        double f = p - i;
        phase += increment;
        if (phase >= 1) phase -= 1;
        return static_cast<float>(t[i] + (t[i + 1] - t[i]) * f);
    }
};

}  // namespace

// The same four instruments that renderNote() builds from filtered noise.
bool isBright(Instrument i) {
    return i == Instrument::Hat || i == Instrument::OpenHat || i == Instrument::Clap ||
           i == Instrument::Crash;
}

// Seconds from the start to the last sample, release included. renderNote() stops here, so the
// time added to the length must cover the release in the voice's envelope: Pad adds 1.8 s for a
// release of 1.6 s. The drum voices ignore the note's length.
double noteDuration(const Note& n) {
    switch (n.instrument) {
        case Instrument::Kick:
            return 0.9;
        case Instrument::Hat:
            return 0.13;
        case Instrument::OpenHat:
            return 0.5;
        case Instrument::Clap:
            return 0.45;
        case Instrument::Crash:
            return 3.5;
        case Instrument::Bass:
            return n.length + 0.08;
        case Instrument::Pad:
            return n.length + 1.8;
        case Instrument::Stab:
            return n.length + 0.3;
        case Instrument::Swell:
            return n.length;
        case Instrument::Lead:
            return n.length + 0.2;
        case Instrument::Bell:
            // Uses the same 0.4 floor as the Bell voice. The slowest partial decays with 1.6 times
            // that scale, so it has fallen to about 2% when the note ends.
            return 6.0 * std::max(0.4, n.length);
        case Instrument::Sub:
            return n.length + 1.0;
        case Instrument::Bed:
            return n.length + 0.5;
    }
    return n.length;
}

// The buffers start at zero because renderNote() adds into them.
Block::Block(int64_t first, int64_t frames)
    : first(first), left(frames), right(frames), delaySend(frames), reverbSend(frames) {}

// Builds one table per pair of timbre and harmonic count. It changes tables_, which rendering
// reads, so it must finish, with every note that will be rendered, before any thread calls
// renderNote().
void Wavetables::prepare(const std::vector<Note>& notes) {
    for (const Note& n : notes) {
        if (!usesTable(n.instrument)) continue;
        int harmonics = harmonicsBelow(tableHz(n), ceilingOf(n.instrument));
        auto key = std::make_pair(static_cast<int>(timbreOf(n.instrument)), harmonics);
        // Neighbouring pitches often share a table: with the tone ceiling, notes 69 and 70 both
        // get 4 harmonics.
        if (tables_.count(key)) continue;
        // One entry more than a cycle: it repeats entry 0, so interpolation can cross the end
        // without a wrap test.
        auto table = std::make_unique<std::vector<float>>(kTableSize + 1);
        std::vector<double> v(kTableSize, 0.0);
        for (int h = 1; h <= harmonics; ++h) {
            // Hollow weakens the even harmonics to a quarter. For h = 2 the amplitudes are 0.5 for
            // Saw, 0.33 for Soft and 0.125 for Hollow.
            double a = timbreOf(n.instrument) == Saw    ? 1.0 / h
                       : timbreOf(n.instrument) == Soft ? 1.0 / std::pow(h, 1.6)
                                                        : (h % 2 ? 1.0 / h : 0.25 / h);
            for (int i = 0; i < kTableSize; ++i) v[i] += a * std::sin(2 * kPi * h * i / kTableSize);
        }
        // Scaling to a peak of 1 keeps a voice's level from depending on its harmonic count. The
        // peak cannot be zero, since there is at least one harmonic.
        double peak = 0;
        for (double x : v) peak = std::max(peak, std::fabs(x));
        for (int i = 0; i < kTableSize; ++i) (*table)[i] = static_cast<float>(v[i] / peak);
        (*table)[kTableSize] = (*table)[0];
        tables_.emplace(key, std::move(table));
    }
}

// Throws std::out_of_range for a pair that prepare() has not built.
const std::vector<float>& Wavetables::table(Timbre timbre, int harmonics) const {
    return *tables_.at(std::make_pair(static_cast<int>(timbre), harmonics));
}

// Adds the part of one note that falls inside the block. Voices with running state are recomputed
// from the note's first sample and the samples before the block are dropped; voices whose phase
// comes from the index begin at the block. Either way the pieces from neighbouring blocks join up.
// The cost of a long stateful note therefore grows in later blocks.
void renderNote(const Note& n, const Wavetables& tables, Block& block) {
    const int64_t start = std::llround(n.start * kSampleRate);
    const int64_t total = static_cast<int64_t>(std::ceil(noteDuration(n) * kSampleRate));
    const int64_t blockEnd = block.first + static_cast<int64_t>(block.left.size());
    // Both ranges are half open, so a note that ends exactly where the block begins is skipped.
    if (start >= blockEnd || start + total <= block.first) return;
    // end and from are sample indexes within the note. With a block of 500 frames at 1000 and a
    // 300-sample note at 900, from is 100 and end is 300, which fills block frames 0 to 199.
    const int64_t end = std::min(total, blockEnd - start);
    const int64_t from = std::max<int64_t>(0, block.first - start);
    // Equal-power panning: the squares of the two gains add up to 1. In the centre both are 0.707,
    // and the factor 1.41 used by the panned voices brings that back to about 1.
    const double panL = std::cos((n.pan + 1) * kPi / 4), panR = std::sin((n.pan + 1) * kPi / 4);
    const double dt = 1.0 / kSampleRate;
    const double held = n.length;
    // Every voice fades out over its last 40 ms, so no tail ends on a step.
    const double tailEnd = total * dt;
    auto fadeOut = [&](double t) { return rise(tailEnd - t, 0.04); };
    auto emit = [&](int64_t i, double l, double r, double delay, double reverb) {
        // Earlier samples would give a negative index. The upper end needs no test because the
        // loops stop at end.
        if (i < from) return;
        size_t k = static_cast<size_t>(start + i - block.first);
        block.left[k] += static_cast<float>(l);
        block.right[k] += static_cast<float>(r);
        block.delaySend[k] += static_cast<float>(delay);
        block.reverbSend[k] += static_cast<float>(reverb);
    };
    const double v = n.velocity;

    switch (n.instrument) {
        case Instrument::Kick: {
            double phase = 0, sweepFast = 1, sweepSlow = 1, body = 1;
            // Multiplying by exp(-dt / tau) once per sample gives an exponential decay with time
            // constant tau without calling exp in the loop.
            const double kFast = std::exp(-dt / 0.028), kSlow = std::exp(-dt / 0.15),
                         kBody = std::exp(-dt / 0.24);
            for (int64_t i = 0; i < end; ++i) {
                double t = i * dt;
                // The pitch starts at 156 Hz and falls towards 43; after 28 ms it is near 93.
                // Because it changes, the phase has to be summed sample by sample.
                double hz = 43 + 95 * sweepFast + 18 * sweepSlow;
                phase += 2 * kPi * hz * dt;
                double s = std::sin(phase) * rise(t, 0.006) * body * fadeOut(t) * 0.95 * v;
                emit(i, s, s, 0, 0);
                sweepFast *= kFast;
                sweepSlow *= kSlow;
                body *= kBody;
            }
            break;
        }
        case Instrument::Hat:
        case Instrument::OpenHat:
        case Instrument::Clap:
        case Instrument::Crash: {
            // The note's own seed makes each block regenerate the same noise. One number must be
            // drawn for every sample from 0, even those emit() drops, or blocks would not join.
            Rng rng(n.seed);
            Biquad a, b, air;
            double tau = 0, gain = 1;
            if (n.instrument == Instrument::Clap) {
                a = Biquad::bandpass(1500, 1.1);
                b = Biquad::bandpass(1900, 1.4);
                gain = 2.6;
            } else {
                a = Biquad::bandpass(13900, 2.2);
                b = Biquad::bandpass(13900, 2.8);
                air = Biquad::highpass(9000, 0.7);
                // Decay time constant in seconds. Clap leaves it at 0 and has its own envelope, so
                // the division by tau below is not reached for it.
                tau = n.instrument == Instrument::Hat       ? 0.011
                      : n.instrument == Instrument::OpenHat ? 0.03
                                                            : 0.5;
                gain = n.instrument == Instrument::Crash ? 0.9 : 1.3;
            }
            for (int64_t i = 0; i < end; ++i) {
                double t = i * dt, env;
                if (n.instrument == Instrument::Clap) {
                    // Four quick bursts, then the body.
                    env = 0;
                    const double bursts[4] = {0, 0.009, 0.019, 0.03};
                    // Taking the largest burst rather than the sum keeps overlaps from adding up.
                    // At 10 ms the first burst is down to 0.14 and the second stands at 0.61, so
                    // the envelope is 0.61.
                    for (double b0 : bursts)
                        if (t >= b0)
                            env = std::max(env, rise(t - b0, 0.0015) * std::exp(-(t - b0) / 0.005));
                    // Before 30 ms the exponential is above 1, but rise() is 0 there and cancels
                    // it.
                    env = std::max(env, rise(t - 0.03, 0.002) * std::exp(-(t - 0.03) / 0.07) * 0.8);
                } else {
                    env = rise(t, 0.0008) * std::exp(-t / tau);
                }
                // The envelope shapes the noise before the filters, so what comes out stays
                // inside the filters' band.
                double x = rng.signedUnit() * env * fadeOut(t);
                double y = b(a(x));
                if (n.instrument != Instrument::Clap) y += 0.22 * air(x);
                double s = y * gain * v;
                emit(i, s * panL * 1.41, s * panR * 1.41, 0, 0);
            }
            break;
        }
        case Instrument::Bass:
        case Instrument::Pad:
        case Instrument::Stab:
        case Instrument::Swell:
        case Instrument::Lead: {
            // Has to be the same calculation as in prepare(), or the lookup finds no table.
            int harmonics = harmonicsBelow(tableHz(n), ceilingOf(n.instrument));
            const auto& table = tables.table(timbreOf(n.instrument), harmonics);
            const double hz = frequency(n.pitch);
            const bool pad = n.instrument == Instrument::Pad || n.instrument == Instrument::Swell ||
                             n.instrument == Instrument::Stab;
            // Different start phases keep the three pad voices from peaking together. Bass and
            // Lead use just the middle one.
            Reader voices[3] = {{table, 0.0}, {table, 0.31}, {table, 0.67}};
            // Pad voices have no filter state and take their phase straight from the sample
            // index, so they can start anywhere in the note.
            const double padStep[3] = {hz * std::pow(2.0, -9 / 1200.0) * dt, hz * dt,
                                       hz * std::pow(2.0, 9 / 1200.0) * dt};
            // State of the one-pole low-pass that Bass and Lead run through.
            double low = 0;
            // Turns a cutoff frequency into the share of the difference covered per sample: about
            // 0.12 for 900 Hz and 0.31 for 2600 Hz at 44.1 kHz.
            const double lowCoef =
                1 - std::exp(-2 * kPi * (n.instrument == Instrument::Bass ? 900.0 : 2600.0) * dt);
            double subPhase = 0;
            auto envelope = [&](double t) {
                double env;
                switch (n.instrument) {
                    case Instrument::Bass:
                        env = rise(t, 0.005) * (0.65 + 0.35 * std::exp(-t / 0.12)) *
                              (1 - rise(t - held, 0.06));
                        break;
                    case Instrument::Pad:
                        // The attack is capped at half the held time, so a 1 s note rises in 0.5 s
                        // and still reaches full level before its release.
                        env = rise(t, std::min(0.9, held * 0.5)) * (1 - rise(t - held, 1.6));
                        break;
                    case Instrument::Stab:
                        env = rise(t, 0.006) * std::exp(-t / 0.25) * (1 - rise(t - held, 0.25));
                        break;
                    case Instrument::Swell:
                        // Grows with the square of time, so it is at a quarter halfway through.
                        // The release ends 5 ms before held because this voice gets no extra time.
                        // A zero length yields no samples, so the division is not reached.
                        env = std::pow(std::min(1.0, t / held), 2.0) *
                              (1 - rise(t - (held - 0.05), 0.045));
                        break;
                    default:
                        env = rise(t, 0.012) * (0.7 + 0.3 * std::exp(-t / 0.2)) *
                              (1 - rise(t - held, 0.15));
                        break;
                }
                return env * fadeOut(t) * v;
            };
            // The envelope is evaluated every 16 samples of the note and joined by straight
            // lines; the grid belongs to the note, so any block sees the same values.
            constexpr int kGrid = 16;
            int64_t gridAt = -1;
            double envFrom = 0, envTo = 0;
            // Bass and Lead must start at 0 to rebuild oscillator phase and filter state.
            for (int64_t i = pad ? from : 0; i < end; ++i) {
                int64_t g = i / kGrid;
                // Starting at i = 100 falls in cell 6, which spans samples 96 to 112, and the line
                // is entered 4/16 of the way along.
                if (g != gridAt) {
                    gridAt = g;
                    envFrom = envelope(static_cast<double>(g * kGrid) * dt);
                    envTo = envelope(static_cast<double>((g + 1) * kGrid) * dt);
                }
                double env =
                    envFrom + (envTo - envFrom) * static_cast<double>(i - g * kGrid) / kGrid;
                double t = i * dt;
                double l = 0, r = 0;
                if (pad) {
                    for (int k = 0; k < 3; ++k) {
                        // Multiplying by the index instead of summing steps gives the same phase
                        // in any block. Removing the whole cycles below leaves the [0, 1) range
                        // that at() needs.
                        double p = voices[k].phase + padStep[k] * static_cast<double>(i);
                        double s = voices[k].at(p - static_cast<double>(static_cast<int64_t>(p))) *
                                   env / 3.0;
                        // The flat voice leans left and the sharp one right, which gives the
                        // width. The note's pan has no effect on these voices.
                        l += s * (k == 0 ? 0.85 : k == 1 ? 0.6 : 0.35);
                        r += s * (k == 0 ? 0.35 : k == 1 ? 0.6 : 0.85);
                    }
                } else {
                    // The vibrato stays off for the first 0.25 s and reaches its full depth 0.3 s
                    // later.
                    double vibrato =
                        n.instrument == Instrument::Lead
                            ? 1 + 0.007 * std::sin(2 * kPi * 5.5 * t) * rise(t - 0.25, 0.3)
                            : 1.0;
                    double s = voices[1].next(hz * vibrato * dt);
                    if (n.instrument == Instrument::Bass) {
                        // A plain sine at the note's own pitch strengthens the fundamental of the
                        // bass.
                        subPhase += 2 * kPi * hz * dt;
                        s = 0.6 * s + 0.5 * std::sin(subPhase);
                    }
                    low += (s - low) * lowCoef;
                    l = low * env * panL * 1.41;
                    r = low * env * panR * 1.41;
                }
                double mono = 0.5 * (l + r);
                switch (n.instrument) {
                    case Instrument::Lead:
                        emit(i, l, r, mono * 0.35, mono * 0.3);
                        break;
                    case Instrument::Bass:
                        emit(i, l, r, 0, mono * 0.05);
                        break;
                    case Instrument::Stab:
                        emit(i, l, r, mono * 0.25, mono * 0.4);
                        break;
                    default:
                        emit(i, l, r, 0, mono * 0.55);
                        break;
                }
            }
            break;
        }
        case Instrument::Bell: {
            const double ratio[5] = {1.0, 2.0, 3.01, 4.2, 5.43};
            const double amp[5] = {1.0, 0.5, 0.35, 0.2, 0.12};
            const double decay[5] = {1.6, 1.0, 0.7, 0.45, 0.3};
            const double scaleDecay = std::max(0.4, n.length);
            const double hz = frequency(n.pitch);
            // Each partial is a rotating phasor: one complex multiply a sample.
            double re[5], im[5], cr[5], ci[5];
            int partials = 0;
            for (int k = 0; k < 5; ++k) {
                // Ratios ascend, so the first partial over the ceiling ends the list: at 880 Hz
                // the partials at 880 and 1760 remain. A note whose fundamental is above 1900 Hz
                // has no partials and stays silent.
                if (hz * ratio[k] > kToneCeiling) break;
                double w = 2 * kPi * hz * ratio[k] * dt;
                // Starting at angle 0 makes the imaginary part a sine that begins at zero.
                re[k] = 1;
                im[k] = 0;
                cr[k] = std::cos(w);
                ci[k] = std::sin(w);
                partials = k + 1;
            }
            double level[5], fall[5];
            for (int k = 0; k < partials; ++k) {
                level[k] = amp[k];
                fall[k] = std::exp(-dt / (decay[k] * scaleDecay));
            }
            for (int64_t i = 0; i < end; ++i) {
                double t = i * dt, s = 0;
                for (int k = 0; k < partials; ++k) {
                    s += im[k] * level[k];
                    level[k] *= fall[k];
                    // The new real part waits in nr because the next line still needs the old one.
                    double nr = re[k] * cr[k] - im[k] * ci[k];
                    im[k] = re[k] * ci[k] + im[k] * cr[k];
                    re[k] = nr;
                }
                // Rounding slowly changes the phasor's length, which would alter the level, so it
                // is reset to 1 every 1024 samples. The count follows the note's index, so every
                // block corrects at the same points.
                if ((i & 1023) == 1023) {
                    for (int k = 0; k < partials; ++k) {
                        double m = 1.0 / std::sqrt(re[k] * re[k] + im[k] * im[k]);
                        re[k] *= m;
                        im[k] *= m;
                    }
                }
                s *= rise(t, 0.003) * fadeOut(t) * v * 0.5;
                emit(i, s * panL * 1.41, s * panR * 1.41, s * 0.3, s * 0.5);
            }
            break;
        }
        case Instrument::Sub: {
            const double hz = frequency(n.pitch);
            double phase = 0;
            for (int64_t i = 0; i < end; ++i) {
                double t = i * dt;
                phase += 2 * kPi * hz * dt;
                double s =
                    std::sin(phase) * rise(t, 0.3) * (1 - rise(t - held, 0.8)) * fadeOut(t) * v;
                emit(i, s, s, 0, 0);
            }
            break;
        }
        case Instrument::Bed: {
            // Bin 120 of a 2048-point transform at 44.1 kHz; the phase comes from the index, so
            // any block can start it.
            const double hz = 120.0 * kSampleRate / 2048.0;
            for (int64_t i = from; i < end; ++i) {
                double t = i * dt;
                // No fadeOut() here: the release takes exactly the 0.5 s that noteDuration() adds,
                // so it already ends at zero.
                double s =
                    std::sin(2 * kPi * hz * t) * rise(t, 0.5) * (1 - rise(t - held, 0.5)) * v;
                emit(i, s, s, 0, 0);
            }
            break;
        }
    }
}

Effects::Effects() {
    const size_t delay = static_cast<size_t>(0.36 * kSampleRate);
    delayLeft_.assign(delay, 0.f);
    delayRight_.assign(delay, 0.f);
    // Line lengths in samples. They all differ, so the echoes of the combs do not pile up at one
    // spacing.
    const int combTuning[6] = {1116, 1188, 1277, 1356, 1422, 1491};
    const int allpassTuning[4] = {556, 441, 341, 225};
    for (int c = 0; c < 2; ++c) {
        // Lengthening the right channel's lines by 23 samples makes its reverb differ from the
        // left's, although both get the same input.
        int spread = c ? 23 : 0;
        for (int t : combTuning) combs_[c].push_back(Comb{std::vector<float>(t + spread, 0.f)});
        for (int t : allpassTuning)
            allpasses_[c].push_back(Allpass{std::vector<float>(t + spread, 0.f)});
    }
}

// Mixes the delay and reverb of the send buffers into left and right. The lines, positions and
// filter values persist between calls, so echoes run on into the next block. Blocks must therefore
// come one at a time, in time order, with all their notes already rendered.
void Effects::process(Block& block) {
    const float feedback = 0.84f, damp = 0.25f;
    for (size_t i = 0; i < block.left.size(); ++i) {
        // Ping-pong delay: the send enters on the left, each side feeds the other.
        float outL = delayLeft_[delayPos_], outR = delayRight_[delayPos_];
        // Smoothing the outputs before they are fed back makes each repeat duller.
        delayLowLeft_ += (outL - delayLowLeft_) * 0.35f;
        delayLowRight_ += (outR - delayLowRight_) * 0.35f;
        // Each crossing multiplies by 0.4: a send is heard on the left after 0.36 s, on the right
        // after 0.72 s at up to 0.4, and on the left again after 1.08 s at up to 0.16. Both
        // outputs were read above, before these writes replace them.
        delayLeft_[delayPos_] = block.delaySend[i] + delayLowRight_ * 0.4f;
        delayRight_[delayPos_] = delayLowLeft_ * 0.4f;
        if (++delayPos_ == delayLeft_.size()) delayPos_ = 0;

        // The echoes enter the reverb too. The small factor offsets the gain of the combs: for a
        // constant input each builds up to 1 / (1 - 0.84) = 6.25, and six sum to 37.5, so 0.02
        // leaves 0.75.
        float input = (block.reverbSend[i] + 0.3f * (outL + outR)) * 0.02f;
        float wet[2];
        for (int c = 0; c < 2; ++c) {
            float sum = 0;
            for (Comb& comb : combs_[c]) {
                float out = comb.line[comb.pos];
                // A low-pass inside the loop makes high frequencies die away sooner. The loop gain
                // is at most 0.84, so the tail decays.
                comb.store = out * (1 - damp) + comb.store * damp;
                comb.line[comb.pos] = input + comb.store * feedback;
                if (++comb.pos == comb.line.size()) comb.pos = 0;
                sum += out;
            }
            for (Allpass& ap : allpasses_[c]) {
                float buffered = ap.line[ap.pos];
                // The line must take the incoming sum before the next statement replaces it with
                // the stage's output. These stages spread the echoes more densely in time.
                ap.line[ap.pos] = sum + buffered * 0.5f;
                sum = buffered - sum;
                if (++ap.pos == ap.line.size()) ap.pos = 0;
            }
            wet[c] = sum;
        }
        // Added only after both sends have been read, so the wet signal does not re-enter through
        // the block.
        block.left[i] += 0.55f * outL + 2.2f * wet[0];
        block.right[i] += 0.55f * outR + 2.2f * wet[1];
    }
}

}  // namespace zel::showgen
