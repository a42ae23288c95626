// The host-facing side of an editor: registration with the effect and the default answers.
#include "host/editor_base.h"

#include "host/plugin_base.h"

namespace qm {

EditorBase::EditorBase(PluginBase* effectToEdit) : effect(effectToEdit) {
    if (effect != nullptr) {
        effect->editor = this;
        effect->hostRecord.flags |= vst::effFlagsHasEditor;
    }
}

EditorBase::~EditorBase() {
    // The effect clears its pointer before destroying us; anyone else leaves it dangling
    // unless we take it back here.
    if (effect != nullptr && effect->editor == this) {
        effect->editor = nullptr;
        effect->hostRecord.flags &= ~vst::effFlagsHasEditor;
    }
}

bool EditorBase::getRect(vst::ERect** out) {
    *out = &rect;
    return true;
}

bool EditorBase::open(void* parent) {
    parentWindow = parent;
    open_ = true;
    markUpdatePending();
    return true;
}

void EditorBase::close() {
    parentWindow = nullptr;
    open_ = false;
}

void EditorBase::idle() {
    if (updatePending.exchange(false, std::memory_order_acquire)) {
        update();
    }
}

int32_t EditorBase::keyDown(const HostKey&) {
    return isOpen() ? 0 : -1;
}

int32_t EditorBase::keyUp(const HostKey&) {
    return isOpen() ? 0 : -1;
}

void EditorBase::update() {}

bool EditorBase::isOpen() const {
    return open_;
}

void EditorBase::setParameter(int32_t, float) {}

}  // namespace qm
