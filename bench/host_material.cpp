// Writes the host benchmark's material: an album-like programme of 44.1 kHz stereo as a 24-bit
// WAV file, from the test signals' notes and drum hits. Built and run by bench/host_speed.sh.
//
// Each track is verses of the signals' music (its own seed each) and choruses of their hot
// material, a quiet intro and a fade-out, levels varying by track; the whole is scaled so that
// its loudest sample lies at -0.5 dBFS, as a premaster's would, and rounded to 24 bits.
// Usage: qm_host_material OUT.wav MINUTES [TRACK_MINUTES [FIRST_TRACK]] (the first track
// numbers the seeds: files of an album each start at another)
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "signals/signals.h"

namespace {

constexpr int32_t kRate = 44100;

void put32(std::FILE* f, uint32_t v) {
    const unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                                static_cast<unsigned char>(v >> 16),
                                static_cast<unsigned char>(v >> 24)};
    std::fwrite(b, 1, 4, f);
}

void put16(std::FILE* f, uint16_t v) {
    const unsigned char b[2] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
    std::fwrite(b, 1, 2, f);
}

// One track of frames into left and right: intro, verse, chorus, verse, chorus, fade.
void track(std::vector<float>& left, std::vector<float>& right, int64_t frames, uint64_t seed) {
    left.assign(static_cast<size_t>(frames), 0.0f);
    right.assign(static_cast<size_t>(frames), 0.0f);
    const int64_t intro = std::min<int64_t>(frames / 12, 20 * kRate);
    const int64_t part = (frames - intro) / 4;
    const double level = 0.6 + 0.08 * double(seed % 6);  // tracks mastered unevenly
    int64_t at = 0;
    auto section = [&](qm::signals::Kind kind, int64_t n, double gain, uint64_t s) {
        qm::signals::fill(kind, left.data() + at, right.data() + at, static_cast<int32_t>(n), s);
        for (int64_t i = at; i < at + n; ++i) {
            left[static_cast<size_t>(i)] *= static_cast<float>(gain);
            right[static_cast<size_t>(i)] *= static_cast<float>(gain);
        }
        at += n;
    };
    section(qm::signals::Kind::Quiet, intro, 4.0, seed * 7 + 1);
    section(qm::signals::Kind::Music, part, level, seed * 7 + 2);
    section(qm::signals::Kind::Hot, part, level * 0.7, seed * 7 + 3);
    section(qm::signals::Kind::Music, part, level * 1.1, seed * 7 + 4);
    section(qm::signals::Kind::Hot, frames - at, level * 0.75, seed * 7 + 5);
    const int64_t fade = std::min<int64_t>(frames / 10, 15 * kRate);
    for (int64_t i = 0; i < fade; ++i) {
        const auto g = static_cast<float>(double(i) / double(fade));
        left[static_cast<size_t>(frames - 1 - i)] *= g;
        right[static_cast<size_t>(frames - 1 - i)] *= g;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: qm_host_material OUT.wav MINUTES [TRACK_MINUTES [FIRST_TRACK]]\n");
        return 2;
    }
    const double minutes = std::atof(argv[2]);
    const double trackMinutes = argc > 3 ? std::atof(argv[3]) : 5.0;
    const int64_t firstTrack = argc > 4 ? std::atoll(argv[4]) : 1;
    const auto total = static_cast<int64_t>(minutes * 60.0 * kRate);
    const auto perTrack = static_cast<int64_t>(trackMinutes * 60.0 * kRate);
    if (total <= 0 || perTrack <= 0 || firstTrack <= 0) {
        std::fprintf(stderr,
                     "qm_host_material: MINUTES, TRACK_MINUTES and FIRST_TRACK must be positive\n");
        return 2;
    }
    // The programme in float first: its peak sets the scale.
    std::vector<float> all(static_cast<size_t>(total) * 2);
    std::vector<float> left;
    std::vector<float> right;
    float peak = 0.0f;
    for (int64_t at = 0, seed = firstTrack; at < total; at += perTrack, ++seed) {
        const int64_t n = std::min(perTrack, total - at);
        track(left, right, n, static_cast<uint64_t>(seed));
        for (int64_t i = 0; i < n; ++i) {
            const size_t j = static_cast<size_t>(at + i) * 2;
            all[j] = left[static_cast<size_t>(i)];
            all[j + 1] = right[static_cast<size_t>(i)];
            peak = std::max({peak, std::fabs(all[j]), std::fabs(all[j + 1])});
        }
    }
    const double scale = std::pow(10.0, -0.5 / 20.0) / double(peak) * 8388607.0;
    std::FILE* f = std::fopen(argv[1], "wb");
    if (f == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    const uint64_t bytes = static_cast<uint64_t>(total) * 6;
    if (bytes > 0xFFFFFFFFull - 36) {
        std::fprintf(stderr, "qm_host_material: too long for a plain WAV file\n");
        return 1;
    }
    std::fwrite("RIFF", 1, 4, f);
    put32(f, static_cast<uint32_t>(36 + bytes));
    std::fwrite("WAVEfmt ", 1, 8, f);
    put32(f, 16);
    put16(f, 1);
    put16(f, 2);
    put32(f, kRate);
    put32(f, kRate * 6);
    put16(f, 6);
    put16(f, 24);
    std::fwrite("data", 1, 4, f);
    put32(f, static_cast<uint32_t>(bytes));
    std::vector<unsigned char> out;
    out.reserve(1 << 20);
    for (size_t i = 0; i < all.size(); ++i) {
        const auto v = static_cast<int32_t>(std::lrint(double(all[i]) * scale));
        out.push_back(static_cast<unsigned char>(v));
        out.push_back(static_cast<unsigned char>(v >> 8));
        out.push_back(static_cast<unsigned char>(v >> 16));
        if (out.size() >= (1 << 20) - 6) {
            std::fwrite(out.data(), 1, out.size(), f);
            out.clear();
        }
    }
    std::fwrite(out.data(), 1, out.size(), f);
    if (std::fclose(f) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
