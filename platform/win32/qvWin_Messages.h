// Window message numbers, styles and command values of the headless window layer.
//
// The numbers are the desktop system's own, so a window procedure written for it sees the same values
// here and its tests can post exactly what the system would send.
#pragma once

#include <cstdint>

// ---- Messages -------------------------------------------------------------------------------------
inline constexpr std::uint32_t QVWIN_WM_NULL = 0x0000;
inline constexpr std::uint32_t QVWIN_WM_CREATE = 0x0001;
inline constexpr std::uint32_t QVWIN_WM_DESTROY = 0x0002;
inline constexpr std::uint32_t QVWIN_WM_MOVE = 0x0003;
inline constexpr std::uint32_t QVWIN_WM_SIZE = 0x0005;
inline constexpr std::uint32_t QVWIN_WM_ACTIVATE = 0x0006;
inline constexpr std::uint32_t QVWIN_WM_SETFOCUS = 0x0007;
inline constexpr std::uint32_t QVWIN_WM_KILLFOCUS = 0x0008;
inline constexpr std::uint32_t QVWIN_WM_PAINT = 0x000F;
inline constexpr std::uint32_t QVWIN_WM_CLOSE = 0x0010;
inline constexpr std::uint32_t QVWIN_WM_QUIT = 0x0012;
inline constexpr std::uint32_t QVWIN_WM_ACTIVATEAPP = 0x001C;
inline constexpr std::uint32_t QVWIN_WM_CANCELMODE = 0x001F;
inline constexpr std::uint32_t QVWIN_WM_SETCURSOR = 0x0020;
inline constexpr std::uint32_t QVWIN_WM_INPUTLANGCHANGE = 0x0051;
inline constexpr std::uint32_t QVWIN_WM_WINDOWPOSCHANGING = 0x0046;
inline constexpr std::uint32_t QVWIN_WM_WINDOWPOSCHANGED = 0x0047;
inline constexpr std::uint32_t QVWIN_WM_STYLECHANGING = 0x007C;
inline constexpr std::uint32_t QVWIN_WM_STYLECHANGED = 0x007D;
inline constexpr std::uint32_t QVWIN_WM_NCLBUTTONDOWN = 0x00A1;
inline constexpr std::uint32_t QVWIN_WM_KEYDOWN = 0x0100;
inline constexpr std::uint32_t QVWIN_WM_KEYUP = 0x0101;
inline constexpr std::uint32_t QVWIN_WM_CHAR = 0x0102;
inline constexpr std::uint32_t QVWIN_WM_SYSKEYDOWN = 0x0104;
inline constexpr std::uint32_t QVWIN_WM_SYSKEYUP = 0x0105;
inline constexpr std::uint32_t QVWIN_WM_SYSCHAR = 0x0106;
inline constexpr std::uint32_t QVWIN_WM_IME_STARTCOMPOSITION = 0x010D;
inline constexpr std::uint32_t QVWIN_WM_IME_ENDCOMPOSITION = 0x010E;
inline constexpr std::uint32_t QVWIN_WM_IME_COMPOSITION = 0x010F;
inline constexpr std::uint32_t QVWIN_WM_GESTURE = 0x0119;
inline constexpr std::uint32_t QVWIN_WM_SYSCOMMAND = 0x0112;
inline constexpr std::uint32_t QVWIN_WM_MOUSEMOVE = 0x0200;
inline constexpr std::uint32_t QVWIN_WM_LBUTTONDOWN = 0x0201;
inline constexpr std::uint32_t QVWIN_WM_LBUTTONUP = 0x0202;
inline constexpr std::uint32_t QVWIN_WM_RBUTTONDOWN = 0x0204;
inline constexpr std::uint32_t QVWIN_WM_RBUTTONUP = 0x0205;
inline constexpr std::uint32_t QVWIN_WM_MBUTTONDOWN = 0x0207;
inline constexpr std::uint32_t QVWIN_WM_MBUTTONUP = 0x0208;
inline constexpr std::uint32_t QVWIN_WM_MOUSEWHEEL = 0x020A;
inline constexpr std::uint32_t QVWIN_WM_DEVICECHANGE = 0x0219;
inline constexpr std::uint32_t QVWIN_WM_TOUCH = 0x0240;
inline constexpr std::uint32_t QVWIN_WM_IME_SETCONTEXT = 0x0281;
inline constexpr std::uint32_t QVWIN_WM_IME_NOTIFY = 0x0282;
inline constexpr std::uint32_t QVWIN_WM_IME_CONTROL = 0x0283;
inline constexpr std::uint32_t QVWIN_WM_USER = 0x0400;

