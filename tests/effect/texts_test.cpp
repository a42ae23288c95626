// Parameter names, labels and display texts, and the identity strings, as the host reads them.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>

#include "plugin/maximizer_effect.h"
#include "tests/effect/effect_host.h"

namespace qm::test {
namespace {

// Reads the effect's strings through HostedEffect, as a host would, and compares them with literal
// texts: displays after a set, the defaults of a new effect, names and labels, and the identity
// strings. The tests share no effect, so no value carries over from one to another. This run of
// '#' is what a text call is expected to return when the effect leaves the buffer alone, which
// tells silence from an empty string.
const std::string kUntouched(255, '#');

// The rows pin down the formulas. The first two parameters show value * -30 after clamping to
// 0..1, so 0.2 gives -6.0, 2.0 gives -30.0, and +0.0 gives a zero that keeps its minus sign. The
// third shows 10 + 990 * value, so 0.5 gives 505.0. The fourth is still Off at exactly 0.5.
TEST(ParameterTexts, DisplayShowsDerivedValuesTheMomentTheyAreSet) {
    struct Case {
        int32_t index;
        float value;
        const char* text;
    };
    // No block runs in between: the texts do not wait for the audio thread.
    const Case cases[] = {
        {0, 0.0f, "-0.0"},
        {0, 1.0f, "-30.0"},
        {0, 0.5f, "-15.0"},
        {0, 0.2f, "-6.0"},
        {0, 2.0f, "-30.0"},
        {1, 0.0f, "-0.0"},
        {1, 1.0f, "-30.0"},
        {1, 0.123f, "-3.7"},
        {2, 0.01f, "19.9"},
        {2, 1.0f, "1000.0"},
        {2, 0.0f, "10.0"},
        {2, 0.5f, "505.0"},
        {2, -3.0f, "10.0"},
        {3, 0.7f, "On"},
        {3, 0.5f, "Off"},
        {3, 1.0f, "On"},
        {3, 0.0f, "Off"},
        // -0.0 is kept, and -0.0 * -30 is +0.0; a negative value is clamped to +0.0.
        {0, -0.0f, "0.0"},
        {1, -0.0f, "0.0"},
        {0, -0.5f, "-0.0"},
        {1, -1e-30f, "-0.0"},
        {2, -0.0f, "10.0"},
        // NaN: ignored for the first three, so the defaults show; ARC's rule turns it off.
        {0, std::numeric_limits<float>::quiet_NaN(), "-0.0"},
        {2, std::numeric_limits<float>::quiet_NaN(), "19.9"},
        {3, std::numeric_limits<float>::quiet_NaN(), "Off"},
    };
    for (const Case& c : cases) {
        // A fresh effect per case matters for the NaN rows: an ignored value leaves the old one
        // showing, and that is the default only if no earlier case has changed it.
        HostedEffect effect;
        effect.set(c.index, c.value);
        EXPECT_EQ(effect.display(c.index), c.text) << "index " << c.index << " value " << c.value;
    }
}

TEST(ParameterTexts, NewEffectDisplaysTheDefaultProgram) {
    HostedEffect effect;
    EXPECT_EQ(effect.display(0), "-0.0");
    EXPECT_EQ(effect.display(1), "-0.0");
    // 19.9 is the display of 0.01: 10 + 990 * 0.01.
    EXPECT_EQ(effect.display(2), "19.9");
    EXPECT_EQ(effect.display(3), "On");
}

TEST(ParameterTexts, NamesAndLabelsAndBuffersLeftAloneOutsideTheTable) {
    HostedEffect effect;
    const char* names[] = {"Threshold", "MaxOutput", "ReleaseTime", "ARC"};
    // The null entry stands for a parameter without a label: the call must then write nothing at
    // all, not an empty string.
    const char* labels[] = {"dB", "dB", "ms", nullptr};
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(effect.text(vst::effGetParamName, i), names[i]);
        EXPECT_EQ(effect.text(vst::effGetParamLabel, i), labels[i] ? labels[i] : kUntouched) << i;
    }
    // -1 and 4 lie directly outside the four parameters on either side; the larger indices lie
    // further out.
    for (int32_t i : {-1, 4, 5, 12, 1000}) {
        for (int32_t opcode :
             {vst::effGetParamName, vst::effGetParamLabel, vst::effGetParamDisplay}) {
            EXPECT_EQ(effect.text(opcode, i), kUntouched) << "opcode " << opcode << " index " << i;
        }
    }
}

TEST(ParameterTexts, IdentityStringsAnswerOne) {
    HostedEffect effect;
    struct Case {
        int32_t opcode;
        const char* text;
    };
    const Case cases[] = {{vst::effGetEffectName, "Quarnel Maximizer"},
                          {vst::effGetVendorString, "Tindervale"},
                          {vst::effGetProductString, "Quarnel Maximizer"}};
    for (const Case& c : cases) {
        char buffer[64] = {};
        // The return value tells the host whether a text was written, so it is 1 with a buffer and
        // 0 when there is nowhere to write.
        EXPECT_EQ(effect.dispatch(c.opcode, 0, 0, buffer), 1);
        EXPECT_STREQ(buffer, c.text);
        EXPECT_EQ(effect.dispatch(c.opcode, 0, 0, nullptr), 0) << "no buffer, no answer";
    }
}

TEST(ParameterTexts, EveryTextFitsTheBufferSizeItIsWrittenFor) {
    // Extreme values give the widest texts; nothing may be written past the terminator.
    HostedEffect effect;
    effect.set(0, 1.0f);
    effect.set(1, 1.0f);
    effect.set(2, 1.0f);
    struct Case {
        int32_t opcode;
        int32_t index;
        size_t bytes;  // the buffer the text is written for, terminator included
    };
    const Case cases[] = {
        {vst::effGetParamDisplay, 0, vst::kMaxParamStrLen},
        {vst::effGetParamDisplay, 1, vst::kMaxParamStrLen},
        {vst::effGetParamDisplay, 2, vst::kMaxParamStrLen},
        {vst::effGetParamDisplay, 3, vst::kMaxParamStrLen},
        {vst::effGetParamLabel, 0, vst::kMaxParamStrLen},
        {vst::effGetParamLabel, 2, vst::kMaxParamStrLen},
        {vst::effGetParamName, 2, 12},  // "ReleaseTime"
        {vst::effGetProgramName, 0, vst::kMaxProgNameLen},
        {vst::effGetEffectName, 0, vst::kMaxEffectNameLen},
        {vst::effGetVendorString, 0, vst::kMaxVendorStrLen},
        {vst::effGetProductString, 0, vst::kMaxProductStrLen},
    };
    for (const Case& c : cases) {
        const std::string text = effect.text(c.opcode, c.index);
        // Strictly less leaves room for the terminator: "ReleaseTime" has 11 characters and fits
        // its 12 bytes.
        EXPECT_LT(text.size(), c.bytes) << "opcode " << c.opcode << " index " << c.index;
        // None of the expected texts contains '#', so finding one means that leftover fill was
        // read back.
        EXPECT_EQ(text.find('#'), std::string::npos) << text;
    }
}

}  // namespace
}  // namespace qm::test
