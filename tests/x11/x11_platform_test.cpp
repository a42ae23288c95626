// The X11 platform against a real X server (Xvfb in scripts/test-x11.sh): the child window and
// its pixels, paints, presses and moves, the pointer and cursor, and the failures a host must
// survive (no server, a bad parent, a parent destroyed first, a close from inside an event, a
// server that dies). Skipped where no display is set (the dying server where no Xvfb is).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

// After GoogleTest: Xlib's macros (None, Bool) would break its templates.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#if QM_HAVE_XFIXES
#include <X11/extensions/Xfixes.h>
#endif

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/x11/pixel_format.h"

namespace qm::test {
namespace {

// What the platform told the frame.
struct Recorder : platform::WindowEvents {
    int32_t paints = 0;
    std::vector<std::pair<int32_t, int32_t>> presses;
    std::vector<uint32_t> buttonsAtPress;  // first and second read inside the press
    std::vector<std::pair<int32_t, int32_t>> moves;
    platform::Window* window = nullptr;
    std::function<void()> onPress;

    void windowPaint() override { ++paints; }
    void windowMouseDown(int32_t x, int32_t y) override {
        presses.emplace_back(x, y);
        buttonsAtPress.push_back(platform::mouseButtons(window));
        buttonsAtPress.push_back(platform::mouseButtons(window));
        if (onPress)
            onPress();
    }
    void windowMouseMoved(int32_t x, int32_t y) override { moves.emplace_back(x, y); }
};

constexpr int32_t kParentX = 40;
constexpr int32_t kParentY = 50;
constexpr int32_t kWidth = 180;
constexpr int32_t kHeight = 200;

// The host's side: its own connection and a mapped top-level window at a known place.
class X11Platform : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* name = std::getenv("DISPLAY");
        if (name == nullptr || *name == '\0')
            GTEST_SKIP() << "no X display (scripts/test-x11.sh runs these under Xvfb)";
        host_ = XOpenDisplay(nullptr);
        ASSERT_NE(host_, nullptr) << "cannot reach DISPLAY " << name;
        XSetWindowAttributes wa{};
        wa.override_redirect = True;  // placed where asked, with or without a window manager
        wa.background_pixel = BlackPixel(host_, DefaultScreen(host_));
        wa.event_mask = StructureNotifyMask;
        parent_ = XCreateWindow(host_, DefaultRootWindow(host_), kParentX, kParentY, 300, 260, 0,
                                CopyFromParent, InputOutput, CopyFromParent,
                                CWOverrideRedirect | CWBackPixel | CWEventMask, &wa);
        XMapRaised(host_, parent_);
        XEvent e;
        do {
            XNextEvent(host_, &e);
        } while (e.type != MapNotify);
        XSync(host_, False);
    }

    void TearDown() override {
        if (window_ != nullptr)
            platform::closeWindow(window_);
        if (host_ != nullptr) {
            if (parent_ != 0)
                XDestroyWindow(host_, parent_);
            XCloseDisplay(host_);
        }
    }

    void* parentHandle() const { return reinterpret_cast<void*>(uintptr_t(parent_)); }

    platform::Window* open() {
        window_ = platform::openChildWindow(parentHandle(), kWidth, kHeight, &events_);
        events_.window = window_;
        return window_;
    }

    // Our child of the parent, as the host's connection sees it.
    ::Window child() {
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        XQueryTree(host_, parent_, &root, &parent, &children, &count);
        const ::Window c = count > 0 ? children[0] : 0;
        if (children != nullptr)
            XFree(children);
        return c;
    }

    // Serves the window until the predicate holds or about two seconds passed.
    bool serveUntil(const std::function<bool()>& done) {
        for (int i = 0; i < 400 && !done(); ++i) {
            platform::serveEvents(window_);
            platform::sleepMs(5);
        }
        return done();
    }

    void sendToChild(XEvent event, long mask) {
        event.xany.window = child();
        XSendEvent(host_, child(), False, mask, &event);
        XSync(host_, False);
    }

    Display* host_ = nullptr;
    ::Window parent_ = 0;
    platform::Window* window_ = nullptr;
    Recorder events_;
};

