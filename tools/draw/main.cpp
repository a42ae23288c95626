// qm_draw_bitmaps: draws the editor's ten bitmaps and writes them as 8-bit BMP files, plus PNG
// previews (each image, and the whole editor with its controls at their default frames).
//
// Usage: qm_draw_bitmaps BITMAP_DIR [PREVIEW_DIR] [--bold F.ttf] [--regular F.ttf] [--narrow F.ttf]
// Fonts default to Debian's fonts-liberation: Liberation Sans Bold and Regular, and Liberation
// Sans Narrow Bold for the control labels.
// Exit status 0 on success, 1 when a font or an output file fails, 2 on bad arguments, 3 when
// the artwork does not fit the layout (both knob rectangles must show the same background).
#include <stb/stb_image_write.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "resources/bitmap_ids.h"
#include "tools/draw/artwork.h"
#include "tools/draw/bmp_file.h"
#include "tools/draw/placement.h"
#include "tools/draw/quantize.h"

namespace {

using namespace qm::draw;
using qm::Rect;

// Candidates are tried in order and the first that loads is used, so the order is the preference.
const char* const kBoldFonts[] = {
    "/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf",
    "/usr/share/fonts/truetype/liberation/LiberationSans-Bold.ttf",
};
const char* const kNarrowBoldFonts[] = {
    "/usr/share/fonts/truetype/liberation/LiberationSansNarrow-Bold.ttf",
};
const char* const kRegularFonts[] = {
    "/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf",
    "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
};

// N is deduced from the array, so the lists may differ in length. A path given on the command line
// is the only one tried: if it fails, the program stops instead of quietly drawing with another
// font.
template <size_t N>
bool loadFont(Font& font, const std::string& chosen, const char* const (&fallbacks)[N]) {
    if (!chosen.empty()) {
        return font.load(chosen);
    }
    for (const char* path : fallbacks) {
        if (font.load(path)) {
            return true;
        }
    }
    return false;
}

// Compares the colours after conversion to 8 bits, the precision of the output files, so float
// differences that vanish in that conversion do not count. Canvases of different sizes are never
// equal.
bool samePixels(const Canvas& a, const Canvas& b) {
    if (a.width() != b.width() || a.height() != b.height()) {
        return false;
    }
    for (int32_t y = 0; y < a.height(); ++y) {
        for (int32_t x = 0; x < a.width(); ++x) {
            if (!(toRgb8(a.at(x, y)) == toRgb8(b.at(x, y)))) {
                return false;
            }
        }
    }
    return true;
}

Canvas crop(const Canvas& c, const Rect& b) {
    return c.crop(b.left, b.top, b.width(), b.height());
}

bool writePng(const std::string& path, const Canvas& c, int32_t zoom) {
    const int32_t w = c.width() * zoom;
    const int32_t h = c.height() * zoom;
    std::vector<uint8_t> rgb(size_t(w) * size_t(h) * 3);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            // Integer division repeats each source pixel zoom times in both directions, without
            // smoothing: at zoom 4, output columns 0 to 3 all read source column 0.
            const Rgb8 p = toRgb8(c.at(x / zoom, y / zoom));
            uint8_t* out = &rgb[(size_t(y) * size_t(w) + size_t(x)) * 3];
            out[0] = p.r;
            out[1] = p.g;
            out[2] = p.b;
        }
    }
    // Rows are packed without padding, hence the stride of w * 3 bytes. stb returns 0 on failure.
    return stbi_write_png(path.c_str(), w, h, 3, rgb.data(), w * 3) != 0;
}

