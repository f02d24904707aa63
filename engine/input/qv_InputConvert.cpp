/*
 * Turns raw stick, trigger, button and key states into channel values, each kept as a float, a
 * 16-bit and an 8-bit form, and derives the frame's presses and repeats from the down bits. Sticks
 * pass through qv_Input_SetStick, which writes floats only, and then qv_Input_SplitAxis, which
 * fills the integer forms, the half axes and their down bits. Keys and buttons without analogue
 * values are ramped from their down bits instead. Edges and repeats read the down bits, so they
 * belong after everything that sets them.
 */
#include "engine/input/qv_InputConvert.h"

#include "engine/input/qv_Keyboard.h"
#include "engine/system/time/qv_Time.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace {

constexpr float k16BitScale = 32767.0f;
constexpr float k8BitScale = 127.0f;
// The lowest 16-bit value, -32768, is clamped to -32767 so that a full push to either side gives
// exactly -1 or 1.
constexpr std::int32_t kRawAxisLimit = 32767;
// A grown cross-axis dead zone stays below 1, where the stretch would divide by zero.
constexpr float kMaxCrossDeadZone = 0.99f;

// Truncating conversions that cannot leave their type's range (a value past full scale, or not a number,
// would otherwise be undefined to convert).
std::int8_t To8(float value) {
    const float scaled = value * k8BitScale;
    // The negated test also catches a value that is not a number, which then becomes 0. A value of
    // -2 scales to -254 and is held at -128; 0.5 scales to 63.5 and truncates to 63.
    if (!(scaled > -128.0f)) return scaled < 0.0f ? std::int8_t{-128} : std::int8_t{0};
    return static_cast<std::int8_t>(std::min(scaled, 127.0f));
}

std::int16_t To16(float value) {
    const float scaled = value * k16BitScale;
    if (!(scaled > -32768.0f)) return scaled < 0.0f ? std::int16_t{-32768} : std::int16_t{0};
    return static_cast<std::int16_t>(std::min(scaled, 32767.0f));
}

// The three forms are cleared together, since readers may look at any one of them.
void Zero(QV::InputDeviceRecord& record, int channel) {
    record.values[channel] = 0.0f;
    record.values16[channel] = 0;
    record.values8[channel] = 0;
}

void SetMagnitude(QV::InputDeviceRecord& record, int channel, float magnitude) {
    record.values[channel] = magnitude;
    qv_Input_SyncChannelForms(record, channel);
}

// Callers check all their channels here before the first write, so one bad channel or a null
// record leaves everything untouched.
bool Channels(const QV::InputDeviceRecord* record, std::initializer_list<int> channels) {
    if (!record) return false;
    for (int channel : channels) {
        if (!qv_Input_IsChannel(*record, channel)) return false;
    }
    return true;
}

bool Down(const QV::InputDeviceRecord& record, int channel) { return qv_Input_TestBit(record.downBits, channel); }

// The ramps move by the emulation rate over the frame's real time.
float RampStep(const QV::InputDeviceRecord& record) { return record.emulationRate * qv_Time_GetRealFrameDelta(); }

// The more one axis dominates, the further the other's dead zone moves from its own size towards
// the cross size. With axes at 0.9 and 0.1, a cross zone of 0.5 and an own zone of 0.2, the result
// is 0.8 * 0.3 + 0.2 = 0.44; equal axes keep 0.2.
float CrossDeadZone(float major, float minor, float cross, float own) {
    return std::clamp((major - minor) * (cross - own) + own, 0.0f, kMaxCrossDeadZone);
}

}  // namespace


// The float is the master form, so call this after writing it. The integer forms truncate towards
// zero: a magnitude below 1/127 reads 0 in 8 bits.
void qv_Input_SyncChannelForms(QV::InputDeviceRecord& record, int channel) {
    record.values16[channel] = To16(record.values[channel]);
    record.values8[channel] = To8(record.values[channel]);
}

