// The tests' own BS.1770 meter.
#include "reference_meter.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qm::test {

namespace {

// Computes loudness and peaks in two separate paths that meet in referenceMeasure. For loudness,
// blockPowers filters and squares the samples into overlapping block powers, and gated averages
// the blocks that pass two thresholds. For peaks, the plain sample maximum is found first and
// handed to truePeak as the floor of its search between samples. Powers stay linear until a mean
// is taken; lufs and decibels convert only at the end or to compare with a gate.
constexpr double kPi = 3.14159265358979323846;

struct Biquad {
    double b0, b1, b2, a1, a2;
    double z1 = 0.0, z2 = 0.0;
    // A transposed direct form II step. The order matters: y needs the old z1, z1 needs the old
    // z2, and z2 is overwritten last. The state carries over from sample to sample, so one Biquad
    // serves one channel from its first frame to its last.
    double step(double x) {
        const double y = b0 * x + z1;
        z1 = b1 * x - a1 * y + z2;
        z2 = b2 * x - a2 * y;
        return y;
    }
};

// The two stages of the K filter, from their analogue prototypes at any rate.
Biquad shelf(double rate) {
    const double f0 = 1681.974450955533, gainDb = 3.999843853973347, q = 0.7071752369554196;
    // The tangent warps the corner so that the bilinear transform puts it at f0 for whatever rate
    // is given.
    const double k = std::tan(kPi * f0 / rate);
    const double vh = std::pow(10.0, gainDb / 20.0);
    const double vb = std::pow(vh, 0.4996667741545416);
    const double a0 = 1.0 + k / q + k * k;
    // Every coefficient is divided by a0, which lets step leave a0 out. The gain works out to 1 at
    // 0 Hz and to vh, about 1.585, at half the rate. z1 and z2 keep their zero defaults.
    return {(vh + vb * k / q + k * k) / a0, 2.0 * (k * k - vh) / a0, (vh - vb * k / q + k * k) / a0,
            2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0};
}

Biquad highPass(double rate) {
    const double f0 = 38.13547087602444, q = 0.5003270373238773;
    const double k = std::tan(kPi * f0 / rate);
    const double a0 = 1.0 + k / q + k * k;
    // The numerator 1, -2, 1 sums to zero, so a constant offset is rejected. It is not divided by
    // a0, as in the coefficients BS.1770 tabulates.
    return {1.0, -2.0, 1.0, 2.0 * (k * k - 1.0) / a0, (1.0 - k / q + k * k) / a0};
}

/// Mean squares of the K-weighted channels summed (mono counted twice), per 400 ms block
/// stepped by 100 ms.
std::vector<double> blockPowers(const std::vector<float>& x, int32_t channels, int32_t rate) {
    const size_t frames = x.size() / static_cast<size_t>(channels);
    std::vector<double> weighted(frames, 0.0);
    for (int32_t c = 0; c < channels; ++c) {
        // New filters for each channel: state left from the previous one would leak into its first
        // samples.
        Biquad s = shelf(rate), h = highPass(rate);
        for (size_t i = 0; i < frames; ++i) {
            const double y = h.step(s.step(x[i * channels + c]));
            // Doubling mono's power raises it by 3.01 dB, the same as playing it on two channels.
            weighted[i] += y * y * (channels == 1 ? 2.0 : 1.0);
        }
    }
    const size_t step = static_cast<size_t>(rate) / 10;
    std::vector<double> blocks;
    // Only whole blocks count, so a tail is dropped and input under 400 ms gives no blocks. At
    // 44100 Hz step is 4410 and a block 17640 frames; 12 s give 117 blocks.
    for (size_t start = 0; start + 4 * step <= frames; start += step) {
        double sum = 0.0;
        for (size_t i = start; i < start + 4 * step; ++i) {
            sum += weighted[i];
        }
        blocks.push_back(sum / double(4 * step));
    }
    return blocks;
}

double lufs(double power) {
    return power > 0.0 ? -0.691 + 10.0 * std::log10(power)
                       : -std::numeric_limits<double>::infinity();
}

// Two passes, both averaging powers rather than decibels. With powers 1.0 and 0.01 the first mean
// is 0.505, or -3.66 LUFS, so the relative gate lies at -13.66; the second block, at -20.69, drops
// out and the result is -0.69.
double gated(const std::vector<double>& blocks) {
    double sum = 0.0;
    size_t n = 0;
    for (double p : blocks) {
        if (lufs(p) > -70.0) {
            sum += p;
            ++n;
        }
    }
    // No block above -70 LUFS, or no blocks at all: returning here avoids dividing by zero.
    if (n == 0) {
        return -std::numeric_limits<double>::infinity();
    }
    const double relative = lufs(sum / double(n)) - 10.0;
    sum = 0.0;
    n = 0;
    for (double p : blocks) {
        if (lufs(p) > -70.0 && lufs(p) > relative) {
            sum += p;
            ++n;
        }
    }
    return n == 0 ? -std::numeric_limits<double>::infinity() : lufs(sum / double(n));
}

// Sums the power series, getting each term from the last by the factor (x / 2k) squared. For x = 2
// the terms run 1, 1, 0.25, 0.028.
double besselI0(double x) {
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 50; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
    }
    return sum;
}

