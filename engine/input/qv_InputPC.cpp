#include "engine/input/qv_InputPC.h"

#include "engine/input/qv_ControlSlots.h"
#include "engine/input/qv_InputPCControllers.h"
#include "engine/input/qv_InputPCPads.h"
#include "engine/input/qv_InputState.h"
#include "engine/input/qv_InputTable.h"
#include "engine/input/qv_Keyboard.h"
#include "engine/input/qv_KeyboardPad.h"
#include "engine/input/qv_Mouse.h"
#include "engine/input/qv_TouchDeviceSlots.h"
#include "engine/system/diag/qv_Debug.h"
#include "engine/system/memory/qv_Memory.h"

#include <cstring>

namespace {

// Where a failed DirectInput start is reported from.
constexpr const char* kInputPCSourceFile = "SOURCE\\COMMON\\INPUT_DEVICES\\qvPC9_InputDevice";
// The library DirectInput is loaded from, and its factory's entry.
constexpr const char* kDirectInputLibrary = "DINPUT8.DLL";
constexpr const char* kDirectInputFactory = "DirectInput8Create";

// The index a record outside the table carries.
constexpr std::int32_t kHeapRecordIndex = kQvInputRecords;

QV::InputDeviceRecord* NewHeapRecord() {
    auto* record = static_cast<QV::InputDeviceRecord*>(
        qv_Mem_Alloc(sizeof(QV::InputDeviceRecord), QV_MEM_ZERO | QV_MEM_NAME, "InputDeviceRecord"));
    if (!record) return nullptr;
    record->kind = IDT_NOT_CONNECTED;
    record->index = kHeapRecordIndex;
    record->emulationRate = 2.0f;
    record->repeatDelay = 0.2f;
    record->repeatInterval = 0.1f;
    record->channelCount = kQvInputDefaultChannels;
    record->wordCount = kQvInputDefaultWords;
    for (float& zone : record->deadZones) zone = 0.2f;
    for (float& timer : record->repeatTimers) timer = kQvRepeatIdle;
    return record;
}

// The record a new device goes into: the table's next record, not yet counted, or a heap record when all
// 16 are in use.
QV::InputDeviceRecord* NextRecord() {
    qvInputState& state = qv_Input_State();
    if (state.recordCount >= static_cast<std::uint32_t>(kQvInputRecords)) return NewHeapRecord();
    return &state.records[state.recordCount];
}

// A table record from NextRecord becomes one of the layer's; a heap record stays outside the count.
void CountRecord(QV::InputDeviceRecord* record) {
    qvInputState& state = qv_Input_State();
    if (state.recordCount >= static_cast<std::uint32_t>(kQvInputRecords)) return;
    if (record != &state.records[state.recordCount]) return;
    ++state.recordCount;
    state.devicesChanged = true;
}

}  // namespace


bool qv_InputPC_StartDirectInput() {
    qvInputState& state = qv_Input_State();
    if (!state.directInputModule) state.directInputModule = qvDI_LoadLibrary(kDirectInputLibrary);
    if (!state.directInputModule) return false;
    const qvDIDirectInput8CreateFn create = qvDI_GetProcAddress(state.directInputModule, kDirectInputFactory);
    if (!create) return false;
    qvDirectInput8* input = nullptr;
    if (qvDI_Failed(create(nullptr, QVDI_VERSION, &input, nullptr)) || !input) {
        qv_SetErrorLocation(kInputPCSourceFile, __LINE__);
        qv_FatalError("Direct input failed", "%s", "");
        return false;
    }
    qv_InputPC_SetDirectInput(input);
    state.recordCount = 0;
    qv_InputPC_AddKeyboard();
    qv_InputPC_AddMouse();
    qv_InputPC_EnumerateControllers();
    qv_Control_AssignDefaultDevices();
    return true;
}

void qv_InputPC_Start() {
    if (qv_InputPC_StartDirectInput()) return;

    // Without DirectInput: keys from the window's messages, the mouse from the system cursor, and no
    // controllers (finding them needs the DirectInput object).
    qvInputState& state = qv_Input_State();
    if (QV::InputDeviceRecord* keyboard = qv_InputPC_TakeRecord()) {
        state.keyboard = keyboard;
        keyboard->flags = kQvInputFlagCreated | kQvInputFlagWindowMode;
        qv_Keyboard_SetupPad();
        qv_Keyboard_BuildVirtualKeyTable();
    }
    if (QV::InputDeviceRecord* mouse = qv_InputPC_TakeRecord()) {
        state.mouse = mouse;
        mouse->kind = IDT_MOUSE;
        mouse->flags = kQvInputFlagActive | kQvInputFlagCreated | kQvInputFlagWindowMode;
    }
}

