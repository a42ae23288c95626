// The editor-owning effect the entry builds: the effect with an editor (flags 29), and every
// setParameter reaching the editor after the effect applied it, for every index.
#include <gtest/gtest.h>

#include "controls/frame_switch.h"
#include "controls/led_meter.h"
#include "tests/editor/editor_harness.h"

namespace qm::test {
namespace {

using EditEffect = EditorHarness;

TEST_F(EditEffect, IsTheEffectWithAnEditor) {
    EXPECT_EQ(record->flags, 29);
    EXPECT_EQ(effect().editor, static_cast<EditorBase*>(&editor()));
    EXPECT_EQ(record->numParams, 4);
    EXPECT_EQ(record->numPrograms, 5);
    EXPECT_EQ(record->numInputs, 2);
    EXPECT_EQ(record->numOutputs, 2);
    const float defaults[4] = {0.0f, 0.0f, 0.01f, 1.0f};
    for (int32_t i = 0; i < 4; ++i)
        EXPECT_EQ(getParameter(i), defaults[i]) << "parameter " << i;
    for (int32_t slot = 5; slot <= 10; ++slot)
        EXPECT_EQ(getParameter(slot), slot < 9 ? 0.0f : 1.0f) << "slot " << slot;
    EXPECT_EQ(dispatch(vst::effGetProgram), 0);
}

TEST_F(EditEffect, EverySetParameterReachesTheEditorWithTheAppliedValue) {
    ASSERT_TRUE(openEditor());
    // The editor shows what the effect stored, not what was sent.
    setParameter(param::kArc, 0.7f);
    EXPECT_EQ(editor().arcSwitch()->value(), 1.0f);
    setParameter(param::kOutputPeakLeft, 0.5f);
    EXPECT_NEAR(editor().meter(2)->value(), 0.7993f, 1e-4f);
    // Indices the effect ignores, and the metering switch, still reach the editor: they
    // refresh its meter stamp.
    for (int32_t index : {4, 11, 12, 13, 1000}) {
        headless::advanceTicks(3);
        setParameter(index, 1.0f);
        EXPECT_EQ(editor().lastMeterTicks(), platform::tickCount()) << "index " << index;
    }
}

}  // namespace
}  // namespace qm::test
