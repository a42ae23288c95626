// The fuzzers' reader of their input bytes: numbers, floats and choices taken from the front,
// zeros once the bytes run out, so that every input decodes to some finite sequence of calls.
#pragma once

#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

namespace qm::fuzz {

class FuzzInput {
  public:
    FuzzInput(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool empty() const { return position_ >= size_; }

    uint8_t byte() { return position_ < size_ ? data_[position_++] : 0; }

    // Little-endian, each byte taken in turn.
    uint16_t u16() {
        const uint16_t low = byte();
        return static_cast<uint16_t>(low | (byte() << 8));
    }

    uint32_t u32() {
        const uint32_t low = u16();
        return low | (static_cast<uint32_t>(u16()) << 16);
    }

    int32_t i32() {
        const uint32_t u = u32();
        int32_t v;
        std::memcpy(&v, &u, sizeof(v));
        return v;
    }

    /// A whole number in [0, bound).
    uint32_t below(uint32_t bound) { return bound == 0 ? 0 : u32() % bound; }

    /// A float that hosts and signals put in front of an effect: ordinary values, the edges of
    /// the float range, NaN, infinities, subnormals, or any bit pattern at all.
    float anyFloat() {
        static constexpr float kSpecial[] = {
            0.0f,
            -0.0f,
            1.0f,
            -1.0f,
            0.5f,
            0.25f,
            2.0f,
            1.5f,
            std::numeric_limits<float>::quiet_NaN(),
            -std::numeric_limits<float>::quiet_NaN(),
            std::numeric_limits<float>::infinity(),
            -std::numeric_limits<float>::infinity(),
            FLT_MAX,
            -FLT_MAX,
            FLT_MIN,
            -FLT_MIN,
            std::numeric_limits<float>::denorm_min(),
            -std::numeric_limits<float>::denorm_min(),
            1e-40f,
            1e30f,
            -1e30f,
            44100.0f,
            1.0f + FLT_EPSILON,
            1.0f - FLT_EPSILON / 2,
        };
        constexpr uint8_t kCount = sizeof(kSpecial) / sizeof(kSpecial[0]);
        const uint8_t choice = byte();
        if (choice < kCount) {
            return kSpecial[choice];
        }
        if (choice < 128) {
            return static_cast<float>(u16()) / 65535.0f;  // within [0, 1]
        }
        const uint32_t bits = u32();
        float value;
        std::memcpy(&value, &bits, sizeof(value));
        return value;
    }

    /// Like anyFloat, but NaN becomes FLT_MAX and an infinity FLT_MAX of its sign.
    float finiteFloat() {
        const float v = anyFloat();
        if (v != v) {
            return FLT_MAX;
        }
        if (v == std::numeric_limits<float>::infinity()) {
            return FLT_MAX;
        }
        if (v == -std::numeric_limits<float>::infinity()) {
            return -FLT_MAX;
        }
        return v;
    }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
};

}  // namespace qm::fuzz
