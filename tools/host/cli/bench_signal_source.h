// The three deterministic stereo signals of the benchmark (quiet, music, hot), for
// `quarnel-host bench`, so that plug-ins here are timed on the same material as bench/.
//
// Contract: plain functions, any thread; fill the caller's vectors.
#pragma once

#include <cstddef>
#include <vector>

#include "signals/signals.h"

namespace qm::cli {

/// Fills left and right with frames samples of the signal at 44100 Hz, from the same
/// generators and seed as the benchmark.
void makeBenchSignal(signals::Kind kind, size_t frames, std::vector<float>& left,
                     std::vector<float>& right);

}  // namespace qm::cli
