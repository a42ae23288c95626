// Audio files in memory for the host's in-process tests: a reader over samples, a writer that
// keeps what it is given (and may fail at a chosen write).
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/host/files/audio_file.h"

namespace qm::cli {

class MemoryReader : public AudioReader {
  public:
    MemoryReader(std::vector<float> samples, int32_t channels, int64_t promisedFrames = -1,
                 int32_t sampleRate = 44100)
        : samples_(std::move(samples)) {
        info_.channels = channels;
        info_.sampleRate = sampleRate;
        info_.frames =
            promisedFrames >= 0 ? promisedFrames : static_cast<int64_t>(samples_.size()) / channels;
        info_.format = "memory";
    }
    const AudioInfo& info() const override { return info_; }
    int64_t read(float* interleaved, int64_t frames) override {
        const size_t channels = static_cast<size_t>(info_.channels);
        const size_t available = (samples_.size() - position_) / channels;
        const size_t n = std::min(available, static_cast<size_t>(frames));
        std::copy_n(samples_.begin() + static_cast<std::ptrdiff_t>(position_), n * channels,
                    interleaved);
        position_ += n * channels;
        return static_cast<int64_t>(n);
    }

  private:
    std::vector<float> samples_;
    size_t position_ = 0;
    AudioInfo info_;
};

/// Keeps every sample written, of `channels` interleaved; write number failAt (0, 1, ...)
/// fails, when given.
class MemoryWriter : public AudioWriter {
  public:
    explicit MemoryWriter(int32_t channels = 2, int failAt = -1)
        : channels_(channels), failAt_(failAt) {}
    bool write(const float* interleaved, int64_t frames, std::string& error) override {
        if (writes++ == failAt_) {
            error = "cannot write the output: No space left on device";
            return false;
        }
        samples.insert(samples.end(), interleaved, interleaved + frames * channels_);
        return true;
    }
    bool finish(std::string&) override { return true; }
    std::vector<float> samples;  // interleaved
    int writes = 0;

  private:
    int32_t channels_;
    int failAt_;
};

}  // namespace qm::cli
