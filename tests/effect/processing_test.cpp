// Blocks through the record: metering and its setParameter order, mainsOff, resets, the replay
// of changes made between blocks, sample-rate rules, unreadable blocks, and no allocation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <utility>
#include <vector>

#include "plugin/maximizer_effect.h"
#include "tests/effect/allocation_counter.h"
#include "tests/effect/effect_host.h"
#include "tests/effect/state_compare.h"

namespace qm::test {
namespace {

// Drives the effect through its host record, as a host would, and checks the audio, the meter
// slots and the limiter state behind them. RecordingEffect logs the effect's own setParameter
// calls, while Model repeats the calls made between blocks on a plain limiter and gives the state
// to expect. ReplayFixture holds an effect and a Model in the same mid-release state and feeds
// both the same calls. The tests run a block, often an empty one, between making changes and
// reading the limiter, because the replay happens at the block.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Sees every setParameter the effect makes on itself, in order.
class RecordingEffect : public MaximizerEffect {
  public:
    RecordingEffect() : MaximizerEffect(&RecordingHost::callback) {}
    // The base class handles the call first and the log entry follows, so a call made from inside
    // another would be listed before the outer one.
    void setParameter(int32_t index, float value) override {
        MaximizerEffect::setParameter(index, value);
        calls.emplace_back(index, value);
    }
    std::vector<std::pair<int32_t, float>> calls;
};

// Keeps only the indices, so that a wrong order fails separately from a wrong value.
std::vector<int32_t> indicesOf(const std::vector<std::pair<int32_t, float>>& calls) {
    std::vector<int32_t> indices;
    for (const auto& c : calls) {
        indices.push_back(c.first);
    }
    return indices;
}

// The order a block reports in: output peaks 7 and 8, input peaks 5 and 6, then the two gain slots
// 9 and 10. mainsOff uses plain ascending order instead.
const std::vector<int32_t> kMeterOrder = {7, 8, 5, 6, 9, 10};

TEST(Metering, BlockEndsWithSixSetParametersInTheirOrder) {
    auto* effect = new RecordingEffect;
    HostedEffect host(&effect->hostRecord);
    host.set(12, 1.0f);
    // Drops whatever switching metering on has logged, so the list below holds the block's calls
    // alone.
    effect->calls.clear();
    // Threshold 0: 2.0 is brought to 1.0 with gain 0.5; 0.9 passes unchanged.
    const std::vector<float> out = host.replacing({2.0f, -0.25f}, {0.1f, -0.9f});
    ASSERT_EQ(indicesOf(effect->calls), kMeterOrder);
    const auto& c = effect->calls;
    // The output is interleaved, so frames 0 and 1 of the left channel are out[0] and out[2], and
    // those of the right are out[1] and out[3].
    EXPECT_EQ(c[0].second, std::max(std::fabs(out[0]), std::fabs(out[2])));
    EXPECT_EQ(c[1].second, std::max(std::fabs(out[1]), std::fabs(out[3])));
    // Input peaks are absolute values taken before limiting: 2.0 from the left channel, and 0.9
    // from the right channel's -0.9.
    EXPECT_EQ(c[2].second, 2.0f);
    EXPECT_EQ(c[3].second, 0.9f);
    EXPECT_LT(c[4].second, 1.0f);
    // The limiter brings 2.0 down with a gain near 0.5, and the release may already have raised it
    // a little when it is metered, so the test brackets the value instead of naming it.
    EXPECT_GT(c[4].second, 0.49f);
    // Both channels pass through one limiter, so the two gain slots carry the same number.
    EXPECT_EQ(c[4].second, c[5].second);
    for (int32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(host.get(kMeterOrder[size_t(i)]), c[size_t(i)].second);
    }
}

// process adds to the host's buffers, so output peaks are taken from the sums. On the left the
// peak is |-0.8 + 0.0| = 0.8, though the loudest input there is 0.1; on the right it is 0.5 + 0.2.
// Input peaks leave the host's own content out. Every input stays below 1.0, so the gain is unity
// and the sums can be compared exactly.
TEST(Metering, AccumulatingPeaksIncludeWhatTheHostHadInTheBuffers) {
    HostedEffect host;
    host.set(12, 1.0f);
    float inL[2] = {0.1f, 0.0f};
    float inR[2] = {0.0f, 0.2f};
    float outL[2] = {0.25f, -0.8f};
    float outR[2] = {0.5f, 0.5f};
    float* inputs[2] = {inL, inR};
    float* outputs[2] = {outL, outR};
    host.record()->process(host.record(), inputs, outputs, 2);
    EXPECT_EQ(outL[0], 0.25f + 0.1f);
    EXPECT_EQ(outL[1], -0.8f);
    EXPECT_EQ(outR[1], 0.5f + 0.2f);
    EXPECT_EQ(host.get(7), 0.8f);
    EXPECT_EQ(host.get(8), 0.5f + 0.2f);
    EXPECT_EQ(host.get(5), 0.1f);
    EXPECT_EQ(host.get(6), 0.2f);
}

// Metering is off unless parameter 12 is set, so even a 2.0 peak that needs limiting leaves the
// slots at their rest values: 0 for a peak, 1 for a gain.
TEST(Metering, OffMeansNoSetParameterAndNoSlotWritten) {
    auto* effect = new RecordingEffect;
    HostedEffect host(&effect->hostRecord);
    effect->calls.clear();
    host.replacing({2.0f, 0.5f}, {0.5f, 0.5f});
    EXPECT_TRUE(effect->calls.empty());
    EXPECT_EQ(host.get(5), 0.0f);
    EXPECT_EQ(host.get(9), 1.0f);
}

TEST(Metering, BlocksWithoutReadableFramesStoreTheRestValues) {
    // No frames, a negative count and missing buffers all count as a block of no frames.
    float sample[1] = {0.5f};
    // Input and output share one sample, so any write through either block call would show in it.
    float* good[2] = {sample, sample};
    float* halfMissing[2] = {sample, nullptr};
    struct Case {
        float** inputs;
        float** outputs;
        int32_t frames;
    };
    const Case cases[] = {{good, good, 0},    {good, good, -5},       {nullptr, good, 1},
                          {good, nullptr, 1}, {halfMissing, good, 1}, {good, halfMissing, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "frames " << c.frames);
        auto* effect = new RecordingEffect;
        HostedEffect host(&effect->hostRecord);
        host.set(12, 1.0f);
        // 0.3 is no slot's rest value, so finding 0 or 1 afterwards proves that the block wrote
        // it.
        for (int32_t i = 5; i <= 10; ++i) {
            host.set(i, 0.3f);
        }
        const LimiterState before = effect->audioLimiter();
        effect->calls.clear();
        sample[0] = 0.5f;
        host.record()->processReplacing(host.record(), c.inputs, c.outputs, c.frames);
        host.record()->process(host.record(), c.inputs, c.outputs, c.frames);
        EXPECT_EQ(sample[0], 0.5f) << "nothing written";
        // Two block calls, one replacing and one accumulating, report six values each. The modulo
        // below checks the same order for both halves.
        ASSERT_EQ(effect->calls.size(), 12u);
        for (size_t i = 0; i < 12; ++i) {
            EXPECT_EQ(effect->calls[i].first, kMeterOrder[i % 6]);
            // Slots 9 and 10 rest at unity gain, the four peak slots at 0.
            EXPECT_EQ(effect->calls[i].second, kMeterOrder[i % 6] >= 9 ? 1.0f : 0.0f);
        }
        // A block without readable frames must not move the release on by even one step.
        expectSameState(effect->audioLimiter(), before);
    }
}

TEST(Mains, OffRestoresTheMeterRestValuesInOrderAndRestartsTheRelease) {
    auto* effect = new RecordingEffect;
    HostedEffect host(&effect->hostRecord);
    host.set(12, 1.0f);
    // A peak of 3.0 pulls the gain to about a third, which the two assertions below confirm.
    // Without that, the return to rest values would prove nothing.
    host.replacing({3.0f}, {0.4f});
    ASSERT_LT(host.get(9), 1.0f);
    ASSERT_LT(effect->audioLimiter().gain, 1.0f);
    effect->calls.clear();
    EXPECT_EQ(host.dispatch(vst::effMainsChanged, 0, 0), 0);
    const std::vector<std::pair<int32_t, float>> expected = {{5, 0.0f}, {6, 0.0f}, {7, 0.0f},
                                                             {8, 0.0f}, {9, 1.0f}, {10, 1.0f}};
    EXPECT_EQ(effect->calls, expected);
    host.set(12, 0.0f);
    // The reset reaches the limiter with the next block, so one of no frames is enough to make it
    // visible without advancing the release.
    host.emptyBlock();
    EXPECT_EQ(effect->audioLimiter().gain, 1.0f);
    EXPECT_EQ(effect->audioLimiter().releaseStep, 0.0f);
    EXPECT_EQ(effect->audioLimiter().releasing, 1);
    // After a reset the limiter counts as releasing with its whole length still ahead, at unity
    // gain and a step of 0.
    EXPECT_EQ(effect->audioLimiter().stepsLeft, effect->audioLimiter().releaseSteps);
}

TEST(Mains, OnChangesNothing) {
    auto* effect = new RecordingEffect;
    HostedEffect host(&effect->hostRecord);
    host.replacing({3.0f}, {0.4f});
    const LimiterState before = effect->audioLimiter();
    effect->calls.clear();
    // Only a value of 0 means off; the negative and the larger one count as on, just like 1.
    for (intptr_t value : {1, -1, 2}) {
        EXPECT_EQ(host.dispatch(vst::effMainsChanged, 0, value), 0);
    }
    host.emptyBlock();
    EXPECT_TRUE(effect->calls.empty());
    expectSameState(effect->audioLimiter(), before);
}

TEST(Resets, ThresholdChangeRestoresUnityGainButMaxOutputDoesNot) {
    struct Case {
        int32_t index;
        bool resets;
    };
    // Parameters 1, 2 and 3 leave the gain close to 0.25, so 0.5 comes out near 0.125, under the
    // 0.26 bound. A threshold call restores unity gain and 0.5 passes unchanged.
    for (const Case& c : {Case{0, true}, Case{1, false}, Case{2, false}, Case{3, false}}) {
        SCOPED_TRACE(testing::Message() << "index " << c.index);
        HostedEffect host;
        host.replacing({4.0f}, {0.0f});        // gain 0.25, a long release begins
        host.set(c.index, host.get(c.index));  // the same value: a call is a change
        const std::vector<float> out = host.replacing({0.5f}, {0.5f});
        if (c.resets) {
            EXPECT_EQ(out[0], 0.5f);
        } else {
            EXPECT_LT(out[0], 0.26f);
        }
    }
}

// A call sequence between two blocks, applied to the effect through the record and, one call at
// a time, to a reference limiter (Model): a parameter value calls its one setter, a program
// change its four values in index order, a sample rate setSampleRate, setThreshold(0) and the
// current program, mainsOff a reset.
struct Call {
    enum Kind { kSet, kSampleRate, kMainsOff, kProgram } kind;
    // index is the parameter for kSet and the program for kProgram; value is the parameter value
    // or the sample rate. Fields that a kind does not use are left at 0.
    int32_t index;
    float value;
};

std::ostream& operator<<(std::ostream& os, const Call& c) {
    // Indexed by the enum value, so the names must stay in the order of Kind.
    const char* names[] = {"set", "rate", "mainsOff", "program"};
    return os << names[c.kind] << "(" << c.index << ", " << c.value << ")";
}

// The effect's input rules, then the limiter's setters one call at a time.
class Model {
  public:
    // The five programs start with the effect's defaults and program 0 is current. If the effect's
    // defaults change, these must follow, or every select in the model goes wrong.
    explicit Model(const LimiterState& start) : limiter(start) {
        for (auto& p : programs_) {
            p[0] = 0.0f;
            p[1] = 0.0f;
            p[2] = 0.01f;
            p[3] = 1.0f;
        }
    }
    void apply(const Call& c) {
        switch (c.kind) {
            case Call::kSet:
                set(c.index, c.value);
                break;
            case Call::kSampleRate:
                // Written as a negated range so that NaN, which fails both comparisons, is
                // rejected too. Zero of either sign passes, because -0.0 >= 0.0 holds.
                if (!(c.value >= 0.0f && c.value <= std::numeric_limits<float>::max())) {
                    break;  // NaN, infinite or negative: ignored
                }
                // The rate goes first, so that the release length set by select is counted in
                // frames of the new rate.
                limiter.setSampleRate(c.value);
                limiter.setThreshold(0.0f);
                select(current_);
                break;
            case Call::kMainsOff:
                // Only the limiter is reset; the programs and the current number stay as they are.
                limiter.reset();
                break;
            case Call::kProgram:
                select(c.index);
                break;
        }
    }
    LimiterState limiter;

