// The library entry and a new effect as a host first sees it: refusal, the record's values,
// the construction state, the editor-failure flag and the exported names of the built library.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "plugin/maximizer_effect.h"
#include "tests/effect/allocation_counter.h"
#include "tests/effect/effect_host.h"
#include "tests/effect/state_compare.h"

namespace qm::test {
namespace {

// Checks what a host gets from VSTPluginMain: when it returns null, what the record holds and in
// which state a new effect starts. The tests of refused calls compare this thread's allocation
// counts before and after, which works only if the recording itself allocates nothing in between.
// When QM_PLUGIN_PATH is defined, the built library is loaded as well, to try both of its entry
// names and to look for symbols it must not export.
constexpr int32_t kPublicFlags =
    vst::effFlagsHasVu | vst::effFlagsCanMono | vst::effFlagsCanReplacing;

TEST(Entry, HostAnsweringVersionZeroGetsNullAndNothingIsBuilt) {
    // Goes back to 2400 when the test is left, even by a failed ASSERT, so that later tests are
    // not refused too.
    VersionAnswer refuse(0);
    RecordingHost::clear();
    RecordingHost::calls.reserve(16);  // the recording itself must not count
    const int64_t allocationsBefore = allocationCount();
    EXPECT_EQ(VSTPluginMain(&RecordingHost::callback), nullptr);
    EXPECT_EQ(allocationCount(), allocationsBefore);
    ASSERT_EQ(RecordingHost::calls.size(), 1u);
    const HostCall& asked = RecordingHost::calls[0];
    // The version is asked before an effect exists, so the callback gets a null effect.
    EXPECT_FALSE(asked.withEffect);
    EXPECT_EQ(asked.opcode, vst::audioMasterVersion);
    EXPECT_EQ(asked.index, 0);
    EXPECT_EQ(asked.value, 0);
    EXPECT_EQ(asked.opt, 0.0f);
}

TEST(Entry, NullHostCallbackGetsNull) {
    EXPECT_EQ(VSTPluginMain(nullptr), nullptr);
}

TEST(Entry, RecordCarriesTheIdentityAndLayoutHostsRead) {
    HostedEffect effect;
    const vst::AEffect* r = effect.record();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->magic, 0x56737450);
    EXPECT_EQ(r->numPrograms, 5);
    EXPECT_EQ(r->numParams, 4);
    EXPECT_EQ(r->numInputs, 2);
    EXPECT_EQ(r->numOutputs, 2);
    // The factory may add an editor; everything else is fixed.
    EXPECT_EQ(r->flags & ~vst::effFlagsHasEditor, kPublicFlags);
    EXPECT_EQ(r->initialDelay, 0);
    EXPECT_EQ(r->realQualities, 0);
    EXPECT_EQ(r->offQualities, 0);
    EXPECT_EQ(r->reserved1, 0);
    EXPECT_EQ(r->reserved2, 0);
    EXPECT_EQ(r->ioRatio, 1.0f);
    EXPECT_EQ(r->uniqueID, 0x517A346B);  // 'Qz4k', first character in the top byte
    EXPECT_EQ(r->version, 1);
    EXPECT_EQ(r->user, nullptr);
    EXPECT_NE(r->dispatcher, nullptr);
    EXPECT_NE(r->process, nullptr);
    EXPECT_NE(r->processReplacing, nullptr);
    EXPECT_NE(r->setParameter, nullptr);
    EXPECT_NE(r->getParameter, nullptr);
    EXPECT_EQ(r->processDoubleReplacing, nullptr);
    for (char c : r->future) {
        EXPECT_EQ(c, 0);
    }
    EXPECT_EQ(PluginBase::fromRecord(effect.record()), r->object);
}

TEST(Entry, EffectWithoutEditorHasFlags28) {
    auto* plain = new MaximizerEffect(&RecordingHost::callback);
    // Wrapping an effect built directly goes round the factory, which may add an editor. The
    // wrapper's effClose deletes the effect, so the test must not.
    HostedEffect effect(&plain->hostRecord);
    EXPECT_EQ(effect.record()->flags, 28);
    EXPECT_EQ(plain->editor, nullptr);
    EXPECT_EQ(effect.dispatch(vst::effEditGetRect), 0);
}

TEST(Entry, NewEffectStartsOnProgramZeroWithDefaults) {
    HostedEffect effect;
    EXPECT_EQ(effect.dispatch(vst::effGetProgram), 0);
    // Indexes 0 to 3 are the public parameters with the values of program 0. The rest are beyond
    // numParams yet still readable, and of those only 9 and 10 start at 1.
    const float expected[13] = {0.0f, 0.0f, 0.01f, 1.0f, 0.0f, 0.0f, 0.0f,
                                0.0f, 0.0f, 1.0f,  1.0f, 0.0f, 0.0f};
    for (int32_t i = 0; i < 13; ++i) {
        EXPECT_EQ(effect.get(i), expected[i]) << "index " << i;
    }
    auto* plain = static_cast<MaximizerEffect*>(effect.record()->object);
    EXPECT_EQ(plain->sampleRate, 44100.0f);
    EXPECT_EQ(plain->blockSize, 1024);
    EXPECT_EQ(plain->meteringEnabled, 0);
}

TEST(Entry, ConstructionSetsTheRateThenProgramZeroThenResets) {
    // setSampleRate(44100), setThreshold(0), program 0 through setParameter, then mainsOff's
    // reset: the reset's count is the program's 19.9 ms, not setSampleRate's 10 ms.
    auto* plain = new MaximizerEffect(&RecordingHost::callback);
    HostedEffect effect(&plain->hostRecord);
    LimiterState expected;
    expected.setSampleRate(44100.0f);
    expected.setThreshold(0.0f);
    // This repeat is program 0's own threshold, following the one set by the constructor. The
    // sequence copies each construction step, so the comparison also covers what a step leaves
    // behind.
    expected.setThreshold(0.0f);
    expected.setMaxOutput(0.0f);
    expected.setReleaseTime(0.01f);
    expected.setArc(true);
    expected.reset();
    expectSameState(plain->audioLimiter(), expected);
    // Fixed numbers are checked as well, since comparing two LimiterState objects would still pass
    // if both went wrong in the same way.
    EXPECT_EQ(plain->audioLimiter().releaseSteps, 1754);
    EXPECT_EQ(plain->audioLimiter().stepsLeft, 1754);
    EXPECT_EQ(plain->audioLimiter().releasing, 1);
    EXPECT_EQ(plain->audioLimiter().arcEnabled, 1);
    EXPECT_EQ(plain->audioLimiter().makeupGain, 1.0f);
}

TEST(Entry, FailedEditorMakesEveryLaterCallRefuseAndFreesTheEffect) {
    editorCreationFailed.store(true);
    RecordingHost::clear();
    // Without spare room the list could allocate while recording, with no matching free, and the
    // balance checked below would not hold.
    RecordingHost::calls.reserve(16);
    // The second round shows that the flag outlasts a refused call: VSTPluginMain does not clear
    // it.
    for (int call = 0; call < 2; ++call) {
        const int64_t allocations = allocationCount();
        const int64_t frees = freeCount();
        EXPECT_EQ(VSTPluginMain(&RecordingHost::callback), nullptr) << "call " << call;
        EXPECT_GT(allocationCount(), allocations) << "an effect was built";
        // Equal differences mean that as many blocks were freed as were allocated during the call,
        // so nothing of the effect is left behind.
        EXPECT_EQ(allocationCount() - allocations, freeCount() - frees) << "and destroyed";
    }
    // The flag is global, so leaving it set would make later VSTPluginMain calls in this process
    // return null. The checks above are EXPECTs, so this line is reached even when they fail.
    editorCreationFailed.store(false);
}

#ifdef QM_PLUGIN_PATH
// The built plug-in library as a Linux host loads it.
TEST(PluginLibrary, ExportsBothEntryNamesAndHidesEverythingElse) {
    // RTLD_NOW resolves the symbols at once, so an unresolved function fails here and not in a
    // later call. RTLD_LOCAL keeps the library's names out of the global scope.
    void* library = dlopen(QM_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    using Entry = vst::AEffect* (*)(vst::HostCallback);
    for (const char* name : {"VSTPluginMain", "main"}) {
        SCOPED_TRACE(name);
        auto entry = reinterpret_cast<Entry>(dlsym(library, name));
        ASSERT_NE(entry, nullptr);
        vst::AEffect* record = entry(&RecordingHost::callback);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->magic, vst::kEffectMagic);
        EXPECT_EQ(record->uniqueID, vst::fourCharCode('Q', 'z', '4', 'k'));
        EXPECT_EQ(record->flags & ~vst::effFlagsHasEditor, kPublicFlags);
        char name_[64] = {};
        EXPECT_EQ(record->dispatcher(record, vst::effGetEffectName, 0, 0, name_, 0.0f), 1);
        EXPECT_STREQ(name_, "Quarnel Maximizer");
        record->setParameter(record, 0, 0.5f);
        EXPECT_EQ(record->getParameter(record, 0), 0.5f);
        // Each effect has to be closed before dlclose, because its code, including the destructor,
        // lives in the library.
        EXPECT_EQ(record->dispatcher(record, vst::effClose, 0, 0, nullptr, 0.0f), 1);
    }
    // The two mangled names are qm::editorCreationFailed and qm::PluginBase::fromRecord. dlsym
    // would find them if the library were built with default symbol visibility.
    for (const char* hidden : {"qmEntryAsMain", "_ZN2qm20editorCreationFailedE",
                               "_ZN2qm10PluginBase10fromRecordEPNS_3vst7AEffectE"}) {
        EXPECT_EQ(dlsym(library, hidden), nullptr) << hidden;
    }
    dlclose(library);
}
#endif

}  // namespace
}  // namespace qm::test
