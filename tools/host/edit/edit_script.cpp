// The edit verb's script: its lines and the file they come from.
#include "tools/host/edit/edit_script.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "tools/host/cli/commands.h"
#include "tools/host/cli/options.h"

namespace qm::cli {

// Turns a script's text into a list of steps, given as a string or read from a file.
// parseEditScript() splits each line into a command and its words, checks them against that
// command's form and stops at the first line that does not fit. readEditScript() gathers the file
// under a line limit and a total limit, then passes the text on. The caller's steps are replaced
// only once the whole text has been accepted.
bool parseEditScript(const std::string& text, std::vector<EditStep>& steps, std::string& error) {
    std::vector<EditStep> parsed;
    std::istringstream lines(text);
    std::string line;
    int32_t number = 0;
    while (std::getline(lines, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        std::istringstream words(line);
        std::string command;
        if (!(words >> command) || command[0] == '#') {
            continue;
        }
        EditStep step;
        step.line = number;
        std::string a, b, extra;
        // Missing words stay empty and a third one lands in extra, so the checks below catch both:
        // "click 5 6 7" leaves 7 in extra and is refused.
        words >> a >> b >> extra;
        const std::string where = "script line " + std::to_string(number) + ": ";
        auto fail = [&](const std::string& why) {
            error = where + why;
            return false;
        };
        int64_t ms = 0;
        if (command == "wait") {
            if (!parseInteger(a, 0, 86400000, ms) || !b.empty()) {
                return fail("wait needs milliseconds");
            }
            step.kind = EditStep::kWait;
            step.ms = ms;
        } else if (command == "wait-for") {
            ms = 30000;
            if (a.empty() || !extra.empty() || (!b.empty() && !parseInteger(b, 0, 86400000, ms))) {
                return fail("wait-for needs a path and optional milliseconds");
            }
            step.kind = EditStep::kWaitFor;
            step.text = a;
            step.ms = ms;
        } else if (command == "screenshot") {
            if (a.empty() || !b.empty()) {
                return fail("screenshot needs one path");
            }
            step.kind = EditStep::kScreenshot;
            step.text = a;
        } else if (command == "set") {
            int64_t index = 0;
            if (!parseInteger(a, 0, INT32_MAX, index) || !parseNormalized(b, step.value) ||
                !extra.empty()) {
                return fail("set needs a parameter index and a value from 0 to 1");
            }
            step.kind = EditStep::kSet;
            step.index = int32_t(index);
        } else if (command == "click") {
            int64_t x = 0;
            int64_t y = 0;
            if (!parseInteger(a, 0, kMaxClickCoordinate, x) ||
                !parseInteger(b, 0, kMaxClickCoordinate, y) || !extra.empty()) {
                return fail("click needs X and Y in the editor's pixels");
            }
            step.kind = EditStep::kClick;
            step.click.x = int32_t(x);
            step.click.y = int32_t(y);
        } else if (command == "close" || command == "open") {
            if (!a.empty()) {
                return fail(command + " takes nothing");
            }
            step.kind = command == "close" ? EditStep::kClose : EditStep::kOpen;
        } else if (command == "echo") {
            step.kind = EditStep::kEcho;
            const size_t at = line.find("echo") + 4;
            // The text comes from the raw line, which keeps its inner spaces. With nothing after
            // the command find_first_not_of() gives npos; min() cuts that to the line's length,
            // where substr() yields an empty text instead of throwing.
            step.text = line.substr(std::min(line.size(), line.find_first_not_of(" \t", at)));
        } else {
            return fail("unknown command '" + command + "'");
        }
        parsed.push_back(step);
    }
    steps = parsed;
    return true;
}

bool readEditScript(const std::string& path, std::vector<EditStep>& steps, std::string& error,
                    int& exitCode) {
    exitCode = kExitFailure;
    std::error_code ec;
    // On POSIX fopen() can succeed on a folder and only the read fails. A missing path gives false
    // here without throwing and is reported by fopen().
    if (std::filesystem::is_directory(path, ec)) {
        error = "the script " + path + " is a folder";
        return false;
    }
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        error = "cannot read the script " + path;
        return false;
    }
    // Line by line within the limits: a device or a pipe may never end.
    std::string text;
    std::string line;
    int32_t number = 1;
    bool tooLong = false;
    bool tooLarge = false;
    char buffer[4096];
    size_t got = 0;
    while (!tooLong && !tooLarge && (got = std::fread(buffer, 1, sizeof(buffer), file)) > 0) {
        for (size_t i = 0; i < got; ++i) {
            // Tested before a byte is added: a file of exactly 1048576 bytes passes, and one more
            // byte sets tooLarge.
            if (text.size() + line.size() >= kMaxScriptBytes) {
                tooLarge = true;
                break;
            }
            line += buffer[i];
            // The newline does not count towards the line limit, but a '\r' before it does: 4096
            // bytes and a newline pass, a 4097th byte before the newline does not.
            if (buffer[i] == '\n') {
                text += line;
                line.clear();
                ++number;
            } else if (line.size() > kMaxScriptLineBytes) {
                tooLong = true;
                break;
            }
        }
    }
    // fread() gives 0 at the end and on an error alike; ferror() tells them apart and must be
    // asked before fclose().
    const bool failed = std::ferror(file) != 0;
    std::fclose(file);
    if (failed) {
        error = "cannot read the script " + path;
        return false;
    }
    exitCode = kExitUsage;
    if (tooLong) {
        error = "script line " + std::to_string(number) + ": longer than " +
                std::to_string(kMaxScriptLineBytes) + " bytes";
        return false;
    }
    if (tooLarge) {
        error =
            "the script " + path + " is larger than " + std::to_string(kMaxScriptBytes) + " bytes";
        return false;
    }
    // A last line without a newline is still waiting in line.
    text += line;
    if (!parseEditScript(text, steps, error)) {
        return false;
    }
    exitCode = kExitOk;
    return true;
}

}  // namespace qm::cli
