// Fuzzes the plug-in as a hostile host would drive it through its entry: the input bytes
// decode into dispatcher calls (any opcode, index, value and option, null or real buffers,
// texts without terminators), parameter reads and writes at any index and value, rate and
// block size changes, mains off and on, and process or processReplacing blocks of 0 to 8192
// frames full of NaN, infinities, FLT_MAX and subnormals. Then it sets sane values again and
// checks that finite input comes out finite and no louder than the output ceiling.
//
// The effect is the editor-owning one, built by the library's own entry, on the headless
// platform; everything runs on one thread, as a host's single-threaded scan would.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/parameters.h"
#include "fuzz/fuzz_input.h"
#include "host/aeffect.h"
#include "platform/headless/headless.h"
#include "plugin/maximizer_effect.h"

namespace {

using namespace qm::vst;
using qm::fuzz::FuzzInput;

constexpr int32_t kMaxFrames = 8192;
constexpr size_t kScratchBytes = 1024;  // larger than any structure or text a call may write

intptr_t hostCallback(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    return opcode == audioMasterVersion ? 2400 : 0;
}

[[noreturn]] void fail(const char* what, int32_t frame, float input, float output, double limit) {
    std::fprintf(stderr, "effect fuzzer: %s at frame %d: input %.9g, output %.9g, limit %.9g\n",
                 what, frame, static_cast<double>(input), static_cast<double>(output), limit);
    std::abort();
}

// Two channels of exactly `frames` samples each, so that a read or write past the block's end
// lands outside the allocation.
struct Block {
    explicit Block(int32_t frames)
        : left(new float[static_cast<size_t>(frames)]),
          right(new float[static_cast<size_t>(frames)]) {}
    std::unique_ptr<float[]> left;
    std::unique_ptr<float[]> right;
    float* channels[2] = {left.get(), right.get()};
};

void fillBlock(FuzzInput& in, Block& block, int32_t frames, bool finite) {
    const uint8_t pattern = in.byte() % 4;
    const float a = finite ? in.finiteFloat() : in.anyFloat();
    const float b = finite ? in.finiteFloat() : in.anyFloat();
    for (int32_t c = 0; c < 2; ++c) {
        float* samples = block.channels[c];
        for (int32_t i = 0; i < frames; ++i) {
            switch (pattern) {
                case 0:  // a constant
                    samples[i] = a;
                    break;
                case 1:  // a square wave between the two
                    samples[i] = ((i / 7) & 1) != 0 ? a : b;
                    break;
                case 2:  // a sine at level a with one burst of b
                    samples[i] = i == frames / 3 ? b : a * static_cast<float>(std::sin(i * 0.05));
                    break;
                default:  // the input's own values, while they last
                    samples[i] = in.empty() ? a : (finite ? in.finiteFloat() : in.anyFloat());
                    break;
            }
            if (finite && !std::isfinite(samples[i])) {
                samples[i] = 0.0f;
            }
        }
    }
}

// The last kSaneBytes bytes of an input choose the sane settings and the finite blocks of the
// final check; everything before them is the hostile sequence.
constexpr size_t kSaneBytes = 32;

class Fuzzer {
  public:
    Fuzzer(FuzzInput& hostile, FuzzInput& sane) : in_(hostile), sane_(sane) { open(); }
    ~Fuzzer() { close(); }

    void run() {
        int steps = 0;
        while (!in_.empty() && ++steps < 256) {
            step();
        }
        checkSaneProcessing(sane_);
    }

  private:
    void open() {
        effect_ = VSTPluginMain(&hostCallback);
        if (effect_ == nullptr || effect_->magic != kEffectMagic || effect_->numInputs != 2 ||
            effect_->numOutputs != 2 || effect_->processReplacing == nullptr) {
            std::fprintf(stderr, "effect fuzzer: the entry gave an unusable record\n");
            std::abort();
        }
    }
    void close() {
        if (effect_ != nullptr) {
            effect_->dispatcher(effect_, effClose, 0, 0, nullptr, 0.0f);
            effect_ = nullptr;
        }
    }
    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                      float opt = 0.0f) {
        return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
    }

