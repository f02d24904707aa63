// The mouse cursor's display count, kept by the headless window layer, and the user's mouse settings.
//
// As on the desktop system the cursor is shown while the count is 0 or more; each show call raises it
// by one and each hide call lowers it by one. There is no cursor to draw here: the count is the state.
// The swap-buttons setting (the left-handed mouse) is off until a test turns it on.
#pragma once

// GetSystemMetrics: the swap-buttons setting (non-zero when the buttons are exchanged); any other
// index answers 0.
inline constexpr int QVWIN_SM_SWAPBUTTON = 23;
int qvWin_GetSystemMetrics(int index);
// Turns the swap-buttons setting on or off (tests).
void qvWin_SetMouseButtonsSwapped(bool swapped);

// Raises (show) or lowers (hide) the display count by one; returns the new count.
int qvWin_ShowCursor(bool show);
// The current display count (0 at process start).
int qvWin_GetCursorCount();
