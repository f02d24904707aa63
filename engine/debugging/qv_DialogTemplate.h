// qv_DialogTemplate: the in-memory dialog templates of the engine's modal windows (the script debugger
// stub's error window; the assertion window adds its items through the same item operation).
//
// A template is a 320 x 200 dialog-unit window at 0,0 (popup, visible, caption, system menu, modal
// frame, centred, system-modal, own font: the system's message font), with a title and a growing list of
// items. Labels sit at x 7, 16 x 8 units (a path too long for one is shortened with an ellipsis in its
// middle); read-only fields are bordered multi-line edit controls with automatic horizontal scrolling
// and a tab stop (a vertical scroll bar when asked); buttons are 50 x 14 units at y 179. Running a
// template shows it modally (qvWin_DialogBoxIndirectParam, where a policy plays the user).
//
// Threads: a template belongs to the thread that builds and runs it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win32/qvWin_Dialog.h"

inline constexpr std::uint32_t QVWIN_SS_PATHELLIPSIS = 0x8000;

// A new template with the title, or null when memory runs out. Free it with qv_DialogTemplate_Free.
qvWinDialogTemplate* qv_DialogTemplate_Create(const char* title);
// A static text at (7, y); false when memory runs out.
bool qv_DialogTemplate_AddLabel(qvWinDialogTemplate* dialog, const char* text, int y);
// A read-only field; with scrolling, also a vertical scroll bar. False when memory runs out.
bool qv_DialogTemplate_AddText(qvWinDialogTemplate* dialog, const char* text, int id, int x, int y, int width,
                               int height, bool scrolling);
// A push button at (x, 179); false when memory runs out.
bool qv_DialogTemplate_AddButton(qvWinDialogTemplate* dialog, const char* text, int id, int x);
// Appends a visible child control of any class and style; false when memory runs out.
bool qv_DialogTemplate_AddItem(qvWinDialogTemplate* dialog, const char* class_name, const std::string& text, int id,
                               std::uint32_t style, int x, int y, int width, int height);
// Shows the dialog modally over the owner window (null: no owner) with the initial value handed to the
// procedure, and answers its result (-1 for a null template or procedure).
std::intptr_t qv_DialogTemplate_Show(const qvWinDialogTemplate* dialog, void* owner, qvWinDialogProc proc,
                                     std::intptr_t param);
void qv_DialogTemplate_Free(qvWinDialogTemplate* dialog);