void qv_Input_SetTriggerValue(QV::InputDeviceRecord& record, int channel, std::int32_t t) {
    if (!qv_Input_IsChannel(record, channel)) return;
    const std::int32_t pull = std::clamp(t, 0, 255);
    record.values[channel] = static_cast<float>(pull) / 255.0f;
    // Halving fits 0-255 into the signed 8-bit range. The 16-bit form repeats the pull in its
    // upper bits, so 255 gives 255 + 32640 = 32767, full scale, and 0 stays 0.
    record.values8[channel] = static_cast<std::int8_t>(pull >> 1);
    record.values16[channel] = static_cast<std::int16_t>(pull | (pull << 7));
}

void qv_Input_SetButtonValue(QV::InputDeviceRecord& record, int channel, bool down) {
    if (!qv_Input_IsChannel(record, channel)) return;
    record.values[channel] = down ? 1.0f : 0.0f;
    // The integer forms of a button are a plain 0 or 1, not full scale. Running
    // qv_Input_SyncChannelForms on a pressed button would turn them into 127 and 32767.
    record.values8[channel] = down ? 1 : 0;
    record.values16[channel] = down ? 1 : 0;
}

float qv_Input_ApplyDeadZone(float value, float dead_zone) {
    // Returns early because the stretch below divides by 1 - dead_zone.
    if (dead_zone >= 1.0f) return 0.0f;
    const float outside = std::fabs(value) - dead_zone;
    // Written as a negated test so that a value that is not a number also reads 0.
    if (!(outside > 0.0f)) return 0.0f;
    // Stretches what remains so the output rises from 0 at the zone's edge and still reaches 1:
    // 0.6 with a zone of 0.2 gives 0.4 / 0.8 = 0.5.
    const float stretched = outside / (1.0f - dead_zone);
    return value >= 0.0f ? stretched : -stretched;
}

void qv_Input_SetAxis(QV::InputDeviceRecord* record, int channel, int negative_half, int positive_half,
                      std::int32_t raw, float dead_zone) {
    if (!Channels(record, {channel, negative_half, positive_half})) return;
    const std::int32_t clamped = std::clamp(raw, -kRawAxisLimit, kRawAxisLimit);
    const float value = qv_Input_ApplyDeadZone(static_cast<float>(clamped) / k16BitScale, dead_zone);
    record->values[channel] = value;
    // The exact comparison is sound because the dead zone returns a true 0 inside its range. Both
    // halves are cleared too, so a centred stick leaves neither side held.
    if (value == 0.0f) {
        Zero(*record, channel);
        Zero(*record, negative_half);
        Zero(*record, positive_half);
        return;
    }
    qv_Input_SyncChannelForms(*record, channel);
    // The half on the axis's side takes the magnitude; the other one reads 0, so a stick that crossed
    // over does not leave its old side held.
    const bool negative = record->values8[channel] < 0;
    SetMagnitude(*record, negative ? negative_half : positive_half, std::fabs(value));
    Zero(*record, negative ? positive_half : negative_half);
}

// Writes the float forms only. The 8-bit and 16-bit forms stay stale until qv_Input_SplitAxis or
// qv_Input_SyncChannelForms runs on the channels.
void qv_Input_SetStick(QV::InputDeviceRecord* record, int x_channel, int y_channel, float x, float y,
                       float dead_zone_x, float dead_zone_y, float cross_x, float cross_y) {
    if (!Channels(record, {x_channel, y_channel})) return;
    x = std::clamp(x, -1.0f, 1.0f);
    y = std::clamp(y, -1.0f, 1.0f);
    float out_x = qv_Input_ApplyDeadZone(x, dead_zone_x);
    float out_y = qv_Input_ApplyDeadZone(y, dead_zone_y);
    const float ax = std::fabs(out_x);
    const float ay = std::fabs(out_y);
    // A tie treats x as the leading axis, but the difference is then 0 and y just gets its own
    // zone again. A cross zone of 0 switches the effect off.
    if (ay <= ax && cross_y != 0.0f) {
        // Starts again from the raw y, not from out_y, which has already been stretched once.
        out_y = qv_Input_ApplyDeadZone(y, CrossDeadZone(ax, ay, cross_y, dead_zone_y));
    } else if (ay > ax && cross_x != 0.0f) {
        out_x = qv_Input_ApplyDeadZone(x, CrossDeadZone(ay, ax, cross_x, dead_zone_x));
    }
    record->values[x_channel] = out_x;
    record->values[y_channel] = out_y;
}

