// Pictures of every control state, drawn from the editor's own bitmaps and compared pixel for
// pixel with the reference pictures committed in tests/controls/reference/<name>.png. Written
// into the build tree for a person to look at: control-pictures/<name>.png (each control cut out
// and enlarged; editor-controls.png all of them at their editor positions), and on a mismatch
// <name>-actual.png and <name>-difference.png (differing pixels red over the dimmed picture).
// A picture that is meant to change is replaced by its -actual.png.
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "controls/film_strip_knob.h"
#include "controls/frame_switch.h"
#include "controls/led_meter.h"
#include "controls/top_down_slider.h"
#include "tests/controls/control_fixtures.h"
#include "toolkit/bitmap.h"
#include "toolkit/draw_context.h"
#include "toolkit/png_writer.h"

namespace qm::test {
namespace {

const std::string kPictureDir = QM_CONTROL_PICTURES_DIR;
const std::string kReferenceDir = QM_CONTROL_REFERENCE_DIR;
constexpr int32_t kScale = 4;

/// The editor's bitmap `id`; the pictures are only meaningful with the real images.
Bitmap* editorBitmap(int32_t id, int32_t width, int32_t height) {
    Bitmap* loaded = Bitmap::load(id);
    EXPECT_EQ(loaded->width(), width) << "bitmap " << id;
    EXPECT_EQ(loaded->height(), height) << "bitmap " << id;
    return loaded;
}

/// Expects `actual` to equal the reference picture `name`; otherwise leaves the actual and a
/// difference picture in the build tree and names them.
void expectReference(const std::string& name, const PixelBuffer& actual) {
    const std::string reference = kReferenceDir + "/" + name + ".png";
    const std::string actualPath = kPictureDir + "/" + name + "-actual.png";
    std::vector<uint32_t> pixels;
    int32_t width = 0;
    int32_t height = 0;
    if (!readPng(reference, pixels, width, height)) {
        EXPECT_TRUE(writePng(actualPath, actual));
        ADD_FAILURE() << "no reference picture " << reference << "; this build's picture is "
                      << actualPath;
        return;
    }
    const PixelDifference difference =
        firstDifference(PixelBuffer{pixels.data(), width, height, width}, actual);
    const std::string differencePath = kPictureDir + "/" + name + "-difference.png";
    if (!difference.differs) {
        // What an earlier failing run left would tell of a fault no longer there.
        std::remove(actualPath.c_str());
        std::remove(differencePath.c_str());
        return;
    }
    EXPECT_TRUE(writePng(actualPath, actual));
    std::string written = actualPath;
    if (!difference.sizeDiffers) {
        // Differing pixels red over the picture at a quarter of its brightness.
        std::vector<uint32_t> marked(size_t(width) * size_t(height));
        for (int32_t y = 0; y < height; ++y) {
            for (int32_t x = 0; x < width; ++x) {
                const uint32_t want = pixels[size_t(y) * size_t(width) + size_t(x)];
                const uint32_t got = actual.pixels[size_t(y) * size_t(actual.stride) + size_t(x)];
                marked[size_t(y) * size_t(width) + size_t(x)] =
                    want != got ? 0xFFFF0000u : 0xFF000000u | ((got >> 2) & 0x003F3F3Fu);
            }
        }
        EXPECT_TRUE(writePng(differencePath, PixelBuffer{marked.data(), width, height, width}));
        written += " and " + differencePath;
    }
    ADD_FAILURE() << name << " differs from " << reference << ": " << describe(difference)
                  << "; see " << written;
}

struct Picture {
    std::vector<uint32_t> pixels;
    PixelBuffer buffer;
};

/// `rect` of the surface, each pixel enlarged to scale x scale.
Picture cutOut(const PixelBuffer& surface, const Rect& rect, int32_t scale) {
    Picture p;
    const int32_t w = rect.width() * scale;
    const int32_t h = rect.height() * scale;
    p.pixels.resize(size_t(w) * size_t(h));
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            const int32_t sx = rect.left + x / scale;
            const int32_t sy = rect.top + y / scale;
            p.pixels[size_t(y) * w + x] = surface.pixels[size_t(sy) * surface.stride + sx];
        }
    }
    p.buffer = PixelBuffer{p.pixels.data(), w, h, w};
    return p;
}

class ControlPictures : public FrameTest {
  protected:
    void SetUp() override {
        FrameTest::SetUp();
        background = editorBitmap(128, 180, 200);
        handle = editorBitmap(129, 15, 13);
        strip = editorBitmap(130, 22, 1210);
        inputLit = editorBitmap(131, 9, 120);
        inputUnlit = editorBitmap(132, 9, 120);
        outputLit = editorBitmap(133, 11, 90);
        meterUnlit = editorBitmap(134, 11, 90);
        gainLit = editorBitmap(135, 11, 90);
        switchImage = editorBitmap(137, 16, 48);

        frame->setBackground(background);
        // The editor's layout; the bitmaps' own sizes give the rectangles.
        outputKnob = add(new FilmStripKnob(Rect{37, 144, 59, 166}, &listener, 1, 54,
                                           strip->height() / 54, strip));
        releaseKnob = add(new FilmStripKnob(Rect{123, 144, 145, 166}, &listener, 2, 54,
                                            strip->height() / 54, strip));
        slider = add(new TopDownSlider(Rect{82, 33, 97, 165}, &listener, 0, 33,
                                       164 - handle->height(), handle, background, Point{82, 33}));
        arc = add(new FrameSwitch(Rect{139, 178, 155, 194}, &listener, 3, switchImage));
        const Rect inputRect{73, 41, 82, 161};
        const Rect outputRect{33, 23, 44, 113};
        const Rect gainRect{53, 33, 64, 123};
        meters = {
            add(new LedMeter(inputRect, inputLit, inputUnlit, 120)),
            add(new LedMeter(inputRect.offset(25, 0), inputLit, inputUnlit, 120)),
            add(new LedMeter(outputRect, outputLit, meterUnlit, 90)),
            add(new LedMeter(outputRect.offset(104, 0), outputLit, meterUnlit, 90)),
            add(new InvertedLedMeter(gainRect, gainLit, meterUnlit, 90)),
            add(new InvertedLedMeter(gainRect.offset(64, 0), gainLit, meterUnlit, 90)),
        };
        for (LedMeter* m : meters)
            m->setDecayStep(0.0f);  // pictures of exact levels
    }
    void TearDown() override {
        FrameTest::TearDown();
        for (Bitmap* b : {background, handle, strip, inputLit, inputUnlit, outputLit, meterUnlit,
                          gainLit, switchImage}) {
            b->forget();
        }
    }

