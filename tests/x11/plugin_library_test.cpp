// The built Linux plug-in library loaded the way real hosts load it (dlopen, VSTPluginMain or
// main), and the ways real hosts differ: a version answer of 2, the entry called twice, no
// display handle in effEditOpen, no X server at all, mains switched from the audio thread, a
// quick click served one idle late. The editor tests need a display (scripts/test-x11.sh).
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/parameters.h"
#include "host/aeffect.h"

// After GoogleTest: Xlib's macros (None, Bool) would break its templates.
#include <X11/Xlib.h>

namespace qm::test {
namespace {

using vst::AEffect;

// What the host answers and what it heard, for every effect of the library.
std::atomic<intptr_t> gVersionAnswer{2};
// The callback carries no context of its own, so its findings live in globals shared by every
// effect. They are atomic because a test may run an effect on a second thread while the main
// thread drives its editor.
std::atomic<int32_t> gVersionQuestions{0};
std::atomic<int32_t> gAutomations{0};
// Starts at -1, which is no parameter index, so a test that expects an automation cannot pass on
// the initial value. SetUp resets the counts but not this index or the value below.
std::atomic<int32_t> gLastAutomatedIndex{-1};
std::atomic<float> gLastAutomatedValue{-1.0f};

// Opcodes other than the version question and automation get 0, the answer of a host that supports
// nothing more.
intptr_t hostCallback(AEffect*, int32_t opcode, int32_t index, intptr_t, void*, float opt) {
    switch (opcode) {
        case vst::audioMasterVersion:
            gVersionQuestions.fetch_add(1);
            return gVersionAnswer.load();
        case vst::audioMasterAutomate:
            gAutomations.fetch_add(1);
            gLastAutomatedIndex.store(index);
            gLastAutomatedValue.store(opt);
            return 0;
        default:
            return 0;
    }
}

using Entry = AEffect* (*)(vst::HostCallback);

// Loads the library afresh for each test and owns what the test makes: the effects, the host's X
// connection and the parent window. TearDown also runs after a failed assertion or a skip, so it
// checks each handle before releasing it.
class PluginLibrary : public ::testing::Test {
  protected:
    void SetUp() override {
        // RTLD_NOW resolves every function at load, so an undefined symbol fails here and not in
        // the middle of a test. RTLD_LOCAL keeps the library's symbols out of the global scope.
        library_ = dlopen(QM_PLUGIN_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library_, nullptr) << dlerror();
        vstPluginMain_ = reinterpret_cast<Entry>(dlsym(library_, "VSTPluginMain"));
        // Looked up through the library's own handle, which finds the plug-in's main and not that
        // of the test program.
        main_ = reinterpret_cast<Entry>(dlsym(library_, "main"));
        ASSERT_NE(vstPluginMain_, nullptr);
        ASSERT_NE(main_, nullptr);
        // The globals outlive the fixture, so every test must start from the accepting answer and
        // zero counts.
        gVersionAnswer = 2;
        gVersionQuestions = 0;
        gAutomations = 0;
    }
    void TearDown() override {
        // The order matters: an effect may still have an editor inside the parent window, and its
        // dispatcher is code in the library. Effects therefore go first, then the window and
        // connection, then the library.
        for (AEffect* e : effects_)
            dispatch(e, vst::effClose);
        if (host_ != nullptr) {
            XDestroyWindow(host_, parent_);
            XCloseDisplay(host_);
        }
        if (library_ != nullptr)
            dlclose(library_);
    }

    // Starts an effect as a host would: entry, open, sample rate, block size. A refused effect
    // comes back as null and is not registered, so TearDown has nothing to close for it.
    AEffect* create(Entry entry) {
        AEffect* e = entry(&hostCallback);
        if (e != nullptr) {
            effects_.push_back(e);
            dispatch(e, vst::effOpen);
            dispatch(e, vst::effSetSampleRate, 0, 0, nullptr, 44100.0f);
            dispatch(e, vst::effSetBlockSize, 0, 256);
        }
        return e;
    }
    static intptr_t dispatch(AEffect* e, int32_t opcode, int32_t index = 0, intptr_t value = 0,
                             void* ptr = nullptr, float opt = 0.0f) {
        return e->dispatcher(e, opcode, index, value, ptr, opt);
    }
    static std::string text(AEffect* e, int32_t opcode, int32_t index = 0) {
        // Zeroed first, so an opcode that writes nothing yields an empty string.
        char buffer[256] = {};
        dispatch(e, opcode, index, 0, buffer);
        return buffer;
    }

