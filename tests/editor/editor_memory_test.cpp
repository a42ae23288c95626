// The editor's allocations: opening and closing a thousand times, with presses, meters and
// idles in between, leaves the heap as it found it, and so does the end of the effect.
#include <gtest/gtest.h>

#include "core/parameters.h"
#include "host/aeffect.h"
#include "platform/headless/headless.h"
#include "plugin/maximizer_edit_effect.h"
#include "tests/editor/counting_allocator.h"

namespace qm {
namespace {

namespace allocations = test::allocations;

intptr_t plainHost(vst::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    return opcode == vst::audioMasterVersion ? 2400 : 0;
}

void openIdleClose(vst::AEffect* record) {
    static int parent = 0;
    auto dispatch = [record](int32_t opcode) {
        return record->dispatcher(record, opcode, 0, 0, &parent, 0.0f);
    };
    ASSERT_EQ(dispatch(vst::effEditOpen), 1);
    platform::Window* window = headless::lastOpenedWindow();
    headless::advanceTicks(20);
    dispatch(vst::effEditIdle);
    record->setParameter(record, param::kInputPeakLeft, 0.5f);
    // The switch twice (back where it was) and the splash shown and hidden.
    for (const auto& at : {std::pair{147, 186}, {147, 186}, {90, 186}, {5, 5}}) {
        headless::setMouse(platform::kLeftButton, at.first, at.second);
        headless::sendMouseDown(window, at.first, at.second);
    }
    headless::advanceTicks(200);
    dispatch(vst::effEditIdle);
    dispatch(vst::effEditClose);
}

TEST(EditorMemory, AThousandOpensAndClosesDoNotGrowTheHeap) {
    headless::reset();
    // A first instance takes whatever the process keeps for good after a first use.
    vst::AEffect* first = VSTPluginMain(&plainHost);
    ASSERT_NE(first, nullptr);
    openIdleClose(first);
    first->dispatcher(first, vst::effClose, 0, 0, nullptr, 0.0f);

    const int64_t bytesBefore = allocations::liveBytes();
    const int64_t blocksBefore = allocations::liveBlocks();
    vst::AEffect* record = VSTPluginMain(&plainHost);
    ASSERT_NE(record, nullptr);
    openIdleClose(record);
    const int64_t bytes = allocations::liveBytes();
    const int64_t blocks = allocations::liveBlocks();
    for (int i = 0; i < 1000; ++i)
        openIdleClose(record);
    const int64_t bytesAfter = allocations::liveBytes();
    const int64_t blocksAfter = allocations::liveBlocks();
    EXPECT_EQ(bytesAfter, bytes);
    EXPECT_EQ(blocksAfter, blocks);
    EXPECT_EQ(headless::openWindows(), 0);

    record->dispatcher(record, vst::effClose, 0, 0, nullptr, 0.0f);
    EXPECT_EQ(allocations::liveBytes(), bytesBefore);
    EXPECT_EQ(allocations::liveBlocks(), blocksBefore);
}

}  // namespace
}  // namespace qm