void qv_InputPC_AddKeyboard() {
    qvInputState& state = qv_Input_State();
    QV::InputDeviceRecord* keyboard = NextRecord();
    if (!keyboard) return;
    state.keyboard = keyboard;
    if (!qv_Keyboard_Create()) {
        // No keyboard record at all, so the pad and the key queries find no key records.
        state.keyboard = nullptr;
        if (!qv_InputPC_IsTableRecord(keyboard)) qv_InputPC_FreeHeapRecord(keyboard);
        return;
    }
    qv_Keyboard_SetupPad();
    CountRecord(keyboard);
}

void qv_InputPC_AddMouse() {
    qvInputState& state = qv_Input_State();
    QV::InputDeviceRecord* mouse = nullptr;
    if (state.recordCount < static_cast<std::uint32_t>(kQvInputRecords)) {
        QV::InputDeviceRecord* next = &state.records[state.recordCount];
        if (qv_Mouse_CreateDevice(*next)) {
            mouse = next;
            CountRecord(mouse);
        } else {
            // What the failed creation wrote goes; the record stays free for the next device.
            qv_Input_SetRecordDefaults(*next, static_cast<std::int32_t>(state.recordCount));
        }
    }
    // A full table, or a mouse whose device could not be made: a record outside the table, which the
    // slots never see and the frame update never reads.
    if (!mouse) mouse = NewHeapRecord();
    if (!mouse) return;
    state.mouse = mouse;
    mouse->kind = IDT_MOUSE;
    mouse->flags = kQvInputFlagActive | kQvInputFlagCreated;
    if (qv_Mouse_FollowsSystemCursor()) mouse->flags |= kQvInputFlagWindowMode;
}

void qv_InputPC_Shutdown() {
    qvInputState& state = qv_Input_State();
    if (state.mouse == state.keyboard) state.mouse = nullptr;
    qv_InputPC_FreeHeapRecord(state.keyboard);
    qv_InputPC_FreeHeapRecord(state.mouse);
    qv_InputPC_SetDirectInput(nullptr);
    if (state.directInputModule) qvDI_FreeLibrary(state.directInputModule);
    state.directInputModule = nullptr;
}

void qv_Input_EnableSystemCursor() { qv_Input_State().systemCursor = true; }

bool qv_Input_GetDevicesChanged() { return qv_Input_State().devicesChanged; }

void qv_Input_SetDevicesChanged(bool changed) { qv_Input_State().devicesChanged = changed; }

bool qv_Input_UsesSystemCursor() { return qv_Input_State().systemCursor; }

QV::InputDeviceRecord* qv_InputPC_TakeRecord() {
    QV::InputDeviceRecord* record = NextRecord();
    if (record) CountRecord(record);
    return record;
}

void qv_InputPC_FreeHeapRecord(QV::InputDeviceRecord*& record) {
    if (!record || qv_InputPC_IsTableRecord(record)) return;
    qv_InputPC_ReleaseRecord(*record);
    qv_Mem_Free(record);
    record = nullptr;
}

bool qv_InputPC_IsTableRecord(const QV::InputDeviceRecord* record) {
    const qvInputState& state = qv_Input_State();
    return record >= state.records && record < state.records + kQvInputRecords;
}

void qv_InputPC_ReleaseRecord(QV::InputDeviceRecord& record) {
    const bool was_in_use = record.kind != IDT_NOT_CONNECTED;
    qv_Input_ReleaseTouchDevice(record);
    qv_InputPC_ReleaseController(record);
    qv_Mem_FreeIfSet(record.channelKeys);
    record.channelKeys = nullptr;
    qv_Mem_FreeIfSet(record.keyRecords);
    record.keyRecords = nullptr;
    if (was_in_use) qv_Input_State().devicesChanged = true;
    record.kind = IDT_NOT_CONNECTED;
    record.flags = 0;
}

void qv_InputPC_SetDirectInput(qvDirectInput8* direct_input) {
    qvInputState& state = qv_Input_State();
    if (state.directInput && state.directInput != direct_input) state.directInput->Release();
    state.directInput = direct_input;
}

qvDirectInput8* qv_InputPC_GetDirectInput() { return qv_Input_State().directInput; }
