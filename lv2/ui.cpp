// The LV2 UI: the plug-in's own 180 x 200 editor (MaximizerEditor, the same code as in the VST 2
// plug-in) as an X11 child window of the host's parent window. The editor reaches the effect
// through the port values the host sends (port_event) and writes its edits back in units
// through the host's write function, framed by touch gestures so hosts record them as
// automation; the meter ports feed its meters. The host idles it (ui:idleInterface), which
// serves the window's events and redraws.
//
// Threads: every entry runs on the host's user-interface thread, the one that instantiated
// the UI. Failure: instantiate answers null without a parent window, when the window cannot be
// made or memory runs out; nothing throws.
#include <lv2/ui/ui.h>

#include <cstdint>
#include <cstring>
#include <new>

#include "editor/maximizer_editor.h"
#include "lv2/export.h"
#include "lv2/port_effect.h"
#include "lv2/ports.h"
#include "platform/platform.h"
#include "toolkit/frame.h"

namespace qm::lv2 {

namespace {

class Ui {
  public:
    Ui(LV2UI_Write_Function write, LV2UI_Controller controller, const LV2UI_Touch* touch)
        : effect_(write, controller, touch) {
        effect_.attach(&editor_);
    }
    ~Ui() { editor_.close(); }
    Ui(const Ui&) = delete;
    Ui& operator=(const Ui&) = delete;

    /// Opens the editor in `parent`; the widget is the editor's window, or 0 when none opened.
    uintptr_t open(void* parent) {
        if (!editor_.open(parent) || editor_.frame() == nullptr) {
            return 0;
        }
        return platform::nativeHandle(editor_.frame()->window());
    }

    int32_t width() const { return editor_.rect.right - editor_.rect.left; }
    int32_t height() const { return editor_.rect.bottom - editor_.rect.top; }
    void portChanged(uint32_t port, float value) { effect_.portChanged(port, value); }
    void idle() { editor_.idle(); }

  private:
    PortEffect effect_;
    MaximizerEditor editor_{effect_, nullptr};
};

const void* feature(const LV2_Feature* const* features, const char* uri) {
    for (const LV2_Feature* const* f = features; f != nullptr && *f != nullptr; ++f) {
        if (std::strcmp((*f)->URI, uri) == 0) {
            return (*f)->data;
        }
    }
    return nullptr;
}

LV2UI_Handle instantiate(const LV2UI_Descriptor*, const char* pluginUri, const char*,
                         LV2UI_Write_Function write, LV2UI_Controller controller,
                         LV2UI_Widget* widget, const LV2_Feature* const* features) {
    void* parent = const_cast<void*>(feature(features, LV2_UI__parent));
    if (pluginUri == nullptr || std::strcmp(pluginUri, kPluginUri) != 0 || write == nullptr ||
        widget == nullptr || parent == nullptr) {
        return nullptr;
    }
    const auto* touch = static_cast<const LV2UI_Touch*>(feature(features, LV2_UI__touch));
    Ui* ui = nullptr;
    try {
        ui = new Ui(write, controller, touch);
    } catch (...) {
        return nullptr;
    }
    const uintptr_t window = ui->open(parent);
    if (window == 0) {
        delete ui;
        return nullptr;
    }
    *widget = reinterpret_cast<LV2UI_Widget>(window);
    if (const auto* resize = static_cast<const LV2UI_Resize*>(feature(features, LV2_UI__resize))) {
        resize->ui_resize(resize->handle, ui->width(), ui->height());
    }
    return ui;
}

void cleanup(LV2UI_Handle handle) {
    delete static_cast<Ui*>(handle);
}

void portEvent(LV2UI_Handle handle, uint32_t port, uint32_t size, uint32_t format,
               const void* buffer) {
    if (format != 0 || size != sizeof(float) || buffer == nullptr) {
        return;  // only control values
    }
    float value;
    std::memcpy(&value, buffer, sizeof value);
    static_cast<Ui*>(handle)->portChanged(port, value);
}

int idle(LV2UI_Handle handle) {
    static_cast<Ui*>(handle)->idle();
    return 0;
}

const LV2UI_Idle_Interface kIdle = {idle};

const void* extensionData(const char* uri) {
    return std::strcmp(uri, LV2_UI__idleInterface) == 0 ? &kIdle : nullptr;
}

const LV2UI_Descriptor kDescriptor = {kUiUri, instantiate, cleanup, portEvent, extensionData};

}  // namespace

}  // namespace qm::lv2

/// Thread: the host's, when it loads the UI library.
extern "C" QM_LV2_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index) {
    return index == 0 ? &qm::lv2::kDescriptor : nullptr;
}
