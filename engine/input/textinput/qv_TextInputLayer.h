// engine/input/textinput: text input through the system's input-method editors (Chinese, Japanese,
// Korean), for text fields that draw the editor's feedback themselves.
//
// Two paths feed the one text-input state of engine/system (qv_TextInput_Fields: composition, attributes,
// cursor, candidates, reading, indicator, editor state): the text services' UI-less mode (qv_TextInputTsf),
// when it can be set up, and otherwise the input-method messages of the game window; composition strings
// come through the input-method messages in both. Committed text goes to the line edit that installed
// the result call-back; ordinary typed characters do not pass through here.
//
// qv_TextInputLayer: the input-method layer itself (the message handler, the composition and the candidate
// list of the message path, the keyboard layout and the editor's state) and its life:
//
//   engine start-up          qv_Input_InstallEngineHooks fills engine/system's layer hooks and the game
//                            window's text-input filter with the functions below
//   life manager's start     qv_TextInput_Start (engine/system): qv_TextInput_Initialise, then
//                            qv_TextInput_SetEnabled(true)
//   every window message     qv_TextInput_HandleMessage first; a handled message goes no further
//   input shut-down          qv_TextInput_SetEnabled(false), then qv_TextInput_Shutdown
//
// Linux has no input-method editor: the manager's functions come from the stand-in of platform/imm
// ("imm32.dll"), each looked up by name and left as a stub answering nothing when it is missing, and the
// text services from its framework stand-in. Those editors have no file and no version, so the editor
// identity of the message path is always 0: the known-editor paging, the editors' own reading functions
// and private reading records, and the registry's reading direction do not exist here.
//
// Threads: main thread only (the window procedure and the application's start and end); the text
// services' calls arrive on the same thread. The state is not locked.
#pragma once

#include "platform/win32/qvWin_Keyboard.h"
#include "platform/win32/qvWin_Window.h"

#include <cstdint>

// Loads the input-method functions, sets up the UI-less mode when it can, reads the keyboard layout and
// the editor's state, and leaves the layer disabled. Nothing when already initialised.
void qv_TextInput_Initialise();
// Nothing unless initialised with a game window: associates the game window with its default input
// context (enable) or with none (disable), stores the enabled flag, re-reads the editor's state when
// enabling and watches the UI elements of the UI-less mode while enabled.
void qv_TextInput_SetEnabled(bool enable);
// Stops the UI-less mode, gives the game window its default input context back, puts the stub functions
// back, frees the manager's library and releases the thread manager; the layer is uninitialised.
void qv_TextInput_Shutdown();
// The window procedure's first step. Returns 0; *handled tells whether the message goes no further.
std::int32_t qv_TextInput_HandleMessage(std::uint32_t message, qvWinWPARAM wparam, qvWinLPARAM lparam, bool* handled);
// The window's text-input filter (qvWindowHooks::textInputFilter) over qv_TextInput_HandleMessage.
bool qv_TextInput_FilterWindowMessage(qvWinHWND window, std::uint32_t message, qvWinWPARAM wparam,
                                      qvWinLPARAM lparam, qvWinLRESULT* result);

// Fills engine/system's layer hooks with the operations above, or empties them.
void qv_TextInput_InstallLayerHooks();
void qv_TextInput_RemoveLayerHooks();

// ---- Queries --------------------------------------------------------------------------------------------

bool qv_TextInput_IsInitialised();
bool qv_TextInput_IsEnabled();
// The keyboard layout examined last (0 before the first examination).
qvWinHKL qv_TextInput_GetKeyboardLayout();
// The ANSI code page of the layout's language, and whether a byte begins a two-byte character in it.
std::uint32_t qv_TextInput_GetCodePage();
bool qv_TextInput_IsLeadByte(std::uint8_t byte);
// 2, or 3 (in place: the focused field shows the composition as typed characters) on a Korean layout.
std::int32_t qv_TextInput_GetCompositionMode();
// The first candidate's number: 1, or 0 for the two editors that count from 0.
std::int32_t qv_TextInput_GetNumberingBase();
bool qv_TextInput_AreCandidatesShowing();
// The candidate entries hold reading characters rather than candidates.
bool qv_TextInput_IsReadingInList();

// Uninitialised, every field back to its value before start-up (the state of engine/system apart).
void qv_TextInput_ResetLayer();
