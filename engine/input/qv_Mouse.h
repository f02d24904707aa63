// qv_Mouse: the mouse record's per-frame step in system-cursor mode, its relative motion and position,
// recentring, and double clicks.
//
// The tracked position lives in display coordinates (the game's render resolution). Normally it follows
// the system cursor, scaled from the client area to the display. A caller that wants relative motion (a
// mouse-controlled camera) asks for recentring: for the next 10 updates the system cursor is held at the
// display centre and its offset from there is the motion; windowed, the cursor is then put back where the
// tracked position is, so the pointer does not jump. Buttons and the wheel come from the window's messages
// (qv_InputPCPads.h). A double click is a primary press less than 500 ms of the frame clock after the
// previous one; it shows as key 245 for one update.
//
// Without the system cursor (full screen, and the application did not switch it on) the mouse reads the
// DirectInput system mouse instead: buffered motion, wheel and button events, whose motion adds up to the
// position. The system's swap-buttons setting, read when the device is made, exchanges buttons 0 and 1.
// A wheel event of v gives ((v >> 4) + 1) >> 3 steps (120 a notch: 1).
//
// The display values (client size, display size and centre, windowed) belong to the display; it hands
// them over when it opens (tests set them). Without a mouse record every call does nothing. Main thread.
#pragma once

#include "engine/input/qv_InputDevice.h"

#include <cstdint>

// Updates for which a recentring request holds the cursor at the centre.
inline constexpr std::int32_t kQvRecentreUpdates = 10;
// The longest gap between the two presses of a double click, in milliseconds.
inline constexpr std::int32_t kQvDoubleClickMs = 500;

struct qvMouseState {
    std::int32_t recentrePending;  // updates still holding the cursor at the centre
    std::int32_t warpCarryX;       // motion made before a programmatic move, added to the next delta
    std::int32_t warpCarryY;
    std::int32_t lastPressTime;    // ms of the last primary press, 0 for none
    bool primaryWasDown;
    std::int32_t clientWidth, clientHeight;
    std::int32_t displayWidth, displayHeight;
    bool windowed;
    bool buttonsSwapped;           // DirectInput mouse: the system exchanges the primary and secondary buttons
    bool clickPending;             // a primary press no one has taken yet (the race's picker consumes it)
};

// Buffered events a DirectInput mouse keeps and the update reads at a time.
inline constexpr std::uint32_t kQvMouseBufferEvents = 256;

// The mouse follows the system cursor: the game runs windowed or the system cursor is switched on.
bool qv_Mouse_FollowsSystemCursor();
// Makes the DirectInput system mouse into the record (exclusive, foreground, 256 buffered events, acquired)
// unless the mouse follows the system cursor, in which case nothing is made and the answer is true. False
// when the device cannot be made or set up (the record is then left without one).
bool qv_Mouse_CreateDevice(QV::InputDeviceRecord& record);

// The display values the mouse works in.
void qv_Mouse_SetDisplay(std::int32_t client_width, std::int32_t client_height, std::int32_t display_width,
                         std::int32_t display_height, bool windowed);
// The per-frame step of a mouse record: it becomes the current mouse, then the update, the channels (motion
// and wheel as raw counts) and edges.
void qv_Mouse_UpdateChannels(QV::InputDeviceRecord& record);
// The same step for the first active mouse record of the table (none: nothing).
void qv_Mouse_UpdateFirstActive();
// Position and motion from the system cursor, or from the DirectInput mouse's events.
void qv_Mouse_Update(QV::InputDeviceRecord& record);
void qv_Mouse_UpdateDoubleClick(QV::InputDeviceRecord& record);
// Holds the system cursor at the display centre for the next 10 updates (system-cursor mode only).
void qv_Input_RecentreCursor();
// Motion of the last update and the wheel steps not yet read (then cleared); asking for dx or dy also asks
// for recentring. Any output may be null.
void qv_Mouse_GetMotion(std::int32_t* dx, std::int32_t* dy, std::int32_t* wheel);
// The same hand-over under the name the mouse-controlled cameras use: takes the movement (and the wheel
// steps, then cleared) and recentres when dx or dy is asked for; without a mouse nothing is written, so
// callers start from 0.
void qv_Input_TakeMouseMovement(std::int32_t* dx, std::int32_t* dy, std::int32_t* wheel);
// The tracked position and the wheel steps not yet read (then cleared).
void qv_Mouse_GetPosition(std::int32_t* x, std::int32_t* y, std::int32_t* wheel);
// Moves the pointer to (x, y) of the client area and sets the tracked position and wheel total.
void qv_Mouse_SetPosition(std::int32_t x, std::int32_t y, std::int32_t wheel_total);

// The system mouse speed (1..20) as a fraction: 0.05 to 1.
float qv_Mouse_GetSystemSpeed();
// The value clamped to 0..1 becomes the system mouse speed value x 20 (truncated); 0 is below the
// system's range and leaves the speed as it was. False when the speed was not taken.
bool qv_Mouse_SetSystemSpeed(float value);
