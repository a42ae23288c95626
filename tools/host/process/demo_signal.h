// The built-in demo signal: a few seconds of music-like stereo material with hot peaks, the
// same on every run, for `quarnel-host demo`.
//
// Contract: plain function, any thread, allocates its result. Deterministic for a given rate
// and length on one platform (it uses the C library's sin and exp).
#pragma once

#include <cstdint>
#include <vector>

namespace qm::cli {

struct StereoSignal {
    int32_t sampleRate = 44100;
    std::vector<float> left;
    std::vector<float> right;
};

/// Peak of the demo signal in dBFS: its loudest transients lie this far above full scale.
constexpr double kDemoPeakDb = 4.0;

/// A kick, snare, hi-hat, bass and chord pattern at 120 beats per minute, mixed so that its
/// largest sample magnitude is exactly kDemoPeakDb above full scale (as a float).
StereoSignal makeDemoSignal(int32_t sampleRate = 44100, double seconds = 6.0);

}  // namespace qm::cli
