// The edit verb's script: one step a line, read from a file within limits.
//
// Contract: plain functions, main thread. A parser either succeeds completely or returns
// false with a one-line reason in error; nothing is half-applied.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qm::cli {

/// A point of the editor, in its pixels from the top left corner.
struct EditClick {
    int32_t x = 0;
    int32_t y = 0;
};

/// One line of an edit script.
struct EditStep {
    enum Kind {
        kWait,        // wait MS: keep the editor running that long
        kWaitFor,     // wait-for PATH [MS]: until the file exists (default 30000 ms), else fail
        kScreenshot,  // screenshot OUT.png
        kSet,         // set INDEX VALUE: host automation, setParameter(INDEX, VALUE)
        kClick,       // click X Y: a left press and release at that point of the editor
        kClose,       // close: effEditClose
        kOpen,        // open: effEditOpen again in the same window
        kEcho,        // echo TEXT: a line on stdout (marks a point in the log)
    };
    Kind kind = kWait;
    int64_t ms = 0;
    std::string text;  // path or echoed text
    int32_t index = 0;
    float value = 0.0f;
    EditClick click;
    int32_t line = 0;  // in the script, for messages
};

/// The largest coordinate of a click (--click and the script's click).
constexpr int32_t kMaxClickCoordinate = 4095;

/// One step a line; blank lines and lines starting with '#' are skipped.
bool parseEditScript(const std::string& text, std::vector<EditStep>& steps, std::string& error);

/// Limits of a script file: a longer line or a larger file is refused.
constexpr size_t kMaxScriptLineBytes = 4096;
constexpr size_t kMaxScriptBytes = size_t(1) << 20;

/// Reads and parses the script file at path within the limits above. Refuses a folder, an
/// unreadable file (exitCode kExitFailure) and a script that is too long or does not parse
/// (exitCode kExitUsage), with the reason in error.
bool readEditScript(const std::string& path, std::vector<EditStep>& steps, std::string& error,
                    int& exitCode);

}  // namespace qm::cli