// A picture with every channel value in it, and edges that show a row or column shift.
std::vector<uint32_t> testPattern(int32_t w, int32_t h) {
    std::vector<uint32_t> p(size_t(w) * size_t(h));
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const uint32_t r = uint32_t(x * 255 / (w - 1));
            const uint32_t g = uint32_t(y * 255 / (h - 1));
            const uint32_t b = uint32_t((x * 7 + y * 13) & 0xFF);
            p[size_t(y) * size_t(w) + size_t(x)] = 0xFF000000u | (r << 16) | (g << 8) | b;
        }
    p[0] = 0xFFFF0000u;  // corners: red, green, blue, white
    p[size_t(w) - 1] = 0xFF00FF00u;
    p[size_t(h - 1) * size_t(w)] = 0xFF0000FFu;
    p[size_t(h) * size_t(w) - 1] = 0xFFFFFFFFu;
    return p;
}

// The channel arithmetic both ways, against values worked out by hand: the platform writes
// pixels with it and the screenshots read them back with it, so a round trip alone would not
// show a wrong shift or rounding.
TEST(X11PixelFormat, ChannelsMapBytesToMasksAndBackWithRounding) {
    struct Case {
        unsigned long mask;
        int shift;
        int width;
        uint32_t byte;
        unsigned long placed;
        uint32_t readBack;
    };
    const Case cases[] = {
        {0xFF0000ul, 16, 8, 0x12, 0x120000ul, 0x12},  // 8-bit channels: exact
        {0x0000FFul, 0, 8, 0xFF, 0x0000FFul, 0xFF},
        {0xF800ul, 11, 5, 255, 0xF800ul, 255},  // red of a 5-6-5 visual
        {0xF800ul, 11, 5, 128, 16ul << 11, 132},
        {0xF800ul, 11, 5, 4, 0ul, 0},
        {0x07E0ul, 5, 6, 128, 32ul << 5, 130},  // green of a 5-6-5 visual
        {0x07E0ul, 5, 6, 1, 0ul, 0},
        {0x07ul, 0, 3, 200, 5ul, 182},  // a 3-bit channel
    };
    for (const Case& c : cases) {
        const x11::PixelChannel channel = x11::pixelChannel(c.mask);
        EXPECT_EQ(channel.shift, c.shift) << std::hex << c.mask;
        EXPECT_EQ(x11::channelWidth(channel), c.width) << std::hex << c.mask;
        EXPECT_EQ(x11::toChannel(c.byte, channel), c.placed) << std::hex << c.mask << " " << c.byte;
        // Bits of other channels in the pixel are ignored.
        EXPECT_EQ(x11::fromChannel(c.placed | ~c.mask, channel), c.readBack)
            << std::hex << c.mask << " " << c.byte;
    }
    const x11::PixelChannel none = x11::pixelChannel(0);
    EXPECT_EQ(x11::toChannel(200, none), 0ul);
    EXPECT_EQ(x11::fromChannel(0xFFFFFFul, none), 0u);
}

TEST_F(X11Platform, SurfaceReachesTheWindowPixelForPixel) {
    ASSERT_NE(open(), nullptr);
    ASSERT_TRUE(serveUntil([&] { return events_.paints > 0; })) << "no Expose after mapping";

    // A stride wider than the picture: padding must not show.
    const int32_t stride = kWidth + 7;
    std::vector<uint32_t> pattern = testPattern(kWidth, kHeight);
    std::vector<uint32_t> padded(size_t(stride) * kHeight, 0xFFFF00FFu);
    for (int32_t y = 0; y < kHeight; ++y)
        std::copy_n(&pattern[size_t(y) * kWidth], kWidth, &padded[size_t(y) * size_t(stride)]);
    platform::presentWindow(window_, PixelBuffer{padded.data(), kWidth, kHeight, stride});
    platform::mouseLocation(window_);  // a round trip: the picture is on the server now

    XWindowAttributes a{};
    ASSERT_TRUE(XGetWindowAttributes(host_, child(), &a));
    EXPECT_EQ(a.width, kWidth);
    EXPECT_EQ(a.height, kHeight);
    EXPECT_EQ(a.x, 0);
    EXPECT_EQ(a.y, 0);
    EXPECT_EQ(a.map_state, IsViewable);
    XImage* shot = XGetImage(host_, child(), 0, 0, kWidth, kHeight, AllPlanes, ZPixmap);
    ASSERT_NE(shot, nullptr);
    const x11::PixelChannel channels[3] = {x11::pixelChannel(a.visual->red_mask),
                                           x11::pixelChannel(a.visual->green_mask),
                                           x11::pixelChannel(a.visual->blue_mask)};
    // Each channel may lose what the visual's width cannot hold, nothing more.
    int tolerance[3] = {};
    for (int c = 0; c < 3; ++c)
        tolerance[c] =
            x11::channelWidth(channels[c]) >= 8 ? 0 : 256 >> x11::channelWidth(channels[c]);
    int64_t wrong = 0;
    std::string first;
    for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x) {
            const unsigned long px = XGetPixel(shot, x, y);
            const uint32_t want = pattern[size_t(y) * kWidth + size_t(x)];
            const int got[3] = {int(x11::fromChannel(px, channels[0])),
                                int(x11::fromChannel(px, channels[1])),
                                int(x11::fromChannel(px, channels[2]))};
            const int exp[3] = {int((want >> 16) & 0xFF), int((want >> 8) & 0xFF),
                                int(want & 0xFF)};
            for (int c = 0; c < 3; ++c)
                if (std::abs(got[c] - exp[c]) > tolerance[c]) {
                    if (wrong++ == 0)
                        first = "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
                    break;
                }
        }
    XDestroyImage(shot);
    EXPECT_EQ(wrong, 0) << "first wrong pixel at " << first << ", depth " << a.depth;
}

