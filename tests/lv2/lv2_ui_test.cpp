// The LV2 UI with the headless platform: instantiated through its descriptor in a parent
// window with the host's features, it writes the user's edits back in units framed by touch
// gestures, follows the host's port values and meters, and shows the VST 2 editor's pixels for
// the same values.
#include <gtest/gtest.h>
#include <lv2/ui/ui.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "controls/led_meter.h"
#include "core/parameters.h"
#include "editor/maximizer_editor.h"
#include "lv2/port_effect.h"
#include "lv2/ports.h"
#include "platform/headless/headless.h"
#include "tests/editor/editor_harness.h"
#include "toolkit/frame.h"

// The entry is called directly instead of being looked up in a loaded library, so the UI shares
// the headless platform's windows, clock and mouse with the test.
extern "C" const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index);

namespace qm::test {
namespace {

// Positions in pixels of the 180 by 200 window. The tests press the mouse here, so these must
// follow the editor's layout when a control moves.
constexpr Point kOutputKnobCentre{48, 155};
constexpr Point kReleaseKnobCentre{134, 155};
constexpr Point kSwitchCentre{147, 186};
constexpr Point kSplashCentre{90, 186};

// What the UI tells the host, in order: "write PORT VALUE", "touch PORT on|off".
struct FakeHost {
    // Writes and touches go into one list, so that their order relative to each other can be
    // checked.
    std::vector<std::string> events;
    int32_t width = 0;
    int32_t height = 0;

    // The controller is the pointer handed to instantiate, here the FakeHost. A failed ASSERT
    // leaves only this function, so a malformed write is reported and records no event.
    static void write(LV2UI_Controller controller, uint32_t port, uint32_t size, uint32_t protocol,
                      const void* buffer) {
        auto* host = static_cast<FakeHost*>(controller);
        float value = 0.0f;
        ASSERT_EQ(size, sizeof value);
        ASSERT_EQ(protocol, 0u);
        std::memcpy(&value, buffer, sizeof value);
        char text[64];
        // %g prints six significant digits, which hides float rounding: the tests can expect
        // "316.9" and "-30" as text.
        std::snprintf(text, sizeof text, "write %u %g", port, double(value));
        host->events.push_back(text);
    }
    static void touch(LV2UI_Feature_Handle handle, uint32_t port, bool grabbed) {
        static_cast<FakeHost*>(handle)->events.push_back("touch " + std::to_string(port) +
                                                         (grabbed ? " on" : " off"));
    }
    static int resize(LV2UI_Feature_Handle handle, int width, int height) {
        static_cast<FakeHost*>(handle)->width = width;
        static_cast<FakeHost*>(handle)->height = height;
        return 0;
    }
    std::vector<std::string> writes() const {
        std::vector<std::string> out;
        for (const std::string& e : events) {
            // rfind from position 0 tests the prefix only.
            if (e.rfind("write", 0) == 0)
                out.push_back(e);
        }
        return out;
    }
};

// One UI made through the descriptor, as a host makes it, in a parent window of the host.
class Lv2Ui : public ::testing::Test {
  protected:
    void SetUp() override {
        // The headless platform's state is global and outlives a test, so each one starts from a
        // clean state and the same clock.
        headless::reset();
        headless::setTicks(1000);
    }
    void TearDown() override {
        // Closes a UI that the test left open. A test that calls cleanup itself must set handle_
        // to null, or it would be cleaned up twice.
        if (handle_ != nullptr)
            descriptor()->cleanup(handle_);
    }
    static const LV2UI_Descriptor* descriptor() { return lv2ui_descriptor(0); }

