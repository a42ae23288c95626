// Pictures of the plug-in's editor in named states, rendered headless.
#include "tools/picture/editor_pictures.h"

#include <cstdint>
#include <thread>
#include <vector>

#include "core/parameters.h"
#include "editor/maximizer_editor.h"
#include "host/aeffect.h"
#include "platform/headless/headless.h"
#include "plugin/maximizer_edit_effect.h"
#include "signals/signals.h"
#include "toolkit/frame.h"
#include "toolkit/png_writer.h"

namespace qm::pictures {

namespace {

constexpr intptr_t kHostVersion = 2400;
// Each picture starts at the same tick, so its clock readings repeat from run to run. With 30 ms
// per idle, the default picture is taken after two idles at 1060, and the metered one after twelve
// at 1360.
constexpr uint32_t kStartTicks = 1000;
constexpr uint32_t kIdleMs = 30;  // a host's idle rate of about 33 per second

// The host: answers the version and nothing else.
intptr_t pictureHost(vst::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    return opcode == vst::audioMasterVersion ? kHostVersion : 0;
}

struct State {
    const char* name;
    const char* help;
};

// The order here is the order of stateNames(). A name added to this table is accepted by
// writeEditorPicture() at once, but renders like "default" until it gets a branch there.
const State kStates[] = {
    {"default", "the default program (ARC on), as a host first opens it"},
    {"arc-off", "ARC switched off by the host: the release display shows milliseconds"},
    {"metered",
     "Threshold 0.2 (-6 dB), MaxOutput 0.1 (-3 dB): meters lit by a hot signal processed with "
     "the editor open"},
    {"about", "the about splash, shown by a click on its strip"},
};

/// One plug-in instance for one picture.
class Session {
  public:
    // The reset acts on the global platform, so two sessions must not overlap. The clock is set
    // before the plug-in is created, so the plug-in finds the starting tick from its first call.
    Session() {
        headless::reset();
        headless::setTicks(kStartTicks);
        record_ = VSTPluginMain(&pictureHost);
    }
    // Runs on every early return of writeEditorPicture() too, so effEditClose is also sent when
    // open() failed or was never reached. The editor goes first because effClose ends the
    // instance.
    ~Session() {
        if (record_ != nullptr) {
            dispatch(vst::effEditClose);
            dispatch(vst::effClose);
        }
    }
    // A copy would send effClose to the same record a second time.
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The other methods use record_ without a null test, so call this first.
    bool valid() const { return record_ != nullptr && editor() != nullptr; }
    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                      float opt = 0.0f) {
        return record_->dispatcher(record_, opcode, index, value, ptr, opt);
    }
    void setParameter(int32_t index, float value) { record_->setParameter(record_, index, value); }
    bool open() {
        static int parentStandIn = 0;  // the headless platform ignores the parent
        return dispatch(vst::effEditOpen, 0, 0, &parentStandIn) == 1;
    }
    // The clock moves before the dispatch, so the editor's idle sees the new time.
    void idle(uint32_t advanceMs = kIdleMs) {
        headless::advanceTicks(advanceMs);
        dispatch(vst::effEditIdle);
    }
    // The cast is unchecked and relies on the record belonging to a MaximizerEditEffect.
    MaximizerEditor* editor() const {
        auto* effect = static_cast<MaximizerEditEffect*>(PluginBase::fromRecord(record_));
        return effect != nullptr ? effect->maximizerEditor() : nullptr;
    }
    vst::AEffect* record() const { return record_; }

  private:
    vst::AEffect* record_ = nullptr;
};

/// About a third of a second of the hot signal in blocks of 512, processed on an audio thread
/// of its own between the editor's idles, as a host runs them.
void processHotSignal(Session& session) {
    constexpr int32_t kBlock = 512;
    constexpr int32_t kBlocksPerIdle = 3;  // 35 ms of audio at 44100 Hz
    constexpr int32_t kIdles = 10;
    const int32_t frames = kBlock * kBlocksPerIdle * kIdles;
    std::vector<float> left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames));
    signals::hot(left.data(), right.data(), frames, 7);
    std::vector<float> outLeft(kBlock), outRight(kBlock);
    vst::AEffect* record = session.record();
    for (int32_t period = 0; period < kIdles; ++period) {
        // The join below comes before the idle, so audio and editor code take turns and never
        // overlap. That also makes the captures by reference sound.
        std::thread audio([&, period] {
            for (int32_t b = 0; b < kBlocksPerIdle; ++b) {
                // Blocks run on across periods: period 2, block 1 starts at (2 * 3 + 1) * 512 =
                // 3584. The last starts at 14848 and ends exactly at the 15360 frames generated.
                const size_t at = size_t(period * kBlocksPerIdle + b) * kBlock;
                float* inputs[2] = {left.data() + at, right.data() + at};
                float* outputs[2] = {outLeft.data(), outRight.data()};
                record->processReplacing(record, inputs, outputs, kBlock);
            }
        });
        audio.join();
        session.idle();
    }
}

}  // namespace

const std::vector<std::string>& stateNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        for (const State& s : kStates)
            out.push_back(s.name);
        return out;
    }();
    return names;
}

const char* stateHelp(const std::string& state) {
    for (const State& s : kStates) {
        if (state == s.name)
            return s.help;
    }
    // Null doubles as the test for an unknown state in writeEditorPicture().
    return nullptr;
}

bool writeEditorPicture(const std::string& state, const std::string& path, std::string& error) {
    if (stateHelp(state) == nullptr) {
        error = "unknown state '" + state + "'";
        return false;
    }
    Session session;
    if (!session.valid()) {
        error = "the plug-in refused to start";
        return false;
    }
    // Parameters are set before open(), so the editor is built with these values already in place.
    if (state == "arc-off") {
        session.setParameter(param::kArc, 0.0f);
    } else if (state == "metered") {
        session.setParameter(param::kThreshold, 0.2f);
        session.setParameter(param::kMaxOutput, 0.1f);
    }
    if (!session.open()) {
        error = "the editor did not open";
        return false;
    }
    session.idle();
    if (state == "metered") {
        processHotSignal(session);
    } else if (state == "about") {
        platform::Window* window = session.editor()->frame()->window();
        // The pointer state is set to the same point and button as the event that follows, so code
        // that polls the mouse agrees with it.
        headless::setMouse(platform::kLeftButton, 90, 186);
        headless::sendMouseDown(window, 90, 186);
        session.idle();
    }
    session.idle();
    // The surface belongs to the open editor, so it is written before the session's destructor
    // closes it.
    if (!writePng(path, session.editor()->frame()->surface())) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace qm::pictures
