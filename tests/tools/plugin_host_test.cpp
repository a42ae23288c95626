// PluginHost in-process against the fake plug-ins: the loading sequence, the host callback's
// answers, refusals and broken records, untrusted texts, and the closing sequence.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/tools/test_support.h"
#include "tools/host/vst/plugin_host.h"

namespace qm::cli {
namespace {

// A second handle on a fake plug-in: keeps the library mapped after a host unloads it, so the
// fake's records survive the host, and reads them.
class FakeRecords {
  public:
    // dlopen counts references for each library: opening the path again while the host has it
    // loaded yields the same mapping, and this handle keeps that mapping alive when the host
    // closes its own. A failed open leaves the handle null, which mapped() reports.
    explicit FakeRecords(const std::string& library)
        : handle_(dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL)) {}
    ~FakeRecords() {
        if (handle_ != nullptr) {
            dlclose(handle_);
        }
    }
    // A copy would hold the same handle and close it a second time, dropping a reference it never
    // took.
    FakeRecords(const FakeRecords&) = delete;
    FakeRecords& operator=(const FakeRecords&) = delete;

    bool mapped() const { return handle_ != nullptr; }
    /// The text the fake's function `symbol` answers; null when the fake has no such function.
    const char* text(const char* symbol) const {
        // Check mapped() before coming here: with glibc a null handle means RTLD_DEFAULT, which
        // searches the whole program instead of this one library.
        auto read = reinterpret_cast<const char* (*)()>(dlsym(handle_, symbol));
        return read != nullptr ? read() : nullptr;
    }

