// A whole input decoded into memory, for commands that read it more than once (a loudness
// target's passes), and a reader over it that gives what the file's own reader gave.
//
// Contract: loadAudio on any thread; a MemoryAudio is read-only once loaded and may be read by
// any number of readers on any threads. Nothing throws: loadAudio returns null with a
// one-line reason.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/host/files/audio_file.h"

namespace qm::cli {

struct MemoryAudio {
    AudioInfo info;              // as the file's reader gave it
    std::vector<float> samples;  // interleaved, every frame the file held
    int64_t frames() const {
        return info.channels > 0 ? static_cast<int64_t>(samples.size()) / info.channels : 0;
    }
};

/// Reads all of path; null with error when it cannot be read or holds more than maxBytes of
/// float samples.
std::shared_ptr<const MemoryAudio> loadAudio(const std::string& path, uint64_t maxBytes,
                                             std::string& error);

/// A reader over audio, which must outlive it.
std::unique_ptr<AudioReader> memoryReader(const MemoryAudio& audio);

}  // namespace qm::cli