TEST_F(X11Platform, PaintsAreCoalescedAndDeliveredOncePerRequest) {
    ASSERT_NE(open(), nullptr);
    ASSERT_TRUE(serveUntil([&] { return events_.paints > 0; }));
    const int32_t afterMap = events_.paints;
    EXPECT_EQ(afterMap, 1) << "one paint answers the whole Expose series of the map";

    platform::dispatchOnePaint(window_);
    EXPECT_EQ(events_.paints, afterMap) << "nothing pending: no paint";

    platform::invalidateWindow(window_);
    platform::invalidateWindow(window_);
    platform::dispatchOnePaint(window_);
    platform::dispatchOnePaint(window_);
    EXPECT_EQ(events_.paints, afterMap + 1);

    // Exposes of the server: several rectangles, one paint.
    XClearArea(host_, child(), 0, 0, 10, 10, True);
    XClearArea(host_, child(), 50, 50, 10, 10, True);
    XSync(host_, False);
    platform::dispatchOnePaint(window_);
    EXPECT_EQ(events_.paints, afterMap + 2);
    platform::serveEvents(window_);
    EXPECT_EQ(events_.paints, afterMap + 2);

    // A request the drag idle step did not take is served with the window's events.
    platform::invalidateWindow(window_);
    platform::serveEvents(window_);
    EXPECT_EQ(events_.paints, afterMap + 3);
}

TEST_F(X11Platform, PressesOfButtonsOneToThreeReachTheFrameWithTheirState) {
    ASSERT_NE(open(), nullptr);
    XEvent press{};
    press.type = ButtonPress;
    press.xbutton.display = host_;
    press.xbutton.same_screen = True;
    struct Case {
        unsigned int button;
        unsigned int state;
        uint32_t bits;  // the press's state as the control first reads it; 0: no press
    };
    const Case cases[] = {
        {Button1, 0, platform::kLeftButton},
        {Button1, ShiftMask | ControlMask,
         platform::kLeftButton | platform::kShift | platform::kControl},
        {Button2, Mod1Mask, platform::kMiddleButton | platform::kAlt},
        {Button3, Mod2Mask /* num lock: no bit */, platform::kRightButton},
        {4, 0, 0},  // wheel
        {5, 0, 0},
    };
    int32_t expected = 0;
    for (const Case& c : cases) {
        press.xbutton.button = c.button;
        press.xbutton.state = c.state;
        press.xbutton.x = 10 + int(c.button);
        press.xbutton.y = 20 + int(c.state & 0xFF);
        sendToChild(press, ButtonPressMask);
        platform::serveEvents(window_);
        SCOPED_TRACE("button " + std::to_string(c.button));
        if (c.bits == 0) {
            EXPECT_EQ(int32_t(events_.presses.size()), expected);
            continue;
        }
        ASSERT_EQ(int32_t(events_.presses.size()), ++expected);
        EXPECT_EQ(events_.presses.back(), std::make_pair(press.xbutton.x, press.xbutton.y));
        // First read: the press as it was; then the pointer as it is now (nothing held).
        EXPECT_EQ(events_.buttonsAtPress[size_t(2 * expected - 2)], c.bits);
        EXPECT_EQ(events_.buttonsAtPress[size_t(2 * expected - 1)], 0u);
    }
    EXPECT_EQ(platform::mouseButtons(window_), 0u) << "the press state is for one read only";
}