void qv_Input_SetStickRaw(QV::InputDeviceRecord* record, int x_channel, int y_channel, std::int32_t raw_x,
                          std::int32_t raw_y, float dead_zone_x, float dead_zone_y, float cross_x, float cross_y,
                          std::int32_t centre_x, std::int32_t centre_y, bool use_centre_x, bool use_centre_y) {
    // Moving the centre can push a reading past full scale; qv_Input_SetStick clamps it to -1..1.
    // A raw 20000 with centre 512 becomes 19488 / 32767, about 0.59.
    if (use_centre_x) raw_x -= centre_x;
    if (use_centre_y) raw_y -= centre_y;
    qv_Input_SetStick(record, x_channel, y_channel, static_cast<float>(raw_x) / k16BitScale,
                      static_cast<float>(raw_y) / k16BitScale, dead_zone_x, dead_zone_y, cross_x, cross_y);
}

void qv_Input_SplitAxis(QV::InputDeviceRecord* record, int axis, int negative_half, int positive_half,
                        int negative_bit_a, int negative_bit_b, int positive_bit_a, int positive_bit_b) {
    // The bit numbers are checked along with the value channels, as they index the down bits
    // below.
    if (!Channels(record, {axis, negative_half, positive_half, negative_bit_a, negative_bit_b, positive_bit_a,
                           positive_bit_b})) {
        return;
    }
    const float value = record->values[axis];
    if (value == 0.0f) {
        Zero(*record, axis);
        Zero(*record, negative_half);
        Zero(*record, positive_half);
    } else {
        qv_Input_SyncChannelForms(*record, axis);
        const bool negative = value < 0.0f;
        SetMagnitude(*record, negative ? negative_half : positive_half, std::fabs(value));
        Zero(*record, negative ? positive_half : negative_half);
    }
    // Uses the 8-bit half just written. Bits are only set here and not cleared, so a bit left from
    // an earlier frame stays down unless the caller has cleared it. Each side drives two bits.
    if (record->values8[negative_half] >= kQvHalfAxisDownThreshold) {
        qv_Input_SetBit(record->downBits, negative_bit_a);
        qv_Input_SetBit(record->downBits, negative_bit_b);
    }
    if (record->values8[positive_half] >= kQvHalfAxisDownThreshold) {
        qv_Input_SetBit(record->downBits, positive_bit_a);
        qv_Input_SetBit(record->downBits, positive_bit_b);
    }
}

