// PeakScan: the straightforward scan and the fast one that finds the largest magnitudes four
// values at a time and skips the parabolas that cannot matter.
#include "tools/host/measure/peak_scan.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qm::cli {

namespace {

// The parabola's top lies at most a quarter of the middle magnitude above it (its neighbours
// are no larger in magnitude: with a and c at b - u and b - v, u and v in [0, 2b], it rises
// (v - u)^2 / 8 (u + v)); a middle magnitude at or under what is held, divided by this bound
// (a little more than 1.25), cannot raise it.
constexpr double kRefinedBound = 1.2501;

/// The largest magnitude of count values (0 for none).
float largestMagnitude(const float* values, int64_t count) {
    int64_t i = 0;
    float m = 0.0f;
#if defined(__SSE2__)
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
    __m128 most = _mm_setzero_ps();
    for (; i + 4 <= count; i += 4) {
        most = _mm_max_ps(most, _mm_and_ps(_mm_loadu_ps(values + i), magnitude));
    }
    float lanes[4];
    _mm_storeu_ps(lanes, most);
    m = std::max(std::max(lanes[0], lanes[1]), std::max(lanes[2], lanes[3]));
#endif
    for (; i < count; ++i) {
        m = std::max(m, std::fabs(values[i]));
    }
    return m;
}

}  // namespace

double refinedPeak(double a, double b, double c) {
    const double s = b < 0.0 ? -1.0 : 1.0;
    a *= s;
    b *= s;
    c *= s;
    const double curvature = a - 2.0 * b + c;
    if (!(curvature < 0.0)) {
        return b;
    }
    const double offset = 0.5 * (a - c) / curvature;
    return std::max(b, b - 0.25 * (a - c) * offset);
}

PeakScan::PeakScan(int32_t channels, int64_t first, int64_t end, int64_t chunkFrames)
    : channels_(channels), first_(first), end_(end), chunkFrames_(chunkFrames) {}

void PeakScan::note(int64_t frame, double value) {
    if (frame < first_ || frame >= end_) {
        return;
    }
    if (value > peak_) {
        peak_ = value;
    }
    if (chunkFrames_ > 0) {
        const size_t chunk = static_cast<size_t>(frame / chunkFrames_);
        if (chunk >= chunks_.size()) {
            chunks_.resize(chunk + 1, 0.0f);
        }
        chunks_[chunk] = std::max(chunks_[chunk], static_cast<float>(value));
    }
}

void PeakScan::noteChunk(int64_t frame, float value) {
    if (value > peak_) {
        peak_ = value;
    }
    if (chunkFrames_ > 0) {
        const size_t chunk = static_cast<size_t>(frame / chunkFrames_);
        if (chunk >= chunks_.size()) {
            chunks_.resize(chunk + 1, 0.0f);
        }
        chunks_[chunk] = std::max(chunks_[chunk], value);
    }
}

void PeakScan::scanReference(const float* interleaved, int64_t count, int64_t at) {
    if (next_ < 0) {
        next_ = at;
        start_ = at;
    }
    for (int64_t i = 0; i < count; ++i) {
        const int64_t index = next_ + i;
        for (int32_t c = 0; c < channels_; ++c) {
            const double y = interleaved[i * channels_ + c];
            const double a = before_[c][0];
            const double b = before_[c][1];
            const double mb = std::fabs(b);
            // b is a peak of the oversampled signal: the parabola finds the top near it.
            if (index - 2 >= start_ && mb >= std::fabs(a) && mb >= std::fabs(y) && mb > 0.0) {
                note(index - 1, refinedPeak(a, b, y));
            }
            note(index, std::fabs(y));
            before_[c][0] = before_[c][1];
            before_[c][1] = static_cast<float>(y);
        }
    }
    next_ += std::max<int64_t>(count, 0);
}

float PeakScan::valueAt(int64_t frame, int32_t channel, const float* interleaved) const {
    if (frame >= called_) {
        return interleaved[(frame - called_) * channels_ + channel];
    }
    return before_[channel][frame == called_ - 1 ? 1 : 0];
}

