// qv_InputPC: the PC device layer, which fills the device table with this machine's devices.
//
// Starting the layer loads DirectInput and makes, in table order: the keyboard record (the DirectInput
// system keyboard, read as a buffered device and set up as the keyboard pad), the mouse record (active;
// it follows the system cursor, flag 0x40, when the game runs windowed or the application switched the
// system cursor on, and otherwise reads the DirectInput system mouse), then the connected XInput pads and
// the other game controllers (qv_InputPCPads.h, qv_InputPCControllers.h); the control wrapper then
// hands the new devices to its slots. Without the DirectInput library, or when its factory refuses, the
// game runs on without controllers: the keyboard reads the game window's key messages (flag 0x40 too)
// and the mouse follows the system cursor.
//
// Records are taken from the table in order; when all 16 are in use (and for a mouse whose DirectInput
// device cannot be made), a record of the same layout is made on the engine heap instead, which the layer
// frees at shut-down.
//
// Threads: main thread only.
#pragma once

#include "engine/input/qv_InputDevice.h"

// Creates the devices into a table whose records are all free (above).
void qv_InputPC_Start();
// Frees the keyboard and mouse records that came from the heap, releases the DirectInput object and lets
// the library go. Run by the table's shut-down once every record was released.
void qv_InputPC_Shutdown();
// Makes the mouse follow the system cursor from the next start of the layer on (the application does so
// before the devices are made; qv_Input_ResetState turns it off).
void qv_Input_EnableSystemCursor();
bool qv_Input_UsesSystemCursor();
// The devices-changed flag: raised whenever records are added, lost or released; the control wrapper reads
// and lowers it.
bool qv_Input_GetDevicesChanged();
void qv_Input_SetDevicesChanged(bool changed);
// Loads DirectInput and creates its object, then the devices read through it: keyboard, mouse, controllers,
// and the slots' device refresh. False without the library or its factory; a refusing factory is the fatal
// error "Direct input failed" (when errors are set to continue: false, and the layer runs without it).
bool qv_InputPC_StartDirectInput();
// The keyboard record: the next record (or a heap record) with the DirectInput system keyboard in it, set
// up as the keyboard pad and counted when it is a table record. When the keyboard cannot be opened there is
// no keyboard record and nothing is counted.
void qv_InputPC_AddKeyboard();
// The mouse record, active, following the system cursor when the game runs windowed or the switch is on,
// else reading the DirectInput system mouse: the next table record when one is free and the mouse's device
// could be made (or none was needed), otherwise a heap record.
void qv_InputPC_AddMouse();
// The next record for a new device: a table record while fewer than 16 are taken, otherwise a zeroed
// record on the engine heap (free, index 16; null when memory runs out), released with the table.
QV::InputDeviceRecord* qv_InputPC_TakeRecord();
// Whether a record is one of the table's 16.
bool qv_InputPC_IsTableRecord(const QV::InputDeviceRecord* record);
// Releases a record that lies outside the table and frees it (the pointer becomes null); a table record or
// null is left alone.
void qv_InputPC_FreeHeapRecord(QV::InputDeviceRecord*& record);
// Releases what a record holds (its DirectInput device; a keyboard's key map and key records) and makes it
// free (kind IDT_NOT_CONNECTED, no flags). Raises the devices-changed flag when the record was in use.
void qv_InputPC_ReleaseRecord(QV::InputDeviceRecord& record);

// The DirectInput object: the layer keeps the one reference it is handed (the previous one is released);
// null releases it.
void qv_InputPC_SetDirectInput(qvDirectInput8* direct_input);
qvDirectInput8* qv_InputPC_GetDirectInput();
