// `quarnel-host edit` on X11: opens a plug-in's editor in a top-level window of this host,
// idles it about 30 times a second, prints the host callbacks it makes, runs an optional
// script, optionally processes the demo signal on an audio thread, and saves screenshots.
//
// Thread: main (the host's user-interface thread: window, dispatcher, idle); with --audio one
// audio thread that only calls processReplacing.
//
// Sections: the host window · the run.
#include "tools/host/edit_x11.h"

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "toolkit/png_writer.h"
#include "tools/host/commands.h"
#include "tools/host/demo_signal.h"
#include "tools/host/edit_verb.h"
#include "tools/host/options.h"
#include "tools/host/plugin_host.h"

// Last: Xlib's macros (None, Bool, Status) must not reach the other headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace qm::cli {

// ---- the host window ------------------------------------------------------------------------

namespace {

// This process's X errors (a screenshot of a window that is not viewable, say) are reported
// where they happen, not by ending the process as Xlib's default handler would.
std::atomic<int> gHostXErrors{0};
// Xlib ignores the returned value. The count is what matters: screenshot() compares it before and
// after its request to learn whether the server refused.
int onHostXError(Display*, XErrorEvent*) {
    gHostXErrors.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

// Counts the zero bits below the mask's lowest set bit: 0x00FF0000 gives 16. The mask != 0 test
// ends the loop for an empty mask, which gives 0.
int shiftOf(unsigned long mask) {
    int shift = 0;
    while (mask != 0 && (mask & 1ul) == 0) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

// Scales one colour channel of a pixel to 0..255, rounding to nearest through the added max / 2.
// With mask 0xF800 the shift is 11 and max is 31, so a channel value of 16 gives (16 * 255 + 15) /
// 31 = 132, and 31 gives 255. The early return for an empty mask also keeps max from being a zero
// divisor.
uint32_t channel8(unsigned long pixel, unsigned long mask) {
    if (mask == 0)
        return 0;
    const int shift = shiftOf(mask);
    const unsigned long max = mask >> shift;
    return uint32_t((((pixel & mask) >> shift) * 255ul + max / 2) / max);
}

}  // namespace

// Holds the Xlib state so that the header needs no X11 type. A null display or a zero window means
// there is none, and the destructor, serve() and screenshot() test for that.
struct HostWindow::Impl {
    Display* display = nullptr;
    ::Window window = 0;
    Atom deleteWindow = 0;
    int32_t width = 0;
    int32_t height = 0;
};

HostWindow::HostWindow() : impl_(new Impl) {}

// Also cleans up after an open() that was never called or stopped halfway. The window goes first,
// because destroying it needs the connection.
HostWindow::~HostWindow() {
    if (impl_->display != nullptr) {
        if (impl_->window != 0)
            XDestroyWindow(impl_->display, impl_->window);
        XCloseDisplay(impl_->display);
    }
    delete impl_;
}

// On failure, whatever was already created stays in impl_ for the destructor to release. The wait
// for the window is bounded: 500 polls 10 ms apart, so about five seconds.
bool HostWindow::open(int32_t width, int32_t height, const std::string& title, std::string& error) {
    XSetErrorHandler(onHostXError);
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        const char* name = std::getenv("DISPLAY");
        error = std::string("cannot open the X display '") + (name ? name : "") + "'";
        return false;
    }
    impl_->display = display;
    impl_->width = width;
    impl_->height = height;
    const int screen = DefaultScreen(display);
    XSetWindowAttributes wa{};
    wa.background_pixel = BlackPixel(display, screen);
    // StructureNotifyMask is what brings the MapNotify awaited below and the DestroyNotify that
    // serve() handles.
    wa.event_mask = StructureNotifyMask | ExposureMask;
    impl_->window = XCreateWindow(display, RootWindow(display, screen), 100, 100, unsigned(width),
                                  unsigned(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                                  CWBackPixel | CWEventMask, &wa);
    XStoreName(display, impl_->window, title.c_str());
    XSizeHints* hints = XAllocSizeHints();
    if (hints != nullptr) {
        // The editor has one size.
        hints->flags = PMinSize | PMaxSize | PPosition;
        hints->x = 100;
        hints->y = 100;
        // Equal minimum and maximum sizes ask the window manager not to let the user resize the
        // window. screenshot() relies on the size given here, since it reads width x height as
        // stored by open().
        hints->min_width = hints->max_width = width;
        hints->min_height = hints->max_height = height;
        XSetWMNormalHints(display, impl_->window, hints);
        XFree(hints);
    }
    // With this protocol registered, the window manager's close button sends a ClientMessage,
    // which serve() reads, and the host can shut down in order. Without it the window manager
    // would normally cut the X connection.
    impl_->deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(display, impl_->window, &impl_->deleteWindow, 1);
    XMapRaised(display, impl_->window);
    // Shown once the server (or a window manager) has mapped it.
    XFlush(display);
    for (int i = 0; i < 500; ++i) {
        XEvent event;
        // Takes just the MapNotify out of the queue and does not block; other events stay queued
        // for serve().
        if (XCheckTypedWindowEvent(display, impl_->window, MapNotify, &event)) {
            XSync(display, False);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    error = "the X server did not show the window";
    return false;
}

// The pointer carries the window's number, not an address, so it must not be dereferenced.
void* HostWindow::parentHandle() const {
    return reinterpret_cast<void*>(uintptr_t(impl_->window));
}

uint64_t HostWindow::windowId() const {
    return uint64_t(impl_->window);
}

// Handles the events waiting now and returns without blocking, since XNextEvent is called only
// when XPending has counted at least one. A close request does not destroy the window; it makes
// the result false and leaves the shutdown to the caller.
bool HostWindow::serve() {
    bool open = true;
    while (impl_->display != nullptr && XPending(impl_->display) > 0) {
        XEvent event;
        XNextEvent(impl_->display, &event);
        if (event.type == ClientMessage && event.xclient.window == impl_->window &&
            Atom(event.xclient.data.l[0]) == impl_->deleteWindow)
            open = false;
        if (event.type == DestroyNotify && event.xdestroywindow.window == impl_->window) {
            // The id is dead once the server has destroyed the window. Clearing it keeps the
            // destructor and screenshot() from using it again.
            impl_->window = 0;
            open = false;
        }
    }
    return open;
}

// Reads the window back from the server, turns each pixel into opaque 8-bit RGB whatever the
// visual's layout, and writes the result as a PNG.
bool HostWindow::screenshot(const std::string& path, std::string& error) {
    if (impl_->display == nullptr || impl_->window == 0) {
        error = "no window to take a screenshot of";
        return false;
    }
    Display* display = impl_->display;
    // Waits until the server has answered all earlier requests, so their errors are counted before
    // errorsBefore is read. A later rise of the counter then belongs to the XGetImage below.
    XSync(display, False);
    const int errorsBefore = gHostXErrors.load(std::memory_order_relaxed);
    XImage* image = XGetImage(display, impl_->window, 0, 0, unsigned(impl_->width),
                              unsigned(impl_->height), AllPlanes, ZPixmap);
    if (image == nullptr || gHostXErrors.load(std::memory_order_relaxed) != errorsBefore) {
        if (image != nullptr)
            XDestroyImage(image);
        error = "the X server gave no picture of the window (is it on screen?)";
        return false;
    }
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, impl_->window, &attributes);
    const Visual* visual = attributes.visual;
    // In these two visual classes the pixel value holds the channels themselves, cut out by the
    // masks. In the others it is an index into a colour map, which has to be looked up.
    const bool trueColor = visual->c_class == TrueColor || visual->c_class == DirectColor;
    std::vector<uint32_t> pixels(size_t(impl_->width) * size_t(impl_->height));
    for (int32_t y = 0; y < impl_->height; ++y) {
        for (int32_t x = 0; x < impl_->width; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            uint32_t rgb = 0;
            if (trueColor) {
                rgb = (channel8(p, visual->red_mask) << 16) |
                      (channel8(p, visual->green_mask) << 8) | channel8(p, visual->blue_mask);
            } else {
                XColor color{};
                color.pixel = p;
                // Asks the server once per pixel, so this path is slow. The answer has 16 bits per
                // channel, of which the upper eight are kept: 0xFFFF becomes 255.
                XQueryColor(display, attributes.colormap, &color);
                rgb = (uint32_t(color.red >> 8) << 16) | (uint32_t(color.green >> 8) << 8) |
                      uint32_t(color.blue >> 8);
            }
            pixels[size_t(y) * size_t(impl_->width) + size_t(x)] = 0xFF000000u | rgb;
        }
    }
    XDestroyImage(image);
    if (!writePng(path, PixelBuffer{pixels.data(), impl_->width, impl_->height, impl_->width})) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

// ---- the run --------------------------------------------------------------------------------

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kIdlePeriod = std::chrono::milliseconds(33);  // about 30 idles a second
constexpr int32_t kMaxEditorSide = 4096;                     // a larger rectangle is broken
constexpr int32_t kAudioBlock = 512;
constexpr double kSnapshotSeconds = 0.2;  // a screenshot alone: the editor's first idles

// The handler does nothing but set this flag, which is all a signal handler may simply do here.
// The loop in runEdit tests it on its next pass and then leaves through the normal teardown.
volatile sig_atomic_t gStopRequested = 0;
void onStopSignal(int) {
    gStopRequested = 1;
}

// The format takes at most one %s; without one, the text is ignored. Flushing after each line lets
// a reader at the other end of a pipe see it when it happens.
void printLine(const char* format, const std::string& text = std::string()) {
    std::printf(format, text.c_str());
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// The demo signal through the plug-in in real time, as a host's audio thread runs it.
class AudioThread {
  public:
    explicit AudioThread(PluginHost& host) : host_(host) {}
    // Joins before the members go away: destroying a std::thread that is still joinable would
    // terminate the process.
    ~AudioThread() { stop(); }
    AudioThread(const AudioThread&) = delete;
    AudioThread& operator=(const AudioThread&) = delete;

    // The signal and running_ are set before the thread exists, so run() finds both ready. Were
    // the flag set afterwards, the loop could end before its first block.
    void start() {
        signal_ = makeDemoSignal(int32_t(host_.sampleRate()), 6.0);
        running_.store(true);
        thread_ = std::thread([this] { run(); });
    }
    // Can be called again, or without start(), because joinable() is then false. Otherwise it
    // waits for the thread to finish its current block and sleep.
    void stop() {
        running_.store(false);
        if (thread_.joinable())
            thread_.join();
    }

  private:
    void run() {
        // At least two channels, even for a mono plug-in, because the loop below fills in[0] and
        // in[1] unconditionally. The host writes nothing to further inputs after their initial
        // silence.
        const int32_t channels = std::max({host_.numInputs(), host_.numOutputs(), 2});
        const std::vector<float> silence(static_cast<size_t>(kAudioBlock), 0.0f);
        std::vector<std::vector<float>> in(static_cast<size_t>(channels), silence);
        std::vector<std::vector<float>> out(static_cast<size_t>(channels), silence);
        std::vector<float*> inputs, outputs;
        // These pointers stay valid because the vectors they point into are not resized
        // afterwards.
        for (int32_t c = 0; c < channels; ++c) {
            inputs.push_back(in[size_t(c)].data());
            outputs.push_back(out[size_t(c)].data());
        }
        // Must not be zero, as it is the divisor that wraps the read position. The right channel
        // is read with the same index, so it needs at least this many samples.
        const size_t length = signal_.left.size();
        const auto blockTime = std::chrono::duration<double>(kAudioBlock / host_.sampleRate());
        size_t at = 0;
        auto next = Clock::now();
        while (running_.load()) {
            // The position carries over from block to block and wraps, so the signal repeats
            // without a gap. With a length of 1000, the second block reads samples 512 to 999 and
            // then 0 to 23.
            for (int32_t i = 0; i < kAudioBlock; ++i, at = (at + 1) % length) {
                in[0][size_t(i)] = signal_.left[at];
                in[1][size_t(i)] = signal_.right[at];
            }
            host_.processBlock(inputs.data(), outputs.data(), kAudioBlock);
            // The next deadline is counted from the previous one, not from now, so processing time
            // does not add up to drift. After a late block the sleep returns at once until the
            // thread has caught up.
            next += std::chrono::duration_cast<Clock::duration>(blockTime);
            std::this_thread::sleep_until(next);
        }
    }

    PluginHost& host_;
    StereoSignal signal_;
    std::atomic<bool> running_{false};
    std::thread thread_;
};

// Tracks whether the plug-in's editor is open, so that close and idle calls reach it only while it
// is. The host and the window are borrowed and must outlive the session.
class EditSession {
  public:
    EditSession(PluginHost& host, HostWindow& window) : host_(host), window_(window) {}

    bool openEditor() {
        // No display handle in value: our window is all the plug-in gets, as some hosts do.
        const intptr_t answer = host_.dispatch(vst::effEditOpen, 0, 0, window_.parentHandle());
        std::printf("editor open: answered %ld\n", long(answer));
        std::fflush(stdout);
        // A zero answer counts as a refusal; idle() and closeEditor() then do nothing.
        open_ = answer != 0;
        return open_;
    }
    void closeEditor() {
        if (!open_)
            return;
        host_.dispatch(vst::effEditClose);
        open_ = false;
        printLine("editor closed");
    }
    void idle() {
        if (open_)
            host_.dispatch(vst::effEditIdle);
    }
    bool editorOpen() const { return open_; }

  private:
    PluginHost& host_;
    HostWindow& window_;
    bool open_ = false;
};

// A screenshot shows what the server has: one more idle, a moment for the plug-in's own
// connection to be read, then the picture.
bool takeScreenshot(EditSession& session, HostWindow& window, const std::string& path) {
    // Has no effect when the script has closed the editor; the picture then shows the host window
    // without it.
    session.idle();
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    window.serve();
    std::string error;
    if (!window.screenshot(path, error)) {
        reportError(error);
        return false;
    }
    printLine("screenshot %s", path);
    return true;
}

}  // namespace

// Checks the options and the whole script before loading the plug-in, so a mistake there costs no
// plug-in start. The locals are declared host, window, audio, session, and so are destroyed in
// reverse: the audio thread is joined before the window and the host go.
int runEdit(const std::vector<std::string>& args) {
    EditOptions options;
    std::string error;
    if (!parseEditOptions(args, options, error))
        return reportError(error, kExitUsage);
    if (!options.clicks.empty())
        return reportError("--click is not available on X11 yet", kExitUsage);
    std::vector<EditStep> steps;
    if (!options.script.empty()) {
        std::ifstream file(options.script, std::ios::binary);
        if (!file)
            return reportError("cannot read the script " + options.script);
        std::ostringstream text;
        text << file.rdbuf();
        if (!parseEditScript(text.str(), steps, error))
            return reportError(error, kExitUsage);
    }
    const std::string path =
        pluginPathOrDefault(options.plugin.empty() ? std::vector<std::string>{}
                                                   : std::vector<std::string>{options.plugin},
                            0);
    if (path.empty())
        return kExitUsage;

    PluginHost host;
    // Set before load() so that callbacks the plug-in makes while loading are printed too.
    host.setEventListener([](const HostEvent& event) {
        if (event.kind == HostEvent::kAutomate)
            std::printf("host callback: automate %d %.6g\n", event.index, double(event.value));
        else if (event.kind == HostEvent::kIdle)
            std::printf("host callback: idle\n");
        else
            std::printf("host callback: %s %d\n", hostEventName(event.kind), event.index);
        std::fflush(stdout);
    });
    if (!host.load(path))
        return reportError(host.error());
    if ((host.effect()->flags & vst::effFlagsHasEditor) == 0)
        return reportError("the plug-in has no editor");

    // Done before the editor opens, so the editor starts with the chosen program and values.
    if (!applyProgramAndParameters(host, options.program, options.params, error))
        return reportError(error, kExitUsage);

    vst::ERect rect;
    if (!host.editorRect(rect))
        return reportError("the plug-in gives no editor rectangle");
    const int32_t width = int32_t(rect.right) - rect.left;
    const int32_t height = int32_t(rect.bottom) - rect.top;
    // Checked before the size reaches XCreateWindow as unsigned, where a negative side would
    // become huge. It also bounds the screenshot buffer: 4096 x 4096 pixels of four bytes are 64
    // MiB.
    if (width <= 0 || height <= 0 || width > kMaxEditorSide || height > kMaxEditorSide)
        return reportError("the plug-in's editor rectangle is unusable (" + std::to_string(width) +
                           " x " + std::to_string(height) + ")");
    std::printf("editor rectangle: %d x %d\n", width, height);

    HostWindow window;
    if (!window.open(width, height, host.effectName() + " - quarnel-host", error))
        return reportError(error);
    std::printf("host window: 0x%llx\n", static_cast<unsigned long long>(window.windowId()));
    std::fflush(stdout);

    struct sigaction stop {};
    stop.sa_handler = onStopSignal;
    sigaction(SIGINT, &stop, nullptr);
    sigaction(SIGTERM, &stop, nullptr);

    // Processing is switched on before the audio thread can deliver its first block. The end of
    // the function undoes this in the opposite order.
    host.resume();
    AudioThread audio(host);
    if (options.audio)
        audio.start();

    EditSession session(host, window);
    int result = kExitOk;
    if (!session.openEditor()) {
        reportError("the editor did not open");
        // Recorded rather than returned: the loop and the final screenshot are skipped, but the
        // teardown at the end still runs.
        result = kExitFailure;
    }

    const auto start = Clock::now();
    // Negative means no time limit. A bare screenshot request would then never end, so it gets the
    // short default; a script ends the run by itself.
    double seconds = options.seconds;
    if (seconds < 0.0 && steps.empty() && !options.screenshot.empty())
        seconds = kSnapshotSeconds;
    const auto limit = seconds >= 0.0 ? start + std::chrono::duration_cast<Clock::duration>(
                                                    std::chrono::duration<double>(seconds))
                                      : Clock::time_point::max();
    size_t stepAt = 0;
    // The value max() means that no wait has begun.
    auto stepDeadline = Clock::time_point::max();  // of the running wait or wait-for
    auto nextIdle = start;

    while (result == kExitOk && gStopRequested == 0) {
        if (!window.serve()) {
            printLine("host window closed");
            break;
        }
        session.idle();
        const auto now = Clock::now();
        // Running out of time is not a failure, even with script steps left: the result stays
        // kExitOk and a requested final screenshot is still taken.
        if (now >= limit) {
            if (stepAt < steps.size())
                printLine("time is up at script line %s", std::to_string(steps[stepAt].line));
            break;
        }
        // Steps run between idles, each as soon as the one before is done.
        while (stepAt < steps.size() && result == kExitOk) {
            const EditStep& step = steps[stepAt];
            if (step.kind == EditStep::kWait || step.kind == EditStep::kWaitFor) {
                // The clock starts when the step is first reached, and later passes keep that
                // deadline. A wait ends on the first pass at or after it: with passes at 0, 33,
                // 66, 99 and 132 ms, a 100 ms wait that began at 0 is over at 132.
                if (stepDeadline == Clock::time_point::max())
                    stepDeadline = now + std::chrono::milliseconds(step.ms);
                // Looked for before the deadline is tested, so a file found on the very pass where
                // time runs out still counts.
                if (step.kind == EditStep::kWaitFor && std::filesystem::exists(step.text)) {
                    stepDeadline = Clock::time_point::max();
                    ++stepAt;
                    continue;
                }
                // Leaves just the step loop, so the editor goes on being idled while the script
                // waits.
                if (now < stepDeadline)
                    break;
                stepDeadline = Clock::time_point::max();
                if (step.kind == EditStep::kWaitFor) {
                    reportError("script line " + std::to_string(step.line) + ": " + step.text +
                                " did not appear");
                    result = kExitFailure;
                    break;
                }
                ++stepAt;
                continue;
            }
            switch (step.kind) {
                case EditStep::kScreenshot:
                    if (!takeScreenshot(session, window, step.text))
                        result = kExitFailure;
                    break;
                case EditStep::kSet:
                    host.setParameter(step.index, step.value);
                    break;
                // The host window stays up, so a later open step can use the same parent again.
                case EditStep::kClose:
                    session.closeEditor();
                    break;
                case EditStep::kOpen:
                    if (!session.editorOpen() && !session.openEditor()) {
                        reportError("the editor did not open again");
                        result = kExitFailure;
                    }
                    break;
                case EditStep::kEcho:
                    printLine("%s", step.text);
                    break;
                default:
                    break;
            }
            ++stepAt;
        }
        // An empty script does not end the run; then the time limit, a closed window or a stop
        // signal does.
        if (!steps.empty() && stepAt >= steps.size())
            break;  // the script is done
        // Counted from the previous slot, so a 10 ms idle is followed by about 23 ms of sleep.
        nextIdle += kIdlePeriod;
        if (nextIdle < Clock::now())
            nextIdle = Clock::now();  // a long idle (a drag) is not made up for
        // The limit can cut the sleep short: with a limit of 200 ms, the pass at 198 ms is
        // followed by one at 200, not at 231.
        std::this_thread::sleep_until(std::min(nextIdle, limit));
    }

    if (result == kExitOk && !options.screenshot.empty() &&
        !takeScreenshot(session, window, options.screenshot))
        result = kExitFailure;
    // The order matters: the editor closes while its parent window still exists, and the audio
    // thread is joined before the plug-in is suspended and closed, so no block is processed after
    // that.
    session.closeEditor();
    audio.stop();
    host.suspend();
    host.close();
    return result;
}

}  // namespace qm::cli
