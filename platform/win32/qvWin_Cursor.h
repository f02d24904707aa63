// The mouse cursor's display count and shape, kept by the headless window layer, and the user's mouse
// settings.
//
// As on the desktop system the cursor is shown while the count is 0 or more; each show call raises it
// by one and each hide call lowers it by one. There is no cursor to draw here: the count is the state.
// Likewise the shape: loading a system cursor gives a handle that stands for its id, and setting it
// records that id as the current shape (the arrow at process start).
// The swap-buttons setting (the left-handed mouse) is off until a test turns it on.
#pragma once

// GetSystemMetrics: the swap-buttons setting (non-zero when the buttons are exchanged); any other
// index answers 0.
inline constexpr int QVWIN_SM_SWAPBUTTON = 23;
int qvWin_GetSystemMetrics(int index);
// Turns the swap-buttons setting on or off (tests).
void qvWin_SetMouseButtonsSwapped(bool swapped);

// SystemParametersInfo's mouse speed (SPI_GETMOUSESPEED, SPI_SETMOUSESPEED): 1 to 20, 10 at process
// start. The value is this process's alone: the desktop's pointer speed is never read or changed. A speed
// outside 1..20 is refused (false) and leaves the setting as it was.
inline constexpr int QVWIN_MOUSE_SPEED_MIN = 1;
inline constexpr int QVWIN_MOUSE_SPEED_MAX = 20;
inline constexpr int QVWIN_MOUSE_SPEED_DEFAULT = 10;
int qvWin_GetMouseSpeed();
bool qvWin_SetMouseSpeed(int speed);

// Raises (show) or lowers (hide) the display count by one; returns the new count.
int qvWin_ShowCursor(bool show);
// The current display count (0 at process start).
int qvWin_GetCursorCount();

// The system cursors the engine sets.
inline constexpr int QVWIN_IDC_ARROW = 32512;
inline constexpr int QVWIN_IDC_HAND = 32649;
// A loaded cursor: its system id (null handle: none).
struct qvWinCursor {
    int id;
};
// LoadCursorA with no instance: the handle of a system cursor (null for an id it does not know).
const qvWinCursor* qvWin_LoadCursor(int id);
// SetCursor: the shape becomes the cursor's (null: no cursor, shape 0); returns the previous cursor.
const qvWinCursor* qvWin_SetCursor(const qvWinCursor* cursor);
// The id of the current shape (0 when none is set).
int qvWin_GetCursorShape();

// CreateCursor: a cursor drawn from two 1-bit masks (AND, then XOR; rows of whole bytes). A cursor whose
// AND mask is all ones and XOR mask all zeros leaves every pixel as it was: it is fully transparent. The
// cursor lives until the process ends (there is no destroy); null for a size outside 1..32.
inline constexpr int QVWIN_CURSOR_CUSTOM = 0x10000;  // the first id a made cursor gets
const qvWinCursor* qvWin_CreateCursor(int width, int height, const unsigned char* and_mask,
                                      const unsigned char* xor_mask);
// Whether the cursor is a made one that draws nothing.
bool qvWin_IsCursorTransparent(const qvWinCursor* cursor);

// SendInput with one relative mouse move of zero distance: desktop systems use it to make the cursor
// refresh. Nothing moves here; the call is counted so that callers can be checked.
void qvWin_SendZeroMouseMove();
int qvWin_GetZeroMouseMoveCount();