TEST_F(X11Platform, ARunOfMovesReachesTheFrameAsItsLastMove) {
    ASSERT_NE(open(), nullptr);
    serveUntil([&] { return events_.paints > 0; });
    XEvent move{};
    move.type = MotionNotify;
    move.xmotion.display = host_;
    move.xmotion.same_screen = True;
    for (int i = 1; i <= 3; ++i) {
        move.xmotion.x = i;
        move.xmotion.y = 2 * i;
        sendToChild(move, PointerMotionMask);
    }
    platform::serveEvents(window_);
    ASSERT_EQ(events_.moves.size(), 1u);
    EXPECT_EQ(events_.moves[0], std::make_pair(3, 6));
}

TEST_F(X11Platform, PointerWarpsAndReadsInScreenAndWindowCoordinates) {
    ASSERT_NE(open(), nullptr);
    platform::setCursorPosition(window_, platform::ScreenPoint{kParentX + 30, kParentY + 70});
    const platform::ScreenPoint screen = platform::cursorPosition(window_);
    EXPECT_EQ(screen.x, kParentX + 30);
    EXPECT_EQ(screen.y, kParentY + 70);
    const platform::ScreenPoint local = platform::mouseLocation(window_);
    EXPECT_EQ(local.x, 30);
    EXPECT_EQ(local.y, 70);
    EXPECT_EQ(platform::mouseButtons(window_), 0u);
    EXPECT_EQ(platform::screenHeight(window_), DisplayHeight(host_, DefaultScreen(host_)));

    // Outside the window: negative window coordinates, as a drag past the edge gives.
    platform::setCursorPosition(window_, platform::ScreenPoint{kParentX - 10, kParentY - 20});
    const platform::ScreenPoint outside = platform::mouseLocation(window_);
    EXPECT_EQ(outside.x, -10);
    EXPECT_EQ(outside.y, -20);
}

#if QM_HAVE_XFIXES
// Whether the cursor the server shows now has any visible pixel.
bool cursorVisible(Display* display) {
    XFixesCursorImage* image = XFixesGetCursorImage(display);
    if (image == nullptr)
        return false;
    bool visible = false;
    for (size_t i = 0; i < size_t(image->width) * image->height; ++i)
        visible = visible || ((image->pixels[i] >> 24) & 0xFFu) != 0;
    XFree(image);
    return visible;
}

TEST_F(X11Platform, HiddenCursorStaysHiddenUntilShownAsOftenAsHidden) {
    ASSERT_NE(open(), nullptr);
    int eventBase = 0, errorBase = 0;
    if (!XFixesQueryExtension(host_, &eventBase, &errorBase))
        GTEST_SKIP() << "the server cannot show its cursor image";
    platform::setCursorPosition(window_, platform::ScreenPoint{kParentX + 10, kParentY + 10});
    platform::setArrowCursor(window_);
    platform::mouseLocation(window_);  // a round trip: the server has it all
    EXPECT_TRUE(cursorVisible(host_));

    platform::showCursor(window_, false);
    platform::showCursor(window_, false);
    platform::mouseLocation(window_);
    EXPECT_FALSE(cursorVisible(host_));
    // A mouse move during the drag sets the arrow: it must wait for the cursor to come back.
    platform::setArrowCursor(window_);
    platform::showCursor(window_, true);
    platform::mouseLocation(window_);
    EXPECT_FALSE(cursorVisible(host_)) << "shown once, hidden twice: still hidden";
    platform::showCursor(window_, true);
    platform::mouseLocation(window_);
    EXPECT_TRUE(cursorVisible(host_));
}
#endif

TEST_F(X11Platform, AParentThatIsNoWindowGivesNullAndTheHostLivesOn) {
    // The default error handler would end the process here.
    int hostErrors = 0;
    static int* counter = nullptr;
    counter = &hostErrors;
    XErrorHandler hostHandler = [](Display*, XErrorEvent*) -> int {
        ++*counter;
        return 0;
    };
    XSetErrorHandler(hostHandler);
    EXPECT_EQ(platform::openChildWindow(reinterpret_cast<void*>(uintptr_t(0x7FFFFF0)), kWidth,
                                        kHeight, &events_),
              nullptr);
    EXPECT_EQ(platform::openChildWindow(nullptr, kWidth, kHeight, &events_), nullptr);
    EXPECT_EQ(platform::openChildWindow(parentHandle(), 0, kHeight, &events_), nullptr);
    EXPECT_EQ(hostErrors, 0) << "our errors are not the host's";

    // The host's handler is back in place and still gets the host's own errors.
    XWindowAttributes a{};
    XGetWindowAttributes(host_, ::Window(0x7FFFFF0), &a);
    XSync(host_, False);
    EXPECT_EQ(hostErrors, 1);
    EXPECT_EQ(XSetErrorHandler(nullptr), hostHandler);
}