    // Replaces handle_ without closing the UI it stood for, so no UI may be open when this is
    // called. The feature structures are members and outlive the call, since touches arrive during
    // later drags.
    LV2UI_Handle instantiate(bool withParent = true, const char* plugin = lv2::kPluginUri) {
        touch_ = LV2UI_Touch{&host_, &FakeHost::touch};
        resize_ = LV2UI_Resize{&host_, &FakeHost::resize};
        static int parentWindow = 0;  // any window of the host's: headless ignores it
        parentFeature_ = LV2_Feature{LV2_UI__parent, &parentWindow};
        touchFeature_ = LV2_Feature{LV2_UI__touch, &touch_};
        resizeFeature_ = LV2_Feature{LV2_UI__resize, &resize_};
        // Without a parent the touch feature takes the first place and appears twice, which keeps
        // the list free of a null that would end it early.
        const LV2_Feature* features[] = {withParent ? &parentFeature_ : &touchFeature_,
                                         &touchFeature_, &resizeFeature_, nullptr};
        handle_ = descriptor()->instantiate(descriptor(), plugin, "/bundle/", &FakeHost::write,
                                            &host_, &widget_, features);
        return handle_;
    }
    void portEvent(uint32_t port, float value) {
        // Protocol 0 stands for a plain float, the only form used here in either direction.
        descriptor()->port_event(handle_, port, sizeof value, 0, &value);
    }
    void idle() {
        const auto* idle = static_cast<const LV2UI_Idle_Interface*>(
            descriptor()->extension_data(LV2_UI__idleInterface));
        ASSERT_NE(idle, nullptr);
        // Time moves on before each idle call, as it would between a host's timer ticks.
        headless::advanceTicks(40);
        // A result other than 0 would tell the host that the UI has closed.
        EXPECT_EQ(idle->idle(handle_), 0);
    }
    // The moves are queued before the press because the whole gesture runs inside sendMouseDown:
    // when it returns, the release has been handled too. Moves go up, towards smaller y, which
    // raises the value.
    void drag(Point from, int32_t steps, int32_t pixelsEach) {
        headless::setMouse(platform::kLeftButton, from.x, from.y);
        for (int32_t i = 0; i < steps; ++i)
            headless::queueMouseMove(platform::kLeftButton, 0, -pixelsEach);
        headless::sendMouseDown(headless::lastOpenedWindow(), from.x, from.y);
    }
    // A drag without moves is a press and release in place.
    void click(Point at) { drag(at, 0, 0); }

    FakeHost host_;
    LV2UI_Handle handle_ = nullptr;
    LV2UI_Widget widget_ = nullptr;
    LV2UI_Touch touch_{};
    LV2UI_Resize resize_{};
    LV2_Feature parentFeature_{}, touchFeature_{}, resizeFeature_{};
};

TEST_F(Lv2Ui, OpensInTheParentAtTheEditorsSizeAndNeedsOne) {
    ASSERT_EQ(descriptor()->URI, std::string(lv2::kUiUri));
    EXPECT_EQ(lv2ui_descriptor(1), nullptr);
    EXPECT_EQ(descriptor()->extension_data("urn:nothing"), nullptr);

    // Both refusals come before any successful opening, so the window count of 0 below shows that
    // a failed attempt leaves no window behind.
    EXPECT_EQ(instantiate(false), nullptr) << "no parent window";
    EXPECT_EQ(instantiate(true, "urn:another:plugin"), nullptr);
    EXPECT_EQ(headless::openWindows(), 0);

    ASSERT_NE(instantiate(), nullptr);
    EXPECT_EQ(headless::openWindows(), 1);
    // The host receives the native window handle as its widget.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(widget_),
              platform::nativeHandle(headless::lastOpenedWindow()));
    EXPECT_EQ(host_.width, 180);
    EXPECT_EQ(host_.height, 200);
    idle();
    descriptor()->cleanup(handle_);
    handle_ = nullptr;
    EXPECT_EQ(headless::openWindows(), 0);
    // Opening and closing edit nothing; metering is on while the editor is open.
    EXPECT_EQ(host_.writes(), (std::vector<std::string>{"write 11 1", "write 11 0"}));
}

TEST_F(Lv2Ui, AKnobDragWritesUnitsFromTheHostsValueBetweenTouches) {
    ASSERT_NE(instantiate(), nullptr);
    portEvent(lv2::portOfIndex(param::kMaxOutput), -15.0f);  // normalized 0.5
    idle();
    // Drops the metering write made on opening, so that the list holds only the drag.
    host_.events.clear();
    drag(kOutputKnobCentre, 5, 15);  // 75 pixels of the knob's 150: +0.5
    const std::vector<std::string>& e = host_.events;
    // The least that a drag can give: touch on, one write, touch off.
    ASSERT_GE(e.size(), 3u);
    EXPECT_EQ(e.front(), "touch 1 on");
    EXPECT_EQ(e.back(), "touch 1 off");
    for (size_t i = 1; i + 1 < e.size(); ++i) {
        EXPECT_EQ(e[i].rfind("write 1 ", 0), 0u) << e[i];
    }
    // 0.5 from the host plus 75 / 150 gives 1.0, and 1.0 * -30 is -30 dB. A knob that had missed
    // the host's value would end elsewhere.
    EXPECT_EQ(e[e.size() - 2], "write 1 -30") << "from the host's -15 dB up to -30 dB";
}

TEST_F(Lv2Ui, TheSwitchWritesTheToggleAndArcHoldsTheReleaseKnob) {
    ASSERT_NE(instantiate(), nullptr);
    idle();
    host_.events.clear();
    drag(kReleaseKnobCentre, 3, 15);  // ARC is on at first: the knob stays, the drag is framed
    EXPECT_EQ(host_.events, (std::vector<std::string>{"touch 2 on", "touch 2 off"}));

    host_.events.clear();
    click(kSwitchCentre);
    EXPECT_EQ(host_.events, std::vector<std::string>{"write 3 0"}) << "no gesture for a switch";

    host_.events.clear();
    // 45 pixels of 150 make the 0.3. The knob moves now only because the click above turned ARC
    // off.
    drag(kReleaseKnobCentre, 3, 15);  // +0.3 from 19.9 ms: (0.01 + 0.3) * 990 + 10
    const std::vector<std::string> writes = host_.writes();
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes.back(), "write 2 316.9");
    EXPECT_EQ(host_.events.front(), "touch 2 on");
    EXPECT_EQ(host_.events.back(), "touch 2 off");

