/*
 * Runs the device table: one frame's update, start-up and shut-down, and the queries over the
 * records. qv_Input_Update first plays vibration, then reads the active records, then the
 * keyboard, and applies the console's silence and the input reset last so that they override what
 * was just read. Reading keeps last frame's bits before it clears and refills them, and the
 * comparison feeds the activity flag that the queries report. The keyboard and mouse records may
 * lie outside the table, so code that must reach them goes through ForEachRecord or the state's
 * pointers.
 */
#include "engine/input/qv_InputTable.h"

#include "engine/input/qv_ControlWrapper.h"
#include "engine/input/qv_InputPC.h"
#include "engine/input/qv_InputPCPads.h"
#include "engine/input/qv_InputState.h"
#include "engine/input/qv_Mouse.h"
#include "engine/input/qv_Rumble.h"
#include "engine/input/qv_TouchDeviceSlots.h"
#include "engine/input/qv_KeyboardPad.h"
#include "engine/input/qv_KeyboardQueries.h"
#include "engine/input/qv_TypedChars.h"
#include "engine/system/console/qv_ConsoleEditor.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/platform/qv_PCSystem.h"
#include "engine/system/platform/qv_Window.h"
#include "engine/system/time/qv_Time.h"

#include <cstring>

namespace {

constexpr std::size_t kChannelKeyMapBytes = kQvKeyboardChannels * sizeof(std::uint16_t);

// The table's records, then the keyboard and mouse records when they lie outside it.
template <typename Visit>
void ForEachRecord(qvInputState& state, Visit visit) {
    for (QV::InputDeviceRecord& record : state.records) visit(record);
    if (state.keyboard && !qv_InputPC_IsTableRecord(state.keyboard)) visit(*state.keyboard);
    // The test against state.keyboard keeps a record shared by both pointers from being visited
    // twice.
    if (state.mouse && state.mouse != state.keyboard && !qv_InputPC_IsTableRecord(state.mouse)) visit(*state.mouse);
}

// Sets the input back to idle but leaves flags, repeat timers and settings alone. A pad button
// still held is seen as a change at the next update, because its bit was cleared here.
void ClearRecordInput(QV::InputDeviceRecord& record) {
    const std::size_t bytes = static_cast<std::size_t>(qv_Input_Words(record)) * sizeof(std::uint32_t);
    std::memset(record.pressedBits, 0, bytes);
    std::memset(record.downBits, 0, bytes);
    std::memset(record.previousDownBits, 0, bytes);
    std::memset(record.repeatBits, 0, bytes);
    std::memset(record.analogBits, 0, bytes);
    std::memset(record.axisBits, 0, bytes);
    std::memset(record.values, 0, sizeof record.values);
    std::memset(record.values16, 0, sizeof record.values16);
    std::memset(record.values8, 0, sizeof record.values8);
}

// A pad (or any device read by the platform): last frame's state kept, this frame's read, changes noted.
void UpdateReadDevice(QV::InputDeviceRecord& record, float now) {
    const int words = qv_Input_Words(record);
    // Must precede the clear and the poll, which would otherwise wipe last frame's bits. A poll
    // that returns early leaves the cleared bits, so a button held when a pad drops out counts as
    // a change.
    std::memcpy(record.previousDownBits, record.downBits, static_cast<std::size_t>(words) * sizeof(std::uint32_t));
    std::memset(record.downBits, 0, static_cast<std::size_t>(words) * sizeof(std::uint32_t));
    std::memcpy(record.previousValues, record.values, sizeof record.values);
    qv_InputPC_PollDevice(record);
    for (int word = 0; word < words; ++word) {
        if (record.downBits[word] != record.previousDownBits[word]) {
            record.flags |= kQvInputFlagActivity;
            record.lastActivityTime = now;
        }
    }
    // A changed value moves only the time and leaves the activity flag alone, so a stick pushed
    // without a down bit changing is not reported by qv_Input_GetActivityMask.
    for (int channel = 0; channel < kQvInputMaxChannels; ++channel) {
        if (record.values[channel] != record.previousValues[channel]) record.lastActivityTime = now;
    }
}

// Same order as for pads, but only bits are compared and lastActivityTime is not touched.
void UpdateTouchDevice(QV::InputDeviceRecord& record) {
    const int words = qv_Input_Words(record);
    std::memcpy(record.previousDownBits, record.downBits, static_cast<std::size_t>(words) * sizeof(std::uint32_t));
    std::memset(record.downBits, 0, static_cast<std::size_t>(words) * sizeof(std::uint32_t));
    qv_Input_ApplyTouchDevice(record);
    for (int word = 0; word < words; ++word) {
        if (record.downBits[word] != record.previousDownBits[word]) record.flags |= kQvInputFlagActivity;
    }
}

// While the console has the keyboard, no other device reports anything.
void SilenceForConsole(QV::InputDeviceRecord& record) {
    if (record.kind == IDT_KEYBOARD) return;
    const std::size_t bytes = static_cast<std::size_t>(qv_Input_Words(record)) * sizeof(std::uint32_t);
    std::memset(record.pressedBits, 0, bytes);
    std::memset(record.downBits, 0, bytes);
    std::memset(record.repeatBits, 0, bytes);
    // The value arrays are indexed up to kQvInputMaxChannels, so a larger channel count must be
    // cut.
    const int channels = record.channelCount < kQvInputMaxChannels ? record.channelCount : kQvInputMaxChannels;
    for (int channel = 0; channel < channels; ++channel) {
        record.values[channel] = 0.0f;
        record.values16[channel] = 0;
        record.values8[channel] = 0;
    }
}

}  // namespace


