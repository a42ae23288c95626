// Output format choice from a file name, shared by every audio file backend.
#include "tools/host/files/audio_file.h"
#include "tools/host/cli/lower_case.h"

namespace qm::cli {

// The container is settled first because the meaning of bits depends on it: both 0 and 32 look at
// format.container. When bits is then refused, format.container has already been overwritten while
// the encoding keeps its old value, so use format only after true.
bool chooseOutputFormat(const std::string& path, int bits, OutputFormat& format,
                        std::string& error) {
    const std::string extension = lowerExtension(path);
    if (extension == ".wav") {
        format.container = Container::kWav;
    } else if (extension == ".aif" || extension == ".aiff") {
        format.container = Container::kAiff;
    } else if (extension == ".flac") {
        format.container = Container::kFlac;
    } else {
        error =
            "cannot tell the output format of '" + path + "': name it .wav, .aif, .aiff or .flac";
        return false;
    }
    switch (bits) {
        case 0:
            format.encoding =
                format.container == Container::kFlac ? Encoding::kPcm24 : Encoding::kFloat32;
            return true;
        case 16:
            format.encoding = Encoding::kPcm16;
            return true;
        case 24:
            format.encoding = Encoding::kPcm24;
            return true;
        case 32:
            // Float is the one encoding that depends on the container: "take.aif" with 32 gives
            // kFloat32, "take.flac" with 32 fails.
            if (format.container == Container::kFlac) {
                error = "FLAC holds no 32-bit float samples: use --bits 16 or 24";
                return false;
            }
            format.encoding = Encoding::kFloat32;
            return true;
        default:
            error = "--bits must be 16, 24 or 32";
            return false;
    }
}

// Each encoding text ends in a space so the container name can follow directly: kPcm24 with kFlac
// gives "24-bit FLAC".
std::string describeOutputFormat(const OutputFormat& format) {
    std::string text;
    switch (format.encoding) {
        case Encoding::kFloat32:
            text = "32-bit float ";
            break;
        case Encoding::kPcm16:
            text = "16-bit ";
            break;
        case Encoding::kPcm24:
            text = "24-bit ";
            break;
    }
    switch (format.container) {
        case Container::kWav:
            return text + "WAV";
        // chooseOutputFormat never picks this container; a caller has to set it.
        case Container::kRf64:
            return text + "RF64";
        case Container::kAiff:
            return text + "AIFF";
        case Container::kFlac:
            return text + "FLAC";
    }
    // Reached only if container holds no listed value. Without a default, compilers can warn when
    // a new enumerator is not handled.
    return text;
}

}  // namespace qm::cli
