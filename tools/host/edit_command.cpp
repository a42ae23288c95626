// The `edit` verb's options and script, the same on every system.
#include "tools/host/edit_command.h"

#include <algorithm>
#include <sstream>

#include "tools/host/options.h"

namespace qm::cli {

namespace {

// Turns the command line and a script's text into plain values without carrying out what they ask
// for. parseEditOptions() sets up a table of options that store into a local EditOptions, with
// parseClick() splitting an X,Y pair at its first comma, and takes a single leftover word as the
// plug-in. parseEditScript() works apart from it and turns lines into steps. Both build a local
// result and hand it over at the end, so a failure leaves the caller's value as it was.
bool parseClick(const std::string& text, EditClick& click) {
    const size_t comma = text.find(',');
    int64_t x = 0;
    int64_t y = 0;
    if (comma == std::string::npos ||
        !parseInteger(text.substr(0, comma), 0, kMaxClickCoordinate, x) ||
        !parseInteger(text.substr(comma + 1), 0, kMaxClickCoordinate, y)) {
        return false;
    }
    click.x = static_cast<int32_t>(x);
    click.y = static_cast<int32_t>(y);
    return true;
}

}  // namespace

bool parseEditOptions(const std::vector<std::string>& args, EditOptions& options,
                      std::string& error) {
    EditOptions parsed;
    std::vector<std::string> positionals;
    OptionTable table;
    table.number("--seconds", 0.0, 86400.0, parsed.seconds, "a number of seconds")
        .text("--screenshot", parsed.screenshot)
        .text("--script", parsed.script)
        .value("--click",
               [&parsed](const std::string& value, std::string& error) {
                   EditClick click;
                   if (!parseClick(value, click)) {
                       error = "--click needs X,Y in the editor's pixels, got '" + value + "'";
                       return false;
                   }
                   // Repeated options add up in the order given: --click 5,6 and then --click 7,8
                   // make two clicks.
                   parsed.clicks.push_back(click);
                   return true;
               })
        .pluginSettings(parsed.params, parsed.program)
        .flag("--audio", parsed.audio);
    if (!table.parse(args, positionals, error)) {
        return false;
    }
    if (positionals.size() > 1) {
        error = "edit takes one plug-in path";
        return false;
    }
    // Without a path plugin stays empty and the parse still succeeds, so a caller that needs one
    // must test for it.
    if (!positionals.empty()) {
        parsed.plugin = positionals[0];
    }
    options = std::move(parsed);
    return true;
}

bool parseEditScript(const std::string& text, std::vector<EditStep>& steps, std::string& error) {
    std::vector<EditStep> parsed;
    std::istringstream lines(text);
    std::string line;
    int32_t number = 0;
    while (std::getline(lines, line)) {
        ++number;
        // getline() cuts at the newline only. A script with Windows line ends leaves a '\r' here,
        // which echo would otherwise carry into its text.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::istringstream words(line);
        std::string command;
        // Extraction skips leading blanks, so an indented '#' starts a comment too, and a line of
        // blanks alone yields no command.
        if (!(words >> command) || command[0] == '#')
            continue;
        EditStep step;
        step.line = number;
        std::string a, b, extra;
        words >> a >> b >> extra;
        const std::string where = "script line " + std::to_string(number) + ": ";
        auto fail = [&](const std::string& why) {
            error = where + why;
            return false;
        };
        int64_t ms = 0;
        if (command == "wait") {
            // A third word needs no test of its own: it can be there only if b is filled too.
            if (!parseInteger(a, 0, 86400000, ms) || !b.empty())
                return fail("wait needs milliseconds");
            step.kind = EditStep::kWait;
            step.ms = ms;
        } else if (command == "wait-for") {
            // Stands when no time is given, as parseInteger() runs only for a non-empty b.
            ms = 30000;
            if (a.empty() || !extra.empty() || (!b.empty() && !parseInteger(b, 0, 86400000, ms)))
                return fail("wait-for needs a path and optional milliseconds");
            step.kind = EditStep::kWaitFor;
            step.text = a;
            step.ms = ms;
        } else if (command == "screenshot") {
            if (a.empty() || !b.empty())
                return fail("screenshot needs one path");
            step.kind = EditStep::kScreenshot;
            step.text = a;
        } else if (command == "set") {
            int64_t index = 0;
            if (!parseInteger(a, 0, INT32_MAX, index) || !parseNormalized(b, step.value) ||
                !extra.empty())
                return fail("set needs a parameter index and a value from 0 to 1");
            step.kind = EditStep::kSet;
            step.index = int32_t(index);
        } else if (command == "close" || command == "open") {
            if (!a.empty())
                return fail(command + " takes nothing");
            step.kind = command == "close" ? EditStep::kClose : EditStep::kOpen;
        } else if (command == "echo") {
            step.kind = EditStep::kEcho;
            // Only blanks can come before the command, so the first "echo" found is the command
            // itself and + 4 steps past it: "echo a echo" gives "a echo".
            const size_t at = line.find("echo") + 4;
            step.text = line.substr(std::min(line.size(), line.find_first_not_of(" \t", at)));
        } else {
            return fail("unknown command '" + command + "'");
        }
        parsed.push_back(step);
    }
    steps = parsed;
    return true;
}

}  // namespace qm::cli
