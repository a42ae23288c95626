// JSON text for quarnel-host's summaries.
#include "tools/host/cli/json_text.h"

#include <cmath>
#include <cstdio>

#include "tools/host/cli/utf8.h"
#include "tools/host/system/host_system.h"

namespace qm::cli {

// Builds JSON literals for the summaries. A string is first converted to UTF-8, then walked one
// sequence at a time: longer sequences are copied whole, single bytes are escaped where needed,
// and a byte that starts no valid sequence becomes an escape. Numbers go through printf, with null
// for those that JSON cannot write.
std::string jsonString(const std::string& raw) {
    const std::string text = systemTextToUtf8(raw);
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    std::string out = "\"";
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = p[i];
        const size_t length = utf8SequenceLength(p + i, text.size() - i);
        if (length == 0) {
            out += "\\ufffd";  // a byte of no character: a file name from another code page
            ++i;
            continue;
        }
        if (length > 1) {
            out.append(text, i, length);
            i += length;
            continue;
        }
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof(escaped), "\\u%04x", c);
                    out += escaped;
                } else {
                    out += static_cast<char>(c);
                }
        }
        ++i;
    }
    return out + "\"";
}

std::string jsonNumber(double value) {
    // Tested first because printf would write "inf" or "nan", which is not JSON.
    if (!std::isfinite(value)) {
        return "null";
    }
    char text[40];
    // Seventeen significant digits let a reader get the same double back; 0.1 is written as
    // 0.10000000000000001.
    std::snprintf(text, sizeof(text), "%.17g", value);
    return text;
}

}  // namespace qm::cli