// ---- Parameters -----------------------------------------------------------------------------------
// WM_ACTIVATE, low word of wParam.
inline constexpr std::uint32_t QVWIN_WA_INACTIVE = 0;
inline constexpr std::uint32_t QVWIN_WA_ACTIVE = 1;
inline constexpr std::uint32_t QVWIN_WA_CLICKACTIVE = 2;
// WM_SETCURSOR, low word of lParam: the hit-test code of the client area.
inline constexpr std::uint32_t QVWIN_HTCLIENT = 1;
// WM_NCLBUTTONDOWN, wParam: the caption (a press there drags the window).
inline constexpr std::uint32_t QVWIN_HTCAPTION = 2;
// WM_DEVICECHANGE, wParam: the set of devices changed.
inline constexpr std::uint32_t QVWIN_DBT_DEVNODES_CHANGED = 0x0007;
// WM_MOUSEWHEEL: one notch of the wheel in the signed high word of wParam.
inline constexpr int QVWIN_WHEEL_DELTA = 120;
// WM_SYSKEYDOWN / WM_SYSKEYUP: lParam bit 29 is set while ALT is held.
inline constexpr std::intptr_t QVWIN_KF_ALTDOWN_BIT = std::intptr_t{1} << 29;
// Virtual keys the window code names.
inline constexpr std::uint32_t QVWIN_VK_BACK = 0x08;
inline constexpr std::uint32_t QVWIN_VK_MENU = 0x12;
inline constexpr std::uint32_t QVWIN_VK_LEFT = 0x25;
inline constexpr std::uint32_t QVWIN_VK_RIGHT = 0x27;
inline constexpr std::uint32_t QVWIN_VK_F4 = 0x73;
inline constexpr std::uint32_t QVWIN_VK_F10 = 0x79;

// WM_SYSCOMMAND, wParam with its low four bits masked off.
inline constexpr std::uint32_t QVWIN_SC_SIZE = 0xF000;
inline constexpr std::uint32_t QVWIN_SC_MOVE = 0xF010;
inline constexpr std::uint32_t QVWIN_SC_MINIMIZE = 0xF020;
inline constexpr std::uint32_t QVWIN_SC_MAXIMIZE = 0xF030;
inline constexpr std::uint32_t QVWIN_SC_CLOSE = 0xF060;
inline constexpr std::uint32_t QVWIN_SC_KEYMENU = 0xF100;
inline constexpr std::uint32_t QVWIN_SC_RESTORE = 0xF120;
inline constexpr std::uint32_t QVWIN_SC_SCREENSAVE = 0xF140;
inline constexpr std::uint32_t QVWIN_SC_MONITORPOWER = 0xF170;

// ---- Window styles ----------------------------------------------------------------------------------
inline constexpr std::uint32_t QVWIN_WS_OVERLAPPED = 0x00000000;
inline constexpr std::uint32_t QVWIN_WS_POPUP = 0x80000000;
inline constexpr std::uint32_t QVWIN_WS_MINIMIZE = 0x20000000;
inline constexpr std::uint32_t QVWIN_WS_VISIBLE = 0x10000000;
inline constexpr std::uint32_t QVWIN_WS_CLIPCHILDREN = 0x02000000;
inline constexpr std::uint32_t QVWIN_WS_CAPTION = 0x00C00000;  // border and dialog frame
inline constexpr std::uint32_t QVWIN_WS_BORDER = 0x00800000;
inline constexpr std::uint32_t QVWIN_WS_DLGFRAME = 0x00400000;
inline constexpr std::uint32_t QVWIN_WS_SYSMENU = 0x00080000;
inline constexpr std::uint32_t QVWIN_WS_THICKFRAME = 0x00040000;
inline constexpr std::uint32_t QVWIN_WS_MINIMIZEBOX = 0x00020000;
inline constexpr std::uint32_t QVWIN_WS_MAXIMIZEBOX = 0x00010000;

