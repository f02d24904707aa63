// qv_InputState: the input layer's process-wide state, in one record.
//
// Everything the device table, the keyboard, its queries and the PC device layer keep between calls lives
// here: the 16 records, the keyboard, mouse and touch record pointers, the switches engine start-up sets,
// the key tables, the typed-character queue, the touch-point map and the vibration requests. The control
// wrapper keeps its own record (qv_ControlState.h).
//
// Engine start-up resets the record before it starts input and shut-down resets it after input has shut
// down; tests reset it between cases. A reset releases every device first, so nothing the record owns
// outlives it.
//
// Threads: all input code runs on the main thread, and the record has no lock by design (the frame
// update, the window procedure and the game's queries all run there).
#pragma once

#include "engine/input/qv_InputDevice.h"
#include "engine/input/qv_Rumble.h"
#include "engine/input/qv_TouchPoints.h"
#include "engine/input/qv_TypedChars.h"
#include "platform/win32/qvWin_Touch.h"

#include "engine/input/qv_Mouse.h"

#include <atomic>
#include <cstdint>
#include <vector>

// A listener of input-language changes.
using qvInputLanguageListener = void (*)(int language);

struct qvInputState {
    QV::InputDeviceRecord records[kQvInputRecords];
    // The keyboard and mouse records: table records, or engine blocks of the same layout when the table
    // was full. The touch record is the current touch device's.
    QV::InputDeviceRecord* keyboard;
    QV::InputDeviceRecord* mouse;
    QV::InputDeviceRecord* touch;
    // Records the PC device layer has taken, in table order (at most 16).
    std::uint32_t recordCount;
    // The DirectInput library the layer loaded (null when it has none) and the DirectInput object made
    // from it (one reference), null while it has none.
    qvDIModule* directInputModule;
    qvDirectInput8* directInput;
    // Raised when records are added or released; the control wrapper reads and resets it.
    bool devicesChanged;

    // The engine's automatic per-frame update (on at start; the game's action table turns it off for good).
    bool autoUpdate;
    // Read the devices while the application is in the background too.
    bool processWhileInactive;
    // Let the mouse stand in for a touch contact.
    bool mouseTouchEmulation;
    // The mouse follows the system cursor (the application turns this on before the devices are made).
    bool systemCursor;

    // Virtual key -> key code, for the window's key messages (0 = ignored).
    std::int32_t virtualKeys[256];
    // The character each key code types, without and with Shift.
    std::uint8_t unshiftedChars[kQvKeyCodes];
    std::uint8_t shiftedChars[kQvKeyCodes];
    // While set, the keyboard counts as idle; it clears itself once no key is down.
    bool keyboardLatch;

    qvTypedCharQueue typed;
    std::vector<qvInputLanguageListener> languageListeners;
    qvTouchPointMap touchPoints;
    // The system's touch functions, when the window's creation found them, and the kept touch error.
    qvWinTouchFunctions touchFunctions;
    bool touchFound;
    std::uint32_t touchError;
    // The last emulated touch identifier; each new emulated contact takes the next one, 10 on.
    std::int32_t touchIdCounter;
    qvRumbleTable rumble;
    // Set by qv_Input_RequestStopAllRumble from any thread; the next rumble update (main thread) stops
    // every motor.
    std::atomic<bool> rumbleStopRequested{false};
    qvMouseState mouseState;
};

// The record.
qvInputState& qv_Input_State();
// Releases every device (as qv_Input_Shutdown does) and puts the record back to its state at process
// start: no records taken (all free), automatic update on, empty key tables, queue, listeners and map.
void qv_Input_ResetState();
