// Deterministic stereo test signals (quiet, music, hot) shared by the benchmarks, the tests and
// the command-line host. Header-only, no dependencies beyond the standard library.
//
// Contract: pure functions of (frames, seed, sample rate); any thread; they write exactly
// `frames` samples into each of the caller's two buffers and allocate nothing. Only IEEE
// additions and multiplications are used (no libm calls), so every platform produces the same
// bits. Levels, for Threshold 0.2 (knee from -12 dBFS):
//   quiet: peaks under -24 dBFS, never reaches the knee;
//   music: notes and drum hits with peaks around 0 dBFS, rare accents to about +2 dBFS;
//   hot:   dense material with peaks to +6 dBFS, limited most of the time.
#pragma once

#include <cstdint>

namespace qm::signals {

/// xorshift64* generator: the same sequence everywhere for a seed.
class Random {
  public:
    explicit Random(uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 0x2545F4914F6CDD1Dull) {
        if (state_ == 0) {
            state_ = 1;
        }
    }
    uint64_t next() {
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        return state_ * 2685821657736338717ull;
    }
    /// Uniform in [0, 1).
    double uniform() { return double(next() >> 11) * (1.0 / 9007199254740992.0); }
    /// Uniform in [-1, 1).
    double bipolar() { return uniform() * 2.0 - 1.0; }

  private:
    uint64_t state_;
};

/// sin(2 pi t) for t >= 0 from a polynomial, to about 1e-12.
inline double sineTurns(double t) {
    double x = t - double(int64_t(t));  // [0, 1)
    if (x >= 0.5) {
        x -= 1.0;  // [-0.5, 0.5)
    }
    if (x > 0.25) {
        x = 0.5 - x;
    } else if (x < -0.25) {
        x = -0.5 - x;
    }
    const double y = x * 6.283185307179586;  // |y| <= pi/2
    const double y2 = y * y;
    double p = -1.0 / 1307674368000.0;  // -1/15!
    p = p * y2 + 1.0 / 6227020800.0;    // 1/13!
    p = p * y2 - 1.0 / 39916800.0;      // -1/11!
    p = p * y2 + 1.0 / 362880.0;        // 1/9!
    p = p * y2 - 1.0 / 5040.0;
    p = p * y2 + 1.0 / 120.0;
    p = p * y2 - 1.0 / 6.0;
    p = p * y2 + 1.0;
    return y * p;
}

enum class Kind { Quiet, Music, Hot };

inline const char* kindName(Kind kind) {
    switch (kind) {
        case Kind::Quiet:
            return "quiet";
        case Kind::Music:
            return "music";
        case Kind::Hot:
            return "hot";
    }
    return "?";
}

/// Two slow sines and a little noise, peaks under 0.06 (-24 dBFS).
inline void quiet(float* left, float* right, int32_t frames, uint64_t seed,
                  double sampleRate = 44100.0) {
    Random rng(seed);
    const double f1 = 110.0 + 20.0 * rng.uniform();
    const double f2 = 330.0 + 40.0 * rng.uniform();
    for (int32_t i = 0; i < frames; ++i) {
        const double t = double(i) / sampleRate;
        const double a = 0.03 * sineTurns(f1 * t);
        const double b = 0.02 * sineTurns(f2 * t);
        left[i] = float(a + b + 0.008 * rng.bipolar());
        right[i] = float(a - b + 0.008 * rng.bipolar());
    }
}

namespace detail {
// A note or hit: decaying partials, panned.
struct Voice {
    double frequency = 0.0;  // Hz; 0 = noise hit
    double amplitude = 0.0;
    double decay = 0.0;  // per-frame factor
    double pan = 0.5;    // 0 left .. 1 right
    double start = 0.0;  // frame where it started
};

inline void render(float* left, float* right, int32_t frames, uint64_t seed, double sampleRate,
                   double level, double density, double noiseFloor) {
    Random rng(seed);
    constexpr int kVoices = 8;
    Voice voices[kVoices];
    int next = 0;
    const auto beat = int32_t(sampleRate * 0.25 / density);  // frames between events
    int32_t untilEvent = 0;
    for (int32_t i = 0; i < frames; ++i) {
        if (untilEvent <= 0) {
            Voice& v = voices[next];
            next = (next + 1) % kVoices;
            const bool hit = rng.uniform() < 0.35;
            const bool accent = rng.uniform() < 0.1;
            v.frequency = hit ? 0.0 : 55.0 * (1.0 + 15.0 * rng.uniform());
            v.amplitude = level * (0.55 + 0.35 * rng.uniform()) * (accent ? 1.6 : 1.0);
            v.decay = 1.0 - (hit ? 40.0 : 4.0) / sampleRate;
            v.pan = 0.2 + 0.6 * rng.uniform();
            v.start = double(i);
            untilEvent = beat / 2 + int32_t(rng.uniform() * beat);
        }
        --untilEvent;
        double l = noiseFloor * rng.bipolar();
        double r = noiseFloor * rng.bipolar();
        for (Voice& v : voices) {
            if (v.amplitude < 1e-5) {
                continue;
            }
            double s;
            if (v.frequency == 0.0) {
                s = v.amplitude * rng.bipolar();
            } else {
                const double t = (double(i) - v.start) / sampleRate;
                s = v.amplitude *
                    (0.7 * sineTurns(v.frequency * t) + 0.2 * sineTurns(2.0 * v.frequency * t) +
                     0.1 * sineTurns(3.0 * v.frequency * t));
            }
            l += s * (1.0 - v.pan);
            r += s * v.pan;
            v.amplitude *= v.decay;
        }
        left[i] = float(l);
        right[i] = float(r);
    }
}
}  // namespace detail

/// Notes and drum hits, peaks around 0 dBFS with occasional accents above it.
inline void music(float* left, float* right, int32_t frames, uint64_t seed,
                  double sampleRate = 44100.0) {
    detail::render(left, right, frames, seed, sampleRate, 1.3, 1.0, 0.01);
}

/// Dense, loud material with peaks to about +6 dBFS.
inline void hot(float* left, float* right, int32_t frames, uint64_t seed,
                double sampleRate = 44100.0) {
    detail::render(left, right, frames, seed, sampleRate, 2.2, 4.0, 0.3);
    for (int32_t i = 0; i < frames; ++i) {  // hold the peaks near +6 dBFS
        const float limit = 2.0f;
        left[i] = left[i] > limit ? limit : (left[i] < -limit ? -limit : left[i]);
        right[i] = right[i] > limit ? limit : (right[i] < -limit ? -limit : right[i]);
    }
}

inline void fill(Kind kind, float* left, float* right, int32_t frames, uint64_t seed,
                 double sampleRate = 44100.0) {
    switch (kind) {
        case Kind::Quiet:
            quiet(left, right, frames, seed, sampleRate);
            break;
        case Kind::Music:
            music(left, right, frames, seed, sampleRate);
            break;
        case Kind::Hot:
            hot(left, right, frames, seed, sampleRate);
            break;
    }
}

}  // namespace qm::signals
