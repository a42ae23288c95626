// A failed editor creation: the entry frees the new effect and refuses, now and on every later
// call of this load of the library. A program of its own, because the refusal lasts for the
// life of the process.
#include <gtest/gtest.h>

#include "editor/maximizer_editor.h"
#include "host/aeffect.h"
#include "platform/headless/headless.h"
#include "plugin/maximizer_edit_effect.h"
#include "tests/editor/counting_allocator.h"

namespace qm {
namespace {

namespace allocations = test::allocations;

int gEntryCalls = 0;

// Arms the failure of the editor's allocation between the version question and the effect's
// construction.
intptr_t failingHost(vst::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    if (opcode != vst::audioMasterVersion)
        return 0;
    ++gEntryCalls;
    if (gEntryCalls == 1)
        allocations::failNextOfSize(sizeof(MaximizerEditor));
    return 2400;
}

TEST(EditorCreationFailure, MakesTheEntryRefuseForTheRestOfTheLoad) {
    static_assert(sizeof(MaximizerEditor) != sizeof(MaximizerEditEffect),
                  "the armed failure must hit the editor, not the effect");
    headless::reset();
    const int64_t bytesBefore = allocations::liveBytes();
    EXPECT_FALSE(editorCreationFailed.load());
    EXPECT_EQ(VSTPluginMain(&failingHost), nullptr);
    EXPECT_FALSE(allocations::failurePending()) << "the editor was never allocated";
    EXPECT_TRUE(editorCreationFailed.load());
    EXPECT_EQ(allocations::liveBytes(), bytesBefore) << "the refused effect was not freed";

    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(VSTPluginMain(&failingHost), nullptr);
    EXPECT_EQ(gEntryCalls, 4);
    EXPECT_EQ(allocations::liveBytes(), bytesBefore);
    EXPECT_EQ(headless::openWindows(), 0);
}

}  // namespace
}  // namespace qm
