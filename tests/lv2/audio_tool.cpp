// qm_audio_tool: audio files for scripts/test-lv2.sh.
//   qm_audio_tool hot RATE SECONDS OUT.wav   the dense test signal (peaks to +6 dBFS), stereo
//                                           32-bit float WAV at RATE Hz
//   qm_audio_tool same A B                  exit 0 when both files hold the same channels,
//                                           frames and sample bits (as floats); 1 with the
//                                           first difference, 2 when a file cannot be read
// The files' headers are not compared: hosts write different chunks around the same samples.
#include <sndfile.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "signals/signals.h"

namespace {

bool readAll(const char* path, SF_INFO& info, std::vector<float>& samples) {
    info = SF_INFO{};
    SNDFILE* file = sf_open(path, SFM_READ, &info);
    if (file == nullptr) {
        std::fprintf(stderr, "qm_audio_tool: cannot read %s: %s\n", path, sf_strerror(nullptr));
        return false;
    }
    samples.assign(size_t(info.frames) * size_t(info.channels), 0.0f);
    const sf_count_t read = sf_readf_float(file, samples.data(), info.frames);
    sf_close(file);
    return read == info.frames;
}

int same(const char* a, const char* b) {
    SF_INFO ia, ib;
    std::vector<float> sa, sb;
    if (!readAll(a, ia, sa) || !readAll(b, ib, sb)) {
        return 2;
    }
    if (ia.channels != ib.channels || ia.frames != ib.frames || ia.samplerate != ib.samplerate) {
        std::printf("%s: %d channels, %lld frames at %d Hz; %s: %d, %lld at %d Hz\n", a,
                    ia.channels, (long long)ia.frames, ia.samplerate, b, ib.channels,
                    (long long)ib.frames, ib.samplerate);
        return 1;
    }
    for (size_t i = 0; i < sa.size(); ++i) {
        if (std::memcmp(&sa[i], &sb[i], sizeof(float)) != 0) {
            std::printf("sample %zu (frame %zu, channel %zu) differs: %.9g vs %.9g\n", i,
                        i / size_t(ia.channels), i % size_t(ia.channels), double(sa[i]),
                        double(sb[i]));
            return 1;
        }
    }
    std::printf("%zu samples alike\n", sa.size());
    return 0;
}

int hot(int rate, double seconds, const char* path) {
    const int32_t frames = int32_t(rate * seconds);
    std::vector<float> left(static_cast<size_t>(frames)), right(left.size()), interleaved;
    qm::signals::hot(left.data(), right.data(), frames, 7);
    for (int32_t i = 0; i < frames; ++i) {
        interleaved.push_back(left[size_t(i)]);
        interleaved.push_back(right[size_t(i)]);
    }
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path, SFM_WRITE, &info);
    if (file == nullptr) {
        std::fprintf(stderr, "qm_audio_tool: cannot write %s\n", path);
        return 2;
    }
    const bool written = sf_writef_float(file, interleaved.data(), frames) == frames;
    return sf_close(file) == 0 && written ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::strcmp(argv[1], "hot") == 0) {
        return hot(std::atoi(argv[2]), std::atof(argv[3]), argv[4]);
    }
    if (argc == 4 && std::strcmp(argv[1], "same") == 0) {
        return same(argv[2], argv[3]);
    }
    std::fprintf(stderr, "usage: qm_audio_tool hot RATE SECONDS OUT.wav | same A B\n");
    return 2;
}