    int32_t anyIndex() {
        const uint8_t choice = in_.byte();
        if (choice < 200) {
            return static_cast<int32_t>(choice % 20) - 2;  // around the parameter range
        }
        return in_.i32();
    }

    void step() {
        switch (in_.byte() % 10) {
            case 0:
            case 1:
                dispatchAny();
                break;
            case 2:
            case 3: {
                const int32_t index = anyIndex();
                effect_->setParameter(effect_, index, in_.anyFloat());
                break;
            }
            case 4: {
                const float value = effect_->getParameter(effect_, anyIndex());
                (void)value;
                break;
            }
            case 5:
            case 6:
                processBlock(false);
                break;
            case 7:
                if (in_.byte() & 1) {
                    dispatch(effSetSampleRate, 0, 0, nullptr, in_.anyFloat());
                } else if (in_.byte() & 1) {
                    dispatch(effSetBlockSize, 0, static_cast<intptr_t>(in_.i32()));
                } else {
                    const intptr_t size = in_.i32();
                    dispatch(effSetBlockSizeAndSampleRate, 0, size, nullptr, in_.anyFloat());
                }
                break;
            case 8:
                dispatch(effMainsChanged, 0, in_.byte() & 1);
                break;
            default:
                if (in_.byte() < 16) {
                    // A host that closes the effect and loads it again.
                    close();
                    open();
                } else {
                    qm::headless::setOpenWindowFails(in_.byte() < 32);
                    dispatch(in_.byte() & 1 ? effEditOpen : effEditIdle, 0, 0, scratch_);
                    qm::headless::setOpenWindowFails(false);
                }
                break;
        }
    }

    void dispatchAny() {
        const uint8_t choice = in_.byte();
        int32_t opcode = choice < 224 ? choice % 80 : in_.i32();
        if (opcode == effClose) {
            opcode = effEditClose;  // closing is a step of its own
        }
        const int32_t index = anyIndex();
        intptr_t value = 0;
        switch (in_.byte() % 4) {
            case 0:
                value = static_cast<intptr_t>(in_.byte()) - 8;
                break;
            case 1:
                value = static_cast<intptr_t>(in_.i32());
                break;
            case 2:
                value = static_cast<intptr_t>(in_.u32());
                value = static_cast<intptr_t>(static_cast<uint64_t>(value) << 32 | in_.u32());
                break;
            default:
                value = reinterpret_cast<intptr_t>(scratch_);
                break;
        }
        // These take a pointer in value: a host passes a real one or none.
        if (opcode == 42 || opcode == effGetSpeakerArrangement) {
            value = (value & 1) != 0 ? reinterpret_cast<intptr_t>(&slot_) : 0;
        }
        if (opcode == effSetChunk && (value < 0 || value > static_cast<intptr_t>(kScratchBytes))) {
            value = static_cast<intptr_t>(kScratchBytes);  // the size of what ptr holds
        }
        void* ptr = nullptr;
        if ((in_.byte() & 3) != 0) {
            // A real buffer: up to 1020 input bytes, then 'x' to the end, so that it carries no
            // terminator unless the input does.
            const size_t given = size_t(in_.byte()) * 4;
            for (size_t i = 0; i < kScratchBytes; ++i) {
                scratch_[i] = static_cast<char>(i < given && !in_.empty() ? in_.byte() : 'x');
            }
            if (opcode == effProcessEvents) {
                std::memset(scratch_, 0, 16);  // an empty event list
            }
            ptr = scratch_;
        }
        dispatch(opcode, index, value, ptr, in_.anyFloat());
    }