/// Windowed-sinc interpolation kernels: for each of phases fractions p / phases, the taps for
/// the samples n - half + 1 .. n + half, normalized to unity gain.
std::vector<double> kernels(int phases, int half, double beta) {
    std::vector<double> kernel(static_cast<size_t>(phases) * 2 * half);
    for (int p = 0; p < phases; ++p) {
        double sum = 0.0;
        for (int k = -half + 1; k <= half; ++k) {
            const double t = double(k) - double(p) / phases;  // distance to sample n + k
            const double sinc = t == 0.0 ? 1.0 : std::sin(kPi * t) / (kPi * t);
            // Dividing by half + 1 keeps |r| below 1 even at t = half, so the Kaiser window does
            // not reach its edge within the taps.
            const double r = t / (half + 1);
            const double window =
                std::fabs(r) < 1.0 ? besselI0(beta * std::sqrt(1.0 - r * r)) / besselI0(beta) : 0.0;
            // Each phase owns a row of 2 * half taps. With half = 16, phase 3 and k = 0 land at 3
            // * 32 + 15 = 111; rebuild reads the same layout.
            kernel[static_cast<size_t>(p * 2 * half + (k + half - 1))] = sinc * window;
            sum += sinc * window;
        }
        for (int k = 0; k < 2 * half; ++k) {
            kernel[static_cast<size_t>(p * 2 * half + k)] /= sum;
        }
    }
    return kernel;
}

// The peak of the waveform rebuilt by a long windowed sinc (256 taps a side) at 32 points
// between each pair of samples: close to the ideal reconstruction's. Only the pairs that a
// short kernel (16 taps a side, 8 points) finds within 1 dB of its own highest are rebuilt so
// finely.
double truePeak(const std::vector<float>& x, int32_t channels, double samplePeak) {
    constexpr int kCoarsePhases = 8, kCoarseHalf = 16;
    constexpr int kPhases = 32, kHalf = 256;
    const std::vector<double> coarse = kernels(kCoarsePhases, kCoarseHalf, 6.0);
    const std::vector<double> fine = kernels(kPhases, kHalf, 12.0);
    const int64_t frames = static_cast<int64_t>(x.size()) / channels;
    double peak = samplePeak;
    for (int32_t c = 0; c < channels; ++c) {
        // Samples before the start and past the end read as silence, so the kernels can overhang
        // both ends.
        auto at = [&](int64_t i) {
            return i < 0 || i >= frames ? 0.0 : double(x[static_cast<size_t>(i * channels + c)]);
        };
        auto rebuild = [&](int64_t n, int p, int phases, int half, const std::vector<double>& h) {
            double y = 0.0;
            const double* taps = &h[static_cast<size_t>(p * 2 * half)];
            for (int k = -half + 1; k <= half; ++k) {
                y += at(n + k) * taps[k + half - 1];
            }
            (void)phases;
            return std::fabs(y);
        };
        std::vector<double> estimate(static_cast<size_t>(frames), 0.0);
        double best = 0.0;
        for (int64_t n = 0; n < frames; ++n) {
            double e = std::max(std::fabs(at(n)), std::fabs(at(n + 1)));
            // Phase 0 is the sample itself, already covered by at(n).
            for (int p = 1; p < kCoarsePhases; ++p) {
                e = std::max(e, rebuild(n, p, kCoarsePhases, kCoarseHalf, coarse));
            }
            estimate[static_cast<size_t>(n)] = e;
            best = std::max(best, e);
        }
        // For a best of 0.8 the limit is about 0.713. It is set per channel, while peak runs on
        // across both.
        const double near = best * std::pow(10.0, -1.0 / 20.0);
        for (int64_t n = 0; n < frames; ++n) {
            if (estimate[static_cast<size_t>(n)] < near) {
                continue;
            }
            for (int p = 1; p < kPhases; ++p) {
                peak = std::max(peak, rebuild(n, p, kPhases, kHalf, fine));
            }
        }
    }
    return peak;
}

double decibels(double v) {
    return v > 0.0 ? 20.0 * std::log10(v) : -std::numeric_limits<double>::infinity();
}

}  // namespace

ReferenceFigures referenceMeasure(const std::vector<float>& interleaved, int32_t channels,
                                  int32_t sampleRate) {
    ReferenceFigures f;
    f.integratedLufs = gated(blockPowers(interleaved, channels, sampleRate));
    double samplePeak = 0.0;
    for (float v : interleaved) {
        samplePeak = std::max(samplePeak, double(std::fabs(v)));
    }
    f.samplePeakDb = decibels(samplePeak);
    f.truePeakDb = decibels(truePeak(interleaved, channels, samplePeak));
    return f;
}

double referenceAlbumLoudness(const std::vector<std::vector<float>>& files, int32_t channels,
                              int32_t sampleRate) {
    std::vector<double> all;
    for (const std::vector<float>& file : files) {
        const std::vector<double> blocks = blockPowers(file, channels, sampleRate);
        // Each file is filtered and cut into blocks alone, so no block spans two files, but the
        // relative gate comes from the whole pool and can drop a quiet track's blocks.
        all.insert(all.end(), blocks.begin(), blocks.end());
    }
    return gated(all);
}

}  // namespace qm::test