  private:
    // Stores the value in the current program and calls the one setter that belongs to it. Values
    // are clamped to 0..1, so 7.0 becomes 1 and -1.0 becomes 0, while -0.0 keeps its sign because
    // it passes v >= 0. NaN changes neither program nor limiter.
    void set(int32_t index, float v) {
        // The switch is tested before the NaN check on purpose: NaN > 0.5 is false, so NaN turns
        // ARC off instead of being ignored. Exactly 0.5 is off as well.
        if (index == 3) {
            v = v > 0.5f ? 1.0f : 0.0f;
        } else if (std::isnan(v)) {
            return;
        } else {
            v = v >= 0.0f ? std::min(v, 1.0f) : 0.0f;
        }
        programs_[current_][index] = v;
        switch (index) {
            case 0:
                limiter.setThreshold(v);
                break;
            case 1:
                limiter.setMaxOutput(v);
                break;
            case 2:
                limiter.setReleaseTime(v);
                break;
            default:
                limiter.setArc(v != 0.0f);
                break;
        }
    }
    // Applies the stored values in index order, and the order matters: the threshold call resets
    // the gain before the program's release time is set. There is no range check, so p must be 0
    // to 4.
    void select(int32_t p) {
        // Must come before the loop, since set writes into the current program. Otherwise the new
        // program's values would overwrite those of the old one.
        current_ = p;
        for (int32_t i = 0; i < 4; ++i) {
            set(i, programs_[p][i]);
        }
    }
    float programs_[5][4];
    int32_t current_ = 0;
};

// The effect's side of Model::apply. A program number travels in the dispatcher's value argument
// and a sample rate in its float argument.
void applyToEffect(HostedEffect& host, const Call& c) {
    switch (c.kind) {
        case Call::kSet:
            host.set(c.index, c.value);
            break;
        case Call::kSampleRate:
            host.dispatch(vst::effSetSampleRate, 0, 0, nullptr, c.value);
            break;
        case Call::kMainsOff:
            host.dispatch(vst::effMainsChanged, 0, 0);
            break;
        case Call::kProgram:
            host.dispatch(vst::effSetProgram, 0, c.index);
            break;
    }
}

// A sine with every 97th frame tripled, which makes the gain drop suddenly and the release start
// again several times per block. With peak 1.2, frame 97 is about 1.2 * -0.99 * 3 = -3.57.
std::vector<float> burst(size_t frames, float peak) {
    std::vector<float> s(frames);
    for (size_t i = 0; i < frames; ++i) {
        s[i] = peak * std::sin(0.05f * float(i)) * (i % 97 == 0 ? 3.0f : 1.0f);
    }
    return s;
}

// An effect in the middle of a release, with programs 3 and 4 edited so that a program change
// brings its own release length, and a model that knows the same programs and state.
class ReplayFixture {
  public:
    ReplayFixture()
        : effect(new MaximizerEffect(&RecordingHost::callback)),
          host(&effect->hostRecord),
          model(effect->audioLimiter()),
          left(burst(600, 1.2f)),
          right(burst(600, -0.9f)) {
        const Call setup[] = {{Call::kProgram, 3, 0.0f}, {Call::kSet, 2, 0.7f},
                              {Call::kSet, 0, 0.3f},     {Call::kProgram, 4, 0.0f},
                              {Call::kSet, 2, 0.0f},     {Call::kSet, 3, 0.0f},
                              {Call::kProgram, 0, 0.0f}, {Call::kSet, 3, 0.0f},
                              {Call::kSet, 2, 0.05f}};  // releases that end inside the blocks
        for (const Call& c : setup) {
            applyToEffect(host, c);
            model.apply(c);
        }
        // Audio brings the effect into a release. The model never runs this block; it takes over
        // the resulting state, so that a later difference can only come from the calls under test.
        host.replacing(left, right);
        model.limiter = effect->audioLimiter();
    }

