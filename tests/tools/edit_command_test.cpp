// The edit verb's parts that every system shares: options, script, script files, screenshots.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/tools/test_support.h"
#include "tools/host/cli/commands.h"
#include "tools/host/edit/edit_command.h"
#include "tools/host/files/screenshot_file.h"

namespace qm::cli {
namespace {

// Value options are written both as two arguments and as one with "=", and the plug-in path stands
// in the middle of the list, so neither the spelling nor the position may matter.
TEST(EditOptions, EveryOptionOfEverySystemParses) {
    EditOptions options;
    std::string error;
    // Only the first "=" of --param=1=0.5 separates option from value; the rest must arrive as
    // "1=0.5", which the last check compares.
    ASSERT_TRUE(parseEditOptions({"--seconds", "1.5", "--screenshot=shot.png", "--script", "s.txt",
                                  "--click", "90,186", "plugin.so", "--click=0,4095", "--audio",
                                  "--program", "2", "--param", "ARC=0", "--param=1=0.5"},
                                 options, error))
        << error;
    EXPECT_EQ(options.plugin, "plugin.so");
    EXPECT_EQ(options.seconds, 1.5);
    EXPECT_EQ(options.screenshot, "shot.png");
    EXPECT_EQ(options.script, "s.txt");
    // A repeated --click adds a click instead of replacing the one before, and the order is kept.
    // The second one, 0,4095, uses the smallest and largest coordinates; 4096 is refused in the
    // next test.
    ASSERT_EQ(options.clicks.size(), 2u);
    EXPECT_EQ(options.clicks[0].x, 90);
    EXPECT_EQ(options.clicks[0].y, 186);
    EXPECT_EQ(options.clicks[1].x, 0);
    EXPECT_EQ(options.clicks[1].y, 4095);
    EXPECT_TRUE(options.audio);
    EXPECT_EQ(options.program, 2);
    EXPECT_EQ(options.params, (std::vector<std::string>{"ARC=0", "1=0.5"}));

    // An empty list parses, so a missing plug-in path is left for the caller to notice. The
    // negative default for seconds cannot be confused with a given value, because "--seconds -1"
    // is refused.
    EditOptions defaults;
    ASSERT_TRUE(parseEditOptions({}, defaults, error));
    EXPECT_TRUE(defaults.plugin.empty());
    EXPECT_LT(defaults.seconds, 0.0) << "no limit unless asked";
    EXPECT_FALSE(defaults.audio);
    EXPECT_EQ(defaults.program, -1);
}

TEST(EditOptions, RejectsMalformedOptionsWithAReason) {
    struct Case {
        std::vector<std::string> args;
        const char* reasonPart;
    };
    // Each reason is only a part of the message, so the words around it may change. Empty,
    // missing, superfluous, out-of-range and unknown values each have a case.
    const Case cases[] = {
        {{"--seconds", "nope"}, "--seconds needs a number of seconds"},
        {{"--seconds", "-1"}, "--seconds"},
        {{"--seconds", "86401"}, "--seconds"},
        {{"--click", "90"}, "--click needs X,Y"},
        {{"--click", "90,"}, "--click needs X,Y"},
        {{"--click", "-1,5"}, "--click needs X,Y"},
        {{"--click", "4096,5"}, "--click needs X,Y"},
        {{"--click", "1,2,3"}, "--click needs X,Y"},
        {{"--screenshot"}, "--screenshot needs a value"},
        {{"--script="}, "--script needs a value"},
        {{"--audio=yes"}, "--audio takes no value"},
        {{"--param", "ARC"}, "NAME=VALUE"},
        {{"--program", "x"}, "--program"},
        {{"--block", "64"}, "unknown option '--block'"},
        {{"a.so", "b.so"}, "one plug-in path"},
    };
    for (const Case& c : cases) {
        EditOptions options;
        // A value set before the call shows whether a failed parse touched the caller's options: a
        // parser that reset them first or stored as it went could lose "kept".
        options.script = "kept";
        std::string error;
        EXPECT_FALSE(parseEditOptions(c.args, options, error)) << c.args[0];
        EXPECT_NE(error.find(c.reasonPart), std::string::npos) << c.args[0] << ": " << error;
        EXPECT_EQ(options.script, "kept") << "nothing is half-applied: " << c.args[0];
    }
}

TEST(EditScript, ParsesEveryCommandAndSkipsBlanksAndComments) {
    // Twelve lines, of which the comment, the empty line and the line of blanks give no step, so
    // nine steps remain. The carriage return after "wait 200" must not spoil its number.
    const std::string text =
        "# a comment\n"
        "wait 200\r\n"
        "\n"
        "   \t\n"
        "wait-for /tmp/dragged\n"
        "wait-for /tmp/other 500\n"
        "screenshot out.png\n"
        "set 1 0.75\n"
        "click 90 186\n"
        "close\n"
        "open\n"
        "echo  ready to  drag \n";
    std::vector<EditStep> steps;
    std::string error;
    ASSERT_TRUE(parseEditScript(text, steps, error)) << error;
    ASSERT_EQ(steps.size(), 9u);
    EXPECT_EQ(steps[0].kind, EditStep::kWait);
    EXPECT_EQ(steps[0].ms, 200);
    EXPECT_EQ(steps[0].line, 2);
    EXPECT_EQ(steps[1].kind, EditStep::kWaitFor);
    EXPECT_EQ(steps[1].text, "/tmp/dragged");
    EXPECT_EQ(steps[1].ms, 30000) << "wait-for's default";
    EXPECT_EQ(steps[1].line, 5);
    // A number after the path replaces the default of 30000 ms.
    EXPECT_EQ(steps[2].ms, 500);
    EXPECT_EQ(steps[3].kind, EditStep::kScreenshot);
    EXPECT_EQ(steps[3].text, "out.png");
    EXPECT_EQ(steps[4].kind, EditStep::kSet);
    EXPECT_EQ(steps[4].index, 1);
    // 0.75 has an exact binary form, so the float can be compared without a tolerance.
    EXPECT_EQ(steps[4].value, 0.75f);
    EXPECT_EQ(steps[5].kind, EditStep::kClick);
    EXPECT_EQ(steps[5].click.x, 90);
    EXPECT_EQ(steps[5].click.y, 186);
    EXPECT_EQ(steps[6].kind, EditStep::kClose);
    EXPECT_EQ(steps[7].kind, EditStep::kOpen);
    EXPECT_EQ(steps[8].kind, EditStep::kEcho);
    EXPECT_EQ(steps[8].text, "ready to  drag ") << "echo keeps its text after the first blanks";
}

TEST(EditScript, ABadLineFailsTheWholeScriptNamingItsLine) {
    struct Case {
        const char* line;
        const char* reasonPart;
    };
    // Some of these are well formed but out of range: "set 1 2" has a value that is refused with
    // the same reason as a missing one, and "click 90 4096" goes one past the largest coordinate
    // that --click takes.
    const Case cases[] = {
        {"fly away", "unknown command 'fly'"},
        {"wait", "wait needs milliseconds"},
        {"wait -5", "wait needs milliseconds"},
        {"wait 10 20", "wait needs milliseconds"},
        {"wait-for", "wait-for needs a path"},
        {"wait-for f soon", "wait-for needs a path"},
        {"wait-for f 1 2", "wait-for needs a path"},
        {"screenshot", "screenshot needs one path"},
        {"screenshot a.png b.png", "screenshot needs one path"},
        {"set 1", "set needs a parameter index"},
        {"set 1 2", "set needs a parameter index"},
        {"set x 0.5", "set needs a parameter index"},
        {"close now", "close takes nothing"},
        {"click 90", "click needs X and Y"},
        {"click 90 4096", "click needs X and Y"},
        {"click 1 2 3", "click needs X and Y"},
    };
    for (const Case& c : cases) {
        // The list starts with one step and the script's first line is valid. Appending that line
        // before the failure would give size 2 and clearing the list early would give 0, so size 1
        // means it was left alone.
        std::vector<EditStep> steps{EditStep{}};
        std::string error;
        EXPECT_FALSE(parseEditScript(std::string("wait 1\n") + c.line + "\n", steps, error))
            << c.line;
        EXPECT_NE(error.find("script line 2: "), std::string::npos) << c.line << ": " << error;
        EXPECT_NE(error.find(c.reasonPart), std::string::npos) << c.line << ": " << error;
        EXPECT_EQ(steps.size(), 1u) << "nothing is half-applied: " << c.line;
    }
}

// Script files: read within limits, so that a device or a huge file cannot exhaust memory,
// and a folder is refused instead of running as an empty script.
TEST(EditScriptFile, ReadsWithinTheLimitsAndRefusesFoldersAndUnreadableFiles) {
    test::ScratchDir dir;
    // One byte under the line limit. With "echo " in front (5 bytes) it is 4100 bytes and too
    // long; with its first 5 characters cut off the whole line is 4095 bytes and passes.
    const std::string longest(kMaxScriptLineBytes - 1, 'x');
    struct Case {
        const char* name;
        std::string text;
        bool ok;
        int exitCode;
        const char* reasonPart;
    };
    const Case cases[] = {
        {"ok.txt", "wait 10\necho " + longest.substr(5) + "\nclose", true, kExitOk, ""},
        {"long.txt", "wait 10\n\necho " + longest + "\n", false, kExitUsage,
         "script line 3: longer than 4096 bytes"},
        {"endless.txt", std::string(kMaxScriptLineBytes + 1, 'w'), false, kExitUsage,
         "script line 1: longer than"},
        {"large.txt",
         [] {
             std::string text;
             while (text.size() <= kMaxScriptBytes) {
                 // Each line is valid and 7 bytes long, so only the total size can fail this
                 // script. The loop stops at 149797 lines, or 1048579 bytes, 3 over the limit.
                 text += "wait 1\n";
             }
             return text;
         }(),
         false, kExitUsage, "larger than 1048576 bytes"},
        {"bad.txt", "wait 10\nfly\n", false, kExitUsage, "script line 2: unknown command"},
    };
    for (const Case& c : cases) {
        test::writeTextFile(dir.path(c.name), c.text);
        std::vector<EditStep> steps;
        std::string error;
        // Starting from -1 makes the check below prove that the exit code is also set on success.
        int exitCode = -1;
        EXPECT_EQ(readEditScript(dir.path(c.name), steps, error, exitCode), c.ok) << c.name;
        EXPECT_EQ(exitCode, c.exitCode) << c.name;
        EXPECT_NE(error.find(c.reasonPart), std::string::npos) << c.name << ": " << error;
    }

    std::vector<EditStep> steps;
    std::string error;
    int exitCode = -1;
    std::filesystem::create_directory(dir.path("folder"));
    // A path that cannot be read as a file gives kExitFailure, whereas a script with bad content
    // gives kExitUsage as in the table above.
    EXPECT_FALSE(readEditScript(dir.path("folder"), steps, error, exitCode));
    EXPECT_EQ(exitCode, kExitFailure);
    EXPECT_NE(error.find("is a folder"), std::string::npos) << error;
    EXPECT_FALSE(readEditScript(dir.path("missing.txt"), steps, error, exitCode));
    EXPECT_EQ(exitCode, kExitFailure);
    EXPECT_NE(error.find("cannot read the script"), std::string::npos) << error;
    // A device without end: refused at the first over-long line, not read on.
    EXPECT_FALSE(readEditScript("/dev/zero", steps, error, exitCode));
    EXPECT_EQ(exitCode, kExitUsage);
    EXPECT_NE(error.find("longer than"), std::string::npos) << error;
}

TEST(EditScreenshotFile, BmpRowsGoBottomUpInBlueGreenRedWithPadding) {
    // 2 x 2: each row of 6 bytes padded to 8.
    const std::vector<uint32_t> pixels{0xFF112233u, 0x80445566u, 0xFF778899u, 0x00AABBCCu};
    // The top byte of each pixel differs (FF, 80, FF, 00) but appears nowhere in the expected
    // bytes: 0xFF112233 becomes 33 22 11.
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(encodeBmp(pixels, 2, 2, bytes));
    // The sizes follow from the picture: 14 bytes of file header and 40 of info header put the
    // pixels at 54, and two rows of 8 bytes make 16, so the file has 70 bytes.
    const std::vector<uint8_t> expected{
        'B',  'M',  70,   0,    0,    0,    0, 0, 0, 0, 54, 0, 0, 0,  // file header
        40,   0,    0,    0,    2,    0,    0, 0, 2, 0, 0,  0, 1, 0, 24, 0, 0, 0, 0, 0, 16,
        0,    0,    0,    0,    0,    0,    0, 0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,  // info header
        0x99, 0x88, 0x77, 0xCC, 0xBB, 0xAA, 0, 0,  // the bottom row first
        0x33, 0x22, 0x11, 0x66, 0x55, 0x44, 0, 0};
    EXPECT_EQ(bytes, expected);
    // 3 x 2 needs six pixels and only four are there; the encoder must refuse instead of reading
    // past the end.
    EXPECT_FALSE(encodeBmp(pixels, 3, 2, bytes)) << "fewer pixels than the size";
}

TEST(EditScreenshotFile, TheNameChoosesBmpOrPng) {
    std::vector<uint32_t> pixels(4, 0xFF102030u);
    // The extension counts in either case, and a name with an unfamiliar extension such as d.shot
    // becomes a PNG.
    for (const char* name : {"a.bmp", "b.BMP", "c.png", "d.shot"}) {
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(encodeScreenshot(name, pixels, 2, 2, bytes)) << name;
        ASSERT_GE(bytes.size(), 2u) << name;
        const bool bmp = std::string(name).find(".bmp") != std::string::npos ||
                         std::string(name).find(".BMP") != std::string::npos;
        // The first two bytes tell the formats apart: a BMP starts with "BM", a PNG with 0x89 and
        // "P". The hex escape ends before the P because P is no hex digit.
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 2), bmp ? "BM" : "\x89P") << name;
    }
}

}  // namespace
}  // namespace qm::cli