// Zeroes the whole record, its pointers included, without releasing anything; whatever it owns
// must have been released or moved before. Dead zones and repeat times set by callers are replaced
// too.
void qv_Input_SetRecordDefaults(QV::InputDeviceRecord& record, int index) {
    std::memset(&record, 0, sizeof record);
    record.kind = IDT_NOT_CONNECTED;
    record.emulationRate = 2.0f;
    record.index = index;
    record.repeatDelay = 0.2f;
    record.repeatInterval = 0.1f;
    record.channelCount = kQvInputDefaultChannels;
    record.wordCount = kQvInputDefaultWords;
    for (float& zone : record.deadZones) zone = 0.2f;
    for (float& timer : record.repeatTimers) timer = kQvRepeatIdle;
}

void qv_Input_Init() {
    qvInputState& state = qv_Input_State();

    // 1. The keyboard's bindings outlive the table.
    void* kept_keys = nullptr;
    // Copied out because the shut-down below releases the keyboard record that holds the bindings.
    if (state.keyboard && state.keyboard->channelKeys) {
        kept_keys = qv_Mem_Alloc(kChannelKeyMapBytes, QV_MEM_COPY, state.keyboard->channelKeys);
    }

    // 2. Every device goes, and every record is free with its defaults.
    qv_Input_Shutdown();
    for (int i = 0; i < kQvInputRecords; ++i) qv_Input_SetRecordDefaults(state.records[i], i);

    // 3. The PC devices.
    qv_InputPC_Start();

    // 4. The bindings come back; the keyboard has its full set of channels.
    if (QV::InputDeviceRecord* keyboard = state.keyboard) {
        // Overwrites the bindings the new keyboard started with; on a first start nothing was kept
        // and they stay.
        if (kept_keys && keyboard->channelKeys) std::memcpy(keyboard->channelKeys, kept_keys, kChannelKeyMapBytes);
        keyboard->channelCount = kQvKeyboardChannels;
        keyboard->wordCount = kQvKeyboardWords;
    }
    qv_Mem_FreeIfSet(kept_keys);
    // 5. Every pad's motors stop, and no effect survives the new table.
    qv_Input_StopAllRumble();
}

void qv_Input_Shutdown() {
    qvInputState& state = qv_Input_State();
    for (QV::InputDeviceRecord& record : state.records) {
        // A controller that refused its set-up is not connected but still owns its device.
        if (record.kind != IDT_NOT_CONNECTED || record.diDevice) qv_InputPC_ReleaseRecord(record);
    }
    // Keyboard or mouse records outside the table are not reached by the loop above; the state's
    // pointers are cleared only after this call, so they still lead to those records while it
    // runs.
    qv_InputPC_Shutdown();
    state.keyboard = nullptr;
    state.mouse = nullptr;
    state.touch = nullptr;
    state.recordCount = 0;
}

void qv_Input_ReleaseDevice(QV::InputDeviceRecord* record) {
    if (!record || record->kind == IDT_NOT_CONNECTED) return;
    qvInputState& state = qv_Input_State();
    if (qv_InputPC_IsTableRecord(record)) {
        // Leaves a gap in the table: recordCount is not lowered here and later records keep their
        // slots. The pointers are then compared by address, which stays valid because the record
        // itself is part of the table.
        qv_InputPC_ReleaseRecord(*record);
        if (record == state.keyboard) state.keyboard = nullptr;
        if (record == state.mouse) state.mouse = nullptr;
        if (record == state.touch) state.touch = nullptr;
        return;
    }
    if (record == state.keyboard) qv_InputPC_FreeHeapRecord(state.keyboard);
    else if (record == state.mouse) qv_InputPC_FreeHeapRecord(state.mouse);
    else qv_InputPC_ReleaseRecord(*record);
}

