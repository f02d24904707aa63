// A headless stand-in for the input-method manager (IMM32) and one simulated input-method editor.
//
// The library. The manager's functions live in a library that the caller loads by name ("imm32.dll", in
// any case) and whose functions it looks up by name (qvImm_GetProcAddress, null for a name it does not
// offer), as the real one is found at run time. The library is present unless a test takes it away, and
// a test can take single functions away, so that callers' stubs for missing functions can be exercised.
//
// Input contexts. One default context (QVIMM_DEFAULT_CONTEXT) belongs to every window until the window is
// associated with another context, or with none (context 0), through qvImm_AssociateContext.
//
// The editor. Tests play the editor: they set its composition (text, one attribute byte per character,
// cursor), the result it commits, its candidate list, its open status and its conversion mode, and then
// post the window messages the editor would send (WM_IME_STARTCOMPOSITION, WM_IME_COMPOSITION with its GCS_
// flags, WM_IME_NOTIFY, ...). The reads answer from that state as the real manager does: a string read
// with a buffer size of 0 answers the bytes it needs, otherwise it copies at most the buffer's bytes and
// answers how many it copied; the cursor read answers the cursor itself. A test can make a read answer an
// error (a negative value). Writes from the caller (notifications, composition-string sets, conversion
// changes) are recorded for tests to look at.
//
// An editor's layout has 0xE in the top four bits of its identity (qvImm_IsIME), as the system's own
// input-method layouts do. The editor has no file, no version and no private data: callers that would
// read those find nothing here.
//
// Threads: main thread only (the editor talks to the window procedure); no lock.
#pragma once

#include "platform/win32/qvWin_Keyboard.h"
#include "platform/win32/qvWin_Window.h"

#include <cstdint>
#include <string>
#include <vector>

using qvImmHIMC = std::uintptr_t;
inline constexpr qvImmHIMC QVIMM_DEFAULT_CONTEXT = 1;

// WM_IME_NOTIFY, wParam.
inline constexpr std::uint32_t QVIMM_IMN_CLOSESTATUSWINDOW = 0x0001;
inline constexpr std::uint32_t QVIMM_IMN_OPENSTATUSWINDOW = 0x0002;
inline constexpr std::uint32_t QVIMM_IMN_CHANGECANDIDATE = 0x0003;
inline constexpr std::uint32_t QVIMM_IMN_CLOSECANDIDATE = 0x0004;
inline constexpr std::uint32_t QVIMM_IMN_OPENCANDIDATE = 0x0005;
inline constexpr std::uint32_t QVIMM_IMN_SETCONVERSIONMODE = 0x0006;
inline constexpr std::uint32_t QVIMM_IMN_SETSENTENCEMODE = 0x0007;
inline constexpr std::uint32_t QVIMM_IMN_SETOPENSTATUS = 0x0008;
inline constexpr std::uint32_t QVIMM_IMN_PRIVATE = 0x000E;
// WM_IME_COMPOSITION, lParam, and the string reads' index.
inline constexpr std::uint32_t QVIMM_GCS_COMPSTR = 0x0008;
inline constexpr std::uint32_t QVIMM_GCS_COMPATTR = 0x0010;
inline constexpr std::uint32_t QVIMM_GCS_CURSORPOS = 0x0080;
inline constexpr std::uint32_t QVIMM_GCS_RESULTSTR = 0x0800;
// qvImm_NotifyIME actions and values.
inline constexpr std::uint32_t QVIMM_NI_CLOSECANDIDATE = 0x0011;
inline constexpr std::uint32_t QVIMM_NI_COMPOSITIONSTR = 0x0015;
inline constexpr std::uint32_t QVIMM_CPS_CANCEL = 0x0004;
// qvImm_SetCompositionStringW index.
inline constexpr std::uint32_t QVIMM_SCS_SETSTR = 0x0009;
// WM_IME_CONTROL, wParam.
inline constexpr std::uint32_t QVIMM_IMC_CLOSESTATUSWINDOW = 0x0021;
inline constexpr std::uint32_t QVIMM_IMC_OPENSTATUSWINDOW = 0x0022;
// Conversion-mode bits.
inline constexpr std::uint32_t QVIMM_IME_CMODE_NATIVE = 0x0001;
inline constexpr std::uint32_t QVIMM_IME_CMODE_SOFTKBD = 0x0080;
inline constexpr std::uint32_t QVIMM_IME_CMODE_SYMBOL = 0x0400;
// Read errors.
inline constexpr std::int32_t QVIMM_ERROR_NODATA = -1;
inline constexpr std::int32_t QVIMM_ERROR_GENERAL = -2;

