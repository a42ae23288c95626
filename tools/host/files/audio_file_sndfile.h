// The libsndfile backend's reader over a handle opened any way (a path, or virtual I/O for the
// input fuzzer), with the same checks openAudioReader makes. Main thread.
#pragma once

#include <sndfile.h>

#include <memory>
#include <string>

#include "tools/host/files/audio_file.h"

namespace qm::cli {

/// Takes file (from sf_open or sf_open_virtual with info) into a reader, or closes it and
/// returns null with error set when its header gives no usable length, rate or channels; name
/// is what error messages call it. promised is the length the file's own header gives where
/// libsndfile trims it (promisedFrames in tools/host/files/audio_header.h), -1 for none.
std::unique_ptr<AudioReader> adoptSndfileReader(SNDFILE* file, const SF_INFO& info,
                                                int64_t promised, const std::string& name,
                                                std::string& error);

}  // namespace qm::cli