TEST_F(X11Platform, ErrorHandlerTheHostSetsDuringAPressIsKept) {
    // A press runs the drag loop, which idles the host; a host may set its handler then.
    ASSERT_NE(open(), nullptr);
    XErrorHandler hostHandler = [](Display*, XErrorEvent*) -> int { return 0; };
    events_.onPress = [&] { XSetErrorHandler(hostHandler); };
    XEvent press{};
    press.type = ButtonPress;
    press.xbutton.button = Button1;
    sendToChild(press, ButtonPressMask);
    platform::serveEvents(window_);
    ASSERT_EQ(events_.presses.size(), 1u);
    EXPECT_EQ(XSetErrorHandler(nullptr), hostHandler);
}

TEST_F(X11Platform, NoServerGivesNullWindowAndCallsWithoutWindowAreHarmless) {
    const std::string saved = std::getenv("DISPLAY");
    setenv("DISPLAY", ":9876", 1);  // nothing listens there
    platform::Window* none = platform::openChildWindow(parentHandle(), kWidth, kHeight, &events_);
    setenv("DISPLAY", saved.c_str(), 1);
    EXPECT_EQ(none, nullptr);

    // What the controls call with a frame that has no window.
    uint32_t pixel = 0;
    platform::presentWindow(nullptr, PixelBuffer{&pixel, 1, 1, 1});
    platform::invalidateWindow(nullptr);
    platform::serveEvents(nullptr);
    platform::dispatchOnePaint(nullptr);
    platform::showCursor(nullptr, false);
    platform::setArrowCursor(nullptr);
    platform::setCursorPosition(nullptr, platform::ScreenPoint{1, 1});
    EXPECT_EQ(platform::mouseButtons(nullptr), 0u) << "a drag loop without a window ends";
    EXPECT_EQ(platform::screenHeight(nullptr), 0);
    platform::closeWindow(nullptr);
}

TEST_F(X11Platform, HostDestroyingItsWindowFirstLeavesAnInertWindowToClose) {
    ASSERT_NE(open(), nullptr);
    serveUntil([&] { return events_.paints > 0; });
    XDestroyWindow(host_, parent_);
    XSync(host_, False);
    parent_ = 0;

    std::vector<uint32_t> pixels(size_t(kWidth) * kHeight, 0xFF123456u);
    platform::serveEvents(window_);
    platform::presentWindow(window_, PixelBuffer{pixels.data(), kWidth, kHeight, kWidth});
    platform::invalidateWindow(window_);
    platform::dispatchOnePaint(window_);
    platform::showCursor(window_, false);
    platform::showCursor(window_, true);
    platform::setArrowCursor(window_);
    EXPECT_EQ(platform::mouseButtons(window_), 0u);
    platform::closeWindow(window_);
    window_ = nullptr;
}

TEST_F(X11Platform, WindowClosedFromInsideItsOwnPressIsFreedAfterTheCall) {
    ASSERT_NE(open(), nullptr);
    // The frame's press handler idles the host, which closes the editor.
    events_.onPress = [&] {
        platform::closeWindow(window_);
        // Still inside the call: the record must take more calls without harm.
        platform::serveEvents(window_);
        platform::presentWindow(window_, PixelBuffer{});
        EXPECT_EQ(platform::mouseButtons(window_), 0u);
    };
    XEvent press{};
    press.type = ButtonPress;
    press.xbutton.button = Button1;
    press.xbutton.x = 5;
    press.xbutton.y = 5;
    sendToChild(press, ButtonPressMask);
    sendToChild(press, ButtonPressMask);  // a second press queued behind: never delivered
    platform::serveEvents(window_);
    EXPECT_EQ(events_.presses.size(), 1u);
    window_ = nullptr;  // freed by serveEvents on its way out (AddressSanitizer checks)
    EXPECT_EQ(child(), ::Window(0)) << "our window is gone from the host's";
}

