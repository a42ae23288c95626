// Test harness of the editor: the recording host and the headless drive.
#include "tests/editor/editor_harness.h"

#include <cstdio>
#include <thread>

#include "editor/display_converters.h"
#include "toolkit/bitmap.h"
#include "toolkit/frame.h"
#include "toolkit/value_display.h"

namespace qm::test {

namespace {

// Set by the RecordingHost constructor and read by the static callback, which has no other way to
// find its recorder.
RecordingHost* currentHost = nullptr;
constexpr intptr_t kHostVersion = 2400;

}  // namespace

RecordingHost::RecordingHost() {
    currentHost = this;
}

RecordingHost::~RecordingHost() {
    // Clear only our own registration, so a host destroyed after a newer one was made leaves the
    // newer one receiving events.
    if (currentHost == this)
        currentHost = nullptr;
}

intptr_t RecordingHost::callback(vst::AEffect*, int32_t opcode, int32_t index, intptr_t, void*,
                                 float opt) {
    // Answered before the recorder is looked up, so the version question works with no host and
    // stays out of the events.
    if (opcode == vst::audioMasterVersion)
        return kHostVersion;
    RecordingHost* host = currentHost;
    if (host == nullptr)
        return 0;
    const HostEvent event{opcode, index, opt};
    host->events.push_back(event);
    // The handler gets the local copy, not the vector's element: if it calls back into the
    // plug-in, further events may reallocate the vector.
    if (host->onEvent)
        host->onEvent(event);
    return 0;
}

std::vector<HostEvent> RecordingHost::with(int32_t opcode) const {
    std::vector<HostEvent> out;
    for (const HostEvent& e : events) {
        if (e.opcode == opcode)
            out.push_back(e);
    }
    return out;
}

std::vector<HostEvent> RecordingHost::with(int32_t opcode, int32_t index) const {
    std::vector<HostEvent> out;
    for (const HostEvent& e : with(opcode)) {
        if (e.index == index)
            out.push_back(e);
    }
    return out;
}

void EditorHarness::SetUp() {
    headless::reset();
    headless::setTicks(1000);
    // The host member is constructed before SetUp runs, so calls the plug-in makes during its
    // creation are already recorded.
    record = VSTPluginMain(&RecordingHost::callback);
    ASSERT_NE(record, nullptr);
    ASSERT_NE(effect().maximizerEditor(), nullptr);
}

void EditorHarness::TearDown() {
    // TearDown also runs after a failed SetUp, when there may be no record.
    if (record == nullptr)
        return;
    // The handler may capture locals of the test body, which are gone by now, and closing could
    // still report to the host.
    host.onEvent = nullptr;
    dispatch(vst::effEditClose);
    dispatch(vst::effClose);
    record = nullptr;
    EXPECT_EQ(headless::openWindows(), 0);
}

intptr_t EditorHarness::dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                 float opt) {
    return record->dispatcher(record, opcode, index, value, ptr, opt);
}

bool EditorHarness::openEditor() {
    // Only the address matters; being static, it stays valid while the editor is open.
    static int parentStandIn = 0;
    return dispatch(vst::effEditOpen, 0, 0, &parentStandIn) == 1;
}

void EditorHarness::closeEditor() {
    dispatch(vst::effEditClose);
}

void EditorHarness::idle(uint32_t advanceMs) {
    headless::advanceTicks(advanceMs);
    dispatch(vst::effEditIdle);
}

void EditorHarness::setParameter(int32_t index, float value) {
    record->setParameter(record, index, value);
}

float EditorHarness::getParameter(int32_t index) {
    return record->getParameter(record, index);
}

MaximizerEditEffect& EditorHarness::effect() {
    return *static_cast<MaximizerEditEffect*>(PluginBase::fromRecord(record));
}

MaximizerEditor& EditorHarness::editor() {
    return *effect().maximizerEditor();
}

platform::Window* EditorHarness::window() {
    Frame* frame = editor().frame();
    return frame != nullptr ? frame->window() : nullptr;
}

void EditorHarness::click(Point at, uint32_t buttons) {
    drag(at, {}, buttons);
}

void EditorHarness::drag(Point from, const std::vector<Point>& moves, uint32_t buttons) {
    // The whole gesture is scripted before the press, because nothing is sent after it. Moves are
    // relative: five of (0, -15) make a drag of 75 pixels upward.
    headless::setMouse(buttons, from.x, from.y);
    for (const Point& move : moves)
        headless::queueMouseMove(buttons, move.x, move.y);
    headless::sendMouseDown(window(), from.x, from.y);
}

uint32_t EditorHarness::pixel(int32_t x, int32_t y) {
    Frame* frame = editor().frame();
    if (frame == nullptr || x < 0 || y < 0 || x >= frame->surface().width ||
        y >= frame->surface().height) {
        // A non-fatal failure, so the caller carries on with 0 as the pixel.
        ADD_FAILURE() << "no pixel (" << x << ", " << y << ") on the editor's surface";
        return 0;
    }
    const PixelBuffer& surface = frame->surface();
    // Rows are stride pixels apart: with a stride of 180, (5, 2) is element 365.
    return surface.pixels[size_t(y) * size_t(surface.stride) + size_t(x)];
}

bool EditorHarness::showsBitmap(const Rect& rect, int32_t bitmapId, Point sourceOffset,
                                std::string* where) {
    // The loops below stop through the flag instead of returning, so the reference taken here is
    // always given back by forget.
    Bitmap* bitmap = Bitmap::load(bitmapId);
    bool same = bitmap->width() > 0 && editor().frame() != nullptr;
    if (!same && where != nullptr)
        *where = "no bitmap " + std::to_string(bitmapId) + " or no open frame";
    for (int32_t y = rect.top; same && y < rect.bottom; ++y) {
        for (int32_t x = rect.left; same && x < rect.right; ++x) {
            // With rect starting at (37, 144) and offset (0, 594), surface pixel (40, 150) is
            // compared with bitmap pixel (3, 600).
            const int32_t sx = sourceOffset.x + x - rect.left;
            const int32_t sy = sourceOffset.y + y - rect.top;
            if (pixel(x, y) != bitmap->pixel(sx, sy)) {
                same = false;
                if (where != nullptr) {
                    char text[96];
                    std::snprintf(text, sizeof text, "(%d, %d) shows %08x, bitmap %d (%d, %d) %08x",
                                  x, y, pixel(x, y), bitmapId, sx, sy, bitmap->pixel(sx, sy));
                    *where = text;
                }
            }
        }
    }
    bitmap->forget();
    return same;
}

std::string EditorHarness::displayText(const ValueDisplay* display) {
    char text[kDisplayTextSize] = {};
    // The text is computed afresh from converter and value, not read from the surface, so it is
    // current even before a redraw. Without a converter, 0.5 gives "0.50".
    if (display->converter() != nullptr)
        display->converter()(display->value(), text);
    else
        std::snprintf(text, sizeof text, "%2.2f", double(display->value()));
    return text;
}

void onOtherThread(const std::function<void()>& work) {
    std::thread thread(work);
    // Joining lets the caller check at once what the work left behind, and keeps anything it
    // captured by reference alive.
    thread.join();
}

}  // namespace qm::test