    void processBlock(bool finite) {
        const int32_t frames = static_cast<int32_t>(in_.u16() % (kMaxFrames + 1));
        Block input(frames);
        Block output(frames);
        fillBlock(in_, input, frames, finite);
        fillBlock(in_, output, frames, finite);  // what process adds to
        if ((in_.byte() & 1) != 0 && effect_->process != nullptr) {
            effect_->process(effect_, input.channels, output.channels, frames);
        } else {
            effect_->processReplacing(effect_, input.channels, output.channels, frames);
        }
    }

    // After whatever came before, a host that sets a usable rate, block size and parameters
    // again must get finite output under the ceiling for finite input.
    void checkSaneProcessing(FuzzInput& in) {
        static constexpr float kRates[] = {8000.0f,  22050.0f, 44100.0f,
                                           48000.0f, 96000.0f, 192000.0f};
        dispatch(effMainsChanged, 0, 0);
        dispatch(effSetSampleRate, 0, 0, nullptr, kRates[in.byte() % 6]);
        dispatch(effSetBlockSize, 0, kMaxFrames);
        float values[qm::param::kNumPublic];
        for (float& value : values) {
            value = static_cast<float>(in.u16()) / 65535.0f;
        }
        for (int32_t i = 0; i < qm::param::kNumPublic; ++i) {
            effect_->setParameter(effect_, i, values[i]);
        }
        dispatch(effMainsChanged, 0, 1);
        const double maxOutputDb = static_cast<double>(values[qm::param::kMaxOutput] * -30.0f);
        // The limiter's own definition allows one overshoot. With the threshold above -0.01 dB
        // the knee's coefficients are fixed (k 25, depth 0.01 dB), and while a release is within
        // 0.01 dB of unity gain its trigger level lies just above full scale: a sample between
        // the two is not tested and passes at the release's gain, at most sqrt(e / 25) - e dB,
        // which peaks at 0.01 dB, over the ceiling. Beyond that, float error only.
        const bool fixedKnee = !(values[qm::param::kThreshold] * -30.0f < -0.01f);
        const double overshootDb = fixedKnee ? 0.01 : 0.0;
        const double ceiling = std::pow(10.0, (maxOutputDb + overshootDb) * 0.05) * (1.0 + 1e-5);

        const int blocks = 1 + in.byte() % 4;
        for (int b = 0; b < blocks; ++b) {
            const int32_t frames = static_cast<int32_t>(in.u16() % (kMaxFrames + 1));
            Block input(frames);
            Block output(frames);
            fillBlock(in, input, frames, true);
            const bool adding = (in.byte() & 1) != 0 && effect_->process != nullptr;
            for (int32_t c = 0; c < 2; ++c) {
                std::fill(output.channels[c], output.channels[c] + frames, 0.0f);
            }
            if (adding) {
                effect_->process(effect_, input.channels, output.channels, frames);
            } else {
                effect_->processReplacing(effect_, input.channels, output.channels, frames);
            }
            for (int32_t c = 0; c < 2; ++c) {
                for (int32_t i = 0; i < frames; ++i) {
                    const float y = output.channels[c][i];
                    if (!std::isfinite(y)) {
                        fail("non-finite output for finite input", i, input.channels[c][i], y,
                             ceiling);
                    }
                    if (std::fabs(static_cast<double>(y)) > ceiling) {
                        fail("output above the ceiling", i, input.channels[c][i], y, ceiling);
                    }
                }
            }
        }
    }

    FuzzInput& in_;
    FuzzInput& sane_;
    AEffect* effect_ = nullptr;
    alignas(16) char scratch_[kScratchBytes] = {};
    void* slot_ = nullptr;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const size_t hostileBytes = size > kSaneBytes ? size - kSaneBytes : 0;
    FuzzInput hostile(data, hostileBytes);
    FuzzInput sane(data + hostileBytes, size - hostileBytes);
    Fuzzer fuzzer(hostile, sane);
    fuzzer.run();
    return 0;
}
