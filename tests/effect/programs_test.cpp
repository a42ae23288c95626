// Programs through the dispatcher: selection, in-place edits, numbers out of range, the
// sample-rate change re-applying the current program, and program names.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "plugin/maximizer_effect.h"
#include "tests/effect/effect_host.h"

namespace qm::test {
namespace {

// Program 2 is picked so that an edit landing in program 0 would show. The loop visits 2 last,
// which proves that the edit is kept in the program itself and comes back when it is selected
// again; the other four must still hold the default Threshold, 0.0.
TEST(Programs, EditsChangeOnlyTheCurrentProgram) {
    HostedEffect effect;
    effect.dispatch(vst::effSetProgram, 0, 2);
    EXPECT_EQ(effect.dispatch(vst::effGetProgram), 2);
    effect.set(0, 0.5f);
    for (int32_t p : {0, 1, 3, 4, 2}) {
        effect.dispatch(vst::effSetProgram, 0, p);
        EXPECT_EQ(effect.get(0), p == 2 ? 0.5f : 0.0f) << "program " << p;
    }
    effect.dispatch(vst::effSetProgram, 0, 0);
    EXPECT_EQ(effect.get(0), 0.0f);
}

TEST(Programs, SelectingAppliesAllFourStoredValues) {
    // The raw pointer is kept beside the hosted effect so that the test can look at
    // audioLimiter(), which the host interface doesn't reach. The test itself never deletes it.
    auto* plain = new MaximizerEffect(&RecordingHost::callback);
    HostedEffect effect(&plain->hostRecord);
    effect.dispatch(vst::effSetProgram, 0, 1);
    // Three different values, so that two swapped parameters would show; the last, 0.0, turns ARC
    // off.
    const float stored[4] = {0.1f, 0.2f, 0.3f, 0.0f};
    for (int32_t i = 0; i < 4; ++i) {
        effect.set(i, stored[i]);
    }
    // Leaving and coming back makes the values come from the stored program instead of being left
    // over from the edits above.
    effect.dispatch(vst::effSetProgram, 0, 0);
    effect.dispatch(vst::effSetProgram, 0, 1);
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(effect.get(i), stored[i]) << i;
    }
    // A block has to run before the limiter is looked at, even one without frames, because the
    // selection is checked here on the audio side.
    effect.emptyBlock();
    // Stored 0.1 means -3 dB and 0.2 means -6 dB. The same float product is written out because
    // EXPECT_EQ compares exactly.
    EXPECT_EQ(plain->audioLimiter().thresholdDb, 0.1f * -30.0f);
    EXPECT_EQ(plain->audioLimiter().maxOutputDb, 0.2f * -30.0f);
    EXPECT_EQ(plain->audioLimiter().arcEnabled, 0);
}

// Returns copies in call order. RecordingHost::calls is shared by all effects and tests, so a test
// has to clear it first for the result to mean anything.
std::vector<HostCall> callsWith(int32_t opcode) {
    std::vector<HostCall> found;
    for (const HostCall& call : RecordingHost::calls) {
        if (call.opcode == opcode) {
            found.push_back(call);
        }
    }
    return found;
}

TEST(Programs, AChangeAsksTheHostToReadTheValuesAgainOnceTheyAreApplied) {
    RecordingHost::clear();
    HostedEffect effect;
    EXPECT_TRUE(callsWith(vst::audioMasterUpdateDisplay).empty()) << "not while being made";
    // The edit makes the two programs differ: a request sent before program 1 was applied would
    // record 0.5 in appliedAtCall instead of 0.0.
    effect.set(0, 0.5f);  // program 0; program 1 keeps the default Threshold 0.0
    RecordingHost::clear();
    effect.dispatch(vst::effSetProgram, 0, 1);
    // The count covers all opcodes, so an automation report for even one of the four values would
    // fail here.
    ASSERT_EQ(RecordingHost::calls.size(), 1u) << "one request, and no automation reports";
    const HostCall& call = RecordingHost::calls[0];
    EXPECT_EQ(call.opcode, vst::audioMasterUpdateDisplay);
    EXPECT_TRUE(call.withEffect);
    EXPECT_EQ(call.appliedAtCall, 0.0f) << "the host must read the program's value";

    // Nothing moved for the host: no request.
    RecordingHost::clear();
    // None of these steps selects another program: a new sample rate, two numbers out of range,
    // switching off and a plain edit. Only the display request is looked for, as other calls to
    // the host are allowed.
    effect.dispatch(vst::effSetSampleRate, 0, 0, nullptr, 48000.0f);
    effect.dispatch(vst::effSetProgram, 0, 5);
    effect.dispatch(vst::effSetProgram, 0, -1);
    effect.dispatch(vst::effMainsChanged, 0, 0);
    effect.set(1, 0.25f);
    EXPECT_TRUE(callsWith(vst::audioMasterUpdateDisplay).empty());

    // Without a host callback a program change just applies.
    MaximizerEffect alone(nullptr);
    // selectProgram has to manage without a callback to send the request to. 0.01 is the default
    // Release Time, 19.9 ms.
    alone.selectProgram(2);
    EXPECT_EQ(alone.getParameter(2), 0.01f);
}

TEST(Programs, NumbersOutsideZeroToFourAreIgnored) {
    HostedEffect effect;
    // Program 3 with an edited value is the state to keep: falling back to program 0, or clamping
    // to 4, would change both the number and the value.
    effect.dispatch(vst::effSetProgram, 0, 3);
    effect.set(1, 0.75f);
    // The check has to be made on the full intptr_t. Cut to 32 bits, the last number would become
    // 2 and the minimum 0, both valid programs.
    const intptr_t numbers[] = {-1,
                                5,
                                6,
                                1000,
                                std::numeric_limits<intptr_t>::min(),
                                std::numeric_limits<intptr_t>::max(),
                                static_cast<intptr_t>(INT64_C(1) << 32 | 2)};
    for (intptr_t n : numbers) {
        EXPECT_EQ(effect.dispatch(vst::effSetProgram, 0, n), 0);
        EXPECT_EQ(effect.dispatch(vst::effGetProgram), 3) << n;
        EXPECT_EQ(effect.get(1), 0.75f) << n;
    }
}

TEST(Programs, SampleRateChangeReappliesTheCurrentProgramNotProgramZero) {
    auto* plain = new MaximizerEffect(&RecordingHost::callback);
    HostedEffect effect(&plain->hostRecord);
    effect.dispatch(vst::effSetProgram, 0, 3);
    // Both values differ from the defaults (0.01 and ARC on), so reapplying program 0 by mistake
    // would show in the values and in the limiter.
    effect.set(2, 1.0f);
    effect.set(3, 0.0f);
    effect.dispatch(vst::effSetSampleRate, 0, 0, nullptr, 48000.0f);
    EXPECT_EQ(effect.dispatch(vst::effGetProgram), 3);
    EXPECT_EQ(effect.get(2), 1.0f);
    EXPECT_EQ(effect.get(3), 0.0f);
    effect.emptyBlock();
    EXPECT_EQ(plain->audioLimiter().releaseSteps, 96000);  // 1000 ms at 48 kHz, both channels
    EXPECT_EQ(plain->audioLimiter().arcEnabled, 0);
}

TEST(ProgramNames, AllStartAsDefaultAndOnlyZeroToFourAnswer) {
    HostedEffect effect;
    EXPECT_EQ(effect.text(vst::effGetProgramName), "Default");
    struct Case {
        int32_t index;
        intptr_t category;
        intptr_t answer;
    };
    // The category must not matter: -1 and 7 answer like 0. Only the index decides, and negative
    // ones are refused like 5.
    const Case cases[] = {
        {0, 0, 1}, {1, -1, 1}, {2, 7, 1},  {3, 0, 1},
        {4, 0, 1}, {5, 0, 0},  {-1, 0, 0}, {std::numeric_limits<int32_t>::min(), 0, 0}};
    for (const Case& c : cases) {
        char buffer[32];
        // The filler shows whether a refused index left the buffer alone. The terminator in the
        // last byte keeps the std::string below inside the buffer, giving 31 filler characters
        // when nothing was written.
        std::memset(buffer, '#', sizeof buffer);
        buffer[31] = '\0';
        EXPECT_EQ(effect.dispatch(vst::effGetProgramNameIndexed, c.index, c.category, buffer),
                  c.answer)
            << c.index;
        EXPECT_EQ(std::string(buffer), c.answer == 1 ? "Default" : std::string(31, '#')) << c.index;
    }
}

TEST(ProgramNames, RenamingChangesOnlyTheCurrentProgram) {
    HostedEffect effect;
    effect.dispatch(vst::effSetProgram, 0, 2);
    char name[] = "Crunch";
    // The answer is 0 although the name is taken, so success can only be seen by reading the name
    // back.
    EXPECT_EQ(effect.dispatch(vst::effSetProgramName, 0, 0, name), 0);
    EXPECT_EQ(effect.text(vst::effGetProgramName), "Crunch");
    for (int32_t p = 0; p < 5; ++p) {
        char buffer[24] = {};
        effect.dispatch(vst::effGetProgramNameIndexed, p, 0, buffer);
        EXPECT_STREQ(buffer, p == 2 ? "Crunch" : "Default") << p;
    }
    effect.dispatch(vst::effSetProgram, 0, 0);
    EXPECT_EQ(effect.text(vst::effGetProgramName), "Default");
    effect.dispatch(vst::effSetProgram, 0, 2);
    EXPECT_EQ(effect.text(vst::effGetProgramName), "Crunch");
}

TEST(ProgramNames, LongNamesAreCutTo23CharactersAndNullIsIgnored) {
    const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    struct Case {
        size_t length;
        size_t kept;
    };
    // 22, 23 and 24 lie around the limit. Length 0 shows that an empty name is accepted and
    // replaces "Default".
    const Case cases[] = {{0, 0}, {1, 1}, {22, 22}, {23, 23}, {24, 23}, {60, 23}};
    for (const Case& c : cases) {
        HostedEffect effect;
        const std::string name = letters.substr(0, c.length);
        effect.dispatch(vst::effSetProgramName, 0, 0, const_cast<char*>(name.c_str()));
        // The whole text written, terminator included, fits the host's 24 bytes.
        EXPECT_EQ(effect.text(vst::effGetProgramName), letters.substr(0, c.kept)) << c.length;
        char indexed[64];
        // With the filler, a 60-character name must leave its terminator at byte 23 and byte 24
        // untouched.
        std::memset(indexed, '#', sizeof indexed);
        effect.dispatch(vst::effGetProgramNameIndexed, 0, 0, indexed);
        EXPECT_EQ(indexed[c.kept], '\0');
        EXPECT_EQ(indexed[24], '#') << "wrote past the 24-byte name";
    }
    HostedEffect effect;
    EXPECT_EQ(effect.dispatch(vst::effSetProgramName, 0, 0, nullptr), 0);
    EXPECT_EQ(effect.dispatch(vst::effGetProgramName, 0, 0, nullptr), 0);
    EXPECT_EQ(effect.dispatch(vst::effGetProgramNameIndexed, 0, 0, nullptr), 0);
    EXPECT_EQ(effect.text(vst::effGetProgramName), "Default");
}

TEST(ProgramNames, UnterminatedHostTextIsReadNoFurtherThan23Bytes) {
    // A host that hands a name without terminator: nothing past the 23rd byte is read. The
    // buffer sits at the end of a page-sized block so that overreading shows under ASan.
    HostedEffect effect;
    std::vector<char> block(4096, 'x');
    // The name starts at offset 4073 and ends with the block, so a 24th byte would already lie
    // outside the allocation.
    char* name = block.data() + block.size() - 23;
    effect.dispatch(vst::effSetProgramName, 0, 0, name);
    EXPECT_EQ(effect.text(vst::effGetProgramName), std::string(23, 'x'));
}

}  // namespace
}  // namespace qm::test