    // Makes the calls, then one empty block; the effect's limiter must be the model's, field
    // by field, and (with audio) the block after it the same to the bit, meters included.
    void expectInOrderState(const std::vector<Call>& calls, bool withAudio) {
        // At unity gain a lost or misplaced reset could go unnoticed, so the fixture first insists
        // on a release in progress.
        ASSERT_EQ(effect->audioLimiter().releasing, 1);
        ASSERT_LT(effect->audioLimiter().gain, 1.0f) << "the calls land mid-release";
        for (const Call& c : calls) {
            applyToEffect(host, c);
            model.apply(c);
        }
        // Lets the effect replay the pending calls without processing a frame, which leaves its
        // state directly comparable with the model's.
        host.emptyBlock();
        expectSameState(effect->audioLimiter(), model.limiter);
        if (!withAudio) {
            return;
        }
        // Switched on only now, because slot 9 is compared at the end.
        host.set(12, 1.0f);
        const std::vector<float> out = host.replacing(left, right);
        float lowest = 1.0f;
        for (size_t i = 0; i < left.size(); ++i) {
            // One limiter serves both channels, left sample first. Each call moves its state on,
            // so swapping these two lines would change both outputs.
            const float l = model.limiter.processSample(left[i]);
            const float r = model.limiter.processSample(right[i]);
            // Taken once per frame, after the right sample, which is the point where the effect's
            // metered gain has to agree.
            lowest = std::fmin(lowest, model.limiter.gain);
            ASSERT_EQ(bitsOf(out[2 * i]), bitsOf(l)) << "frame " << i;
            ASSERT_EQ(bitsOf(out[2 * i + 1]), bitsOf(r)) << "frame " << i;
        }
        EXPECT_EQ(bitsOf(host.get(9)), bitsOf(lowest));
    }