// A candidate list as the editor shows it.
struct qvImmCandidateList {
    std::uint32_t selection = 0;  // index into the whole list
    std::uint32_t pageStart = 0;
    std::uint32_t pageSize = 0;
    std::vector<std::u16string> candidates;
};

// ---- The manager's functions --------------------------------------------------------------------------

qvImmHIMC qvImm_GetContext(qvWinHWND window);
bool qvImm_ReleaseContext(qvWinHWND window, qvImmHIMC context);
// Associates the window with the context (0: none); answers the context it had.
qvImmHIMC qvImm_AssociateContext(qvWinHWND window, qvImmHIMC context);
// index: one of the GCS_ values above. See the header comment for the answers.
std::int32_t qvImm_GetCompositionStringW(qvImmHIMC context, std::uint32_t index, void* buffer, std::uint32_t bytes);
// SCS_SETSTR sets the composition (and reading) the editor holds: bytes of UTF-16 text each.
bool qvImm_SetCompositionStringW(qvImmHIMC context, std::uint32_t index, const void* composition,
                                 std::uint32_t composition_bytes, const void* reading, std::uint32_t reading_bytes);
// The candidate list of the given index (only list 0 exists): with a null out, whether there is one; else
// copies it into *out. False without a list or context.
bool qvImm_GetCandidateListW(qvImmHIMC context, std::uint32_t index, qvImmCandidateList* out);
bool qvImm_GetOpenStatus(qvImmHIMC context);
bool qvImm_GetConversionStatus(qvImmHIMC context, std::uint32_t* conversion, std::uint32_t* sentence);
bool qvImm_SetConversionStatus(qvImmHIMC context, std::uint32_t conversion, std::uint32_t sentence);
bool qvImm_NotifyIME(qvImmHIMC context, std::uint32_t action, std::uint32_t index, std::uint32_t value);
// True for a layout whose top four bits are 0xE.
bool qvImm_IsIME(qvWinHKL layout);
// The editor's default window for the window's thread (null unless a test gave it one).
qvWinHWND qvImm_GetDefaultIMEWnd(qvWinHWND window);

// ---- The library ----------------------------------------------------------------------------------------

struct qvImmModule;
// Any function of the library, as the look-up hands it out: cast it to the function's own type.
using qvImmProc = void (*)();
// The library of that name ("imm32.dll", in any case), or null for another name or while it is missing.
// Each load counts one reference, which FreeLibrary gives back.
qvImmModule* qvImm_LoadLibrary(const char* name);
// The function of that name ("ImmGetContext", "ImmGetCompositionStringW", ... : the names of the manager's
// functions above, with "Imm" for "qvImm_"); null for another name, a function taken away or no module.
qvImmProc qvImm_GetProcAddress(qvImmModule* module, const char* name);
void qvImm_FreeLibrary(qvImmModule* module);

// ---- The simulated editor (tests) -----------------------------------------------------------------------

void qvImm_SetLibraryPresent(bool present);
// Takes one function away from the library (or gives it back).
void qvImm_SetFunctionMissing(const char* name, bool missing);
int qvImm_GetLibraryLoads();
// The composition: text, one attribute byte per character (shorter: the rest 0), cursor.
void qvImm_SetComposition(const std::u16string& text, const std::vector<std::uint8_t>& attributes,
                          std::int32_t cursor);
// The text the next GCS_RESULTSTR read answers.
void qvImm_SetResult(const std::u16string& text);
// Makes the reads of one GCS_ index answer this value (negative: an error) instead of the state; 0 ends it.
void qvImm_SetReadAnswer(std::uint32_t index, std::int32_t answer);
void qvImm_SetCandidateList(const qvImmCandidateList& list);
void qvImm_ClearCandidateList();
void qvImm_SetOpenStatus(bool open);
void qvImm_SetConversion(std::uint32_t conversion);
std::uint32_t qvImm_GetConversion();
void qvImm_SetDefaultIMEWnd(qvWinHWND window);

// What the caller did.
struct qvImmNotification {
    std::uint32_t action;
    std::uint32_t index;
    std::uint32_t value;
};
const std::vector<qvImmNotification>& qvImm_GetNotifications();
// The composition the last SCS_SETSTR set, and how many such sets were made.
const std::u16string& qvImm_GetSetComposition();
int qvImm_GetSetCompositionCalls();
int qvImm_GetSetConversionCalls();
// The context the window is associated with now.
qvImmHIMC qvImm_GetAssociation(qvWinHWND window);

// Every window with the default context, no composition, result, list or answers, closed, conversion 0,
// the library present with all its functions, nothing recorded.
void qvImm_Reset();
