// The built-in demo signal: drums, bass and chords, synthesized in double and normalized.
#include "tools/host/process/demo_signal.h"

#include <algorithm>
#include <cmath>

namespace qm::cli {

namespace {

constexpr double kPi = 3.14159265358979323846;

// A small deterministic noise source (xorshift32), uniform in [-1, 1).
class Noise {
  public:
    double next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return static_cast<double>(state_) / 2147483648.0 - 1.0;
    }

  private:
    uint32_t state_ = 0x9E3779B9u;
};

double noteHz(int midiNote) {
    return 440.0 * std::pow(2.0, (midiNote - 69) / 12.0);
}

}  // namespace

StereoSignal makeDemoSignal(int32_t sampleRate, double seconds) {
    StereoSignal signal;
    signal.sampleRate = sampleRate;
    const size_t frames = static_cast<size_t>(std::max(0.0, seconds * sampleRate));
    std::vector<double> left(frames, 0.0);
    std::vector<double> right(frames, 0.0);
    const double rate = sampleRate;
    const double beat = 0.5;  // seconds at 120 beats per minute
    const double sixteenth = beat / 4.0;
    Noise noise;

    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        const int beatIndex = static_cast<int>(t / beat);
        const double inBeat = t - beatIndex * beat;
        const int barIndex = beatIndex / 4;
        double l = 0.0;
        double r = 0.0;

        // Kick on every beat: a falling sine sweep with a short click on top. The sweep's
        // phase is the integral of 50 + 100 e^(-t/0.03) Hz.
        {
            const double phase =
                2.0 * kPi * (50.0 * inBeat + 100.0 * 0.03 * (1.0 - std::exp(-inBeat / 0.03)));
            double kick = std::sin(phase) * std::exp(-inBeat / 0.22);
            if (inBeat < 0.002) {
                kick += 0.6 * (1.0 - inBeat / 0.002);
            }
            l += 1.0 * kick;
            r += 1.0 * kick;
        }

        const double n = noise.next();

        // Snare on beats 2 and 4: noise and a 190 Hz body, a little to the left.
        if (beatIndex % 2 == 1) {
            const double snare =
                0.55 * n * std::exp(-inBeat / 0.07) +
                0.35 * std::sin(2.0 * kPi * 190.0 * inBeat) * std::exp(-inBeat / 0.04);
            l += 0.8 * snare;
            r += 0.6 * snare;
        }

        // Hi-hat on every sixteenth, off to the right.
        {
            const double inSixteenth = std::fmod(t, sixteenth);
            const double hat = 0.18 * n * std::exp(-inSixteenth / 0.012);
            l += 0.4 * hat;
            r += 0.9 * hat;
        }

        // Bass on eighths following the chord roots, a few saw harmonics.
        static const int kRoots[] = {33, 29, 36, 31};  // A1, F1, C2, G1
        const int root = kRoots[barIndex % 4];
        {
            const double eighth = beat / 2.0;
            const int eighthIndex = static_cast<int>(t / eighth);
            const double inEighth = t - eighthIndex * eighth;
            const int note = root + ((eighthIndex % 4) == 3 ? 12 : 0);
            const double hz = noteHz(note);
            double saw = 0.0;
            for (int h = 1; h <= 6; ++h) {
                saw += std::sin(2.0 * kPi * hz * h * inEighth) / h;
            }
            const double envelope = std::min(1.0, inEighth / 0.004) * std::exp(-inEighth / 0.3);
            l += 0.32 * saw * envelope;
            r += 0.32 * saw * envelope;
        }

        // Chords, one a bar: root, third and fifth an octave and more above the bass, each
        // slightly detuned between the channels for width.
        {
            const bool minor = (barIndex % 4) == 0;
            const int notes[3] = {root + 24, root + 24 + (minor ? 3 : 4), root + 31};
            const double inBar = t - barIndex * 4.0 * beat;
            const double swell = std::min(1.0, inBar / 0.08);
            for (int v = 0; v < 3; ++v) {
                const double hz = noteHz(notes[v]);
                l += 0.09 * swell *
                     (std::sin(2.0 * kPi * hz * t) + 0.3 * std::sin(4.0 * kPi * hz * t));
                r += 0.09 * swell *
                     (std::sin(2.0 * kPi * (hz + 0.7) * t) +
                      0.3 * std::sin(4.0 * kPi * (hz + 0.7) * t));
            }
        }

        left[i] = l;
        right[i] = r;
    }

    double peak = 0.0;
    for (size_t i = 0; i < frames; ++i) {
        peak = std::max(peak, std::max(std::fabs(left[i]), std::fabs(right[i])));
    }
    const double target = std::pow(10.0, kDemoPeakDb / 20.0);
    const double scale = peak > 0.0 ? target / peak : 0.0;
    signal.left.resize(frames);
    signal.right.resize(frames);
    for (size_t i = 0; i < frames; ++i) {
        signal.left[i] = static_cast<float>(left[i] * scale);
        signal.right[i] = static_cast<float>(right[i] * scale);
    }
    return signal;
}

}  // namespace qm::cli