    // The host's window, as a DAW's plug-in window would be; skips without a display.
    bool makeParent() {
        const char* name = std::getenv("DISPLAY");
        if (name == nullptr || *name == '\0')
            return false;
        host_ = XOpenDisplay(nullptr);
        if (host_ == nullptr)
            return false;
        XSetWindowAttributes wa{};
        // Keeps a window manager from intercepting the map request, which could delay or move the
        // window.
        wa.override_redirect = True;
        // MapNotify is delivered only to clients that select this mask; without it the wait below
        // would never end.
        wa.event_mask = StructureNotifyMask;
        parent_ =
            XCreateWindow(host_, DefaultRootWindow(host_), 10, 10, 400, 220, 0, CopyFromParent,
                          InputOutput, CopyFromParent, CWOverrideRedirect | CWEventMask, &wa);
        XMapWindow(host_, parent_);
        XEvent e;
        do {
            XNextEvent(host_, &e);
        } while (e.type != MapNotify);
        return true;
    }
    void* parentHandle() const { return reinterpret_cast<void*>(uintptr_t(parent_)); }
    std::vector<::Window> children() {
        ::Window root = 0, parent = 0, *list = nullptr;
        unsigned int count = 0;
        XQueryTree(host_, parent_, &root, &parent, &list, &count);
        // With no children the list is null and the count 0, which makes an empty range. The ids
        // are copied because Xlib's list is freed before returning.
        std::vector<::Window> out(list, list + count);
        if (list != nullptr)
            XFree(list);
        return out;
    }

