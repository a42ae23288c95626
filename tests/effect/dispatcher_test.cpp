// The dispatcher as a host meets it: every fixed answer, the editor opcodes with and without an
// editor, effClose, speaker arrangements, the trampolines with records that are not ours, and
// the host calls the editor makes through the plug-in base.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "host/editor_base.h"
#include "plugin/maximizer_effect.h"
#include "tests/effect/effect_host.h"

namespace qm::test {
namespace {

// Drives the effect through its AEffect record and checks return values, written pointers and the
// calls that RecordingHost noted. HostedEffect owns the record and sends effClose on destruction,
// so the raw pointers to effects and editors kept beside it are valid only until then.
// RecordingEditor attaches itself to an effect when built and notes what the dispatcher forwards
// to it. The list of host calls is static, so the tests that count calls clear it after making
// their effect.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The rows run in table order on one effect, so state carries over from row to row, and moving or
// inserting a row can change the answer a later one gets.
TEST(Dispatcher, FixedAnswersForEveryOpcodeOfTheTable) {
    struct Case {
        int32_t opcode;
        int32_t index;
        intptr_t value;
        intptr_t answer;
    };
    const Case cases[] = {
        {vst::effOpen, 0, 0, 0},
        {vst::effSetProgram, 0, 1, 0},
        {vst::effGetProgram, 0, 0, 1},  // after the row above
        {vst::effSetProgramName, 0, 0, 0},
        {vst::effGetProgramName, 0, 0, 0},
        {vst::effGetParamLabel, 0, 0, 0},
        {vst::effGetParamDisplay, 0, 0, 0},
        {vst::effGetParamName, 0, 0, 0},
        {vst::effGetVu, 0, 0, 0},
        {vst::effSetSampleRate, 0, 0, 0},
        {vst::effSetBlockSize, 0, 512, 0},
        {vst::effMainsChanged, 0, 1, 0},
        {vst::effMainsChanged, 0, 0, 0},
        {vst::effEditGetRect, 0, 0, 0},
        {vst::effEditOpen, 0, 0, 0},
        {vst::effEditClose, 0, 0, 0},
        {vst::effEditIdle, 0, 0, 0},
        {vst::effIdentify, 0, 0, 0x4E764566},
        {vst::effGetChunk, 0, 0, 0},
        {vst::effSetChunk, 0, 0, 0},
        {vst::effProcessEvents, 0, 0, 0},
        {vst::effCanBeAutomated, 0, 0, 1},
        {vst::effCanBeAutomated, 3, 0, 1},
        {vst::effCanBeAutomated, 99, 0, 1},
        {vst::effCanBeAutomated, -1, 0, 1},
        {vst::effGetNumProgramCategories, 0, 0, 1},
        {vst::effGetProgramNameIndexed, 4, 0, 1},
        {vst::effGetProgramNameIndexed, 5, 0, 0},
        {vst::effConnectInput, 0, 0, 1},
        {vst::effConnectOutput, 1, 0, 1},
        {vst::effGetPlugCategory, 0, 0, 1},
        {vst::effSetBlockSizeAndSampleRate, 0, 256, 1},
        {vst::effGetEffectName, 0, 0, 1},
        {vst::effGetVendorString, 0, 0, 1},
        {vst::effGetProductString, 0, 0, 1},
        {vst::effGetVendorVersion, 0, 0, 0},
        {vst::effCanDo, 0, 0, 0},
        {vst::effKeysRequired, 0, 0, 1},
        {vst::effGetVstVersion, 0, 0, 2300},
        {vst::effEditKeyDown, 65, 1, 0},
        {vst::effEditKeyUp, 65, 1, 0},
        {vst::effSetEditKnobMode, 0, 2, 0},
        {vst::effGetCurrentMidiProgram, 0, 0, -1},
        {vst::effGetSpeakerArrangement, 0, 0, 0},
        {vst::effSetTotalSampleToProcess, 0, 12345, 12345},
        {vst::effSetTotalSampleToProcess, 0, -7, -7},
        {-1, 0, 0, 0},
        {9999, 0, 0, 0},
    };
    // A windowless effect: the editor rows answer as without an editor.
    HostedEffect effect(&(new MaximizerEffect(&RecordingHost::callback))->hostRecord);
    for (const Case& c : cases) {
        // Filled anew for each row, since an opcode that writes into the buffer would otherwise
        // leave its output as the next row's input.
        char scratch[256] = "bypass";  // a text for effCanDo, a buffer for the rest
        // The same 44100 goes out with each row, so the opcodes that take a sample rate get a
        // usable one.
        EXPECT_EQ(effect.dispatch(c.opcode, c.index, c.value, scratch, 44100.0f), c.answer)
            << "opcode " << c.opcode << " index " << c.index;
    }
    // The cast is needed because dispatch takes a void*. It is sound only as long as effCanDo just
    // reads the text, since writing to a string literal is undefined.
    for (const char* ask : {"receiveVstEvents", "sendVstEvents", "bypass", "plugAsChannelInsert"}) {
        EXPECT_EQ(effect.dispatch(vst::effCanDo, 0, 0, const_cast<char*>(ask)), 0) << ask;
    }
}

// The flag lives outside the effect, so it can still be read once the object is gone. A
// HostedEffect would not do here: its destructor would send effClose again, to a destroyed record.
TEST(Dispatcher, CloseDestroysTheEffectAndAnswersOne) {
    struct WatchedEffect : MaximizerEffect {
        explicit WatchedEffect(bool* flag) : MaximizerEffect(nullptr), destroyed(flag) {}
        ~WatchedEffect() override { *destroyed = true; }
        bool* destroyed;
    };
    bool destroyed = false;
    auto* effect = new WatchedEffect(&destroyed);
    vst::AEffect* record = &effect->hostRecord;
    EXPECT_EQ(record->dispatcher(record, vst::effClose, 0, 0, nullptr, 0.0f), 1);
    EXPECT_TRUE(destroyed);
}

// The opcode receives the addresses of two host pointers, the input one packed into value and the
// output one in ptr. The four calls pass both, only the output, only the input, and neither, to
// show that each is handled on its own. A pointer is set to &dummy before the call that is to null
// it, so that null afterwards proves a write.
TEST(Dispatcher, SpeakerArrangementNullsBothHostPointersAndToleratesNull) {
    HostedEffect effect;
    int dummy = 0;
    void* input = &dummy;
    void* output = &dummy;
    EXPECT_EQ(effect.dispatch(vst::effGetSpeakerArrangement, 0, reinterpret_cast<intptr_t>(&input),
                              &output),
              0);
    EXPECT_EQ(input, nullptr);
    EXPECT_EQ(output, nullptr);
    output = &dummy;
    EXPECT_EQ(effect.dispatch(vst::effGetSpeakerArrangement, 0, 0, &output), 0);
    EXPECT_EQ(output, nullptr);
    input = &dummy;
    EXPECT_EQ(effect.dispatch(vst::effGetSpeakerArrangement, 0, reinterpret_cast<intptr_t>(&input),
                              nullptr),
              0);
    EXPECT_EQ(input, nullptr);
    EXPECT_EQ(effect.dispatch(vst::effGetSpeakerArrangement, 0, 0, nullptr), 0);
}

// The stored size is the value clamped to 0 to 65536, so -5 gives 0. The last row shows that the
// clamp comes before any narrowing: the low 32 bits of 1 << 40 are all zero, so cutting first
// would store 0 instead of 65536.
TEST(Dispatcher, BlockSizeIsStoredWhenItFitsAndNothingElseChanges) {
    auto* plain = new MaximizerEffect(&RecordingHost::callback);
    HostedEffect effect(&plain->hostRecord);
    struct Case {
        intptr_t value;
        int32_t stored;
    };
    const Case cases[] = {{256, 256},
                          {0, 0},
                          {-5, 0},
                          {65536, 65536},
                          {static_cast<intptr_t>(INT64_C(1) << 40), 65536}};
    for (const Case& c : cases) {
        EXPECT_EQ(effect.dispatch(vst::effSetBlockSize, 0, c.value), 0);
        EXPECT_EQ(plain->blockSize, c.stored) << c.value;
    }
    EXPECT_EQ(plain->sampleRate, 44100.0f);
}

TEST(Trampolines, NullAndForeignRecordsAreIgnored) {
    HostedEffect effect;
    vst::AEffect* ours = effect.record();
    ours->setParameter(ours, 0, 0.25f);

    // Differs from our record in nothing but its address, so checking magic and object is not
    // enough to reject it: the record must be the very one that belongs to the object.
    vst::AEffect copy = *ours;  // our functions and object, but not our record
    vst::AEffect noObject = *ours;
    noObject.object = nullptr;
    vst::AEffect badMagic = *ours;
    badMagic.magic = 0;
    vst::AEffect* strangers[] = {nullptr, &copy, &noObject, &badMagic};
    float left[4] = {1, 1, 1, 1};
    float right[4] = {1, 1, 1, 1};
    float* buffers[2] = {left, right};
    for (vst::AEffect* r : strangers) {
        EXPECT_EQ(ours->dispatcher(r, vst::effGetVstVersion, 0, 0, nullptr, 0.0f), 0);
        // If this reached the object through copy, the effect would be destroyed here and the
        // calls after it would use freed memory.
        EXPECT_EQ(ours->dispatcher(r, vst::effClose, 0, 0, nullptr, 0.0f), 0);
        EXPECT_EQ(ours->getParameter(r, 0), 0.0f);
        // 0.75 differs from the 0.25 set at the start, so a call that got through would show in
        // the final read.
        ours->setParameter(r, 0, 0.75f);
        ours->processReplacing(r, buffers, buffers, 4);
        ours->process(r, buffers, buffers, 4);
    }
    EXPECT_EQ(effect.get(0), 0.25f) << "our effect was not reached";
    EXPECT_EQ(left[0], 1.0f);
    EXPECT_EQ(effect.dispatch(vst::effGetVstVersion), 2300);
}

// An editor that records what the dispatcher routes to it.
class RecordingEditor : public EditorBase {
  public:
    // Constructing the editor is enough to attach it to the effect, which from then on owns and
    // deletes it. destroyed may be null when a test does not watch for the deletion.
    RecordingEditor(PluginBase* effect, bool* destroyed)
        : EditorBase(effect), destroyed_(destroyed) {
        rect.bottom = 200;
        rect.right = 180;
    }
    ~RecordingEditor() override {
        if (destroyed_ != nullptr) {
            *destroyed_ = true;
        }
    }
    // Notes the key and leaves the answer to the base class, so the return value seen by the tests
    // is not made up here.
    int32_t keyDown(const HostKey& key) override {
        keys.push_back(key);
        return EditorBase::keyDown(key);
    }
    void update() override { ++updates; }
    // Counting must not replace the base's own idle work, so the call is passed on.
    void idle() override {
        ++idles;
        EditorBase::idle();
    }
    std::vector<HostKey> keys;
    int updates = 0;
    int idles = 0;

