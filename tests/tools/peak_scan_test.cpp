// The true-peak meter's scan: the fast one notes exactly what the straightforward one does, on
// random and adversarial streams cut into pieces of every size, for one and two channels, with
// and without chunks and over stretches of frames.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "signals/signals.h"
#include "tools/host/measure/peak_scan.h"

namespace qm::cli {
namespace {

uint64_t bitsOf(double value) {
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

struct Stream {
    const char* name;
    std::function<float(int64_t i, signals::Random& random)> value;
};

const Stream kStreams[] = {
    {"noise", [](int64_t, signals::Random& r) { return float(r.bipolar()); }},
    {"loud noise", [](int64_t, signals::Random& r) { return float(3.0 * r.bipolar()); }},
    {"oversampled sine",
     [](int64_t i, signals::Random&) { return float(0.9 * signals::sineTurns(i / 37.3)); }},
    // Equal neighbours: a plateau is a local maximum at each of its values.
    {"plateaus", [](int64_t i, signals::Random&) { return (i / 5) % 3 == 0 ? 0.5f : -0.25f; }},
    {"alternating signs", [](int64_t i, signals::Random&) { return i % 2 == 0 ? 0.7f : -0.7f; }},
    {"silence", [](int64_t, signals::Random&) { return 0.0f; }},
    {"denormals",
     [](int64_t, signals::Random& r) {
         return float(r.bipolar()) * std::numeric_limits<float>::denorm_min() * 64.0f;
     }},
    // Rare spikes over a quiet floor: the peaks the fast scan must not skip.
    {"spikes",
     [](int64_t, signals::Random& r) {
         const double u = r.uniform();
         return float(u < 0.002 ? 2.0 * r.bipolar() : 0.01 * r.bipolar());
     }},
    {"ramps", [](int64_t i, signals::Random&) { return float((i % 97) / 97.0 - 0.4); }},
};

// Scans the same frames both ways, in the same random pieces, and compares what they hold.
void expectSameNotes(const std::vector<float>& frames, int32_t channels, int64_t first, int64_t end,
                     int64_t chunkFrames, uint64_t seed, const std::string& what) {
    PeakScan fast(channels, first, end, chunkFrames);
    PeakScan reference(channels, first, end, chunkFrames);
    signals::Random pieces(seed);
    const auto total = static_cast<int64_t>(frames.size()) / channels;
    const int64_t at = 7;  // the stream's first frame
    for (int64_t done = 0; done < total;) {
        const double u = pieces.uniform();
        const int64_t n =
            std::min(total - done, u < 0.3 ? 1 + int64_t(u * 10) : 1 + int64_t(u * 3000));
        fast.scanFast(frames.data() + done * channels, n, at + done);
        reference.scanReference(frames.data() + done * channels, n, at + done);
        done += n;
    }
    EXPECT_EQ(bitsOf(fast.peak()), bitsOf(reference.peak())) << what;
    ASSERT_EQ(fast.chunks().size(), reference.chunks().size()) << what;
    for (size_t k = 0; k < fast.chunks().size(); ++k) {
        ASSERT_EQ(bitsOf(fast.chunks()[k]), bitsOf(reference.chunks()[k]))
            << what << " chunk " << k;
    }
}

TEST(PeakScan, FastScanNotesWhatTheStraightforwardOneDoes) {
    for (const Stream& stream : kStreams) {
        for (int32_t channels : {1, 2}) {
            signals::Random random(11);
            std::vector<float> frames(static_cast<size_t>(20011 * channels));
            for (size_t i = 0; i < frames.size(); ++i) {
                frames[i] = stream.value(static_cast<int64_t>(i) / channels, random);
            }
            const int64_t big = std::numeric_limits<int64_t>::max();
            for (int64_t chunkFrames : {int64_t(0), int64_t(2048), int64_t(13)}) {
                for (uint64_t seed : {1u, 2u}) {
                    const std::string what = std::string(stream.name) + ", " +
                                             std::to_string(channels) + " channels, chunks of " +
                                             std::to_string(chunkFrames);
                    expectSameNotes(frames, channels, 0, big, chunkFrames, seed, what);
                    // A stretch: only its own frames count, its neighbours still shape its
                    // parabolas.
                    expectSameNotes(frames, channels, 3001, 15013, chunkFrames, seed,
                                    what + ", frames 3001 to 15013");
                }
            }
        }
    }
}

TEST(PeakScan, StretchesScannedApartMergeToTheWholeScan) {
    signals::Random random(5);
    std::vector<float> frames(2 * 30000);
    for (float& v : frames) {
        v = float(random.bipolar() * (random.uniform() < 0.01 ? 1.5 : 0.3));
    }
    PeakScan whole(2, 0, 30000, 256);
    whole.scanReference(frames.data(), 30000, 0);
    // Three stretches, each scanned from a little before its start to a little past its end.
    PeakScan merged(2, 0, 0, 256);
    const int64_t cuts[] = {0, 9000, 21000, 30000};
    for (int k = 0; k < 3; ++k) {
        const int64_t from = std::max<int64_t>(0, cuts[k] - 2);
        const int64_t to = std::min<int64_t>(30000, cuts[k + 1] + 1);
        PeakScan part(2, cuts[k], cuts[k + 1], 256);
        part.scanFast(frames.data() + from * 2, to - from, from);
        merged.merge(part);
    }
    EXPECT_EQ(bitsOf(merged.peak()), bitsOf(whole.peak()));
    EXPECT_EQ(merged.chunks(), whole.chunks());
}

TEST(PeakScan, TheParabolaRisesAtMostAQuarterOfTheMiddleMagnitude) {
    signals::Random random(3);
    for (int i = 0; i < 100000; ++i) {
        const double b = random.bipolar() * 2.0;
        const double a = random.bipolar() * std::fabs(b);
        const double c = random.bipolar() * std::fabs(b);
        const double top = refinedPeak(a, b, c);
        EXPECT_GE(top, std::fabs(b));
        EXPECT_LE(top, 1.25 * std::fabs(b) * (1.0 + 1e-12)) << a << " " << b << " " << c;
    }
    // Symmetric neighbours put the top on the middle value; the most it rises is with one
    // neighbour as large and the other as large of the opposite sign.
    EXPECT_DOUBLE_EQ(refinedPeak(-1.0, 1.0, -1.0), 1.0);
    EXPECT_DOUBLE_EQ(refinedPeak(1.0, 1.0, -1.0), 1.25);
}

}  // namespace
}  // namespace qm::cli