// Extended styles.
inline constexpr std::uint32_t QVWIN_WS_EX_TOPMOST = 0x00000008;
inline constexpr std::uint32_t QVWIN_WS_EX_LAYERED = 0x00080000;

// Window long indices.
inline constexpr int QVWIN_GWL_EXSTYLE = -20;
inline constexpr int QVWIN_GWL_STYLE = -16;

// ShowWindow commands.
inline constexpr int QVWIN_SW_HIDE = 0;
inline constexpr int QVWIN_SW_SHOWNORMAL = 1;
inline constexpr int QVWIN_SW_SHOWMINIMIZED = 2;
inline constexpr int QVWIN_SW_SHOWMAXIMIZED = 3;
inline constexpr int QVWIN_SW_SHOWNOACTIVATE = 4;
inline constexpr int QVWIN_SW_SHOW = 5;
inline constexpr int QVWIN_SW_MINIMIZE = 6;
inline constexpr int QVWIN_SW_SHOWMINNOACTIVE = 7;
inline constexpr int QVWIN_SW_RESTORE = 9;

// SetWindowPos flags.
inline constexpr std::uint32_t QVWIN_SWP_NOSIZE = 0x0001;
inline constexpr std::uint32_t QVWIN_SWP_NOMOVE = 0x0002;
inline constexpr std::uint32_t QVWIN_SWP_NOZORDER = 0x0004;
inline constexpr std::uint32_t QVWIN_SWP_FRAMECHANGED = 0x0020;
inline constexpr std::uint32_t QVWIN_SWP_SHOWWINDOW = 0x0040;

// PeekMessage: remove the message from the queue.
inline constexpr std::uint32_t QVWIN_PM_NOREMOVE = 0x0000;
inline constexpr std::uint32_t QVWIN_PM_REMOVE = 0x0001;

// Stock objects.
inline constexpr int QVWIN_BLACK_BRUSH = 4;

// WM_SIZE, wParam.
inline constexpr std::uint32_t QVWIN_SIZE_RESTORED = 0;
inline constexpr std::uint32_t QVWIN_SIZE_MINIMIZED = 1;

// ---- System error codes the layer reports (GetLastError) ----------------------------------------------
inline constexpr std::uint32_t QVWIN_ERROR_SUCCESS = 0;
inline constexpr std::uint32_t QVWIN_ERROR_FILE_NOT_FOUND = 2;
inline constexpr std::uint32_t QVWIN_ERROR_ACCESS_DENIED = 5;
inline constexpr std::uint32_t QVWIN_ERROR_INVALID_HANDLE = 6;
inline constexpr std::uint32_t QVWIN_ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr std::uint32_t QVWIN_ERROR_INVALID_PARAMETER = 87;
inline constexpr std::uint32_t QVWIN_ERROR_CALL_NOT_IMPLEMENTED = 120;
inline constexpr std::uint32_t QVWIN_ERROR_ALREADY_EXISTS = 183;
inline constexpr std::uint32_t QVWIN_ERROR_MORE_DATA = 234;
inline constexpr std::uint32_t QVWIN_ERROR_NO_MORE_ITEMS = 259;
inline constexpr std::uint32_t QVWIN_ERROR_BADDB = 1009;
inline constexpr std::uint32_t QVWIN_ERROR_KEY_DELETED = 1018;
inline constexpr std::uint32_t QVWIN_ERROR_INVALID_WINDOW_HANDLE = 1400;
inline constexpr std::uint32_t QVWIN_ERROR_INVALID_THREAD_ID = 1444;
inline constexpr std::uint32_t QVWIN_ERROR_CANNOT_FIND_WND_CLASS = 1407;
inline constexpr std::uint32_t QVWIN_ERROR_CLASS_ALREADY_EXISTS = 1410;
