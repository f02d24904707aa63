// Modal dialogs of the headless layer, run from an in-memory template.
//
// A template is a record of the dialog and its controls (what the desktop system would draw), so tests
// can read exactly what a dialog offers. There is no one to click it: a policy plays the user. It is
// asked, after the dialog procedure has taken WM_INITDIALOG, what to do next: press a control (its id;
// Enter is IDOK = 1 and Escape IDCANCEL = 2, as the system sends them) or close the window (-1, sent as
// WM_CLOSE). The runner delivers that to the procedure and asks again until the procedure ends the
// dialog with qvWin_EndDialog; a policy that never leads to the end gives up after 16 steps (-1).
//
// The template carries the policy its builder chose; a test may override every dialog's policy.
// Without either the dialog is closed (WM_CLOSE). Every dialog is also written to standard error as a
// message box is (its title and the texts of its controls).
//
// Threads: a dialog runs on the calling thread; several may run at once on different threads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32/qvWin_Messages.h"

inline constexpr std::uint32_t QVWIN_WM_INITDIALOG = 0x0110;
inline constexpr std::uint32_t QVWIN_WM_COMMAND = 0x0111;
inline constexpr int QVWIN_DIALOG_CLOSE = -1;

// Control and dialog styles the templates use (window styles: qvWin_Messages.h).
inline constexpr std::uint32_t QVWIN_WS_CHILD = 0x40000000;
inline constexpr std::uint32_t QVWIN_WS_TABSTOP = 0x00010000;
inline constexpr std::uint32_t QVWIN_WS_VSCROLL = 0x00200000;
inline constexpr std::uint32_t QVWIN_WS_HSCROLL = 0x00100000;
inline constexpr std::uint32_t QVWIN_DS_MODALFRAME = 0x80;
inline constexpr std::uint32_t QVWIN_DS_SETFONT = 0x40;
inline constexpr std::uint32_t QVWIN_DS_SYSMODAL = 0x02;
inline constexpr std::uint32_t QVWIN_DS_CENTER = 0x0800;
inline constexpr std::uint32_t QVWIN_ES_MULTILINE = 0x0004;
inline constexpr std::uint32_t QVWIN_ES_READONLY = 0x0800;
inline constexpr std::uint32_t QVWIN_ES_AUTOHSCROLL = 0x0080;
inline constexpr std::uint32_t QVWIN_BS_PUSHBUTTON = 0x0;

// Predefined control classes.
inline constexpr const char* QVWIN_CLASS_BUTTON = "BUTTON";
inline constexpr const char* QVWIN_CLASS_EDIT = "EDIT";
inline constexpr const char* QVWIN_CLASS_STATIC = "STATIC";

struct qvWinDialogTemplate;

// Chooses the user's next action for a dialog: a control id, IDOK, IDCANCEL or QVWIN_DIALOG_CLOSE.
using qvWinDialogPolicy = int (*)(const qvWinDialogTemplate& dialog);
// The dialog procedure: true when it handled the message.
using qvWinDialogProc = std::intptr_t (*)(void* dialog, std::uint32_t message, std::uintptr_t wparam,
                                          std::intptr_t lparam);

struct qvWinDialogItem {
    std::uint32_t style = 0;
    std::int16_t x = 0, y = 0, width = 0, height = 0;  // dialog units
    std::int32_t id = -1;
    std::string class_name;
    std::string text;
};

struct qvWinDialogTemplate {
    std::uint32_t style = 0;
    std::int16_t x = 0, y = 0, width = 0, height = 0;
    std::string title;
    std::string font_face;
    std::int16_t font_points = 0;
    std::vector<qvWinDialogItem> items;
    qvWinDialogPolicy policy = nullptr;
};

// Shows the dialog modally: the result its procedure passed to qvWin_EndDialog, or -1 for a null
// template or procedure, or when the policy never led to the end. The owner is not used.
std::intptr_t qvWin_DialogBoxIndirectParam(const qvWinDialogTemplate* dialog, void* owner, qvWinDialogProc proc,
                                           std::intptr_t init_param);
// Ends the dialog being run (the handle the procedure received) with a result.
bool qvWin_EndDialog(void* dialog, std::intptr_t result);
// The template of the dialog a procedure was handed.
const qvWinDialogTemplate* qvWin_GetDialogTemplate(void* dialog);

// Tests: a policy for every dialog (null: the templates' own).
void qvWin_SetDialogPolicyOverride(qvWinDialogPolicy policy);

// The system's message font: its face name and point size (the headless display has 96 pixels per inch).
std::string qvWin_GetMessageFontFace();
std::int16_t qvWin_GetMessageFontPoints();