    host_.events.clear();
    click(kSplashCentre);
    click(kSplashCentre);
    EXPECT_TRUE(host_.events.empty()) << "the about splash has no port";
}

// The UI's editor built directly on a PortEffect, beside the VST 2 editor of the harness.
class Lv2UiBesideVst2 : public EditorHarness {
  protected:
    // Discards the writes, as only the picture and the meters are compared.
    static void write(LV2UI_Controller, uint32_t, uint32_t, uint32_t, const void*) {}

    // Stops at the first differing pixel and puts its position in where, which is left alone when
    // all match. Sizes are compared first so that one pair of coordinates is valid in both
    // surfaces; each row is found by its own stride.
    bool samePixels(MaximizerEditor& lv2Editor, std::string* where) {
        const PixelBuffer& a = lv2Editor.frame()->surface();
        const PixelBuffer& b = editor().frame()->surface();
        if (a.width != b.width || a.height != b.height) {
            *where = "sizes differ";
            return false;
        }
        for (int32_t y = 0; y < a.height; ++y) {
            for (int32_t x = 0; x < a.width; ++x) {
                if (a.pixels[size_t(y * a.stride + x)] != b.pixels[size_t(y * b.stride + x)]) {
                    *where = "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
                    return false;
                }
            }
        }
        return true;
    }
};

TEST_F(Lv2UiBesideVst2, TheSameValuesShowTheSamePixelsAndMeters) {
    // Declared before the editor, which refers to it, so that it is destroyed after it. Port
    // changes reach the editor only once it is attached.
    lv2::PortEffect ports(&write, nullptr, nullptr);
    MaximizerEditor lv2Editor(ports, nullptr);
    ports.attach(&lv2Editor);
    static int parentWindow = 0;
    ASSERT_TRUE(lv2Editor.open(&parentWindow));
    ASSERT_TRUE(openEditor());
    struct Step {
        int32_t index;
        float units;
        float normalized;  // what quarnel-host sets for the same setting
    };
    // The steps add up, each on top of the last. ARC goes off before Release Time changes, because
    // ARC holds that knob.
    const Step steps[] = {{-1, 0.0f, 0.0f},  // the defaults as both open
                          {param::kThreshold, -6.0f, 0.2f},
                          {param::kMaxOutput, -0.3f, 0.01f},
                          {param::kArc, 0.0f, 0.0f},
                          {param::kReleaseTime, 500.0f, float(490.0 / 990.0)}};
    for (const Step& s : steps) {
        if (s.index >= 0) {
            // The same setting goes in twice, in units and normalized: -6 dB is -6 / -30 = 0.2,
            // and 500 ms is (500 - 10) / 990.
            ports.portChanged(lv2::portOfIndex(s.index), s.units);
            setParameter(s.index, s.normalized);
        }
        // Both editors get an idle call before the comparison, so that each has had its turn to
        // redraw.
        lv2Editor.idle();
        idle();
        std::string where;
        EXPECT_TRUE(samePixels(lv2Editor, &where)) << "after index " << s.index << ": " << where;
    }
    // Meter ports reach the meters through the same mapping as the VST 2 slots.
    ports.portChanged(lv2::kFirstMeter, 0.5f);
    ports.portChanged(lv2::kFirstMeter + 4, 0.5f);
    // No idle call comes between, so the meters must take the value within portChanged. Meter 4
    // shows gain, so the expected level is computed for its own index.
    EXPECT_EQ(lv2Editor.meter(0)->value(),
              MaximizerEditor::meterLevel(param::kInputPeakLeft, 0.5f));
    EXPECT_EQ(lv2Editor.meter(4)->value(), MaximizerEditor::meterLevel(param::kGainLeft, 0.5f));
    lv2Editor.close();
}

}  // namespace
}  // namespace qm::test
