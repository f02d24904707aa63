// A headless message box: there is no one to click it, so it writes its caption and text to standard
// error and answers with its default button at once.
//
// The type word carries the button set in its low four bits and the default button in bits 8-11, as
// on the desktop system (MB_DEFBUTTON2 makes the second button of the set the answer).
#pragma once

#include <cstdint>

inline constexpr std::uint32_t QVWIN_MB_OK = 0x0;
inline constexpr std::uint32_t QVWIN_MB_OKCANCEL = 0x1;
inline constexpr std::uint32_t QVWIN_MB_ABORTRETRYIGNORE = 0x2;
inline constexpr std::uint32_t QVWIN_MB_YESNOCANCEL = 0x3;
inline constexpr std::uint32_t QVWIN_MB_YESNO = 0x4;
inline constexpr std::uint32_t QVWIN_MB_RETRYCANCEL = 0x5;
inline constexpr std::uint32_t QVWIN_MB_ICONERROR = 0x10;
inline constexpr std::uint32_t QVWIN_MB_ICONWARNING = 0x30;
inline constexpr std::uint32_t QVWIN_MB_DEFBUTTON1 = 0x000;
inline constexpr std::uint32_t QVWIN_MB_DEFBUTTON2 = 0x100;
inline constexpr std::uint32_t QVWIN_MB_DEFBUTTON3 = 0x200;

// Answers.
inline constexpr int QVWIN_IDOK = 1;
inline constexpr int QVWIN_IDCANCEL = 2;
inline constexpr int QVWIN_IDABORT = 3;
inline constexpr int QVWIN_IDRETRY = 4;
inline constexpr int QVWIN_IDIGNORE = 5;
inline constexpr int QVWIN_IDYES = 6;
inline constexpr int QVWIN_IDNO = 7;

// Writes "[<caption>] <text>" and a line end to standard error and returns the default button's answer.
// The owner window is not used; null caption or text write as empty.
int qvWin_MessageBox(void* owner, const char* text, const char* caption, std::uint32_t type);
