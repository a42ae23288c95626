// PortEffect: the LV2 UI's view of the effect, from and to the host's ports.
#include "lv2/port_effect.h"

#include <cstring>

#include "editor/maximizer_editor.h"
#include "lv2/ports.h"

namespace qm::lv2 {

namespace {

// In slot order: the four peaks rest at 0, silence, and the two gains at 1, no reduction.
constexpr float kMeterRest[param::kNumMeters] = {0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f};

bool isMeterSlot(int32_t index) {
    return index >= param::kFirstMeter && index < param::kFirstMeter + param::kNumMeters;
}

}  // namespace

PortEffect::PortEffect(LV2UI_Write_Function write, LV2UI_Controller controller,
                       const LV2UI_Touch* touch)
    : write_(write), controller_(controller), touch_(touch) {
    for (int32_t i = 0; i < param::kNumPublic; ++i) {
        values_[i] = param::facts(i).defaultValue;
    }
    // Until the host sends its first port values, parameter() answers these and the defaults
    // above.
    std::memcpy(meters_, kMeterRest, sizeof meters_);
}

void PortEffect::portChanged(uint32_t port, float value) {
    const int32_t index = indexOfPort(port);
    if (param::isPublic(index)) {
        float stored = 0.0f;
        // A control arrives in units, is normalized, then passes through storedValue; when that
        // refuses, the held value stays and the editor is not called.
        if (!param::storedValue(index, param::normalizedFromUnits(param::facts(index), value),
                                stored)) {
            return;  // a NaN: the plug-in keeps its value too
        }
        values_[index] = stored;
    } else if (isMeterSlot(index)) {
        // Meters are kept as they come, with no conversion: a gain of 0.5 is held as 0.5.
        meters_[index - param::kFirstMeter] = value;
    } else {
        // The latency and audio ports map to -1 and the metering port to its own index, so all of
        // them end here.
        return;
    }
    if (editor_ != nullptr) {
        editor_->setParameter(index, value);
    }
}

float PortEffect::parameter(int32_t index) {
    if (param::isPublic(index)) {
        return values_[index];
    }
    if (isMeterSlot(index)) {
        return meters_[index - param::kFirstMeter];
    }
    // Indices that are neither public nor a meter slot, such as the metering switch, read as 0.
    return 0.0f;
}

void PortEffect::performEdit(int32_t index, float value) {
    float stored = 0.0f;
    // Only the public parameters have ports; the splash's index means nothing to the host.
    if (!param::isPublic(index) || !param::storedValue(index, value, stored)) {
        return;
    }
    const param::Facts& facts = param::facts(index);
    const float units = param::unitsFromNormalized(facts, stored);
    // Taken back from the units sent, so any rounding in the conversion is in the held value too.
    // It is set before the write, so a host that calls back during it finds the new value.
    values_[index] = param::normalizedFromUnits(facts, units);  // what the plug-in applies
    // Format 0 marks the buffer as a single float for a control port.
    write_(controller_, portOfIndex(index), sizeof units, 0, &units);
    if (editor_ != nullptr) {
        editor_->setParameter(index, values_[index]);
    }
}

void PortEffect::setMetering(bool on) {
    const float value = on ? 1.0f : 0.0f;
    write_(controller_, kMetering, sizeof value, 0, &value);
}

void PortEffect::beginEdit(int32_t index) {
    touch(index, true);
}

void PortEffect::endEdit(int32_t index) {
    touch(index, false);
}

void PortEffect::touch(int32_t index, bool grabbed) {
    // Without the host's touch feature gestures are dropped, while performEdit still writes the
    // values.
    if (touch_ != nullptr && param::isPublic(index)) {
        touch_->touch(touch_->handle, portOfIndex(index), grabbed);
    }
}

}  // namespace qm::lv2
