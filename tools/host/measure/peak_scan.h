// The peaks of an oversampled signal, as the true-peak meter reads them: every value's
// magnitude, and at every local maximum of a channel's magnitude the top of the parabola
// through it and its two neighbours, each noted at its index (its frame); the highest of all
// channels and, when asked for, the highest of each chunk of frames.
//
// Contract: one PeakScan per stream of frames (one or two channels, interleaved), on one
// thread; frames come in order, in pieces of any size. Only frames in [first, end) are noted,
// so that scans of neighbouring stretches, each given the frames just outside its own, note
// exactly what one scan of the whole would. scanFast and scanReference note the same: the
// reference is the straightforward loop, the fast one finds the largest magnitudes four values
// at a time and skips the parabolas that cannot raise what is held
// (tests/tools/peak_scan_test.cpp holds them to the same bits). Allocates its chunk table as
// it grows.
#pragma once

#include <cstdint>
#include <vector>

namespace qm::cli {

class PeakScan {
  public:
    /// Notes frames in [first, end) of channels (1 or 2) interleaved; chunkFrames > 0 keeps the
    /// peak of each chunk of that many frames (chunk k covers [k chunkFrames, (k + 1)
    /// chunkFrames), counted from frame 0).
    PeakScan(int32_t channels, int64_t first, int64_t end, int64_t chunkFrames);

    /// The next count frames, from frame `at` on (the first call's at is where the values
    /// begin; then each call continues the last).
    void scanFast(const float* interleaved, int64_t count, int64_t at);
    void scanReference(const float* interleaved, int64_t count, int64_t at);

    /// The highest noted value (0 for none).
    double peak() const { return peak_; }
    /// Per chunk, the highest noted value as a float; as long as the last chunk noted.
    const std::vector<float>& chunks() const { return chunks_; }

    /// Takes in another scan's peaks (of other frames or other channels).
    void merge(const PeakScan& other);

  private:
    void note(int64_t frame, double value);
    void noteChunk(int64_t frame, float value);
    float valueAt(int64_t frame, int32_t channel, const float* interleaved) const;
    void refineAt(int64_t frame, int32_t channel, const float* interleaved);

    int32_t channels_;
    int64_t first_;
    int64_t end_;
    int64_t chunkFrames_;
    double peak_ = 0.0;
    std::vector<float> chunks_;
    // Per channel, the two values before the next frame; the frames' indices.
    float before_[2][2] = {{0.0f, 0.0f}, {0.0f, 0.0f}};
    int64_t next_ = -1;   // the next frame to come
    int64_t start_ = 0;   // the first frame given
    int64_t called_ = 0;  // the first frame of the piece being scanned
};

/// The top of the parabola through three neighbouring values whose middle one is the largest
/// in magnitude; never below that middle value's magnitude, and at most 1.25 times it.
double refinedPeak(double a, double b, double c);

}  // namespace qm::cli