void qv_Input_Update() {
    qvInputState& state = qv_Input_State();
    // 1. The pads' vibration plays on, in the background too.
    qv_Rumble_Update(qv_Time_GetRealTimeMs());

    // 2. In the background only when asked to.
    if (!qv_Window_IsAppActive() && !state.processWhileInactive) return;

    // 3. The devices.
    const float now = qv_Time_GetRealTime();
    for (QV::InputDeviceRecord& record : state.records) {
        if (!(record.flags & kQvInputFlagActive)) continue;
        switch (record.kind) {
            case IDT_MOUSE:
                qv_Mouse_UpdateChannels(record);
                break;
            case IDT_TOUCH_DEVICE:
                UpdateTouchDevice(record);
                break;
            // Handled in step 4 through state.keyboard, which also covers a keyboard record
            // outside the table.
            case IDT_KEYBOARD:
                break;
            default:
                UpdateReadDevice(record, now);
                break;
        }
    }

    // 4. The keyboard.
    if (QV::InputDeviceRecord* keyboard = state.keyboard) {
        std::memset(keyboard->downBits, 0, static_cast<std::size_t>(qv_Input_Words(*keyboard)) * sizeof(std::uint32_t));
        qv_Keyboard_UpdatePad();
    }

    // 5. The console has the keyboard.
    if (qv_Console_IsOpen()) {
        // Has to follow the reads, which would otherwise fill the cleared bits and values again in
        // the same frame.
        for (QV::InputDeviceRecord& record : state.records) SilenceForConsole(record);
    }

    // 6. A reset forgets everything until its time is up.
    if (qv_System_IsInputResetRequested()) {
        qv_Control_EnsureCreated();
        qv_Input_ClearAll();
        // The clear runs before this test, so the frame in which the time runs out is wiped as
        // well.
        if (qv_Time_GetRealTime() - qv_System_GetTimeStamp() > kQvInputResetSeconds) qv_System_EndInputReset();
    }
}

void qv_Input_ClearAll() {
    qvInputState& state = qv_Input_State();
    ForEachRecord(state, ClearRecordInput);
    if (state.keyboard && state.keyboard->keyRecords) qv_Input_ClearKeyRecords();
    if (state.keyboard) qv_Input_FlushTypedChars();
}

void qv_Input_DisableAutoUpdate() { qv_Input_State().autoUpdate = false; }
bool qv_Input_IsAutoUpdate() { return qv_Input_State().autoUpdate; }
void qv_Input_SetProcessWhileInactive(bool on) { qv_Input_State().processWhileInactive = on; }
bool qv_Input_GetProcessWhileInactive() { return qv_Input_State().processWhileInactive; }

QV::InputDeviceRecord* qv_Input_GetRecord(int index) {
    // Free records are returned too, so a caller has to look at kind or flags; null only means an
    // index outside 0 to 15.
    return index >= 0 && index < kQvInputRecords ? &qv_Input_State().records[index] : nullptr;
}
QV::InputDeviceRecord* qv_Input_GetKeyboardRecord() { return qv_Input_State().keyboard; }
QV::InputDeviceRecord* qv_Input_GetMouseRecord() { return qv_Input_State().mouse; }

void qv_Input_SetStickDeadZones(float a, float b) {
    for (QV::InputDeviceRecord& record : qv_Input_State().records) {
        // The first value lands in entries 0 and 2, the second in 1 and 3, the pairs ReadXInputPad
        // hands to the left and right stick. Free records are set too, but a later
        // qv_Input_SetRecordDefaults puts 0.2 back.
        record.deadZones[0] = a;
        record.deadZones[1] = b;
        record.deadZones[2] = a;
        record.deadZones[3] = b;
    }
}

void qv_Input_SetRepeatTiming(int index, float delay, float interval) {
    QV::InputDeviceRecord* record = qv_Input_GetRecord(index);
    if (!record) return;
    record->repeatDelay = delay;
    record->repeatInterval = interval;
}

std::uint32_t qv_Input_GetActivityMask() {
    std::uint32_t mask = 0;
    const qvInputState& state = qv_Input_State();
    for (int i = 0; i < kQvInputRecords; ++i) {
        // Bit i stands for slot i: activity in records 1 and 3 gives 2 + 8 = 10.
        if (state.records[i].flags & kQvInputFlagActivity) mask |= 1u << i;
    }
    return mask;
}

void qv_Input_ClearActivity() {
    // The device updates only set this flag, so activity adds up over frames until this runs.
    ForEachRecord(qv_Input_State(), [](QV::InputDeviceRecord& record) { record.flags &= ~kQvInputFlagActivity; });
}

bool qv_Input_WasKindActive(int kind) {
    for (const QV::InputDeviceRecord& record : qv_Input_State().records) {
        if (record.kind == kind && (record.flags & kQvInputFlagActivity)) return true;
    }
    return false;
}