    /// Writes `rect` of the frame enlarged, and expects it to match its reference picture
    /// pixel for pixel; answers the picture for comparisons.
    Picture save(const std::string& name, const Rect& rect, int32_t scale = kScale) {
        const Picture actual = cutOut(frame->surface(), rect, 1);
        expectReference(name, actual.buffer);
        Picture p = cutOut(frame->surface(), rect, scale);
        const std::string path = kPictureDir + "/" + name + ".png";
        EXPECT_TRUE(writePng(path, p.buffer)) << path;
        return p;
    }
    static void expectDiffer(const Picture& a, const Picture& b, const char* what) {
        EXPECT_TRUE(firstDifference(a.buffer, b.buffer).differs) << what << " look the same";
    }

    Bitmap* background = nullptr;
    Bitmap* handle = nullptr;
    Bitmap* strip = nullptr;
    Bitmap* inputLit = nullptr;
    Bitmap* inputUnlit = nullptr;
    Bitmap* outputLit = nullptr;
    Bitmap* meterUnlit = nullptr;
    Bitmap* gainLit = nullptr;
    Bitmap* switchImage = nullptr;
    FilmStripKnob* outputKnob = nullptr;
    FilmStripKnob* releaseKnob = nullptr;
    TopDownSlider* slider = nullptr;
    FrameSwitch* arc = nullptr;
    std::vector<LedMeter*> meters;
};

TEST_F(ControlPictures, KnobAtZeroHalfAndOne) {
    std::vector<Picture> shots;
    for (const auto& [value, name] : {std::pair{0.0f, "0"}, {0.5f, "0.5"}, {1.0f, "1"}}) {
        outputKnob->setValue(value);
        frame->redraw();
        shots.push_back(save(std::string("knob-") + name, outputKnob->size()));
    }
    expectDiffer(shots[0], shots[1], "knob frames 0 and 27");
    expectDiffer(shots[1], shots[2], "knob frames 27 and 53");
}

TEST_F(ControlPictures, SliderAtZeroHalfAndOne) {
    std::vector<Picture> shots;
    for (const auto& [value, name] : {std::pair{0.0f, "0"}, {0.5f, "0.5"}, {1.0f, "1"}}) {
        slider->setValue(value);
        frame->redraw();
        shots.push_back(save(std::string("slider-") + name, slider->size()));
    }
    expectDiffer(shots[0], shots[2], "slider at 0 and 1");
}

TEST_F(ControlPictures, SwitchOffPressedAndOn) {
    arc->setValue(0.0f);
    frame->redraw();
    const Picture off = save("switch-off", arc->size());

    std::vector<Picture> pressed;
    owner.onIdle = [&] {
        if (arc->pressed())
            pressed.push_back(save("switch-pressed", arc->size()));
    };
    headless::setMouse(platform::kLeftButton, 147, 186);
    frame->mouseDown(Point{147, 186});
    owner.onIdle = nullptr;
    ASSERT_EQ(pressed.size(), 1u);

    frame->redraw();
    const Picture on = save("switch-on", arc->size());
    expectDiffer(off, pressed[0], "switch off and pressed");
    expectDiffer(pressed[0], on, "switch pressed and on");
    expectDiffer(off, on, "switch off and on");
}

TEST_F(ControlPictures, MetersAtZeroAndAHalfAndFull) {
    const struct {
        const char* name;
        LedMeter* meter;
    } shown[] = {
        {"meter-input", meters[0]}, {"meter-output", meters[2]}, {"meter-gain", meters[4]}};
    for (const auto& [level, suffix] : {std::pair{0.0f, "-0"}, {0.46f, "-0.46"}, {1.0f, "-1"}}) {
        for (LedMeter* m : meters)
            m->setValue(level);
        frame->redraw();
        for (const auto& s : shown)
            save(std::string(s.name) + suffix, s.meter->size());
    }
}

TEST_F(ControlPictures, AllControlsAtTheirEditorPositions) {
    outputKnob->setValue(0.3f);
    releaseKnob->setValue(0.8f);
    slider->setValue(0.25f);
    arc->setValue(1.0f);
    const float levels[] = {0.7f, 0.65f, 0.9f, 0.85f, 0.2f, 0.2f};
    for (size_t i = 0; i < meters.size(); ++i)
        meters[i]->setValue(levels[i]);
    frame->redraw();
    save("editor-controls", frame->size(), 3);
}

}  // namespace
}  // namespace qm::test
