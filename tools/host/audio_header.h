// The length a WAV or AIFF header promises, read from the header itself. libsndfile trims its
// own frame count of a truncated WAV or AIFF file to the bytes present, which hides the
// truncation; this walk finds what the file claimed.
//
// Contract: main thread. Input is untrusted: every chunk size is checked against the file
// size before it is followed, and at most kMaxChunks chunks are walked. Nothing throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace qm::cli {

/// Reads n bytes at offset into out; false when they are not all there.
using ReadAt = std::function<bool(uint64_t offset, uint8_t* out, size_t n)>;

constexpr int kMaxChunks = 4096;

/// Frames the header promises: a RIFF WAVE file's 'data' size over the block align of its
/// 'fmt ' chunk, or the frame count of an AIFF or AIFF-C file's 'COMM' chunk. -1 for other
/// formats and for headers that promise nothing usable (a streaming WAV's 0 or 0xFFFFFFFF).
int64_t promisedFrames(const ReadAt& readAt, uint64_t fileSize);

}  // namespace qm::cli