  private:
    void* handle_;
};

// The fake's record of dispatcher calls so far.
std::string fakeLog(const std::string& library) {
    // This handle lives only for the call, so the log is copied into the returned string before
    // the library can be unmapped. The caller needs a host or a FakeRecords of its own on the
    // library: without one, dlopen may map it afresh, with none of the earlier calls on record.
    const FakeRecords records(library);
    if (!records.mapped()) {
        return "<not loaded>";
    }
    const char* log = records.text("fakeLog");
    return log != nullptr ? log : "<no log>";
}

TEST(PluginHostLoading, OpensSetsRateAndBlockThenClosesInTheOrderHostsUse) {
    const std::string library = test::fakePlugin("gain");
    const FakeRecords records(library);
    ASSERT_TRUE(records.mapped());
    {
        PluginHost host;
        ASSERT_TRUE(host.load(library, 48000.0f, 256)) << host.error();
        // Rate and block arrive during load, after open, and mains stays untouched until resume.
        EXPECT_EQ(fakeLog(library), "open,rate=48000,block=256");
        host.resume();
        host.resume();  // a second resume is not passed on
        host.close();
        EXPECT_FALSE(host.loaded());
        host.close();  // nothing more happens
    }
    // The second resume and the second close leave no trace here. The test never suspends by
    // itself: mains=0 comes from close, which has to switch a running plug-in off before closing
    // it.
    EXPECT_STREQ(records.text("fakeLog"), "open,rate=48000,block=256,mains=1,mains=0,close");
}

TEST(PluginHostLoading, ADestroyedHostSuspendsAndClosesItsPlugIn) {
    const std::string library = test::fakePlugin("gain");
    const FakeRecords records(library);
    ASSERT_TRUE(records.mapped());
    {
        PluginHost host;
        // Without a rate and block, load uses 44100 and 512, as the log below shows.
        ASSERT_TRUE(host.load(library)) << host.error();
        host.resume();
    }
    EXPECT_STREQ(records.text("fakeLog"), "open,rate=44100,block=512,mains=1,mains=0,close");
}

TEST(PluginHostLoading, AnswersTheCallbacksAPlugInAsksWhileStarting) {
    PluginHost host;
    ASSERT_TRUE(host.load(test::fakePlugin("gain"), 96000.0f, 1024)) << host.error();
    // Needed before the probes are read, because the fake puts some of its questions only at mains
    // on.
    host.resume();
    // The fake asked for these from its entry and at mains on; read back through probes.
    EXPECT_EQ(host.getParameter(104), 2400.0f) << "audioMasterVersion";
    // Probes 100 and 101 give what the dispatcher told the fake, 102 and 103 what the callback
    // answered when asked; the two ways must agree. 96000 and 1024 differ from the defaults of
    // 44100 and 512, so a host that answered with its defaults would fail.
    EXPECT_EQ(host.getParameter(100), 96000.0f) << "effSetSampleRate";
    EXPECT_EQ(host.getParameter(101), 1024.0f) << "effSetBlockSize";
    EXPECT_EQ(host.getParameter(102), 96000.0f) << "audioMasterGetSampleRate";
    EXPECT_EQ(host.getParameter(103), 1024.0f) << "audioMasterGetBlockSize";
}

TEST(PluginHostLoading, NamesItselfAndAnswersZeroToWhatItDoesNotKnow) {
    const std::string library = test::fakePlugin("gain");
    const FakeRecords records(library);
    ASSERT_TRUE(records.mapped());
    {
        PluginHost host;
        ASSERT_TRUE(host.load(library)) << host.error();
    }
    // The fake asked these at effOpen, with 64-byte buffers of its own.
    const char* answers = records.text("fakeHostAnswers");
    // A null here means that the fake has no such function; the comparison below needs real text.
    ASSERT_NE(answers, nullptr);
    EXPECT_STREQ(answers, "vendor=Quarnel Host;product=Quarnel Host;cando=0;time=0;other=0");
}

TEST(PluginHostLoading, RefusesLibrariesThatAreNoPlugIns) {
    struct Case {
        std::string path;
        const char* reasonPart;
    };
    // The cases follow the order in which loading can fail: the library itself, its entry point,
    // the entry's answer, then the magic number and the channel counts of the record it returned.
    const Case cases[] = {
        {"/nonexistent/plugin.so", "cannot load"},
        {test::emptyLibrary(), "exports neither VSTPluginMain nor main"},
        {test::fakePlugin("null"), "refused to start"},
        {test::fakePlugin("badmagic"), "bad magic 0x12345678"},
        {test::fakePlugin("huge"), "100000 inputs"},
    };
    for (const Case& c : cases) {
        PluginHost host;
        EXPECT_FALSE(host.load(c.path)) << c.path;
        // The reason has to stay readable after load has returned false.
        EXPECT_NE(host.error().find(c.reasonPart), std::string::npos)
            << c.path << ": " << host.error();
        EXPECT_FALSE(host.loaded());
        EXPECT_EQ(host.effect(), nullptr);
        // Every operation after a failed load is harmless.
        EXPECT_EQ(host.dispatch(vst::effGetVendorVersion), 0);
        EXPECT_EQ(host.effectName(), "");
        EXPECT_EQ(host.getParameter(0), 0.0f);
        host.setParameter(0, 1.0f);
        host.resume();
        host.close();
    }
}

TEST(PluginHostTexts, RudeTextsAreTerminatedAndFreeOfControlCharacters) {
    PluginHost host;
    ASSERT_TRUE(host.load(test::fakePlugin("rude"))) << host.error();
    for (const std::string& text :
         {host.effectName(), host.vendorString(), host.parameterName(0)}) {
        EXPECT_EQ(text.size(), 600u) << "the whole unterminated text, no more";
        for (char c : text) {
            // Where char is signed, a byte from 0x80 up is negative and would fail the comparison
            // with 0x20; as unsigned it passes, since only 0x00 to 0x1F and 0x7F are refused.
            const unsigned char u = static_cast<unsigned char>(c);
            EXPECT_TRUE(u >= 0x20 && u != 0x7f) << "control character " << int(u);
        }
        EXPECT_NE(text.find("RUDE"), std::string::npos);
    }
    vst::ERect rect;
    EXPECT_FALSE(host.editorRect(rect)) << "an editor that reports no rectangle";
}

TEST(PluginHostTexts, DescribesFlagsCategoriesAndIds) {
    // 29 is 1 + 4 + 8 + 16, so bits 0, 2, 3 and 4 are set and their names come in that order.
    EXPECT_EQ(describeFlags(29), "editor, vu, mono, replacing");
    EXPECT_EQ(describeFlags(0), "none");
    // A flag without a name is given by its bit number instead of being dropped.
    EXPECT_EQ(describeFlags(vst::effFlagsIsSynth | (1 << 30)), "instrument, bit 30");
    EXPECT_EQ(fourCharText(vst::fourCharCode('Q', 'z', '4', 'k')), "Qz4k");
    // The highest byte is the first character: 0x1B and 0x0A are escaped, 0x41 is the letter A,
    // and the zero byte is escaped too, so it can't cut the text short.
    EXPECT_EQ(fourCharText(static_cast<int32_t>(0x1B0A4100u)), "\\x1B\\x0AA\\x00");
    EXPECT_STREQ(categoryName(1), "effect");
    EXPECT_STREQ(categoryName(-1), "unknown");
    EXPECT_STREQ(categoryName(99), "unknown");
}

TEST(PluginHostEvents, RecordsEditGesturesAndPassesThemToTheListener) {
    PluginHost host;
    std::vector<std::string> seen;
    host.setEventListener([&seen](const HostEvent& event) {
        // std::to_string writes six decimals, hence 0.250000 in the expected texts.
        seen.push_back(std::string(hostEventName(event.kind)) + " " + std::to_string(event.index) +
                       " " + std::to_string(event.value));
    });
    ASSERT_TRUE(host.load(test::fakePlugin("gain"))) << host.error();
    host.setParameter(1, 0.25f);  // the fake reports this like an editor edit
    // The whole list is compared, so order matters, and so does the absence of further events: the
    // listener was set before load, and an event raised while loading would show up here.
    EXPECT_EQ(seen, (std::vector<std::string>{"begin-edit 1 0.000000", "automate 1 0.250000",
                                              "end-edit 1 0.000000", "idle 0 0.000000"}));
    const HostEventCounts counts = host.eventCounts();
    EXPECT_EQ(counts.automate, 1);
    EXPECT_EQ(counts.beginEdit, 1);
    EXPECT_EQ(counts.endEdit, 1);
    EXPECT_EQ(counts.idle, 1);
}

TEST(PluginHostEvents, TwoInstancesKeepTheirOwnCallbacks) {
    PluginHost first;
    PluginHost second;
    ASSERT_TRUE(first.load(test::fakePlugin("gain"), 44100.0f, 64)) << first.error();
    ASSERT_TRUE(second.load(test::fakePlugin("mono"), 22050.0f, 32)) << second.error();
    first.resume();
    second.resume();
    second.setParameter(1, 0.5f);
    EXPECT_EQ(first.eventCounts().automate, 0);
    EXPECT_EQ(second.eventCounts().automate, 1);
    // The hosts run at different rates on purpose. If the callback found its host through one
    // shared variable, both plug-ins would get the rate of the same host, and one of these two
    // lines would fail.
    EXPECT_EQ(first.getParameter(102), 44100.0f);
    EXPECT_EQ(second.getParameter(102), 22050.0f);
}

}  // namespace
}  // namespace qm::cli