    // Members are built in the order declared here: host needs the effect's record and model reads
    // the effect's limiter, so effect has to stay first.
    MaximizerEffect* effect;
    HostedEffect host;
    Model model;
    const std::vector<float> left;
    const std::vector<float> right;
};

TEST(Replay, ChangesBetweenBlocksGiveTheStateOfTheSettersInCallOrder) {
    const Call kRt5{Call::kSet, 2, 0.5f};
    const Call kRt9{Call::kSet, 2, 0.9f};
    const Call kTh2{Call::kSet, 0, 0.2f};
    const Call kMo4{Call::kSet, 1, 0.4f};
    const Call kArcOff{Call::kSet, 3, 0.0f};
    const Call kOff{Call::kMainsOff, 0, 0.0f};
    const Call kRate96{Call::kSampleRate, 0, 96000.0f};
    // Many pairs appear in both orders, such as release then threshold and threshold then release.
    // A threshold call also resets, and the reset uses the release length in force at that moment,
    // so replaying just the final values would not give the same state.
    const std::vector<Call> sequences[] = {
        {},
        {kRt5, kTh2},
        {kTh2, kRt5},
        {kRt5, kOff},
        {kOff, kRt5},
        {kMo4, kTh2},
        {kTh2, kMo4},
        {kArcOff, kMo4},
        {kRt5, kArcOff},
        {{Call::kSampleRate, 0, 48000.0f}},
        {kRt5, {Call::kSampleRate, 0, 22050.0f}},
        {kRate96, kOff},
        {kRate96, kRt5},
        {kRate96, kTh2, kRt5, kOff},
        {kRt5, kTh2, kMo4, kArcOff, kOff},
        {kOff, kRt5, kMo4},
        {{Call::kProgram, 2, 0.0f}, kRt5, kTh2},
        {kTh2, {Call::kSet, 0, 0.6f}},
        {{Call::kSet, 0, 7.0f}, {Call::kSet, 2, -1.0f}},
        // ReleaseTime, reset, ReleaseTime: the reset counts from the first ReleaseTime.
        {kRt5, kArcOff, {Call::kProgram, 3, 0.0f}},
        {kRt5, kOff, kRt9},
        {{Call::kSet, 2, 0.0f}, {Call::kSet, 2, 0.637f}, {Call::kProgram, 3, 0.0f}},
        {kRt5, kOff, kRt9, kTh2, {Call::kSet, 2, 0.1f}},
        {kRt5, kTh2, kOff},  // a second reset with no ReleaseTime in between
        // A rate change re-applies the program after its own 10 ms reset; what follows counts
        // from the program's length at the new rate.
        {{Call::kSampleRate, 0, 11025.0f}, {Call::kProgram, 4, 0.0f}},
        {{Call::kSampleRate, 0, 11025.0f}, kOff},
        {kRt9, kRate96, kTh2},
        {kRt9, kOff, kRate96},
        {kRate96, kRt9, kOff, {Call::kSampleRate, 0, 44100.0f}, kTh2},
        // Values the effect takes as they come, or ignores.
        {{Call::kSet, 2, -0.0f}, kOff, {Call::kSet, 0, -0.0f}},
        {kRt9, {Call::kSet, 2, std::numeric_limits<float>::quiet_NaN()}, kOff},
        {{Call::kSet, 3, std::numeric_limits<float>::quiet_NaN()}, kMo4},
        {kRt5, {Call::kSampleRate, 0, 0.0f}, kRt9, kOff},
        {kRt5, {Call::kSampleRate, 0, -48000.0f}, kOff},
    };
    for (size_t n = 0; n < std::size(sequences); ++n) {
        SCOPED_TRACE(testing::Message() << "sequence " << n);
        // A fresh fixture for each sequence, since edited programs and a changed rate would carry
        // over into the next.
        ReplayFixture fixture;
        fixture.expectInOrderState(sequences[n], true);
    }
}

// Every sequence of up to three calls from a small set that covers each kind of change,
// ReleaseTime twice with different lengths.
TEST(Replay, EveryShortSequenceGivesTheInOrderState) {
    const Call kinds[] = {
        {Call::kSet, 0, 0.2f},  {Call::kSet, 1, 0.4f},
        {Call::kSet, 2, 0.5f},  {Call::kSet, 2, 0.9f},
        {Call::kSet, 3, 1.0f},  {Call::kMainsOff, 0, 0.0f},
        {Call::kProgram, 3, 0}, {Call::kSampleRate, 0, 32000.0f},
    };
    constexpr size_t kKinds = std::size(kinds);
    std::vector<Call> calls;
    // Eight kinds give 8 + 64 + 512 = 584 sequences, each with its own fixture and compared by
    // state only.
    for (size_t length = 1; length <= 3; ++length) {
        size_t count = 1;
        for (size_t i = 0; i < length; ++i) {
            count *= kKinds;
        }
        for (size_t code = 0; code < count; ++code) {
            calls.clear();
            // Reads code as a base-8 number, lowest digit first. For length 2, code 10 gives 10 %
            // 8 = 2, then 10 / 8 = 1: release time 0.5 followed by max output 0.4.
            for (size_t i = 0, rest = code; i < length; ++i, rest /= kKinds) {
                calls.push_back(kinds[rest % kKinds]);
            }
            testing::Message trace;
            for (const Call& c : calls) {
                trace << c << " ";
            }
            SCOPED_TRACE(trace);
            ReplayFixture fixture;
            fixture.expectInOrderState(calls, false);
            if (testing::Test::HasFailure()) {
                return;  // one sequence shows it; the rest would only repeat it
            }
        }
    }
}

TEST(SampleRate, EffSetSampleRateDerivesEveryCountForTheNewRateDownToZeroAndUpToTheLargest) {
    constexpr float kMaxFloat = std::numeric_limits<float>::max();
    struct Case {
        float rate;
        int32_t releaseSteps;     // the default program's 19.9 ms; 0: only as the setters give
        int32_t arcReleaseSteps;  // set by a release start with ARC on
    };
    // Counts cover both channels and are cut to whole frames before doubling: 19.9 ms at 48 kHz is
    // 955.2 frames, so 2 * 955. At a rate of 1, 1500 ms is 1.5 frames, giving 2 * 1. No count may
    // fall below 1 or exceed kMaxReleaseSteps.
    const Case cases[] = {
        {48000.0f, 2 * 955, 2 * 72000},
        {22050.0f, 0, 0},
        {192000.0f, 0, 0},
        {10.0e6f, 0, 0},
        {10.000001e6f, 0, 0},
        {1.0f, 1, 2},  // 19.9 ms is no whole frame; 1500 ms is one
        {0.5f, 1, 1},  // neither is 1500 ms nor its 10 ms fallback
        {1e-30f, 1, 1},
        {std::numeric_limits<float>::denorm_min(), 1, 1},
        {0.0f, 1, 1},
        {-0.0f, 1, 1},  // zero, whatever its sign
        {1e30f, kMaxReleaseSteps, kMaxReleaseSteps},
        {kMaxFloat, kMaxReleaseSteps, kMaxReleaseSteps},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "rate " << c.rate);
        auto* effect = new MaximizerEffect(&RecordingHost::callback);
        HostedEffect host(&effect->hostRecord);
        EXPECT_EQ(host.dispatch(vst::effSetSampleRate, 0, 0, nullptr, c.rate), 0);
        // Compared by bits, because == would not tell -0.0 from 0.0.
        EXPECT_EQ(bitsOf(effect->sampleRate), bitsOf(c.rate));
        host.emptyBlock();
        Model model(effect->audioLimiter());
        // The state just copied from the effect is thrown away. The expected one is built from a
        // default limiter through the effect's whole history, so an error in the effect cannot
        // leak into it.
        model.limiter = LimiterState{};
        model.apply({Call::kSampleRate, 0, 44100.0f});  // construction
        model.apply({Call::kMainsOff, 0, 0.0f});
        model.apply({Call::kSampleRate, 0, c.rate});
        expectSameState(effect->audioLimiter(), model.limiter);
        EXPECT_GE(effect->audioLimiter().releaseSteps, 1);
        if (c.releaseSteps != 0) {
            EXPECT_EQ(effect->audioLimiter().releaseSteps, c.releaseSteps);
        }
        // A release start with ARC on (the default) must neither trap nor divide by zero.
        host.replacing({5.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f});
        EXPECT_GE(effect->audioLimiter().stepsLeft, -1);
        EXPECT_GE(effect->audioLimiter().arcReleaseSteps, 1);
        if (c.arcReleaseSteps != 0) {
            EXPECT_EQ(effect->audioLimiter().arcReleaseSteps, c.arcReleaseSteps);
        }
        EXPECT_TRUE(std::isfinite(effect->audioLimiter().releaseStep));
        EXPECT_GT(effect->audioLimiter().gain, 0.0f);
    }
    auto* effect = new MaximizerEffect(&RecordingHost::callback);
    HostedEffect host(&effect->hostRecord);
    host.dispatch(vst::effSetSampleRate, 0, 0, nullptr, 48000.0f);
    host.emptyBlock();
    // The float 0.001 is widened to double and the product rounded once. The comparison is exact,
    // so multiplying in float could miss it.
    EXPECT_EQ(effect->audioLimiter().samplesPerMs, float(48000.0 * double(0.001f)));
    EXPECT_EQ(effect->audioLimiter().releaseSteps, 2 * 955);  // 19.9 ms of 48 kHz, both channels
}

TEST(SampleRate, NaNInfiniteAndNegativeRatesAreIgnoredByBothOpcodes) {
    const float rates[] = {-44100.0f,
                           -1.0f,
                           -std::numeric_limits<float>::denorm_min(),
                           -std::numeric_limits<float>::max(),
                           kNaN,
                           -kNaN,
                           kInf,
                           -kInf};
    // Each rate is tried after a valid 48000, so being ignored means keeping that rate, not
    // falling back to the initial one.
    for (float rate : rates) {
        SCOPED_TRACE(testing::Message() << "rate " << rate);
        auto* effect = new MaximizerEffect(&RecordingHost::callback);
        HostedEffect host(&effect->hostRecord);
        host.dispatch(vst::effSetSampleRate, 0, 0, nullptr, 48000.0f);
        host.emptyBlock();
        const LimiterState before = effect->audioLimiter();
        EXPECT_EQ(host.dispatch(vst::effSetSampleRate, 0, 0, nullptr, rate), 0);
        // The combined opcode answers 1 even when it ignores the rate, whereas effSetSampleRate
        // answers 0.
        EXPECT_EQ(host.dispatch(vst::effSetBlockSizeAndSampleRate, 0, 333, nullptr, rate), 1);
        EXPECT_EQ(effect->sampleRate, 48000.0f);
        EXPECT_EQ(effect->blockSize, 333) << "the block size still counts";
        host.emptyBlock();
        expectSameState(effect->audioLimiter(), before);
        EXPECT_EQ(host.get(2), 0.01f);
    }
}

TEST(SampleRate, BlockSizeAndSampleRateStoresWithoutDerivingALaterSetSampleRateDoes) {
    auto* effect = new MaximizerEffect(&RecordingHost::callback);
    HostedEffect host(&effect->hostRecord);
    host.set(2, 1.0f);
    host.emptyBlock();
    const LimiterState before = effect->audioLimiter();
    for (float rate : {0.0f, std::numeric_limits<float>::max(), 1e-30f, 96000.0f}) {
        SCOPED_TRACE(testing::Message() << "rate " << rate);
        EXPECT_EQ(host.dispatch(vst::effSetBlockSizeAndSampleRate, 0, 512, nullptr, rate), 1);
        EXPECT_EQ(effect->sampleRate, rate);
        EXPECT_EQ(effect->blockSize, 512);
        host.emptyBlock();
        expectSameState(effect->audioLimiter(), before);
        // Still 1000 ms at the initial 44.1 kHz: 44100 frames for two channels, whatever rate was
        // stored.
        EXPECT_EQ(effect->audioLimiter().releaseSteps, 88200);
    }

    // The loop's last pass already stored 96000. The same rate through this opcode must still
    // derive the counts, so it may not be skipped as unchanged: 1000 ms is now 2 * 96000 steps.
    host.dispatch(vst::effSetSampleRate, 0, 0, nullptr, 96000.0f);
    host.emptyBlock();
    EXPECT_EQ(effect->audioLimiter().samplesPerMs, float(96000.0 * double(0.001f)));
    EXPECT_EQ(effect->audioLimiter().releaseSteps, 192000);
}

TEST(Allocation, BlocksAllocateNothingEvenWithChangesToReplayAndMetering) {
    HostedEffect host;
    std::vector<float> inL = burst(512, 1.5f);
    std::vector<float> inR = burst(512, -1.1f);
    std::vector<float> outL(512);
    std::vector<float> outR(512);
    float* inputs[2] = {inL.data(), inR.data()};
    float* outputs[2] = {outL.data(), outR.data()};
    vst::AEffect* r = host.record();
    for (float metering : {0.0f, 1.0f}) {
        r->setParameter(r, 12, metering);
        for (int block = 0; block < 4; ++block) {
            r->setParameter(r, 0, 0.1f * float(block));
            r->setParameter(r, 1, 0.3f);
            r->setParameter(r, 2, 0.02f * float(block));
            r->setParameter(r, 3, float(block % 2));
            r->dispatcher(r, vst::effSetSampleRate, 0, 0, nullptr, block % 2 ? 48000.0f : 44100.0f);
            r->dispatcher(r, vst::effMainsChanged, 0, 0, nullptr, 0.0f);
            r->dispatcher(r, vst::effMainsChanged, 0, 1, nullptr, 0.0f);
            // Read after the changes are made, so only the blocks are measured. The first block
            // has all the pending changes to replay; the other two cover accumulating and a block
            // of no frames.
            const int64_t before = allocationCount();
            r->processReplacing(r, inputs, outputs, 512);
            r->process(r, inputs, outputs, 512);
            r->processReplacing(r, inputs, outputs, 0);
            EXPECT_EQ(allocationCount(), before) << "metering " << metering << " block " << block;
        }
    }
}

}  // namespace
}  // namespace qm::test
