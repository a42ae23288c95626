// Test harness of the editor: one plug-in instance made through the library entry, a host
// callback that records what the plug-in tells the host (and may call back into it, as hosts
// do), and helpers that drive the headless editor: the dispatcher, presses and drags, idles on
// the scripted clock, and the frame's surface.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "editor/maximizer_editor.h"
#include "host/aeffect.h"
#include "platform/headless/headless.h"
#include "plugin/maximizer_edit_effect.h"
#include "toolkit/geometry.h"

namespace qm::test {

/// One call the plug-in made to the host: opcode, index and the float argument (the value of
/// an automation report).
struct HostEvent {
    int32_t opcode = 0;
    int32_t index = 0;
    float value = 0.0f;
};

/// The host side. Only one exists at a time (the callback has no user pointer of ours).
class RecordingHost {
  public:
    RecordingHost();
    ~RecordingHost();
    RecordingHost(const RecordingHost&) = delete;
    RecordingHost& operator=(const RecordingHost&) = delete;

    static intptr_t callback(vst::AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                             void* ptr, float opt);

    /// Every call but audioMasterVersion, in order.
    std::vector<HostEvent> events;
    /// Runs after an event is recorded; may call back into the plug-in.
    std::function<void(const HostEvent&)> onEvent;

    std::vector<HostEvent> with(int32_t opcode) const;
    std::vector<HostEvent> with(int32_t opcode, int32_t index) const;
    void clear() { events.clear(); }
};

/// A plug-in made through VSTPluginMain with the editor closed, the headless platform reset to
/// tick 1000. TearDown closes what is open and ends the instance with effClose.
class EditorHarness : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                      float opt = 0.0f);
    /// effEditOpen; true when it answered 1.
    bool openEditor();
    void closeEditor();
    /// Advances the scripted clock, then effEditIdle.
    void idle(uint32_t advanceMs = 0);
    void setParameter(int32_t index, float value);
    float getParameter(int32_t index);

    MaximizerEditEffect& effect();
    MaximizerEditor& editor();
    platform::Window* window();

    /// A left press at `at`, released at once.
    void click(Point at, uint32_t buttons = platform::kLeftButton);
    /// A press at `from` with `buttons` held through every relative move, then released.
    void drag(Point from, const std::vector<Point>& moves,
              uint32_t buttons = platform::kLeftButton);

    /// A pixel of the frame's surface (0xAARRGGBB).
    uint32_t pixel(int32_t x, int32_t y);
    /// True when `rect` of the surface shows `bitmap` from `sourceOffset`; on the first
    /// difference `where` tells the pixel.
    bool showsBitmap(const Rect& rect, int32_t bitmapId, Point sourceOffset,
                     std::string* where = nullptr);
    /// The text a value display would draw now.
    static std::string displayText(const ValueDisplay* display);

    RecordingHost host;
    vst::AEffect* record = nullptr;
};

/// Runs `work` on a thread of its own and waits for it: a caller other than the editor's.
void onOtherThread(const std::function<void()>& work);

}  // namespace qm::test