TEST_F(X11Platform, TwoWindowsOfTwoInstancesLiveSideBySide) {
    ASSERT_NE(open(), nullptr);
    Recorder second;
    platform::Window* other = platform::openChildWindow(parentHandle(), 20, 30, &second);
    ASSERT_NE(other, nullptr);
    second.window = other;
    ASSERT_TRUE(serveUntil([&] {
        platform::serveEvents(other);
        return events_.paints > 0 && second.paints > 0;
    }));
    platform::closeWindow(window_);
    window_ = nullptr;
    // The other's connection is its own: still serving.
    platform::invalidateWindow(other);
    platform::dispatchOnePaint(other);
    EXPECT_EQ(second.paints, 2);
    platform::closeWindow(other);
}

// An X server of the test's own, to be killed: the server picks its display and writes it.
// Now and then a fresh server never takes a connection while another server runs; such a
// server is replaced, so that the test starts from one that answers.
class PrivateServer {
  public:
    PrivateServer() {
        for (int attempt = 0; attempt < 4 && name_.empty(); ++attempt) {
            start();
            if (!name_.empty() && !answers()) {
                kill();
                name_.clear();
            }
        }
    }
    ~PrivateServer() { kill(); }
    const std::string& name() const { return name_; }  // empty when it did not start
    void kill() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

  private:
    void start() {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            const int quiet = open("/dev/null", O_WRONLY);
            dup2(quiet, 2);
            const std::string fd = std::to_string(fds[1]);
            // -noreset: the probe's disconnect must not reset the server.
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "320x240x24",
                   "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        pollfd p{fds[0], POLLIN, 0};
        char text[32] = {};
        if (pid_ > 0 && poll(&p, 1, 10000) == 1 && read(fds[0], text, sizeof(text) - 1) > 0)
            name_ = ":" + std::to_string(std::atoi(text));
        close(fds[0]);
    }
    bool answers() const {
        for (int attempt = 0; attempt < 25; ++attempt) {
            if (Display* display = XOpenDisplay(name_.c_str())) {
                XCloseDisplay(display);
                return true;
            }
            usleep(20 * 1000);
        }
        return false;
    }

    pid_t pid_ = -1;
    std::string name_;
};

TEST(X11ServerLoss, ABrokenConnectionLeavesAnInertWindowAndTheHostRunning) {
#if defined(__SANITIZE_THREAD__)
    // libX11's broken-connection path unlocks the display lock it already released, which
    // ThreadSanitizer reports as its own fault; nothing of ours runs on another thread here.
    GTEST_SKIP() << "libX11 unlocks twice on a broken connection";
#endif
    PrivateServer server;
    if (server.name().empty())
        GTEST_SKIP() << "no Xvfb to start";
    const char* saved = std::getenv("DISPLAY");
    const std::string restore = saved != nullptr ? saved : "";
    setenv("DISPLAY", server.name().c_str(), 1);
    Display* probe = XOpenDisplay(nullptr);
    ASSERT_NE(probe, nullptr) << "no connection to the private server " << server.name();
    const ::Window root = DefaultRootWindow(probe);
    XCloseDisplay(probe);
    Recorder events;
    platform::Window* window =
        platform::openChildWindow(reinterpret_cast<void*>(uintptr_t(root)), 20, 20, &events);
    if (restore.empty())
        unsetenv("DISPLAY");
    else
        setenv("DISPLAY", restore.c_str(), 1);
    ASSERT_NE(window, nullptr);

    server.kill();
    // Xlib's default handling would end the process at the first of these.
    uint32_t pixels[400] = {};
    platform::serveEvents(window);
    platform::presentWindow(window, PixelBuffer{pixels, 20, 20, 20});
    platform::dispatchOnePaint(window);
    platform::showCursor(window, false);
    platform::setCursorPosition(window, platform::ScreenPoint{5, 5});
    EXPECT_EQ(platform::mouseButtons(window), 0u) << "a drag loop ends";
    platform::showCursor(window, true);
    platform::closeWindow(window);
    EXPECT_EQ(events.presses.size(), 0u);
}

TEST(X11Clock, TicksAreMillisecondsAndSleepWaitsAtLeastAsLong) {
    const uint32_t before = platform::tickCount();
    platform::sleepMs(30);
    const uint32_t slept = platform::tickCount() - before;
    EXPECT_GE(slept, 30u);
    EXPECT_LT(slept, 2000u);
}

}  // namespace
}  // namespace qm::test
