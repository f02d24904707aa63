// The mouse cursor's display count, kept by the headless window layer.
//
// As on the desktop system the cursor is shown while the count is 0 or more; each show call raises it
// by one and each hide call lowers it by one. There is no cursor to draw here: the count is the state.
#pragma once

// Raises (show) or lowers (hide) the display count by one; returns the new count.
int qvWin_ShowCursor(bool show);
// The current display count (0 at process start).
int qvWin_GetCursorCount();
