// qm_x11_grab: writes what an X window shows now into a PNG, for scripts that compare a window
// of another program (a host's embedded editor) with pictures.
//   qm_x11_grab WINDOW_ID OUT.png
// WINDOW_ID in decimal or 0x hex; TrueColor visuals only, as Xvfb's at depth 24. Exits 0, or 1
// with a message when there is no display, no such window or the PNG cannot be written.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/x11/pixel_format.h"
#include "toolkit/png_writer.h"

// Last: Xlib's macros must not reach the other headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

int gErrors = 0;
int onError(Display*, XErrorEvent*) {
    ++gErrors;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: qm_x11_grab WINDOW_ID OUT.png\n");
        return 2;
    }
    const ::Window window = ::Window(std::strtoul(argv[1], nullptr, 0));
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr || window == 0) {
        std::fprintf(stderr, "qm_x11_grab: no display, or no window id\n");
        return 1;
    }
    XSetErrorHandler(onError);
    XWindowAttributes attributes{};
    XImage* image = nullptr;
    if (XGetWindowAttributes(display, window, &attributes) != 0 &&
        attributes.visual->c_class == TrueColor) {
        image = XGetImage(display, window, 0, 0, unsigned(attributes.width),
                          unsigned(attributes.height), AllPlanes, ZPixmap);
    }
    XSync(display, False);
    if (image == nullptr || gErrors != 0) {
        std::fprintf(stderr, "qm_x11_grab: no TrueColor picture of window %s\n", argv[1]);
        return 1;
    }
    const qm::x11::PixelChannel red = qm::x11::pixelChannel(attributes.visual->red_mask);
    const qm::x11::PixelChannel green = qm::x11::pixelChannel(attributes.visual->green_mask);
    const qm::x11::PixelChannel blue = qm::x11::pixelChannel(attributes.visual->blue_mask);
    std::vector<uint32_t> pixels(size_t(attributes.width) * size_t(attributes.height));
    for (int y = 0; y < attributes.height; ++y) {
        for (int x = 0; x < attributes.width; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            pixels[size_t(y) * size_t(attributes.width) + size_t(x)] =
                0xFF000000u | (qm::x11::fromChannel(p, red) << 16) |
                (qm::x11::fromChannel(p, green) << 8) | qm::x11::fromChannel(p, blue);
        }
    }
    XDestroyImage(image);
    XCloseDisplay(display);
    const qm::PixelBuffer picture{pixels.data(), attributes.width, attributes.height,
                                  attributes.width};
    if (!qm::writePng(argv[2], picture)) {
        std::fprintf(stderr, "qm_x11_grab: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