void qv_Input_RampAxis(QV::InputDeviceRecord* record, int axis, int negative_half, int positive_half) {
    if (!Channels(record, {axis, negative_half, positive_half})) return;
    // A channel with a real analogue reading keeps it; ramping is only for keys that stand in for
    // an axis.
    if (qv_Input_TestBit(record->analogBits, axis)) return;
    const float step = RampStep(*record);
    float& negative = record->values[negative_half];
    float& positive = record->values[positive_half];
    // With both sides down the negative one wins. The opposite half drops to 0 at once, so a
    // change of direction does not have to ramp back first. With a rate of 5 and a frame of 0.02 s
    // a step is 0.1, about ten frames from rest to full.
    if (Down(*record, negative_half)) {
        negative = std::min(1.0f, negative + step);
        positive = 0.0f;
    } else if (Down(*record, positive_half)) {
        positive = std::min(1.0f, positive + step);
        negative = 0.0f;
    } else {
        negative = std::max(0.0f, negative - step);
        positive = std::max(0.0f, positive - step);
    }
    qv_Input_SyncChannelForms(*record, negative_half);
    qv_Input_SyncChannelForms(*record, positive_half);

    // The 8-bit form decides whether a half counts. A half too small for it leaves the axis at 0
    // but keeps its float, so slow ramps still build up over several frames.
    if (record->values8[negative_half] != 0) {
        Zero(*record, positive_half);
        record->values[axis] = -record->values[negative_half];
        // Negating cannot overflow: a half lies in 0..1, so its integer forms are at most 127 and
        // 32767.
        record->values8[axis] = static_cast<std::int8_t>(-record->values8[negative_half]);
        record->values16[axis] = static_cast<std::int16_t>(-record->values16[negative_half]);
    } else if (record->values8[positive_half] != 0) {
        Zero(*record, negative_half);
        record->values[axis] = record->values[positive_half];
        record->values8[axis] = record->values8[positive_half];
        record->values16[axis] = record->values16[positive_half];
    } else {
        Zero(*record, axis);
    }
}

void qv_Input_RampButton(QV::InputDeviceRecord* record, int channel) {
    if (!Channels(record, {channel})) return;
    if (qv_Input_TestBit(record->analogBits, channel)) return;
    const float step = RampStep(*record);
    float& value = record->values[channel];
    // Holding moves the value towards 1 and releasing moves it back to 0 at the same rate, without
    // a jump.
    value = Down(*record, channel) ? std::min(1.0f, value + step) : std::max(0.0f, value - step);
    qv_Input_SyncChannelForms(*record, channel);
}

// Run once a frame: a second call finds the latch equal to the down bits and wipes the presses.
void qv_Input_UpdateEdges(QV::InputDeviceRecord* record) {
    if (!record) return;
    const int words = std::clamp(record->wordCount, 0, kQvInputBitWords);
    for (int word = 0; word < words; ++word) {
        // Down bits 0110 against latched 0010 leave 0100, the key that has just gone down. The
        // latch must be read before the next line overwrites it.
        record->pressedBits[word] = record->downBits[word] & ~record->latchedBits[word];
        record->latchedBits[word] = record->downBits[word];
    }
}

void qv_Input_UpdateRepeat(QV::InputDeviceRecord* record) {
    if (!record) return;
    // Milliseconds become seconds, so the repeat delay and interval are in seconds too.
    const float step = static_cast<float>(qv_Time_GetRealFrameDeltaMs()) * 0.001f;
    const int channels = std::clamp(record->channelCount, 0, kQvInputMaxChannels);
    for (int channel = 0; channel < channels; ++channel) {
        float& timer = record->repeatTimers[channel];
        if (!Down(*record, channel)) {
            timer = kQvRepeatIdle;
            // Releasing a key rearms it, so the next press triggers at once instead of waiting out
            // the old timer.
            qv_Input_ClearBit(record->repeatBits, channel);
        } else if (timer == kQvRepeatIdle) {
            qv_Input_SetBit(record->repeatBits, channel);
            timer = record->repeatDelay;
        } else if (timer >= 0.0f) {
            qv_Input_ClearBit(record->repeatBits, channel);
            timer -= step;
        } else {
            // The trigger lasts one frame and comes on the frame after the timer drops below 0.
            // With a delay of 0.03 and steps of 0.02 the timer goes 0.03, 0.01, -0.01, so frames 1
            // and 4 trigger; from then on the interval sets the pace.
            qv_Input_SetBit(record->repeatBits, channel);
            timer = record->repeatInterval;
        }
    }
    // Key records have repeat state of their own, advanced by the same step in seconds.
    if (record->kind == IDT_KEYBOARD && record->keyRecords) qv_Keyboard_UpdateKeyRepeat(*record, step);
}
