// qv_InputPC: the PC device layer, which fills the device table with this machine's devices.
//
// Starting the layer gives the table its keyboard and mouse. The keyboard record reads its keys from the
// game window's key messages (window-message mode, flag 0x40) and is set up as the keyboard pad; the mouse
// record follows the system cursor (flag 0x40 too) when the game runs windowed or the application switched
// the system cursor on, and otherwise reads the DirectInput system mouse. Records are taken from the table in order; when all
// 16 are in use, a record of the same layout is made on the engine heap instead, which the table releases
// at shut-down.
//
// The layer also holds the DirectInput object, through which the game controllers are found and the system
// keyboard can be read as a buffered device (qv_Keyboard_Create), and releases what a record holds of the
// platform when the record is freed.
//
// Threads: main thread only.
#pragma once

#include "engine/input/qv_InputDevice.h"

// Creates the devices into a table whose records are all free: the DirectInput object when the layer has
// none, the keyboard record (window-message mode, set up as the keyboard pad, the virtual-key table built),
// then the mouse record (active), then the connected XInput pads and DirectInput controllers
// (qv_InputPCPads.h, qv_InputPCControllers.h).
void qv_InputPC_Start();
// Makes the mouse follow the system cursor from the next start of the layer on (the application does so
// before the devices are made; qv_Input_ResetState turns it off).
void qv_Input_EnableSystemCursor();
bool qv_Input_UsesSystemCursor();
// Creates the DirectInput object and keeps it; a refusal is the fatal error "Direct input failed" (when
// errors are set to continue: false, and the layer runs without it).
bool qv_InputPC_StartDirectInput();
// The next record for a new device: a table record while fewer than 16 are taken, otherwise a zeroed
// record on the engine heap (free, index 16; null when memory runs out), released with the table.
QV::InputDeviceRecord* qv_InputPC_TakeRecord();
// Whether a record is one of the table's 16.
bool qv_InputPC_IsTableRecord(const QV::InputDeviceRecord* record);
// Releases what a record holds (its DirectInput device; a keyboard's key map and key records) and makes it
// free (kind IDT_NOT_CONNECTED, no flags). Raises the devices-changed flag when the record was in use.
void qv_InputPC_ReleaseRecord(QV::InputDeviceRecord& record);

// The DirectInput object: the layer keeps the one reference it is handed (the previous one is released);
// null releases it.
void qv_InputPC_SetDirectInput(qvDirectInput8* direct_input);
qvDirectInput8* qv_InputPC_GetDirectInput();
