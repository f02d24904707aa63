// qv_InputTable: the input device table, its life and its once-per-frame update.
//
// The engine keeps every input device in one table of 16 records (qv_InputDevice.h). The PC device layer
// fills free records as devices appear; this file owns the table, builds it again whenever the display
// opens (keeping the keyboard's key bindings), runs the frame update and forgets input on demand.
//
// The frame update, in order:
//   1. the pads' vibration effects play onto their motors (qv_Rumble.h)
//   2. nothing more unless the application is active or input is read in the background too
//   3. every active record by kind: a touch device and any pad keep last frame's down bits and values and
//      take new ones from their reader, marking activity where the down bits changed and stamping the time
//      of any change; the mouse has its own step; the keyboard waits for step 4
//   4. the keyboard: its down bits are cleared and the keyboard pad update runs (qv_KeyboardPad.h)
//   5. while the developer console is open, every record but the keyboard reads as idle
//   6. while a reset request is pending, everything is forgotten; the request ends 0.75 s (real time)
//      after it was made
//
// Threads: main thread only.
#pragma once

#include "engine/input/qv_InputDevice.h"

#include <cstdint>

// How long a reset request keeps all input forgotten, in seconds of the real clock.
inline constexpr float kQvInputResetSeconds = 0.75f;

// (Re)builds the table: the keyboard's channel key map is kept, every device is released, every record
// is set free with its defaults, the PC device layer creates its devices, the keyboard gets its 128
// channels back with the kept map, and every pad's vibration stops.
void qv_Input_Init();
// A free record with the table's defaults at the index (nothing it held is released).
void qv_Input_SetRecordDefaults(QV::InputDeviceRecord& record, int index);
// Releases every device, the keyboard's key map and key records, records outside the table, and the
// DirectInput object.
void qv_Input_Shutdown();
// Releases one record; a null or free record is ignored.
void qv_Input_ReleaseDevice(QV::InputDeviceRecord* record);
// The frame update (above).
void qv_Input_Update();
// Forgets all input state: the pressed, down, previous, repeat, analogue and axis bits and every value of
// each record, the keyboard's key records, and the typed characters.
void qv_Input_ClearAll();

// The engine's automatic per-frame update: on at start; turning it off is for good.
void qv_Input_DisableAutoUpdate();
bool qv_Input_IsAutoUpdate();
// Read the devices while the application is in the background too (start-up sets it).
void qv_Input_SetProcessWhileInactive(bool on);
bool qv_Input_GetProcessWhileInactive();

// A table record (null outside 0-15), the keyboard record and the mouse record (null when none).
QV::InputDeviceRecord* qv_Input_GetRecord(int index);
QV::InputDeviceRecord* qv_Input_GetKeyboardRecord();
QV::InputDeviceRecord* qv_Input_GetMouseRecord();

// Per-record settings. The dead zones of all 16 records become a, b, a, b; the repeat timing and the
// emulation speed (qv_KeyboardPad.h) of an index outside 0-15 are ignored.
void qv_Input_SetStickDeadZones(float a, float b);
void qv_Input_SetRepeatTiming(int index, float delay, float interval);

// Activity this frame: a 16-bit mask of the records whose activity flag is set (bit n = record n), the
// per-frame clear that the end-of-frame service runs, and whether a record of a kind was active.
std::uint32_t qv_Input_GetActivityMask();
void qv_Input_ClearActivity();
bool qv_Input_WasKindActive(int kind);
