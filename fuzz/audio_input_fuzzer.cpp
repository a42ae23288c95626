// Fuzzes quarnel-host's input path on arbitrary file contents, held in memory and opened
// through libsndfile's virtual I/O: the header checks, the walk for the length a WAV or AIFF
// header promises, and reading the whole file block by block as a render does.
#include <sndfile.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/host/files/audio_file_sndfile.h"
#include "tools/host/files/audio_header.h"

namespace {

struct Memory {
    const uint8_t* data;
    sf_count_t size;
    sf_count_t position;
};

sf_count_t memoryLength(void* user) {
    return static_cast<Memory*>(user)->size;
}

sf_count_t memorySeek(sf_count_t offset, int whence, void* user) {
    Memory& m = *static_cast<Memory*>(user);
    sf_count_t base = 0;
    if (whence == SEEK_CUR) {
        base = m.position;
    } else if (whence == SEEK_END) {
        base = m.size;
    }
    // Seeks before the start stop at it; past the end reads find nothing, as in a file.
    if (offset < 0 && -offset > base) {
        return -1;
    }
    m.position = base + offset;
    return m.position;
}

sf_count_t memoryRead(void* out, sf_count_t count, void* user) {
    Memory& m = *static_cast<Memory*>(user);
    if (count <= 0 || m.position >= m.size) {
        return 0;
    }
    const sf_count_t n = std::min(count, m.size - m.position);
    std::memcpy(out, m.data + m.position, static_cast<size_t>(n));
    m.position += n;
    return n;
}

sf_count_t memoryWrite(const void*, sf_count_t, void*) {
    return 0;
}

sf_count_t memoryTell(void* user) {
    return static_cast<Memory*>(user)->position;
}

// The process's stderr, before the libraries' messages were sent away.
std::FILE* gReport = nullptr;

[[noreturn]] void fail(const char* what, long long a, long long b) {
    std::fprintf(gReport != nullptr ? gReport : stderr, "audio input fuzzer: %s (%lld, %lld)\n",
                 what, a, b);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The GNU C library lets a program point stderr at another stream.
    if (std::FILE* quiet = std::fopen("/dev/null", "w")) {
        gReport = stderr;
        stderr = quiet;
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exact copy, so that a read past the end is a read outside an allocation.
    const std::vector<uint8_t> bytes(data, data + size);
    const int64_t promised = qm::cli::promisedFrames(
        [&bytes](uint64_t offset, uint8_t* out, size_t n) {
            if (offset > bytes.size() || n > bytes.size() - offset) {
                return false;
            }
            std::memcpy(out, bytes.data() + offset, n);
            return true;
        },
        bytes.size());
    if (promised < -1 || promised == 0) {
        fail("promisedFrames answered an impossible length", promised, 0);
    }

    Memory memory{bytes.data(), static_cast<sf_count_t>(bytes.size()), 0};
    SF_VIRTUAL_IO io = {memoryLength, memorySeek, memoryRead, memoryWrite, memoryTell};
    SF_INFO sfInfo = {};
    SNDFILE* file = sf_open_virtual(&io, SFM_READ, &sfInfo, &memory);
    if (file == nullptr) {
        return 0;
    }
    std::string error;
    std::unique_ptr<qm::cli::AudioReader> reader =
        qm::cli::adoptSndfileReader(file, sfInfo, promised, "input", error);
    if (!reader) {
        if (error.empty()) {
            fail("a refused input without a reason", 0, 0);
        }
        return 0;
    }
    const qm::cli::AudioInfo& info = reader->info();
    if (info.channels <= 0 || info.sampleRate <= 0 || info.frames < qm::cli::kUnknownLength) {
        fail("a reader with an unusable header", info.channels, info.sampleRate);
    }
    if (info.channels > 2) {
        return 0;  // refused by process before anything is read
    }
    // As the render loop reads: whole blocks into a buffer of exactly that many frames.
    constexpr int64_t kBlock = 512;
    std::vector<float> block(static_cast<size_t>(kBlock * info.channels));
    int64_t total = 0;
    for (int blocks = 0; blocks < 4096; ++blocks) {
        const int64_t got = reader->read(block.data(), kBlock);
        if (got < 0 || got > kBlock) {
            fail("read answered more than it was asked for", got, kBlock);
        }
        if (got == 0) {
            break;
        }
        total += got;
    }
    (void)total;
    return 0;
}
