// Inputs held in memory.
#include "tools/host/files/memory_audio.h"

#include <algorithm>
#include <cstring>

namespace qm::cli {

namespace {

// Holds a reference, not a copy, so the MemoryAudio must outlive the reader. The position is the
// reader's own, so several readers can walk the same samples independently.
class MemoryReader : public AudioReader {
  public:
    explicit MemoryReader(const MemoryAudio& audio) : audio_(audio) {}
    const AudioInfo& info() const override { return audio_.info; }
    int64_t read(float* interleaved, int64_t frames) override {
        // With 100 frames held and next_ at 90, a request for 64 copies 10 and the one after it
        // returns 0. A negative request also gives 0, so next_ never moves back.
        const int64_t n = std::max<int64_t>(0, std::min(frames, audio_.frames() - next_));
        const size_t channels = static_cast<size_t>(audio_.info.channels);
        std::memcpy(interleaved, audio_.samples.data() + static_cast<size_t>(next_) * channels,
                    static_cast<size_t>(n) * channels * sizeof(float));
        next_ += n;
        return n;
    }

  private:
    const MemoryAudio& audio_;
    int64_t next_ = 0;
};

}  // namespace

std::shared_ptr<const MemoryAudio> loadAudio(const std::string& path, uint64_t maxBytes,
                                             std::string& error) {
    std::unique_ptr<AudioReader> reader = openAudioReader(path, error);
    if (!reader) {
        return nullptr;
    }
    auto audio = std::make_shared<MemoryAudio>();
    audio->info = reader->info();
    const size_t channels = static_cast<size_t>(std::max(audio->info.channels, 1));
    constexpr int64_t kBlock = 65536;
    // The reported length only sizes the reservation, and only when it fits maxBytes; the loop
    // below counts what is really decoded.
    if (audio->info.frames > 0 &&
        static_cast<uint64_t>(audio->info.frames) * channels * sizeof(float) <= maxBytes) {
        audio->samples.reserve(static_cast<size_t>(audio->info.frames) * channels);
    }
    std::vector<float> block(static_cast<size_t>(kBlock) * channels);
    for (;;) {
        const int64_t got = reader->read(block.data(), kBlock);
        if (got <= 0) {
            break;
        }
        // Tested before the insert, so the stored samples never pass maxBytes; a full stereo block
        // adds 65536 * 2 * 4 bytes, or 512 KiB.
        if ((audio->samples.size() + static_cast<size_t>(got) * channels) * sizeof(float) >
            maxBytes) {
            error = "'" + path + "' is too long to hold in memory (" +
                    std::to_string(maxBytes >> 20) + " MiB of samples at most)";
            return nullptr;
        }
        audio->samples.insert(audio->samples.end(), block.begin(),
                              block.begin() + static_cast<std::ptrdiff_t>(got * channels));
    }
    return audio;
}

// Starts at frame 0 on every call; the caller keeps audio alive while the reader is in use.
std::unique_ptr<AudioReader> memoryReader(const MemoryAudio& audio) {
    return std::make_unique<MemoryReader>(audio);
}

}  // namespace qm::cli
