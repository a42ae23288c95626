// PortEffect: the effect as the LV2 UI's editor reaches it (EditedEffect). Values are the ones
// the host last sent for the control and meter ports (port_event), held as the plug-in applies
// them; edits go back to the host in units through its write function, framed by touch
// gestures (ui:touch) when the host offers them, and are shown by the editor at once, as the
// VST 2 effect shows an automated change. The metering port goes on while the editor is open.
//
// Thread: the host's user-interface thread, like the editor. Allocates nothing; nothing throws.
#pragma once

#include <lv2/ui/ui.h>

#include <cstdint>

#include "core/edited_effect.h"
#include "core/parameters.h"

namespace qm {

class MaximizerEditor;

namespace lv2 {

class PortEffect final : public EditedEffect {
  public:
    /// `touch` may be null (the host offers no gestures).
    PortEffect(LV2UI_Write_Function write, LV2UI_Controller controller, const LV2UI_Touch* touch);

    /// The editor that shows this effect's values; null to show nothing.
    void attach(MaximizerEditor* editor) { editor_ = editor; }

    /// A port's value from the host (a control in units, a meter linear), shown as the effect
    /// applies it. Other ports are ignored.
    void portChanged(uint32_t port, float value);

    float parameter(int32_t index) override;
    void performEdit(int32_t index, float value) override;
    void beginEdit(int32_t index) override;
    void endEdit(int32_t index) override;
    /// Switches the plug-in's metering port: on while the editor is open.
    void setMetering(bool on) override;
    /// The host idles the UI on its own: nothing to ask.
    void hostIdle() override {}

  private:
    void touch(int32_t index, bool grabbed);

    LV2UI_Write_Function write_;
    LV2UI_Controller controller_;
    const LV2UI_Touch* touch_;
    MaximizerEditor* editor_ = nullptr;
    float values_[param::kNumPublic];  // normalized, as the plug-in applies them
    float meters_[param::kNumMeters];  // linear, as the meter ports carry them
};

}  // namespace lv2
}  // namespace qm