  private:
    bool* destroyed_;
};

// Follows an editor through its life in host order: built, opened, idled, sent keys, closed and
// destroyed with the effect. The order matters, because the key opcodes answer -1 while no window
// is open and 0 while one is.
TEST(EditorOpcodes, RoutedToTheEditorWhileOneExists) {
    auto* plain = new MaximizerEffect(&RecordingHost::callback);
    bool destroyed = false;
    auto* editor = new RecordingEditor(plain, &destroyed);
    HostedEffect effect(&plain->hostRecord);
    EXPECT_EQ(plain->editor, editor);
    // 29 is the 28 of an effect without an editor plus 1 for the editor flag, which building the
    // editor has set.
    EXPECT_EQ(effect.record()->flags, 29);

    vst::ERect* rect = nullptr;
    EXPECT_EQ(effect.dispatch(vst::effEditGetRect, 0, 0, &rect), 1);
    // The host gets the address of the editor's own rect, not a copy, so it is valid only as long
    // as the editor. ASSERT stops the test before a wrong pointer is followed below.
    ASSERT_EQ(rect, &editor->rect);
    EXPECT_EQ(rect->top, 0);
    EXPECT_EQ(rect->left, 0);
    EXPECT_EQ(rect->bottom, 200);
    EXPECT_EQ(rect->right, 180);
    EXPECT_EQ(effect.dispatch(vst::effEditGetRect, 0, 0, nullptr), 0);

    EXPECT_EQ(effect.dispatch(vst::effEditKeyDown, 'a', 1, nullptr, 0.0f), -1) << "no window";
    EXPECT_EQ(effect.dispatch(vst::effEditKeyUp, 'a', 1, nullptr, 0.0f), -1);

    int parent = 0;
    EXPECT_EQ(effect.dispatch(vst::effEditOpen, 0, 0, &parent), 1);
    EXPECT_EQ(editor->parentWindow, &parent);
    EXPECT_TRUE(editor->isOpen());
    EXPECT_EQ(effect.dispatch(vst::effEditIdle), 0);
    EXPECT_EQ(editor->updates, 1) << "open leaves an update pending";
    // The first idle used up the pending mark, so a second one with no change in between must
    // leave the count at 1.
    effect.dispatch(vst::effEditIdle);
    EXPECT_EQ(editor->updates, 1);
    EXPECT_EQ(effect.dispatch(vst::effSetEditKnobMode, 0, 2), 1);

    struct KeyCase {
        int32_t index;
        intptr_t value;
        float opt;
        HostKey key;
    };
    // The float becomes the modifier by dropping its fraction towards zero: 2.9 gives 2 and -3.7
    // gives -3. NaN and 1e20 have no int32_t value, and a plain cast of them would be undefined,
    // so they give 0. The virtual key 1 << 40 does not fit either and also arrives as 0.
    const KeyCase keyCases[] = {
        {'a', 11, 0.0f, {'a', 11, 0}},
        {'b', 12, 2.9f, {'b', 12, 2}},
        {0, 14, -3.7f, {0, 14, -3}},
        {0, 13, kNaN, {0, 13, 0}},
        {0, 13, 1e20f, {0, 13, 0}},
        {0, static_cast<intptr_t>(INT64_C(1) << 40), 1.0f, {0, 0, 1}},
    };
    for (const KeyCase& c : keyCases) {
        editor->keys.clear();
        EXPECT_EQ(effect.dispatch(vst::effEditKeyDown, c.index, c.value, nullptr, c.opt), 0);
        // Must be an ASSERT, because keys[0] does not exist if nothing was routed.
        ASSERT_EQ(editor->keys.size(), 1u);
        EXPECT_EQ(editor->keys[0].character, c.key.character);
        EXPECT_EQ(editor->keys[0].virtualKey, c.key.virtualKey);
        EXPECT_EQ(editor->keys[0].modifier, c.key.modifier) << c.opt;
    }
    EXPECT_EQ(effect.dispatch(vst::effEditKeyUp, 'a', 1, nullptr, 0.0f), 0);

    EXPECT_EQ(effect.dispatch(vst::effEditClose), 0);
    EXPECT_FALSE(editor->isOpen());
    EXPECT_EQ(editor->parentWindow, nullptr);
    EXPECT_EQ(effect.dispatch(vst::effEditKeyDown, 'a', 1, nullptr, 0.0f), -1);

    // Closed by hand so that the flag can be checked while it is still in scope. close also
    // empties the wrapper, so its destructor does not send effClose a second time.
    effect.close();
    EXPECT_TRUE(destroyed) << "the effect destroys its editor";
}

TEST(EditorOpcodes, EverySetParameterRaisesTheUpdateMark) {
    auto* plain = new MaximizerEffect(&RecordingHost::callback);
    auto* editor = new RecordingEditor(plain, nullptr);
    HostedEffect effect(&plain->hostRecord);
    for (int32_t index : {0, 3, 4, 7, 11, 12, -1, 1000}) {
        // Cleared before each call, so each index has to raise the mark itself, including those
        // whose value is not kept, such as 11, -1 and 1000.
        editor->updatePending.store(false);
        effect.set(index, 0.5f);
        EXPECT_TRUE(editor->updatePending.load()) << index;
    }
    effect.set(0, kNaN);  // ignored by the effect, but still a call the editor hears about
    EXPECT_TRUE(editor->updatePending.load());
}

// Deleting the editor has to take it out of the effect: the pointer becomes null and the flags
// drop from 29 to 28. Otherwise effEditGetRect and setParameter would go through a dangling
// pointer, and closing the effect would delete the editor twice.
TEST(EditorOpcodes, AnEditorDestroyedFirstUnregisters) {
    auto* plain = new MaximizerEffect(&RecordingHost::callback);
    bool destroyed = false;
    auto* editor = new RecordingEditor(plain, &destroyed);
    HostedEffect effect(&plain->hostRecord);
    delete editor;
    EXPECT_EQ(plain->editor, nullptr);
    EXPECT_EQ(effect.record()->flags, 28);
    vst::ERect* rect = nullptr;
    EXPECT_EQ(effect.dispatch(vst::effEditGetRect, 0, 0, &rect), 0);
    effect.set(0, 0.5f);  // must not touch the freed editor
}

TEST(HostCalls, AutomationAppliesFirstThenTellsTheHost) {
    HostedEffect effect;
    auto* plain = static_cast<PluginBase*>(effect.record()->object);
    // Making the effect has already recorded the version question, so the list is emptied here for
    // the automation call to be the first entry.
    RecordingHost::clear();
    plain->automateParameter(1, 0.4f);
    EXPECT_EQ(effect.get(1), 0.4f);
    ASSERT_EQ(RecordingHost::calls.size(), 1u);
    const HostCall& call = RecordingHost::calls[0];
    EXPECT_TRUE(call.withEffect);
    EXPECT_EQ(call.opcode, vst::audioMasterAutomate);
    EXPECT_EQ(call.index, 1);
    EXPECT_EQ(call.opt, 0.4f);
    // The callback read this value while the call was still running. A read after
    // automateParameter returned could not tell whether the value was stored before or after the
    // host was told.
    EXPECT_EQ(call.appliedAtCall, 0.4f) << "the host must read the new value back";
}

TEST(HostCalls, EditIdleAndTheirOpcodes) {
    HostedEffect effect;
    auto* plain = static_cast<PluginBase*>(effect.record()->object);
    RecordingHost::clear();
    plain->beginEdit(2);
    plain->endEdit(2);
    plain->hostIdle();
    ASSERT_EQ(RecordingHost::calls.size(), 3u);
    // Compared with plain numbers rather than the named constants, so that a changed constant
    // would be caught here.
    EXPECT_EQ(RecordingHost::calls[0].opcode, 43);
    EXPECT_EQ(RecordingHost::calls[0].index, 2);
    EXPECT_EQ(RecordingHost::calls[1].opcode, 44);
    EXPECT_EQ(RecordingHost::calls[1].index, 2);
    EXPECT_EQ(RecordingHost::calls[2].opcode, 3);
    for (const HostCall& call : RecordingHost::calls) {
        EXPECT_TRUE(call.withEffect);
    }
}

// With no callback, automateParameter still stores the value, and the calls that only inform the
// host answer 0 instead of jumping through a null pointer.
TEST(HostCalls, WithoutHostCallbackEverythingStillApplies) {
    auto* plain = new MaximizerEffect(nullptr);
    HostedEffect effect(&plain->hostRecord);
    plain->automateParameter(0, 0.3f);
    EXPECT_EQ(effect.get(0), 0.3f);
    EXPECT_EQ(plain->beginEdit(0), 0);
    EXPECT_EQ(plain->endEdit(0), 0);
    EXPECT_EQ(plain->hostIdle(), 0);
}

}  // namespace
}  // namespace qm::test