void PeakScan::refineAt(int64_t frame, int32_t channel, const float* interleaved) {
    const float a = valueAt(frame - 1, channel, interleaved);
    const float b = valueAt(frame, channel, interleaved);
    const float c = valueAt(frame + 1, channel, interleaved);
    const float mb = std::fabs(b);
    if (mb >= std::fabs(a) && mb >= std::fabs(c) && mb > 0.0f) {
        note(frame, refinedPeak(a, b, c));
    }
}

void PeakScan::scanFast(const float* interleaved, int64_t count, int64_t at) {
    if (count <= 0) {
        return;
    }
    if (next_ < 0) {
        next_ = at;
        start_ = at;
    }
    called_ = next_;
    const int64_t ch = channels_;
    // The chunk that frame lies in ends at: (one chunk of all when none are kept).
    auto chunkEnd = [&](int64_t frame, int64_t limit) {
        return chunkFrames_ > 0 ? std::min(limit, (frame / chunkFrames_ + 1) * chunkFrames_)
                                : limit;
    };

    // Magnitudes: a chunk keeps only the largest of them.
    const int64_t lo = std::max(next_, first_);
    const int64_t hi = std::min(next_ + count, end_);
    for (int64_t from = lo; from < hi;) {
        const int64_t to = chunkEnd(from, hi);
        noteChunk(from, largestMagnitude(interleaved + (from - next_) * ch, (to - from) * ch));
        from = to;
    }

    // Parabolas, at centres with both neighbours given whose top could rise above what their
    // chunk and the whole hold.
    const int64_t clo = std::max({next_ - 1, start_ + 1, first_});
    const int64_t chi = std::min(next_ + count - 1, end_);
    for (int64_t from = clo; from < chi;) {
        const int64_t to = chunkEnd(from, chi);
        double bar = peak_;
        if (chunkFrames_ > 0) {
            const size_t chunk = static_cast<size_t>(from / chunkFrames_);
            bar = std::min(bar, chunk < chunks_.size() ? double(chunks_[chunk]) : 0.0);
        }
        const auto threshold = static_cast<float>(bar / kRefinedBound);
        // The first two centres reach back into the frames before this piece.
        int64_t j = from;
        for (; j < to && j <= next_; ++j) {
            for (int32_t c = 0; c < channels_; ++c) {
                if (std::fabs(valueAt(j, c, interleaved)) > threshold) {
                    refineAt(j, c, interleaved);
                }
            }
        }
        int64_t p = (j - next_) * ch;
        const int64_t pEnd = (to - next_) * ch;
#if defined(__SSE2__)
        const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
        const __m128 bars = _mm_set1_ps(threshold);
        for (; p + 4 <= pEnd; p += 4) {
            const __m128 v = _mm_and_ps(_mm_loadu_ps(interleaved + p), magnitude);
            int mask = _mm_movemask_ps(_mm_cmpgt_ps(v, bars));
            while (mask != 0) {
                const int lane = __builtin_ctz(static_cast<unsigned>(mask));
                mask &= mask - 1;
                const int64_t q = p + lane;
                refineAt(next_ + q / ch, static_cast<int32_t>(q % ch), interleaved);
            }
        }
#endif
        for (; p < pEnd; ++p) {
            if (std::fabs(interleaved[p]) > threshold) {
                refineAt(next_ + p / ch, static_cast<int32_t>(p % ch), interleaved);
            }
        }
        from = to;
    }

    float last[2][2];
    for (int32_t c = 0; c < channels_; ++c) {
        last[c][0] = valueAt(next_ + count - 2, c, interleaved);
        last[c][1] = valueAt(next_ + count - 1, c, interleaved);
    }
    for (int32_t c = 0; c < channels_; ++c) {
        before_[c][0] = last[c][0];
        before_[c][1] = last[c][1];
    }
    next_ += count;
}

void PeakScan::merge(const PeakScan& other) {
    peak_ = std::max(peak_, other.peak_);
    if (other.chunks_.size() > chunks_.size()) {
        chunks_.resize(other.chunks_.size(), 0.0f);
    }
    for (size_t k = 0; k < other.chunks_.size(); ++k) {
        chunks_[k] = std::max(chunks_[k], other.chunks_[k]);
    }
}

}  // namespace qm::cli
