// The output's format when it follows the input: container, sample format and bit depth of
// the input unless the command line says otherwise, and whether dither applies.
//
// Contract: plain functions, any thread, no I/O. False with a one-line reason in error.
#pragma once

#include <string>

#include "tools/host/files/audio_file.h"

namespace qm::cli {

/// What the command line asked for: format is "", "wav", "aiff" or "flac"; bits 0 (follow
/// the input), 16, 24 or 32 (float).
struct FormatRequest {
    std::string format;
    int32_t bits = 0;
};

/// The container comes from --format, else from out's extension, else (out has none) from
/// the input's own container; --format and a known extension that disagree are an error, and
/// so is an extension the host does not write without --format. An RF64 input gives RF64 for
/// a WAV output unless --format says wav. The samples follow
/// the input's (16- and 24-bit stay, float stays float) unless bits is given; what the
/// container cannot hold goes to the nearest it can, and note says so (else it is empty).
bool chooseFollowingFormat(const std::string& out, const SampleFormat& input,
                           const FormatRequest& request, OutputFormat& format, std::string& note,
                           std::string& error);

/// Makes format hold frames frames of channels, before anything is written: a WAV too large
/// for its 32-bit sizes becomes RF64 when rf64 is true (note says so); an AIFF too large, or a
/// WAV when rf64 is false, is refused with the reason. An unknown length (kUnknownLength) is
/// taken as fitting: the writer stops at the limit.
bool fitOutputSize(OutputFormat& format, int64_t frames, int32_t channels, bool rf64,
                   std::string& note, std::string& error);

/// The file name extension of a container: ".wav" (RF64 too), ".aiff", ".flac".
const char* containerExtension(Container container);

/// Its name in the JSON summary: "wav", "rf64", "aiff", "flac".
const char* containerName(Container container);

/// True when samples of this encoding are coarser than the 32-bit float the plug-in computes
/// in, so that writing them would truncate without dither.
bool isBelowProcessingPrecision(Encoding encoding);

}  // namespace qm::cli
