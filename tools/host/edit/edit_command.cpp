// `quarnel-host edit`, the same on every system: opens a plug-in's editor in a top-level
// window of this host, idles it about 30 times a second, prints the host callbacks it makes,
// clicks into it, runs an optional script, optionally processes the demo signal on an audio
// thread, and saves screenshots. The system's part is behind edit_system.h.
//
// Thread: main (the host's user-interface thread: window, dispatcher, idle); with --audio one
// audio thread that only calls processReplacing.
//
// Sections: options · the audio thread · the run.
#include "tools/host/edit/edit_command.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "tools/host/cli/commands.h"
#include "tools/host/cli/options.h"
#include "tools/host/edit/edit_system.h"
#include "tools/host/files/output_guard.h"
#include "tools/host/files/screenshot_file.h"
#include "tools/host/process/demo_signal.h"
#include "tools/host/vst/plugin_host.h"

namespace qm::cli {

// ---- options --------------------------------------------------------------------------------

namespace {

// Splits at the first comma, so a second one ends up in Y's text and fails there: "10,20,30" gives
// "10" and "20,30", which is no whole integer. click is written only once both numbers are good.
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
    // Everything is parsed into this scratch record and moved to options at the very end, so a
    // failure leaves the caller's record as it was.
    EditOptions parsed;
    std::vector<std::string> positionals;
    OptionTable table;
    table.number("--seconds", 0.0, 86400.0, parsed.seconds, "a number of seconds")
        .text("--screenshot", parsed.screenshot)
        .text("--script", parsed.script)
        .value("--click",
               [&parsed](const std::string& value, std::string& error) {
                   // Runs once for each --click, so the clicks keep the order of the command line.
                   EditClick click;
                   if (!parseClick(value, click)) {
                       error = "--click needs X,Y in the editor's pixels, got '" + value + "'";
                       return false;
                   }
                   parsed.clicks.push_back(click);
                   return true;
               })
        .pluginSettings(parsed.params, parsed.program)
        .flag("--audio", parsed.audio);
    if (!table.parse(args, positionals, error)) {
        return false;
    }
    // No positional is fine too: plugin then stays empty and runEdit falls back to the default
    // plug-in.
    if (positionals.size() > 1) {
        error = "edit takes one plug-in path";
        return false;
    }
    if (!positionals.empty()) {
        parsed.plugin = positionals[0];
    }
    options = std::move(parsed);
    return true;
}

// ---- the audio thread -----------------------------------------------------------------------

namespace {

using Clock = std::chrono::steady_clock;
constexpr int32_t kIdleMs = 33;           // about 30 idles a second
constexpr int32_t kMaxEditorSide = 4096;  // a larger rectangle is broken
constexpr int32_t kAudioBlock = 512;
constexpr double kSnapshotSeconds = 0.2;     // a screenshot alone: the editor's first idles
constexpr int32_t kScreenshotSettleMs = 60;  // for the plug-in's drawing to reach the screen

void printLine(const char* format, const std::string& text = std::string()) {
    // format may hold one %s at most; without one, printf ignores the extra argument. Text from
    // outside belongs in text, never in format, where a percent sign would be read as a
    // conversion.
    std::printf(format, text.c_str());
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// The demo signal through the plug-in in real time, as a host's audio thread runs it.
class AudioThread {
  public:
    explicit AudioThread(PluginHost& host) : host_(host) {}
    // Joins before signal_ and the buffers' owner go away. runEdit also calls stop() itself, even
    // when start() failed or was never called, so the join must accept a thread that isn't
    // running.
    ~AudioThread() { stop(); }
    AudioThread(const AudioThread&) = delete;
    AudioThread& operator=(const AudioThread&) = delete;

    bool start() {
        // Made before the thread starts and not changed while it runs, so run() reads it without a
        // lock.
        signal_ = makeDemoSignal(int32_t(host_.sampleRate()), 6.0);
        // Set before the thread starts; otherwise run() could find it false and leave its loop at
        // once.
        running_.store(true);
        if (!thread_.start([this] { run(); })) {
            running_.store(false);
            return false;
        }
        return true;
    }
    void stop() {
        // The thread looks at the flag once a block, so the join waits for the current block and
        // its sleep to end.
        running_.store(false);
        thread_.join();
    }

  private:
    void run() {
        // At least two channels, because the loop below fills in[0] and in[1] even for a mono
        // plug-in; the larger of the two counts covers plug-ins with more inputs than outputs or
        // the reverse.
        const int32_t channels = std::max({host_.numInputs(), host_.numOutputs(), 2});
        const std::vector<float> silence(static_cast<size_t>(kAudioBlock), 0.0f);
        std::vector<std::vector<float>> in(static_cast<size_t>(channels), silence);
        std::vector<std::vector<float>> out(static_cast<size_t>(channels), silence);
        std::vector<float*> inputs, outputs;
        for (int32_t c = 0; c < channels; ++c) {
            // These pointers stay valid because in and out are not resized after this.
            inputs.push_back(in[size_t(c)].data());
            outputs.push_back(out[size_t(c)].data());
        }
        const size_t length = signal_.left.size();
        // The real time one block stands for: 512 frames at 48000 Hz are about 10.7 ms.
        const auto blockTime = std::chrono::duration<double>(kAudioBlock / host_.sampleRate());
        size_t at = 0;
        auto next = Clock::now();
        while (running_.load()) {
            // at wraps at the signal's end, even in the middle of a block, so the signal repeats
            // without a gap. The signal must not be empty, as the index is taken modulo its
            // length.
            for (int32_t i = 0; i < kAudioBlock; ++i, at = (at + 1) % length) {
                in[0][size_t(i)] = signal_.left[at];
                in[1][size_t(i)] = signal_.right[at];
            }
            host_.processBlock(inputs.data(), outputs.data(), kAudioBlock);
            // Counted from the previous deadline, not from now, so late wake-ups don't add up.
            // After a slow block the sleep returns at once until the thread has caught up.
            next += std::chrono::duration_cast<Clock::duration>(blockTime);
            std::this_thread::sleep_until(next);
        }
    }

    PluginHost& host_;
    StereoSignal signal_;
    // Written by the main thread and read by the audio thread, hence atomic.
    std::atomic<bool> running_{false};
    WorkerThread thread_;
};

// ---- the run --------------------------------------------------------------------------------

class EditSession {
  public:
    // Keeps references only: host, window and guard must outlive the session.
    EditSession(PluginHost& host, EditWindow& window, const OutputGuard& guard)
        : host_(host), window_(window), guard_(guard) {}

    bool openEditor() {
        // No display handle in value: our window is all the plug-in gets, as some hosts do.
        const intptr_t answer = host_.dispatch(vst::effEditOpen, 0, 0, window_.parentHandle());
        std::printf("editor open: answered %ld\n", long(answer));
        std::fflush(stdout);
        // A zero answer means the editor did not open. idle() and closeEditor() go by this flag,
        // so neither reaches a plug-in whose editor isn't open.
        open_ = answer != 0;
        return open_;
    }
    void closeEditor() {
        // Makes a second close harmless: a script may have closed the editor before runEdit closes
        // it at the end.
        if (!open_) {
            return;
        }
        host_.dispatch(vst::effEditClose);
        open_ = false;
        printLine("editor closed");
    }
    void idle() {
        if (open_) {
            host_.dispatch(vst::effEditIdle);
        }
    }
    bool editorOpen() const { return open_; }

    // A click is followed by an idle, as the system's mouse would be.
    bool click(const EditClick& at) {
        std::string error;
        if (!window_.click(at.x, at.y, error)) {
            reportError(error);
            return false;
        }
        // Lets the window handle the click's events before the plug-in is idled. The answer is
        // ignored here; the call in runEdit's loop is the one that notices a closed window.
        window_.serve();
        idle();
        return true;
    }

    // A screenshot shows what the screen has: one more idle, a moment for the plug-in's
    // drawing to arrive, then the picture.
    bool screenshot(const std::string& path, int32_t width, int32_t height) {
        // Does nothing while the editor is closed, so a script may also take a picture after its
        // close step.
        idle();
        window_.wait(kScreenshotSettleMs);
        window_.serve();
        std::vector<uint32_t> pixels;
        std::vector<uint8_t> bytes;
        std::string error;
        if (!window_.capture(pixels, error)) {
            reportError(error);
            return false;
        }
        // The pixels carry no size of their own; width and height are the ones runEdit opened the
        // window with.
        if (!encodeScreenshot(path, pixels, width, height, bytes)) {
            reportError("cannot encode the screenshot '" + path + "'");
            return false;
        }
        // Written through the guard that claimed this path before the plug-in was loaded.
        if (!guard_.writeFile(path, bytes, error)) {
            reportError(error);
            return false;
        }
        printLine("screenshot %s", displayText(path));
        return true;
    }

  private:
    PluginHost& host_;
    EditWindow& window_;
    const OutputGuard& guard_;
    bool open_ = false;
};

// Runs the steps that are due; false when one failed. stepAt and stepDeadline carry a wait
// across calls.
bool runDueSteps(const std::vector<EditStep>& steps, size_t& stepAt,
                 Clock::time_point& stepDeadline, Clock::time_point now, EditSession& session,
                 PluginHost& host, int32_t width, int32_t height) {
    // Steps that need no waiting run one after another within a single call. The loop returns true
    // at a wait that isn't over or at the end of the script, and stepAt tells the next call where
    // to go on.
    while (stepAt < steps.size()) {
        const EditStep& step = steps[stepAt];
        if (step.kind == EditStep::kWait || step.kind == EditStep::kWaitFor) {
            // max() means that no wait is running, so the deadline is set on the first visit only.
            // A wait of 100 ms first seen at 1000 ends at 1100: calls at 1033, 1066 and 1099
            // return early, the one at 1132 goes on. now is the time the call began, so time spent
            // by earlier steps of the same call counts towards the wait.
            if (stepDeadline == Clock::time_point::max()) {
                stepDeadline = now + std::chrono::milliseconds(step.ms);
            }
            std::error_code ec;
            // Checked before the deadline, so a file that is there at the last look still counts.
            // An error while looking reads as "not there yet".
            if (step.kind == EditStep::kWaitFor && std::filesystem::exists(step.text, ec)) {
                stepDeadline = Clock::time_point::max();
                ++stepAt;
                continue;
            }
            if (now < stepDeadline) {
                return true;
            }
            // Reset on the way out of each wait; otherwise the next one would inherit a deadline
            // that has already passed.
            stepDeadline = Clock::time_point::max();
            if (step.kind == EditStep::kWaitFor) {
                reportError("script line " + std::to_string(step.line) + ": " + step.text +
                            " did not appear");
                return false;
            }
            ++stepAt;
            continue;
        }
        bool done = true;
        switch (step.kind) {
            case EditStep::kScreenshot:
                done = session.screenshot(step.text, width, height);
                break;
            case EditStep::kSet:
                host.setParameter(step.index, step.value);
                break;
            case EditStep::kClick:
                done = session.click(step.click);
                break;
            case EditStep::kClose:
                session.closeEditor();
                break;
            case EditStep::kOpen:
                // An open step does nothing when the editor is already open.
                if (!session.editorOpen() && !session.openEditor()) {
                    reportError("the editor did not open again");
                    done = false;
                }
                break;
            case EditStep::kEcho:
                printLine("%s", step.text);
                break;
            default:
                break;
        }
        if (!done) {
            // stepAt is left on the failed step, whose reason has been printed by then.
            return false;
        }
        ++stepAt;
    }
    return true;
}

}  // namespace

int runEdit(const std::vector<std::string>& args) {
    EditOptions options;
    std::string error;
    if (!parseEditOptions(args, options, error)) {
        return reportError(error, kExitUsage);
    }
    std::vector<EditStep> steps;
    if (!options.script.empty()) {
        int code = kExitOk;
        // The script reader picks the exit code along with the error, so it is passed on
        // unchanged.
        if (!readEditScript(options.script, steps, error, code)) {
            return reportError(error, code);
        }
    }
    // Wraps the option as a list of no or one word, so this verb shares the default search and its
    // error message with pluginPathOrDefault's other callers.
    const std::string path =
        pluginPathOrDefault(options.plugin.empty() ? std::vector<std::string>{}
                                                   : std::vector<std::string>{options.plugin},
                            0);
    if (path.empty()) {
        // The error has been printed already.
        return kExitUsage;
    }
    // Every screenshot is claimed before the editor opens: none may replace the plug-in, the
    // script or another screenshot.
    OutputGuard guard;
    guard.protect(path, "plug-in");
    if (!options.script.empty()) {
        guard.protect(options.script, "edit script");
    }
    for (const EditStep& step : steps) {
        if (step.kind == EditStep::kScreenshot) {
            const int code = claimTarget(guard, step.text,
                                         "screenshot of script line " + std::to_string(step.line));
            if (code != kExitOk) {
                return code;
            }
        }
    }
    if (!options.screenshot.empty()) {
        const int code = claimTarget(guard, options.screenshot, "screenshot");
        if (code != kExitOk) {
            return code;
        }
    }

    PluginHost host;
    // Set before load() so that callbacks the plug-in makes while loading are printed too.
    printHostCallbacks(host, stdout);
    if (!host.load(path)) {
        return reportError(host.error());
    }
    if ((host.effect()->flags & vst::effFlagsHasEditor) == 0) {
        return reportError("the plug-in has no editor");
    }
    // Applied before the editor opens, so it starts out with the requested program and values.
    // Parameters come after the program, which could otherwise overwrite them.
    if (!applyProgramAndParameters(host, options.program, options.params, error)) {
        return reportError(error, kExitUsage);
    }

    vst::ERect rect;
    // Asked before the editor is opened, because the parent window needs its size first.
    if (!host.editorRect(rect)) {
        return reportError("the plug-in gives no editor rectangle");
    }
    const int32_t width = int32_t(rect.right) - rect.left;
    const int32_t height = int32_t(rect.bottom) - rect.top;
    // Refuses empty, inverted and oversized rectangles before a window or a pixel buffer is made
    // from them.
    if (width <= 0 || height <= 0 || width > kMaxEditorSide || height > kMaxEditorSide) {
        return reportError("the plug-in's editor rectangle is unusable (" + std::to_string(width) +
                           " x " + std::to_string(height) + ")");
    }
    std::printf("editor rectangle: %d x %d\n", width, height);

    EditWindow window;
    if (!window.open(width, height, host.effectName() + " - quarnel-host", error)) {
        return reportError(error);
    }
    std::printf("host window: 0x%llx\n", static_cast<unsigned long long>(
                                             reinterpret_cast<uintptr_t>(window.parentHandle())));
    std::fflush(stdout);
    watchStopRequests();

    // The plug-in must be resumed before the audio thread sends it blocks. From here on a failure
    // goes into result instead of returning, so that the closing steps at the end still run.
    host.resume();
    AudioThread audio(host);
    int result = kExitOk;
    if (options.audio && !audio.start()) {
        reportError("cannot start the audio thread");
        result = kExitFailure;
    }

    EditSession session(host, window, guard);
    if (result == kExitOk && !session.openEditor()) {
        reportError("the editor did not open");
        result = kExitFailure;
    }
    // Clicks as a user's first: once the editor has been idled.
    if (result == kExitOk && !options.clicks.empty()) {
        window.serve();
        session.idle();
        for (const EditClick& click : options.clicks) {
            // After the first click that fails, the remaining ones are skipped.
            if (result == kExitOk && !session.click(click)) {
                result = kExitFailure;
            }
        }
    }

    // The time limit counts from here, after the editor has opened and the --click clicks are
    // done.
    const auto start = Clock::now();
    double seconds = options.seconds;
    // Only a lone --screenshot gets this short limit. With a script the run lasts until the script
    // is done, and with neither it goes on until the window closes or a stop is requested.
    if (seconds < 0.0 && steps.empty() && !options.screenshot.empty()) {
        seconds = kSnapshotSeconds;
    }
    // max() stands for no limit and works unchanged in the comparisons and in the min() below.
    // With --seconds 0 the limit equals start, so the first pass idles once and leaves before any
    // script step runs.
    const auto limit = seconds >= 0.0 ? start + std::chrono::duration_cast<Clock::duration>(
                                                    std::chrono::duration<double>(seconds))
                                      : Clock::time_point::max();
    size_t stepAt = 0;
    auto stepDeadline = Clock::time_point::max();  // of the running wait or wait-for
    auto nextIdle = start;

    while (result == kExitOk && !stopRequested()) {
        // Closing the window ends the run but is not a failure; result stays as it is.
        if (!window.serve()) {
            printLine("host window closed");
            break;
        }
        const auto now = Clock::now();
        // The limit also brings on a last idle, even if the next one isn't due yet.
        if (now >= nextIdle || now >= limit) {
            session.idle();
            if (now >= limit) {
                if (stepAt < steps.size()) {
                    // Reported, but result stays kExitOk: running out of time is no error, even
                    // with steps left.
                    printLine("time is up at script line %s", std::to_string(steps[stepAt].line));
                }
                break;
            }
            // Steps run between idles, each as soon as the one before is done.
            if (!runDueSteps(steps, stepAt, stepDeadline, now, session, host, width, height)) {
                result = kExitFailure;
                break;
            }
            // Without a script steps is empty, and this must not end the run.
            if (!steps.empty() && stepAt >= steps.size()) {
                break;  // the script is done
            }
            // Advances from the planned time, which keeps the average rate: an idle due at 33 that
            // takes 10 ms is followed by one at 66. After one of 500 ms the plan lies in the past,
            // so it restarts from now and a single idle follows instead of a burst.
            nextIdle += std::chrono::milliseconds(kIdleMs);
            if (nextIdle < Clock::now()) {
                nextIdle = Clock::now();  // a long idle (a drag) is not made up for
            }
        }
        const auto wakeAt = std::min(nextIdle, limit);
        // Rounded up: with 0.4 ms left, rounding down would give waits of 0 and a busy loop until
        // the time comes. The clamp turns a missed time into 0 and caps the wait at 33 ms, so a
        // stop request is seen soon even if it doesn't wake the window.
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(wakeAt - Clock::now());
        window.wait(int32_t(std::clamp<int64_t>(ms.count(), 0, kIdleMs)));
    }

    // Taken while the editor may still be open, and skipped after a failure.
    if (result == kExitOk && !options.screenshot.empty() &&
        !session.screenshot(options.screenshot, width, height)) {
        result = kExitFailure;
    }
    // The order matters: the editor goes while its parent window still exists, the audio thread
    // ends before the plug-in is suspended so that no block reaches a suspended plug-in, and
    // close() comes last, when nothing uses the host any more.
    session.closeEditor();
    audio.stop();
    host.suspend();
    host.close();
    return result;
}

}  // namespace qm::cli
