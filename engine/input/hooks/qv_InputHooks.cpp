/*
 * Connects the input layer to the engine by storing plain function pointers in two shared tables,
 * one for frames and one for the window, and later sets the same entries back to null. The two
 * functions mirror each other, so an entry added to one needs its counterpart in the other.
 */
#include "engine/input/hooks/qv_InputHooks.h"

#include "engine/input/qv_InputPCPads.h"
#include "engine/input/qv_InputTable.h"
#include "engine/input/touch/qv_InputTouch.h"
#include "engine/input/qv_Keyboard.h"
#include "engine/input/textinput/qv_TextInputLayer.h"
#include "engine/system/platform/qv_SystemFrame.h"
#include "engine/system/platform/qv_Window.h"

void qv_Input_InstallEngineHooks() {
    qvSystemFrameHooks& frame = qv_System_GetFrameHooks();
    frame.clearInputNewBits = qv_Input_ClearActivity;
    // Stores the function, not its result, so the setting is asked at each call rather than fixed
    // at install.
    frame.inputPollingEnabled = qv_Input_IsAutoUpdate;
    frame.inputUpdate = qv_Input_Update;
    frame.inputDevicesChanged = qv_InputPC_Reenumerate;
    qvWindowHooks& window = qv_Window_GetHooks();
    window.textInputFilter = qv_TextInput_FilterWindowMessage;
    qv_TextInput_InstallLayerHooks();
    window.keyEvent = qv_Keyboard_OnWindowKey;
    window.mouseButton = qv_Input_OnMouseButton;
    window.mouseWheel = qv_Input_OnMouseWheel;
    window.clearWheelMoved = qv_Input_ClearWheelKeys;
    window.touch = qv_Input_OnTouch;
    window.registerTouchWindow = qv_Input_RegisterTouchWindow;
    window.resetInputState = qv_Input_ClearAll;
}

// Entries become null whatever they held; earlier values are not restored.
void qv_Input_RemoveEngineHooks() {
    qvSystemFrameHooks& frame = qv_System_GetFrameHooks();
    frame.clearInputNewBits = nullptr;
    frame.inputPollingEnabled = nullptr;
    frame.inputUpdate = nullptr;
    frame.inputDevicesChanged = nullptr;
    // The input method goes with the input layer: disabled, then shut down.
    qv_TextInput_SetEnabled(false);
    // Runs while the layer's own hooks and the window's message filter are still installed; both
    // go only afterwards.
    qv_TextInput_ResetLayer();
    qv_TextInput_RemoveLayerHooks();
    qvWindowHooks& window = qv_Window_GetHooks();
    window.textInputFilter = nullptr;
    window.keyEvent = nullptr;
    window.mouseButton = nullptr;
    window.mouseWheel = nullptr;
    window.clearWheelMoved = nullptr;
    window.touch = nullptr;
    window.registerTouchWindow = nullptr;
    window.resetInputState = nullptr;
}
