// The host-facing side of an editor: the rectangle the host asks for, open, close, idle and
// keys as the dispatcher routes them, and the update-pending mark. No window or GUI code here:
// a derived editor brings its frame, drawing and drag idle step.
//
// Contract. Constructing an editor registers it with its effect (effect->editor = this, and
// effFlagsHasEditor in the record's flags); the effect owns it from then on and destroys it
// with itself. The dispatcher calls getRect, open, close, idle, keyDown and keyUp only while
// the editor exists; the defaults answer as an editor without a window. Nothing throws.
//
// Threads. Construction, getRect, open, close, idle, keyDown, keyUp, update and isOpen run on
// the host's user-interface thread. markUpdatePending and setParameter run on whichever thread
// calls the effect's setParameter (the audio thread included): they must stay lock-free and
// touch no window.
//
// Allocation: none here; a derived editor states its own.
#pragma once

#include <atomic>
#include <cstdint>

#include "host/aeffect.h"

namespace qm {

class PluginBase;

/// A key as effEditKeyDown / effEditKeyUp pass it: character = index, virtual key = value,
/// modifiers = opt truncated (0 when opt or value is out of range).
struct HostKey {
    int32_t character = 0;
    int32_t virtualKey = 0;
    int32_t modifier = 0;
};

class EditorBase {
  public:
    /// Registers with `effect`. Thread: user interface (the effect's construction).
    explicit EditorBase(PluginBase* effect);
    /// Unregisters if still registered; neither closes a window nor calls the effect.
    virtual ~EditorBase();
    EditorBase(const EditorBase&) = delete;
    EditorBase& operator=(const EditorBase&) = delete;

    /// Hands the host the editor rectangle; true (answer 1). `rect` is never null here.
    virtual bool getRect(vst::ERect** rect);
    /// Base part: stores the parent window and raises the update-pending mark; true.
    virtual bool open(void* parent);
    /// Base part: forgets the parent window.
    virtual void close();
    /// Base part: handles a pending update (clears the mark, then update()).
    virtual void idle();
    /// Answers -1 while no window is open, else 0 (the key was not taken).
    virtual int32_t keyDown(const HostKey& key);
    virtual int32_t keyUp(const HostKey& key);
    /// What a pending update does; nothing here.
    virtual void update();
    /// Between the base parts of open and close.
    virtual bool isOpen() const;
    /// The effect's setParameter hands every change here after applying it. Thread: any.
    virtual void setParameter(int32_t index, float value);

    /// Thread: any. Lock-free.
    void markUpdatePending() { updatePending.store(true, std::memory_order_release); }

    PluginBase* effect;
    void* parentWindow = nullptr;  // the host's window, stored by open
    std::atomic<bool> updatePending{false};
    vst::ERect rect;  // top, left, bottom, right

  private:
    bool open_ = false;
};

}  // namespace qm
