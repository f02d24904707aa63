#include "engine/input/qv_InputPC.h"

#include "engine/input/qv_InputPCControllers.h"
#include "engine/input/qv_InputPCPads.h"
#include "engine/input/qv_InputState.h"
#include "engine/input/qv_Keyboard.h"
#include "engine/input/qv_KeyboardPad.h"
#include "engine/input/qv_Mouse.h"
#include "engine/system/diag/qv_Debug.h"
#include "engine/system/memory/qv_Memory.h"

#include <cstring>

namespace {

// Where a failed DirectInput start is reported from.
constexpr const char* kInputPCSourceFile = "engine/input/qv_InputPC.cpp";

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

}  // namespace


bool qv_InputPC_StartDirectInput() {
    qvDirectInput8* input = nullptr;
    if (qvDI_Failed(qvDI_DirectInput8Create(nullptr, QVDI_VERSION, &input, nullptr)) || !input) {
        qv_SetErrorLocation(kInputPCSourceFile, __LINE__);
        qv_FatalError("Direct input failed", "%s", "");
        return false;
    }
    qv_InputPC_SetDirectInput(input);
    return true;
}

void qv_InputPC_Start() {
    qvInputState& state = qv_Input_State();
    // Without DirectInput the game runs on, with no controllers but the XInput pads.
    if (!state.directInput) qv_InputPC_StartDirectInput();

    if (QV::InputDeviceRecord* keyboard = qv_InputPC_TakeRecord()) {
        state.keyboard = keyboard;
        keyboard->flags = kQvInputFlagCreated | kQvInputFlagWindowMode;
        qv_Keyboard_SetupPad();
        qv_Keyboard_BuildVirtualKeyTable();
    }
    if (QV::InputDeviceRecord* mouse = qv_InputPC_TakeRecord()) {
        state.mouse = mouse;
        mouse->kind = IDT_MOUSE;
        mouse->flags = kQvInputFlagActive | kQvInputFlagCreated;
        if (qv_Mouse_FollowsSystemCursor()) mouse->flags |= kQvInputFlagWindowMode;
        // A mouse whose device could not be made simply reads nothing.
        qv_Mouse_CreateDevice(*mouse);
    }
    // The pads follow, in the order they are found.
    qv_InputPC_EnumerateControllers();
}

void qv_Input_EnableSystemCursor() { qv_Input_State().systemCursor = true; }

bool qv_Input_UsesSystemCursor() { return qv_Input_State().systemCursor; }

QV::InputDeviceRecord* qv_InputPC_TakeRecord() {
    qvInputState& state = qv_Input_State();
    if (state.recordCount >= static_cast<std::uint32_t>(kQvInputRecords)) return NewHeapRecord();
    state.devicesChanged = true;
    return &state.records[state.recordCount++];
}

bool qv_InputPC_IsTableRecord(const QV::InputDeviceRecord* record) {
    const qvInputState& state = qv_Input_State();
    return record >= state.records && record < state.records + kQvInputRecords;
}

void qv_InputPC_ReleaseRecord(QV::InputDeviceRecord& record) {
    const bool was_in_use = record.kind != IDT_NOT_CONNECTED;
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
