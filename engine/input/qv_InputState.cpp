/*
 * Builds the one input state on first use and returns it to start values on request.
 * SetStartValues takes the state as a parameter because it runs while qv_Input_State is still
 * initialising, and calling that function from inside it would re-enter the initialisation.
 */
#include "engine/input/qv_InputState.h"

#include "engine/input/qv_InputTable.h"

#include <cstring>

namespace {

constexpr std::int32_t kFirstTouchId = 1;

void SetStartValues(qvInputState& state) {
    for (int i = 0; i < kQvInputRecords; ++i) {
        QV::InputDeviceRecord& record = state.records[i];
        // Dead zones, repeat times and channel counts stay 0 until qv_Input_Init applies
        // qv_Input_SetRecordDefaults.
        std::memset(&record, 0, sizeof record);
        record.kind = IDT_NOT_CONNECTED;
        record.index = i;
        for (float& timer : record.repeatTimers) timer = kQvRepeatIdle;
    }
    state.keyboard = nullptr;
    state.mouse = nullptr;
    state.touch = nullptr;
    state.recordCount = 0;
    state.directInputModule = nullptr;
    state.directInput = nullptr;
    state.devicesChanged = false;
    state.autoUpdate = true;
    state.processWhileInactive = false;
    state.mouseTouchEmulation = false;
    state.systemCursor = false;
    state.mouseState = {};
    std::memset(state.virtualKeys, 0, sizeof state.virtualKeys);
    std::memset(state.unshiftedChars, 0, sizeof state.unshiftedChars);
    std::memset(state.shiftedChars, 0, sizeof state.shiftedChars);
    state.keyboardLatch = false;
    std::memset(&state.typed, 0, sizeof state.typed);
    state.languageListeners.clear();
    std::memset(&state.touchPoints, 0, sizeof state.touchPoints);
    state.touchFunctions = {};
    state.touchFound = false;
    state.touchError = 0;
    state.touchIdCounter = kFirstTouchId;
    std::memset(&state.rumble, 0, sizeof state.rumble);
    state.rumbleStopRequested.store(false, std::memory_order_relaxed);
}

}  // namespace


qvInputState& qv_Input_State() {
    static qvInputState state;
    static const bool ready = (SetStartValues(state), true);
    (void)ready;
    return state;
}

void qv_Input_ResetState() {
    // The release comes first: SetStartValues overwrites device and module pointers without
    // letting anything go, so what they own would be lost.
    qv_Input_Shutdown();
    SetStartValues(qv_Input_State());
}
