// An independent meter for the host's tests, written from ITU-R BS.1770 alone and sharing no
// code with the host or its libraries: K-weighting, 400 ms gated blocks and integrated
// loudness; and the true peak by windowed-sinc interpolation 32 times between the samples.
//
// The true peak is evaluated only between samples near the loudest ones (within 9 dB of the
// sample peak), where a realistic signal's inter-sample peaks lie; slow, for test files of
// seconds. Any thread; nothing throws.
#pragma once

#include <cstdint>
#include <vector>

namespace qm::test {

struct ReferenceFigures {
    double integratedLufs = 0.0;  // -infinity when every block is gated out
    double truePeakDb = 0.0;      // dBTP; -infinity for silence
    double samplePeakDb = 0.0;
};

/// Measures interleaved samples of 1 or 2 channels (mono as dual mono) at sampleRate.
ReferenceFigures referenceMeasure(const std::vector<float>& interleaved, int32_t channels,
                                  int32_t sampleRate);

/// The integrated loudness of several programmes taken as one (an album): their gated blocks
/// pooled, as BS.1770 gates one long programme.
double referenceAlbumLoudness(const std::vector<std::vector<float>>& files, int32_t channels,
                              int32_t sampleRate);

}  // namespace qm::test
