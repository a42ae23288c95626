// The length an audio file's header promises, read from the header itself. libsndfile trims
// its own frame count of a truncated file to the bytes present, which hides the truncation;
// this walk finds what the file claimed.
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

/// Frames the header promises: for WAV (RIFF, RF64 and W64) the data's size over the frame's
/// bytes (channels times the sample's bytes, whatever the block align says), or for ADPCM and
/// GSM 6.10 its whole blocks times the frames a block holds; an AIFF or AIFF-C file's 'COMM'
/// frame count; an AU file's data size over its frame's bytes. -1 for other formats and for
/// headers that promise nothing usable (a streaming file's 0 or all-ones size).
int64_t promisedFrames(const ReadAt& readAt, uint64_t fileSize);

}  // namespace qm::cli
