// The edit verb's options and script, which every system's build shares.
#include <gtest/gtest.h>

#include "tools/host/edit_command.h"

namespace qm::cli {
namespace {

TEST(EditOptions, EveryOptionOfEverySystemParses) {
    EditOptions options;
    std::string error;
    ASSERT_TRUE(parseEditOptions({"--seconds", "1.5", "--screenshot=shot.png", "--script", "s.txt",
                                  "--click", "90,186", "plugin.so", "--click=0,4095", "--audio",
                                  "--program", "2", "--param", "ARC=0", "--param=1=0.5"},
                                 options, error))
        << error;
    EXPECT_EQ(options.plugin, "plugin.so");
    EXPECT_EQ(options.seconds, 1.5);
    EXPECT_EQ(options.screenshot, "shot.png");
    EXPECT_EQ(options.script, "s.txt");
    ASSERT_EQ(options.clicks.size(), 2u);
    EXPECT_EQ(options.clicks[0].x, 90);
    EXPECT_EQ(options.clicks[0].y, 186);
    EXPECT_EQ(options.clicks[1].x, 0);
    EXPECT_EQ(options.clicks[1].y, 4095);
    EXPECT_TRUE(options.audio);
    EXPECT_EQ(options.program, 2);
    EXPECT_EQ(options.params, (std::vector<std::string>{"ARC=0", "1=0.5"}));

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
        options.script = "kept";
        std::string error;
        EXPECT_FALSE(parseEditOptions(c.args, options, error)) << c.args[0];
        EXPECT_NE(error.find(c.reasonPart), std::string::npos) << c.args[0] << ": " << error;
        EXPECT_EQ(options.script, "kept") << "nothing is half-applied: " << c.args[0];
    }
}

TEST(EditScript, ParsesEveryCommandAndSkipsBlanksAndComments) {
    const std::string text =
        "# a comment\n"
        "wait 200\r\n"
        "\n"
        "   \t\n"
        "wait-for /tmp/dragged\n"
        "wait-for /tmp/other 500\n"
        "screenshot out.png\n"
        "set 1 0.75\n"
        "close\n"
        "open\n"
        "echo  ready to  drag \n";
    std::vector<EditStep> steps;
    std::string error;
    ASSERT_TRUE(parseEditScript(text, steps, error)) << error;
    ASSERT_EQ(steps.size(), 8u);
    EXPECT_EQ(steps[0].kind, EditStep::kWait);
    EXPECT_EQ(steps[0].ms, 200);
    EXPECT_EQ(steps[0].line, 2);
    EXPECT_EQ(steps[1].kind, EditStep::kWaitFor);
    EXPECT_EQ(steps[1].text, "/tmp/dragged");
    EXPECT_EQ(steps[1].ms, 30000) << "wait-for's default";
    EXPECT_EQ(steps[1].line, 5);
    EXPECT_EQ(steps[2].ms, 500);
    EXPECT_EQ(steps[3].kind, EditStep::kScreenshot);
    EXPECT_EQ(steps[3].text, "out.png");
    EXPECT_EQ(steps[4].kind, EditStep::kSet);
    EXPECT_EQ(steps[4].index, 1);
    EXPECT_EQ(steps[4].value, 0.75f);
    EXPECT_EQ(steps[5].kind, EditStep::kClose);
    EXPECT_EQ(steps[6].kind, EditStep::kOpen);
    EXPECT_EQ(steps[7].kind, EditStep::kEcho);
    EXPECT_EQ(steps[7].text, "ready to  drag ") << "echo keeps its text after the first blanks";
}

TEST(EditScript, ABadLineFailsTheWholeScriptNamingItsLine) {
    struct Case {
        const char* line;
        const char* reasonPart;
    };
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
    };
    for (const Case& c : cases) {
        std::vector<EditStep> steps{EditStep{}};
        std::string error;
        EXPECT_FALSE(parseEditScript(std::string("wait 1\n") + c.line + "\n", steps, error))
            << c.line;
        EXPECT_NE(error.find("script line 2: "), std::string::npos) << c.line << ": " << error;
        EXPECT_NE(error.find(c.reasonPart), std::string::npos) << c.line << ": " << error;
        EXPECT_EQ(steps.size(), 1u) << "nothing is half-applied: " << c.line;
    }
}

}  // namespace
}  // namespace qm::cli