// What a meter shows at level 0.5: the lit image below (or, hanging, above) the split row.
Canvas meterAt(const Canvas& lit, const Canvas& unlit, bool hanging) {
    // Starts from the unlit image and overwrites the lit rows, so both images must have the same
    // size.
    Canvas out = unlit;
    const int32_t n = lit.height();
    // Adding 0.5 before truncation rounds to the nearest row. For 120 rows k is 60: rows 60 to 119
    // are lit, or rows 0 to 59 when hanging.
    const int32_t k = int32_t(0.5f * float(n) + 0.5f);
    for (int32_t y = 0; y < n; ++y) {
        const bool showLit = hanging ? y < k : y >= k;
        for (int32_t x = 0; x < lit.width(); ++x) {
            if (showLit) {
                out.at(x, y) = lit.at(x, y);
            }
        }
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    std::string bitmapDir;
    std::string previewDir;
    std::string boldPath;
    std::string regularPath;
    std::string narrowPath;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Options may stand before, between or after the directories. The ++i below consumes the
        // option's value, so it is not taken for a directory.
        if ((arg == "--bold" || arg == "--regular" || arg == "--narrow") && i + 1 < argc) {
            (arg == "--bold"      ? boldPath
             : arg == "--regular" ? regularPath
                                  : narrowPath) = argv[++i];
        } else if (bitmapDir.empty()) {
            bitmapDir = arg;
        } else if (previewDir.empty()) {
            previewDir = arg;
        } else {
            // A third directory is an error; clearing bitmapDir makes the check after the loop
            // print the usage and return 2.
            bitmapDir.clear();
            break;
        }
    }
    if (bitmapDir.empty()) {
        std::fprintf(stderr,
                     "usage: qm_draw_bitmaps BITMAP_DIR [PREVIEW_DIR] [--bold F] [--regular F] "
                     "[--narrow F]\n");
        return 2;
    }

    Fonts fonts;
    // The fonts load in order and the first failure ends the chain, before anything is drawn or
    // written.
    if (!loadFont(fonts.bold, boldPath, kBoldFonts) ||
        !loadFont(fonts.regular, regularPath, kRegularFonts) ||
        !loadFont(fonts.narrowBold, narrowPath, kNarrowBoldFonts)) {
        std::fprintf(stderr,
                     "qm_draw_bitmaps: cannot load the Liberation Sans fonts (fonts-liberation)\n");
        return 1;
    }

    // The background is reduced to its palette first, and the knob and switch backdrops are cut
    // from that result. Their frames are thus drawn over the colours the written bitmap really
    // has, not over the unreduced drawing.
    const IndexedImage background = quantize(drawBackground(fonts));
    const Canvas shown = background.toCanvas();
    const Canvas knobBackdrop = crop(shown, kOutputKnob);
    // One knob strip, drawn over the output knob's backdrop, serves both knobs. If the release
    // knob's rectangle differed, its frames would show a visible patch of the wrong background.
    if (!samePixels(knobBackdrop, crop(shown, kReleaseKnob))) {
        std::fprintf(stderr, "qm_draw_bitmaps: the two knob rectangles differ in the background\n");
        return 3;
    }
    const Canvas switchBackdrop = crop(shown, kArcSwitch);

    // Keeps the reduced image, so that the BMP files and the previews come from the same pixels.
    struct Output {
        int32_t id;
        IndexedImage image;
    };
    const Canvas inputLit = drawInputMeter(true);
    const Canvas inputUnlit = drawInputMeter(false);
    const Canvas outputLit = drawOutputMeter(true);
    // This unlit column also serves the gain meters, so it must match drawGainMeter() in size and
    // gap rows.
    const Canvas meterUnlit = drawOutputMeter(false);
    const Canvas gainLit = drawGainMeter();
    // The order matters: the preview sheets below take the handle, knob strip and switch strip by
    // position, as entries 1, 2 and 9. The two strips also pass their backdrop's colours to
    // quantize(), since their edges have to continue the background.
    std::vector<Output> outputs = {
        {qm::resources::kBackgroundBitmap, background},
        {qm::resources::kSliderHandleBitmap, quantize(drawSliderHandle())},
        {qm::resources::kKnobStripBitmap,
         quantize(drawKnobStrip(knobBackdrop), distinctColors(knobBackdrop))},
        {qm::resources::kInputMeterLitBitmap, quantize(inputLit)},
        {qm::resources::kInputMeterUnlitBitmap, quantize(inputUnlit)},
        {qm::resources::kOutputMeterLitBitmap, quantize(outputLit)},
        {qm::resources::kMeterUnlitBitmap, quantize(meterUnlit)},
        {qm::resources::kGainMeterLitBitmap, quantize(gainLit)},
        {qm::resources::kAboutBitmap, quantize(drawAbout(fonts))},
        {qm::resources::kSwitchStripBitmap,
         quantize(drawSwitchStrip(switchBackdrop), distinctColors(switchBackdrop))},
    };

    for (const Output& o : outputs) {
        const std::string path = bitmapDir + "/bitmap_" + std::to_string(o.id) + ".bmp";
        // The first failure ends the run and leaves the files already written in place. BITMAP_DIR
        // must exist beforehand, because fopen creates no directories.
        if (!writeFile(path, encodeBmp(o.image))) {
            std::fprintf(stderr, "qm_draw_bitmaps: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    if (previewDir.empty()) {
        return 0;
    }

    // The error_code overload reports failure without throwing. The code is not examined here:
    // without a usable directory the PNG writes below fail and clear ok.
    std::error_code made;
    std::filesystem::create_directories(previewDir, made);
    bool ok = true;
    for (const Output& o : outputs) {
        const std::string stem = previewDir + "/bitmap_" + std::to_string(o.id);
        // writePng stands to the left of && so that it runs even when ok is already false; one
        // failed preview does not stop the others.
        ok = writePng(stem + ".png", o.image.toCanvas(), 1) && ok;
        ok = writePng(stem + "_x4.png", o.image.toCanvas(), 4) && ok;
    }

    // The knob's frames side by side, nine to a row, to judge the sweep.
    {
        const Canvas strip = outputs[2].image.toCanvas();
        // Nine columns by six rows hold 54 frames, each cell 2 pixels larger than a frame to leave
        // a white gap. With 22-pixel frames, frame 10 goes to column 1, row 1, at (24, 24).
        Canvas sheet(9 * (kKnobSize + 2), 6 * (kKnobSize + 2), gray(255));
        for (int32_t f = 0; f < kKnobFrames; ++f) {
            sheet.paste(strip.crop(0, f * kKnobSize, kKnobSize, kKnobSize),
                        (f % 9) * (kKnobSize + 2), (f / 9) * (kKnobSize + 2));
        }
        ok = writePng(previewDir + "/knob_frames_x4.png", sheet, 4) && ok;
    }

    // The small controls side by side, close up: handle, the three switch frames, two knob
    // frames.
    {
        // The width is 119: the handle starts at 0, the switch frames at 17, 35 and 53, and the
        // knob frames at 71 and 95. These literal sizes must follow the image sizes if those
        // change.
        Canvas sheet(15 + 3 * 16 + 2 * 22 + 12, 22, gray(255));
        sheet.paste(outputs[1].image.toCanvas(), 0, 0);
        const Canvas sw = outputs[9].image.toCanvas();
        for (int32_t f = 0; f < 3; ++f) {
            sheet.paste(sw.crop(0, f * 16, 16, 16), 17 + f * 18, 0);
        }
        const Canvas knob = outputs[2].image.toCanvas();
        sheet.paste(knob.crop(0, 0, 22, 22), 17 + 3 * 18, 0);
        sheet.paste(knob.crop(0, 40 * 22, 22, 22), 17 + 3 * 18 + 24, 0);
        ok = writePng(previewDir + "/controls_x8.png", sheet, 8) && ok;
    }

    // The whole editor at rest: knobs at frame 0, switch off, handle at the top, meters half
    // lit, and sample texts in the displays as the editor would draw them.
    auto image = [&](int32_t id) {
        // Looks images up by id, so this part does not depend on the order of outputs. An unknown
        // id yields an empty canvas, and pasting that draws nothing.
        for (const Output& o : outputs) {
            if (o.id == id) {
                return o.image.toCanvas();
            }
        }
        return Canvas(0, 0);
    };
    Canvas editor = shown;
    const Canvas strip = image(qm::resources::kKnobStripBitmap);
    editor.paste(strip.crop(0, 0, kKnobSize, kKnobSize), kOutputKnob.left, kOutputKnob.top);
    // Frame 27 begins 27 frame heights down the strip, at row 594 for 22-pixel frames.
    editor.paste(strip.crop(0, 27 * kKnobSize, kKnobSize, kKnobSize), kReleaseKnob.left,
                 kReleaseKnob.top);
    // Frame 2 is the off state, after on (0) and pressed (1), in the order drawSwitchStrip()
    // stacks them.
    editor.paste(
        image(qm::resources::kSwitchStripBitmap).crop(0, 2 * kSwitchSize, kSwitchSize, kSwitchSize),
        kArcSwitch.left, kArcSwitch.top);
    editor.paste(image(qm::resources::kSliderHandleBitmap), kSlider.left, kSliderHandleTopMin);
    const Canvas in = meterAt(image(qm::resources::kInputMeterLitBitmap),
                              image(qm::resources::kInputMeterUnlitBitmap), false);
    const Canvas out = meterAt(image(qm::resources::kOutputMeterLitBitmap),
                               image(qm::resources::kMeterUnlitBitmap), false);
    // Gain reduction grows downward from the top, so this meter hangs: its upper half is lit.
    const Canvas gain = meterAt(image(qm::resources::kGainMeterLitBitmap),
                                image(qm::resources::kMeterUnlitBitmap), true);
    editor.paste(in, kInputMeterLeft.left, kInputMeterLeft.top);
    editor.paste(in, kInputMeterRight.left, kInputMeterRight.top);
    editor.paste(out, kOutputMeterLeft.left, kOutputMeterLeft.top);
    editor.paste(out, kOutputMeterRight.left, kOutputMeterRight.top);
    editor.paste(gain, kGainMeterLeft.left, kGainMeterLeft.top);
    editor.paste(gain, kGainMeterRight.left, kGainMeterRight.top);
    TextStyle text;
    text.capHeight = 7.0f;
    text.align = Align::kCenter;
    // Captures text by reference and changes only its colour, so the height and alignment set
    // above hold for each call.
    auto display = [&](const Rect& b, const char* s, Rgb color) {
        text.color = color;
        // With centred alignment, x is the middle of the rectangle rather than its left edge.
        fonts.regular.draw(editor, s, float(b.left + b.right) * 0.5f, b.top + 8, text);
    };
    display(kOutputDisplay, "-0.0dB", gray(255));
    display(kReleaseDisplay, "1000ms", gray(255));
    display(kThresholdDisplay, "-30.0dB", gray(0));
    ok = writePng(previewDir + "/editor.png", editor, 1) && ok;
    ok = writePng(previewDir + "/editor_x4.png", editor, 4) && ok;
    // The about image goes onto a copy, so the plain editor canvas stays as it was written above.
    Canvas withAbout = editor;
    withAbout.paste(image(qm::resources::kAboutBitmap), kAboutImage.left, kAboutImage.top);
    ok = writePng(previewDir + "/editor_about_x3.png", withAbout, 3) && ok;
    // Reached only after the BMP files were written in full, so status 1 here concerns the
    // previews alone.
    if (!ok) {
        std::fprintf(stderr, "qm_draw_bitmaps: cannot write the previews in %s\n",
                     previewDir.c_str());
        return 1;
    }
    std::printf("previews in %s\n", previewDir.c_str());
    return 0;
}
