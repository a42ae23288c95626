// MaximizerEditEffect: the effect the library entry builds. A MaximizerEffect that creates and
// owns the editor and hands it every parameter change after applying it, so that controls,
// displays and meters follow the effect whatever the source of the change.
//
// Contract. Construction creates the editor, which adds effFlagsHasEditor to the record's flags
// (29 in all, with HasVu, CanMono and CanReplacing); when that fails the effect has no editor
// and `editorCreationFailed` is raised, after which the entry refuses for the rest of this load
// of the library. Nothing throws.
//
// Threads. Construction and destruction: the host's user-interface thread. setParameter: any
// thread, the audio thread included (the six meter slots after each metered block); the
// editor's part of it is lock-free and touches no window off its own thread.
#pragma once

#include <cstdint>

#include "plugin/maximizer_effect.h"

namespace qm {

class MaximizerEditor;

class MaximizerEditEffect : public MaximizerEffect {
  public:
    /// Thread: user interface (the library entry).
    explicit MaximizerEditEffect(vst::HostCallback hostCallback);
    /// Nothing of its own; the plug-in base destroys the editor.
    ~MaximizerEditEffect() override;

    /// MaximizerEffect's setParameter, then the editor's with the same arguments, for every
    /// index. Thread: any.
    void setParameter(int32_t index, float value) override;

    /// The editor, or null when it could not be created. Thread: any.
    MaximizerEditor* maximizerEditor() const;
};

}  // namespace qm
