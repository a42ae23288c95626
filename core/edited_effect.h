// EditedEffect: the effect as its editor reaches it, whatever the format. The VST 2 effect
// answers from itself and tells its host (automation, begin and end of an edit, idle); the LV2
// UI answers from the port values the host sent it and writes its edits back to the host.
//
// Indices are those of the index map (core/parameters.h): the public parameters 0 to 3, the
// meter slots 5 to 10; the splash's 11 may be edited too, and means nothing to the effect.
//
// Threads: the editor calls every operation on its user-interface thread, except parameter(),
// which it also calls on whichever thread hands it a change (the audio thread for the meter
// slots): parameter() must be lock-free and allocation-free. Nothing throws.
#pragma once

#include <cstdint>

namespace qm {

class EditedEffect {
  public:
    /// The value the effect applied for a public parameter (normalized), or a meter slot's
    /// linear value; 0.0 for any other index.
    virtual float parameter(int32_t index) = 0;
    /// A user's edit of one value: the effect applies it, hands the applied value to the editor
    /// (which shows it) and tells the host, so the host can record it.
    virtual void performEdit(int32_t index, float value) = 0;
    /// Frame the edits of one drag, so a host records them as one gesture.
    virtual void beginEdit(int32_t index) = 0;
    virtual void endEdit(int32_t index) = 0;
    /// Meter values while the editor is open; none needed while it is closed.
    virtual void setMetering(bool on) = 0;
    /// Lets the host run its own idle work while a drag holds the user-interface thread.
    virtual void hostIdle() = 0;

  protected:
    ~EditedEffect() = default;
};

}  // namespace qm
