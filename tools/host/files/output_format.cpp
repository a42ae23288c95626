// Output format following the input.
#include "tools/host/files/output_format.h"

#include <cstdio>

#include "tools/host/cli/lower_case.h"

namespace qm::cli {

namespace {

// Takes a bare name, as --format gives it, or an extension with its dot, so one table serves both.
// The match is exact and case-sensitive, which is why the output's extension is lowered first. On
// false, container keeps its value. No name leads to kRf64: that comes from an RF64 input or from
// fitOutputSize.
bool containerOfName(const std::string& name, Container& container) {
    if (name == "wav" || name == ".wav") {
        container = Container::kWav;
    } else if (name == "aiff" || name == "aif" || name == ".aiff" || name == ".aif") {
        container = Container::kAiff;
    } else if (name == "flac" || name == ".flac") {
        container = Container::kFlac;
    } else {
        return false;
    }
    return true;
}

}  // namespace

const char* containerExtension(Container container) {
    switch (container) {
        case Container::kWav:
        case Container::kRf64:
            return ".wav";
        case Container::kAiff:
            return ".aiff";
        case Container::kFlac:
            return ".flac";
    }
    return "";
}

// RF64 is answered first because it shares ".wav" with plain WAV. For the others, + 1 steps over
// the dot inside the string literal, so ".flac" gives "flac" with nothing to free.
const char* containerName(Container container) {
    return container == Container::kRf64 ? "rf64" : containerExtension(container) + 1;
}

bool fitOutputSize(OutputFormat& format, int64_t frames, int32_t channels, bool rf64,
                   std::string& note, std::string& error) {
    // Only plain WAV and AIFF are measured. A format already turned into RF64 passes here, so a
    // second call neither changes it nor repeats the note.
    if (frames == kUnknownLength || frames < 0 ||
        (format.container != Container::kWav && format.container != Container::kAiff)) {
        return true;
    }
    const double bytesPerSample = format.encoding == Encoding::kPcm16   ? 2.0
                                  : format.encoding == Encoding::kPcm24 ? 3.0
                                                                        : 4.0;
    // Computed in double, so a huge frame count cannot overflow an integer product. For example,
    // 1,000,000,000 stereo float frames take 8,000,000,000 bytes, which the message shows as "7.5
    // GiB".
    const double bytes = static_cast<double>(frames) * channels * bytesPerSample;
    if (bytes <= static_cast<double>(kMaxPlainDataBytes)) {
        return true;
    }
    char size[32];
    std::snprintf(size, sizeof(size), "%.1f GiB", bytes / (1024.0 * 1024.0 * 1024.0));
    const std::string needs =
        "the output's " + std::to_string(frames) + " frames take " + size + ", past the 4 GiB ";
    if (format.container == Container::kAiff) {
        error = needs + "an AIFF file holds: write .wav (as RF64) or .flac";
        return false;
    }
    if (!rf64) {
        error = needs + "a WAV file holds, and this build writes no RF64: write .flac";
        return false;
    }
    format.container = Container::kRf64;
    // Appends to a note already there, so this must run after chooseFollowingFormat, which clears
    // note at its start.
    note = (note.empty() ? "" : note + "; ") + "written as RF64: " + needs + "a WAV file holds";
    return true;
}

bool isBelowProcessingPrecision(Encoding encoding) {
    // 24-bit steps (2^-23) are coarser than float's near full scale (2^-24), too.
    return encoding == Encoding::kPcm16 || encoding == Encoding::kPcm24;
}

// Settles the container first, then the encoding, since FLAC limits the second choice. The result
// is built in chosen and copied out at the end, so a refusal leaves format as it was, though note
// is already cleared.
bool chooseFollowingFormat(const std::string& out, const SampleFormat& input,
                           const FormatRequest& request, OutputFormat& format, std::string& note,
                           std::string& error) {
    note.clear();
    Container named = Container::kWav;
    const std::string extension = lowerExtension(out);
    const bool hasNamed = containerOfName(extension, named);
    OutputFormat chosen;
    if (!request.format.empty()) {
        if (!containerOfName(request.format, chosen.container)) {
            error = "--format must be wav, aiff or flac, got '" + request.format + "'";
            return false;
        }
        // Containers are compared, not spellings: --format aiff agrees with "x.aif", while
        // --format wav with "x.flac" is refused. An extension not in the table, such as ".bin",
        // passes when --format is given.
        if (hasNamed && named != chosen.container) {
            error =
                "--format " + request.format + " disagrees with the output's name '" + out + "'";
            return false;
        }
    } else if (hasNamed) {
        // An RF64 input's output stays RF64 under the .wav it shares.
        chosen.container =
            named == Container::kWav && input.container == Container::kRf64 && input.knownContainer
                ? Container::kRf64
                : named;
    } else if (extension.empty() && input.knownContainer) {
        // Reached only when the name has no extension at all. An unlisted one, such as ".mp3",
        // falls through to the error instead of silently getting the input's container.
        chosen.container = input.container;
    } else {
        error = "cannot tell the output format of '" + out +
                "': name it .wav, .aif, .aiff or .flac, or give --format";
        return false;
    }
    const bool flac = chosen.container == Container::kFlac;

    switch (request.bits) {
        case 16:
            chosen.encoding = Encoding::kPcm16;
            break;
        case 24:
            chosen.encoding = Encoding::kPcm24;
            break;
        case 32:
            if (flac) {
                error = "FLAC holds no 32-bit float samples: use --bits 16 or 24";
                return false;
            }
            chosen.encoding = Encoding::kFloat32;
            break;
        case 0:
            if (input.bits == 16) {
                chosen.encoding = Encoding::kPcm16;
            } else if (input.bits == 24) {
                chosen.encoding = Encoding::kPcm24;
            } else if (input.bits == 8) {
                // Goes up to 16 bits, which hold every 8-bit value.
                chosen.encoding = Encoding::kPcm16;
                note = "8-bit input written as 16-bit";
            } else if (flac) {
                // Float, 32-bit integer or an unknown encoding: FLAC's deepest is 24 bits.
                chosen.encoding = Encoding::kPcm24;
                // A depth of 0 is unknown, so 24 bits are chosen without a note: there is nothing
                // certain to say about the input.
                if (input.bits != 0) {
                    note = std::string(input.bits == 32 && !input.isFloat ? "32-bit" : "float") +
                           " input written as 24-bit: FLAC holds no deeper samples";
                }
            } else {
                // Takes 32-bit and 64-bit inputs and unknown depths. 32-bit float input needs no
                // note because nothing changes, and an unknown depth gets none either.
                chosen.encoding = Encoding::kFloat32;
                if (input.bits == 32 && !input.isFloat) {
                    note =
                        "32-bit integer input written as 32-bit float, which holds every "
                        "value the plug-in computes";
                } else if (input.bits == 64) {
                    note = "64-bit float input written as 32-bit float, the plug-in's precision";
                }
            }
            break;
        default:
            error = "--bits must be 16, 24 or 32";
            return false;
    }
    format = chosen;
    return true;
}

}  // namespace qm::cli