    void* library_ = nullptr;
    Entry vstPluginMain_ = nullptr;
    Entry main_ = nullptr;
    // Effects still to be closed by TearDown. A test that closes one itself must also erase it
    // here, or it would be closed twice.
    std::vector<AEffect*> effects_;
    Display* host_ = nullptr;
    ::Window parent_ = 0;
};

TEST_F(PluginLibrary, HostAnsweringVersionTwoGetsAWorkingEffect) {
    AEffect* e = create(vstPluginMain_);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(gVersionQuestions.load(), 1);
    EXPECT_EQ(e->magic, vst::kEffectMagic);
    EXPECT_EQ(e->flags, 29);
    EXPECT_EQ(text(e, vst::effGetEffectName), "Quarnel Maximizer");
    EXPECT_EQ(text(e, vst::effGetVendorString), "Tindervale");

    gVersionAnswer = 0;  // and the refusal still holds
    // Calls the entry directly, since no effect is expected and create() would have nothing to set
    // up.
    EXPECT_EQ(vstPluginMain_(&hostCallback), nullptr);
}

TEST_F(PluginLibrary, EntryCalledTwiceGivesTwoIndependentEffects) {
    // Scanners call one entry and then the other, or the same one again, in one process.
    AEffect* first = create(vstPluginMain_);
    AEffect* second = create(main_);
    AEffect* third = create(vstPluginMain_);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(third, nullptr);
    EXPECT_NE(first, second);
    // Different object pointers show that the effects do not share one instance behind separate
    // AEffect records.
    EXPECT_NE(first->object, second->object);
    EXPECT_NE(third->object, second->object);

    first->setParameter(first, param::kMaxOutput, 0.5f);
    dispatch(second, vst::effSetProgramName, 0, 0, const_cast<char*>("Second"));
    EXPECT_EQ(first->getParameter(first, param::kMaxOutput), 0.5f);
    EXPECT_EQ(second->getParameter(second, param::kMaxOutput), 0.0f);
    EXPECT_EQ(third->getParameter(third, param::kMaxOutput), 0.0f);
    EXPECT_EQ(text(second, vst::effGetProgramName), "Second");
    EXPECT_EQ(text(first, vst::effGetProgramName), "Default");

    // Closing one leaves the others working, each with its own limiter.
    dispatch(first, vst::effClose);
    // The first effect created is the first entry in the list.
    effects_.erase(effects_.begin());
    third->setParameter(third, param::kMaxOutput, 0.5f);  // a ceiling of -15 dB
    auto peakOf = [](AEffect* e) {
        float in[2][64] = {}, out[2][64] = {};
        // One sample of 2.0, about 6 dB over full scale, in both channels. The output is read at
        // the same index, so the check also requires that the peak comes out undelayed.
        in[0][3] = in[1][3] = 2.0f;
        float* inputs[2] = {in[0], in[1]};
        float* outputs[2] = {out[0], out[1]};
        dispatch(e, vst::effMainsChanged, 0, 1);
        e->processReplacing(e, inputs, outputs, 64);
        return out[0][3];
    };
    const float second0dB = peakOf(second);
    const float thirdMinus15dB = peakOf(third);
    // The upper bound is the ceiling, 0 dB or 1.0; the lower one rejects silence and excessive
    // reduction.
    EXPECT_LE(second0dB, 1.0f);
    EXPECT_GT(second0dB, 0.9f);
    // -15 dB is 10^(-15/20), about 0.1778, just under this bound.
    EXPECT_LE(thirdMinus15dB, 0.178f);
    EXPECT_GT(thirdMinus15dB, 0.15f);
}

TEST_F(PluginLibrary, EditorWithoutAnXServerRefusesToOpenAndTheEffectLivesOn) {
    AEffect* e = create(vstPluginMain_);
    ASSERT_NE(e, nullptr);
    const char* saved = std::getenv("DISPLAY");
    // Copied before setenv, which may invalidate the pointer getenv returned.
    const std::string restore = saved != nullptr ? saved : "";
    setenv("DISPLAY", ":9876", 1);  // nothing listens there
    int parentStandIn = 0;
    EXPECT_EQ(dispatch(e, vst::effEditOpen, 0, 0, &parentStandIn), 0);
    if (restore.empty())
        unsetenv("DISPLAY");
    else
        setenv("DISPLAY", restore.c_str(), 1);
    dispatch(e, vst::effEditIdle);
    dispatch(e, vst::effEditClose);
    // The effect fills in a pointer to its own rectangle, so the test does not free it. The size
    // must be available although no editor is open.
    vst::ERect* rect = nullptr;
    EXPECT_EQ(dispatch(e, vst::effEditGetRect, 0, 0, &rect), 1);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->right - rect->left, 180);
    EXPECT_EQ(rect->bottom - rect->top, 200);
    EXPECT_EQ(e->getParameter(e, param::kMetering), 0.0f) << "metering stays off";
}

TEST_F(PluginLibrary, TwoEditorsOpenSideBySideInOneHostWindow) {
    if (!makeParent())
        GTEST_SKIP() << "no X display";
    AEffect* a = create(vstPluginMain_);
    AEffect* b = create(main_);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // No display handle in value, as some hosts do.
    ASSERT_EQ(dispatch(a, vst::effEditOpen, 0, 0, parentHandle()), 1);
    ASSERT_EQ(dispatch(b, vst::effEditOpen, 0, 0, parentHandle()), 1);
    XSync(host_, False);
    EXPECT_EQ(children().size(), 2u);
    for (int i = 0; i < 5; ++i) {
        dispatch(a, vst::effEditIdle);
        dispatch(b, vst::effEditIdle);
    }
    dispatch(a, vst::effEditClose);
    XSync(host_, False);
    EXPECT_EQ(children().size(), 1u);
    dispatch(b, vst::effEditIdle);
    dispatch(b, vst::effEditClose);
    // Open again after close, any number of times.
    ASSERT_EQ(dispatch(a, vst::effEditOpen, 0, 0, parentHandle()), 1);
    dispatch(a, vst::effEditIdle);
    dispatch(a, vst::effEditClose);
    XSync(host_, False);
    EXPECT_TRUE(children().empty());
}

TEST_F(PluginLibrary, QuickClickServedAnIdleLaterStillFlipsTheSwitch) {
    if (!makeParent())
        GTEST_SKIP() << "no X display";
    AEffect* e = create(vstPluginMain_);
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->getParameter(e, param::kArc), 1.0f) << "ARC is on in the default program";
    ASSERT_EQ(dispatch(e, vst::effEditOpen, 0, 0, parentHandle()), 1);
    dispatch(e, vst::effEditIdle);
    ASSERT_EQ(children().size(), 1u);

