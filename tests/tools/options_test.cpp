// quarnel-host's command-line parsing: numbers, options, --param resolution, output formats.
#include <gtest/gtest.h>

#include "tools/host/cli/options.h"
#include "tools/host/files/audio_file.h"

namespace qm::cli {
namespace {

// Normalized values are plain decimal text that must be consumed whole: a blank on either side or
// a trailing letter refuses it. Spellings that C's strtod would take, such as nan, inf and the
// hexadecimal 0x1p-1, are refused too.
TEST(HostNumbers, NormalizedValuesAcceptOnlyFiniteDecimalsFromZeroToOne) {
    struct Case {
        const char* text;
        bool ok;
        // Compared when ok is true; the 0 in the refused rows is a filler.
        float value;
    };
    const Case cases[] = {
        {"0", true, 0.0f},    {"1", true, 1.0f},      {"0.25", true, 0.25f}, {".5", true, 0.5f},
        {"5e-1", true, 0.5f}, {"1.0000", true, 1.0f}, {"", false, 0},        {"abc", false, 0},
        {"0.5x", false, 0},   {" 0.5", false, 0},     {"1.0001", false, 0},  {"-0.1", false, 0},
        {"nan", false, 0},    {"inf", false, 0},      {"0x1p-1", false, 0},  {"1e999", false, 0},
        {"0.5 ", false, 0},   {"--1", false, 0},
    };
    for (const Case& c : cases) {
        // -7 lies outside 0 to 1, so no accepted text can produce it. After a refusal it tells an
        // untouched value from one reset to 0.
        float value = -7.0f;
        EXPECT_EQ(parseNormalized(c.text, value), c.ok) << '"' << c.text << '"';
        if (c.ok) {
            // Exact comparison works because 0, 0.25, 0.5 and 1 all have exact binary float
            // values. A new row such as 0.1 needs the same rounding on both sides.
            EXPECT_EQ(value, c.value) << c.text;
        } else {
            EXPECT_EQ(value, -7.0f) << "a failed parse must leave the value alone: " << c.text;
        }
    }
}

TEST(HostNumbers, IntegersRejectSignsBlanksFractionsAndOverflow) {
    int64_t value = 0;
    // Both ends of the range belong to it: 65536 passes here, while 0 and 65537 are refused below.
    EXPECT_TRUE(parseInteger("512", 1, 65536, value));
    EXPECT_EQ(value, 512);
    EXPECT_TRUE(parseInteger("65536", 1, 65536, value));
    // 5.0 and 1e3 are whole numbers in value but not in plain digits. The twenty nines exceed the
    // largest int64_t, about 9.2e18, and must be refused, not wrapped into the range.
    for (const char* bad :
         {"0", "65537", "", "+5", " 5", "5 ", "5.0", "1e3", "-1", "99999999999999999999", "x"}) {
        EXPECT_FALSE(parseInteger(bad, 1, 65536, value)) << bad;
    }
    // A minus sign is legal where the range reaches below zero; "-1" failed above because 1 to
    // 65536 does not.
    EXPECT_TRUE(parseInteger("-3", -5, 5, value));
    EXPECT_EQ(value, -3);
}

TEST(HostRunOptions, ParsesBothOptionFormsAndKeepsPositionalsInOrder) {
    RunOptions options;
    std::string error;
    ASSERT_TRUE(parseRunOptions(
        {"--param", "Threshold=0.2", "in.wav", "--param=ARC=0", "--block=64", "--program", "3",
         "out.flac", "--metering", "--bits", "16", "--", "--odd-name.so"},
        options, error))
        << error;
    // --param accumulates in the order given, whichever of the two forms each one used.
    EXPECT_EQ(options.params, (std::vector<std::string>{"Threshold=0.2", "ARC=0"}));
    EXPECT_EQ(options.blockSize, 64);
    EXPECT_EQ(options.program, 3);
    EXPECT_EQ(options.bits, 16);
    EXPECT_TRUE(options.metering);
    EXPECT_FALSE(options.verbose);
    // Options between the positionals do not disturb their order. The bare -- is dropped and ends
    // option reading, so --odd-name.so becomes a file name and not an unknown option.
    EXPECT_EQ(options.positionals,
              (std::vector<std::string>{"in.wav", "out.flac", "--odd-name.so"}));
}

TEST(HostRunOptions, RejectsMalformedOptionsWithAReason) {
    struct Case {
        std::vector<std::string> args;
        // A fragment the message has to contain, so its wording can change around it.
        const char* reasonPart;
    };
    // The block size runs from 1 to 65536, so 0 and 65537 sit just outside it. --bits 20 is a
    // well-formed number but no supported depth.
    const Case cases[] = {
        {{"--block", "0"}, "--block"},
        {{"--block", "65537"}, "--block"},
        {{"--block", "abc"}, "--block"},
        {{"--block"}, "needs a value"},
        {{"--program", "-1"}, "--program"},
        {{"--program", "two"}, "--program"},
        {{"--param", "Threshold"}, "NAME=VALUE"},
        {{"--bits", "20"}, "--bits"},
        {{"--metering=1"}, "no value"},
        {{"--frobnicate"}, "unknown option"},
        {{"-x"}, "unknown option"},
    };
    for (const Case& c : cases) {
        RunOptions options;
        // Stands for a setting the caller already had. It equals none of the values in the rows,
        // so a block size stored before the refusal would show.
        options.blockSize = 99;
        std::string error;
        EXPECT_FALSE(parseRunOptions(c.args, options, error)) << c.args[0];
        EXPECT_NE(error.find(c.reasonPart), std::string::npos) << c.args[0] << ": " << error;
        EXPECT_EQ(options.blockSize, 99) << "nothing is half-applied";
    }
}

// The one parser behind every verb: both value forms, "--" and "-", and refusals that leave
// the caller's record alone because nothing but the scratch record was bound.
TEST(HostOptionTable, ReadsBothFormsEndsAtDoubleDashAndRefusesMisuse) {
    // count and number start at values inside their ranges but different from those parsed below,
    // so a field that was not written cannot pass for a parsed one.
    struct Scratch {
        bool flag = false;
        std::string text;
        std::vector<std::string> texts;
        int32_t count = 7;
        double number = 0.5;
        std::vector<std::string> positionals;
    };
    // Builds a new table for every call, because the declarations are bound to the fields of the
    // record passed in. The last argument of integer and number is the phrase a refusal quotes: "a
    // count from 1 to 9" becomes "--count needs a count from 1 to 9, got '0'".
    auto parse = [](const std::vector<std::string>& args, Scratch& s, std::string& error) {
        OptionTable table;
        table.flag("--flag", s.flag)
            .text("--text", s.text)
            .texts("--each", s.texts)
            .integer("--count", 1, 9, s.count, "a count from 1 to 9")
            .number("--number", 0.0, 1.0, s.number, "a fraction");
        return table.parse(args, s.positionals, error);
    };

    Scratch s;
    std::string error;
    // The second --each takes the next argument, --y, as its value although it looks like an
    // option. After the bare --, --flag and -z are positionals.
    ASSERT_TRUE(parse({"a", "--text", "first", "--each=x", "-", "--count=3", "--text=last",
                       "--flag", "--each", "--y", "--number", "1", "--", "--flag", "-z"},
                      s, error))
        << error;
    EXPECT_TRUE(s.flag);
    EXPECT_EQ(s.text, "last") << "a repeated option keeps the last";
    EXPECT_EQ(s.texts, (std::vector<std::string>{"x", "--y"})) << "a value may start with --";
    EXPECT_EQ(s.count, 3);
    EXPECT_EQ(s.number, 1.0);
    // A lone - is a positional, not an option without a name; the -- itself is not kept.
    EXPECT_EQ(s.positionals, (std::vector<std::string>{"a", "-", "--flag", "-z"}));

    struct Case {
        std::vector<std::string> args;
        const char* reason;
    };
    // An empty value after = is refused like a missing one. There are no short options: -count is
    // unknown as a whole and not a spelling of --count.
    const Case cases[] = {
        {{"--flag=1"}, "--flag takes no value"},
        {{"--text"}, "--text needs a value"},
        {{"--text="}, "--text needs a value"},
        {{"--count", "0"}, "--count needs a count from 1 to 9, got '0'"},
        {{"--count=x"}, "--count needs a count from 1 to 9, got 'x'"},
        {{"--number", "nan"}, "--number needs a fraction, got 'nan'"},
        {{"--other=1"}, "unknown option '--other'"},
        {{"-c"}, "unknown option '-c'"},
        {{"-count"}, "unknown option '-count'"},
    };
    for (const Case& c : cases) {
        Scratch failed;
        std::string reason;
        EXPECT_FALSE(parse(c.args, failed, reason)) << c.args[0];
        // The whole message is compared here, so changing a refusal's wording means changing these
        // rows.
        EXPECT_EQ(reason, c.reason) << c.args[0];
    }
}

class ParameterResolution : public ::testing::Test {
  protected:
    // A name's position is its parameter index. The blanks around ReleaseTime are deliberate:
    // names have to match, and be listed, without them.
    const std::vector<std::string> names_{"Threshold", "MaxOutput", " ReleaseTime ", "ARC"};
};

TEST_F(ParameterResolution, MatchesNamesInAnyCaseAndIndicesInOrder) {
    std::vector<ParameterSetting> settings;
    std::string error;
    // "3=0" selects ARC by index, and "0=0.75" sets Threshold a second time. Both Threshold
    // settings stay in the list, in order, so five assignments give five settings.
    ASSERT_TRUE(resolveParameterSettings(
        {"threshold=0.2", "MAXOUTPUT=1", "releasetime=0.5", "3=0", "0=0.75"}, names_, settings,
        error))
        << error;
    ASSERT_EQ(settings.size(), 5u);
    const int32_t indices[] = {0, 1, 2, 3, 0};
    const float values[] = {0.2f, 1.0f, 0.5f, 0.0f, 0.75f};
    for (size_t i = 0; i < settings.size(); ++i) {
        EXPECT_EQ(settings[i].index, indices[i]);
        EXPECT_EQ(settings[i].value, values[i]);
    }
}

TEST_F(ParameterResolution, FailsOnUnknownNamesIndicesAndValues) {
    struct Case {
        const char* assignment;
        const char* reasonPart;
    };
    // Index 4 is one past the last of the four names. A missing value and a missing name are
    // refused for different reasons.
    const Case cases[] = {
        {"Ceiling=0.5", "no parameter named 'Ceiling'"},
        {"4=0.5", "numbered 0 to 3"},
        {"Threshold=1.5", "not a normalized value"},
        {"Threshold=-0.5", "not a normalized value"},
        {"Threshold=loud", "not a normalized value"},
        {"Threshold=", "not a normalized value"},
        {"=0.5", "names no parameter"},
    };
    for (const Case& c : cases) {
        // Starts with one entry that no assignment here can produce. A size of 1 afterwards shows
        // both that the valid ARC=1 was not appended and that the list was not cleared.
        std::vector<ParameterSetting> settings{{9, 9.0f}};
        std::string error;
        EXPECT_FALSE(resolveParameterSettings({"ARC=1", c.assignment}, names_, settings, error))
            << c.assignment;
        EXPECT_NE(error.find(c.reasonPart), std::string::npos) << c.assignment << ": " << error;
        EXPECT_EQ(settings.size(), 1u) << "earlier assignments are not applied on failure";
    }
    // The unknown-name message names what the plug-in has, so the user can correct it.
    std::vector<ParameterSetting> settings;
    std::string error;
    EXPECT_FALSE(resolveParameterSettings({"Ceiling=0.5"}, names_, settings, error));
    EXPECT_NE(error.find("Threshold, MaxOutput, ReleaseTime, ARC"), std::string::npos) << error;
}

TEST_F(ParameterResolution, ADuplicatedNameIsAmbiguousButItsIndexWorks) {
    // Gain and gain collide because names match in any case. Index 2 still reaches the second one.
    const std::vector<std::string> names{"Gain", "Mix", "gain"};
    std::vector<ParameterSetting> settings;
    std::string error;
    EXPECT_FALSE(resolveParameterSettings({"Gain=0.5"}, names, settings, error));
    EXPECT_NE(error.find("ambiguous"), std::string::npos) << error;
    ASSERT_TRUE(resolveParameterSettings({"2=0.5"}, names, settings, error));
    // Reading entry 0 relies on the refused call above having added nothing to the same list.
    EXPECT_EQ(settings[0].index, 2);
}

TEST_F(ParameterResolution, APlugInWithoutParametersRejectsEveryAssignment) {
    std::vector<ParameterSetting> settings;
    std::string error;
    // With no names there is no index range to quote, so an index and a name get the same reason.
    EXPECT_FALSE(resolveParameterSettings({"0=0.5"}, {}, settings, error));
    EXPECT_NE(error.find("no parameters"), std::string::npos) << error;
    EXPECT_FALSE(resolveParameterSettings({"Gain=0.5"}, {}, settings, error));
    EXPECT_NE(error.find("no parameters"), std::string::npos) << error;
}

TEST(HostOutputFormat, FollowsTheExtensionAndTheBits) {
    struct Case {
        const char* path;
        int bits;
        bool ok;
        const char* description;
    };
    // Bits of 0 stand for no choice and take the container's default: 32-bit float for WAV and
    // AIFF, 24-bit for FLAC. The extension is that of the last path component in any case, so
    // dir.wav/out has none and a.b/out.aiff is AIFF.
    const Case cases[] = {
        {"out.wav", 0, true, "32-bit float WAV"},
        {"OUT.WAV", 0, true, "32-bit float WAV"},
        {"a.b/out.aiff", 0, true, "32-bit float AIFF"},
        {"out.aif", 24, true, "24-bit AIFF"},
        {"out.flac", 0, true, "24-bit FLAC"},
        {"out.flac", 16, true, "16-bit FLAC"},
        {"out.wav", 16, true, "16-bit WAV"},
        {"out.flac", 32, false, ""},
        {"out.mp3", 0, false, ""},
        {"out", 0, false, ""},
        {"dir.wav/out", 0, false, ""},
    };
    for (const Case& c : cases) {
        OutputFormat format;
        std::string error;
        EXPECT_EQ(chooseOutputFormat(c.path, c.bits, format, error), c.ok) << c.path;
        if (c.ok) {
            EXPECT_EQ(describeOutputFormat(format), c.description) << c.path;
        } else {
            EXPECT_FALSE(error.empty()) << c.path;
        }
    }
}

}  // namespace
}  // namespace qm::cli
