// MaximizerEditEffect: the editor-owning effect, and the factory that makes it the effect the
// library entry builds.
#include "plugin/maximizer_edit_effect.h"

#include <new>

#include "editor/maximizer_editor.h"

namespace qm {

MaximizerEditEffect::MaximizerEditEffect(vst::HostCallback hostCallback)
    : MaximizerEffect(hostCallback) {
    MaximizerEditor* created = nullptr;
    try {
        // The editor registers itself with this effect (editor field, effFlagsHasEditor).
        created = new (std::nothrow) MaximizerEditor(editedEffect(), this);
    } catch (...) {
        // Its construction ran out of memory; its base took the registration back.
        created = nullptr;
    }
    if (created == nullptr)
        editorCreationFailed.store(true, std::memory_order_release);
}

MaximizerEditEffect::~MaximizerEditEffect() = default;

void MaximizerEditEffect::setParameter(int32_t index, float value) {
    MaximizerEffect::setParameter(index, value);
    // Written only at construction and destruction, so any thread may read it here.
    if (editor != nullptr)
        editor->setParameter(index, value);
}

MaximizerEditor* MaximizerEditEffect::maximizerEditor() const {
    return static_cast<MaximizerEditor*>(editor);
}

PluginBase* createEffect(vst::HostCallback hostCallback) {
    return new (std::nothrow) MaximizerEditEffect(hostCallback);
}

}  // namespace qm