    // Pressed and released before the host's next idle: the button is up when the editor
    // serves the press. Park the pointer away from the switch first.
    XWarpPointer(host_, 0, DefaultRootWindow(host_), 0, 0, 0, 0, 300, 500);
    XEvent press{};
    press.type = ButtonPress;
    // The event goes straight to the editor's only child window, and its coordinates are relative
    // to that window.
    press.xbutton.window = children()[0];
    press.xbutton.button = Button1;
    // The middle of the switch: (139 + 155) / 2 = 147 and (178 + 194) / 2 = 186.
    press.xbutton.x = 147;  // the ARC switch, (139, 178) to (155, 194)
    press.xbutton.y = 186;
    press.xbutton.same_screen = True;
    // A sent event leaves the real button state alone, so a pointer query during the press finds
    // no button held.
    XSendEvent(host_, press.xbutton.window, False, ButtonPressMask, &press);
    // Waits until the server has handled the send, so the single idle below can find the press.
    XSync(host_, False);
    dispatch(e, vst::effEditIdle);

    EXPECT_EQ(e->getParameter(e, param::kArc), 0.0f);
    EXPECT_EQ(gLastAutomatedIndex.load(), param::kArc);
    EXPECT_EQ(gLastAutomatedValue.load(), 0.0f);
    dispatch(e, vst::effEditClose);
}

TEST_F(PluginLibrary, MainsAndAudioOnAnotherThreadWhileTheEditorIdles) {
    if (!makeParent())
        GTEST_SKIP() << "no X display";
    AEffect* e = create(vstPluginMain_);
    ASSERT_NE(e, nullptr);
    std::atomic<bool> running{true};
    std::atomic<int32_t> blocks{0};
    // Some hosts switch mains from their audio thread, between blocks.
    std::thread audio([&] {
        std::vector<float> in(256, 0.9f), out(256);
        // Both channels share one buffer each way, as this test never looks at the samples.
        float* inputs[2] = {in.data(), in.data()};
        float* outputs[2] = {out.data(), out.data()};
        while (running.load()) {
            dispatch(e, vst::effMainsChanged, 0, 1);
            for (int i = 0; i < 4; ++i) {
                // 256 frames is the block size that create() announced.
                e->processReplacing(e, inputs, outputs, 256);
                blocks.fetch_add(1);
            }
            dispatch(e, vst::effMainsChanged, 0, 0);
        }
    });
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(dispatch(e, vst::effEditOpen, 0, 0, parentHandle()), 1);
        for (int i = 0; i < 10; ++i) {
            dispatch(e, vst::effEditIdle);
            e->setParameter(e, param::kThreshold, 0.1f * float(i));
            // Ten pauses of 3 ms keep each editor open for at least 30 ms, time for audio blocks
            // and mains switches to overlap it.
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
        }
        dispatch(e, vst::effEditClose);
    }
    running = false;
    // The thread must be finished before TearDown closes the effect it is using.
    audio.join();
    // Guards against a run in which the audio thread never processed a block and nothing was
    // exercised.
    EXPECT_GT(blocks.load(), 0);
    EXPECT_EQ(e->getParameter(e, param::kMetering), 0.0f);
}

}  // namespace
}  // namespace qm::test
