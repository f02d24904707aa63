/*
 * Keeps one process-wide editor state, which tests fill through the setters in the last section
 * and callers read and change through the manager's functions. A caller loads the library, looks
 * functions up by name in a fixed table and calls them with a context taken from a window. The
 * functions that take a context refuse any but the default one, so a window associated with
 * another context is cut off from the editor. What the caller writes both changes the state and is
 * recorded beside it for tests. Reset puts all of it back at once.
 */
#include "platform/imm/qvImm_Ime.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>

namespace {

struct Editor {
    bool present = true;
    // Names that the look-up must not find, compared exactly, case included.
    std::set<std::string> missing;
    int loads = 0;
    std::map<qvWinHWND, qvImmHIMC> associations;  // windows not listed have the default context
    std::u16string composition;
    // May differ in length from the composition; the attribute read evens it out.
    std::vector<std::uint8_t> attributes;
    std::int32_t cursor = 0;
    std::u16string result;
    // Forced answers by read index, looked at before the state above.
    std::map<std::uint32_t, std::int32_t> answers;
    // Says whether the list counts. Closing or clearing lowers only this flag and leaves the old
    // list in place.
    bool hasList = false;
    qvImmCandidateList list;
    bool open = false;
    std::uint32_t conversion = 0;
    std::uint32_t sentence = 0;
    qvWinHWND defaultImeWindow = nullptr;
    std::vector<qvImmNotification> notifications;
    // The caller's last written text, kept apart from the composition so that a cancel or a test's
    // own composition does not wipe it.
    std::u16string setComposition;
    int setCompositionCalls = 0;
    int setConversionCalls = 0;
};

Editor& TheEditor() {
    static Editor editor;
    return editor;
}

// The module handle the library hands out: there is one library, so any non-null address serves.
struct ModuleTag {};
ModuleTag g_module;

bool KnownContext(qvImmHIMC context) { return context == QVIMM_DEFAULT_CONTEXT; }

// Copies a string's bytes into the caller's buffer as the string reads do.
std::int32_t CopyBytes(const void* data, std::size_t size, void* buffer, std::uint32_t bytes) {
    // A null buffer is a length question too, even with a size given. The answer is in bytes:
    // three UTF-16 units answer 6.
    if (bytes == 0 || !buffer) return static_cast<std::int32_t>(size);
    // No terminator is added and nothing marks a cut: 6 bytes read into a 4-byte buffer copy 4 and
    // answer 4.
    const std::size_t copied = std::min<std::size_t>(size, bytes);
    // An empty vector may give a null data pointer, which memcpy must not be handed even for 0
    // bytes.
    if (copied) std::memcpy(buffer, data, copied);
    return static_cast<std::int32_t>(copied);
}

struct NamedProc {
    const char* name;
    qvImmProc proc;
};

// Brings functions of different signatures to one pointer type for the table. The pointer must be
// cast back to the function's own type before the call; calling it as qvImmProc is undefined.
template <class F>
qvImmProc AsProc(F function) {
    return reinterpret_cast<qvImmProc>(function);
}

// A manager function can be found by name only if it has a row here. The names match with their
// case, unlike the library's name.
const NamedProc kProcs[] = {
    {"ImmGetContext", AsProc(&qvImm_GetContext)},
    {"ImmReleaseContext", AsProc(&qvImm_ReleaseContext)},
    {"ImmAssociateContext", AsProc(&qvImm_AssociateContext)},
    {"ImmGetCompositionStringW", AsProc(&qvImm_GetCompositionStringW)},
    {"ImmSetCompositionStringW", AsProc(&qvImm_SetCompositionStringW)},
    {"ImmGetCandidateListW", AsProc(&qvImm_GetCandidateListW)},
    {"ImmGetOpenStatus", AsProc(&qvImm_GetOpenStatus)},
    {"ImmGetConversionStatus", AsProc(&qvImm_GetConversionStatus)},
    {"ImmSetConversionStatus", AsProc(&qvImm_SetConversionStatus)},
    {"ImmNotifyIME", AsProc(&qvImm_NotifyIME)},
    {"ImmIsIME", AsProc(&qvImm_IsIME)},
    {"ImmGetDefaultIMEWnd", AsProc(&qvImm_GetDefaultIMEWnd)},
};

}  // namespace

// ---- The manager's functions --------------------------------------------------------------------------------

qvImmHIMC qvImm_GetContext(qvWinHWND window) {
    if (!window) return 0;
    const Editor& editor = TheEditor();
    const auto it = editor.associations.find(window);
    // A window associated with 0 is in the map and answers 0; only a window that is not in it
    // falls back to the default context.
    return it == editor.associations.end() ? QVIMM_DEFAULT_CONTEXT : it->second;
}

bool qvImm_ReleaseContext(qvWinHWND window, qvImmHIMC context) { return window && KnownContext(context); }

qvImmHIMC qvImm_AssociateContext(qvWinHWND window, qvImmHIMC context) {
    if (!window) return 0;
    // Read before the entry is overwritten. The first association of a window answers the default
    // context, and passing that answer back later restores it.
    const qvImmHIMC previous = qvImm_GetContext(window);
    TheEditor().associations[window] = context;
    return previous;
}

std::int32_t qvImm_GetCompositionStringW(qvImmHIMC context, std::uint32_t index, void* buffer, std::uint32_t bytes) {
    if (!KnownContext(context)) return QVIMM_ERROR_GENERAL;
    const Editor& editor = TheEditor();
    // A forced answer wins over the state and leaves the buffer untouched, but an unknown context
    // has already failed above.
    if (const auto answer = editor.answers.find(index); answer != editor.answers.end()) return answer->second;
    switch (index) {
        case QVIMM_GCS_COMPSTR:
            return CopyBytes(editor.composition.data(), editor.composition.size() * sizeof(char16_t), buffer, bytes);
        case QVIMM_GCS_RESULTSTR:
            return CopyBytes(editor.result.data(), editor.result.size() * sizeof(char16_t), buffer, bytes);
        case QVIMM_GCS_COMPATTR: {
            // Works on a copy so that a read never changes the state. The copy gets one byte per
            // UTF-16 unit: 4 units with 2 attributes set answer 4 bytes, the last two 0, and
            // surplus attributes are cut.
            std::vector<std::uint8_t> attributes = editor.attributes;
            attributes.resize(editor.composition.size(), 0);
            return CopyBytes(attributes.data(), attributes.size(), buffer, bytes);
        }
        case QVIMM_GCS_CURSORPOS:
            return editor.cursor;
        default:
            return QVIMM_ERROR_NODATA;
    }
}

bool qvImm_SetCompositionStringW(qvImmHIMC context, std::uint32_t index, const void* composition,
                                 std::uint32_t composition_bytes, const void* /*reading*/, std::uint32_t /*reading_bytes*/) {
    if (!KnownContext(context) || index != QVIMM_SCS_SETSTR) return false;
    Editor& editor = TheEditor();
    std::u16string text;
    // Null or fewer than 2 bytes sets an empty composition and still succeeds. The division drops
    // an odd last byte: 5 bytes give 2 units.
    if (composition && composition_bytes >= sizeof(char16_t)) {
        text.resize(composition_bytes / sizeof(char16_t));
        std::memcpy(text.data(), composition, text.size() * sizeof(char16_t));
    }
    editor.composition = text;
    editor.attributes.clear();
    // The cursor goes behind the new text, counted in UTF-16 units.
    editor.cursor = static_cast<std::int32_t>(text.size());
    editor.setComposition = text;
    ++editor.setCompositionCalls;
    return true;
}

bool qvImm_GetCandidateListW(qvImmHIMC context, std::uint32_t index, qvImmCandidateList* out) {
    const Editor& editor = TheEditor();
    if (!KnownContext(context) || index != 0 || !editor.hasList) return false;
    if (out) *out = editor.list;
    return true;
}

// False means either closed or a context that is not known.
bool qvImm_GetOpenStatus(qvImmHIMC context) { return KnownContext(context) && TheEditor().open; }

bool qvImm_GetConversionStatus(qvImmHIMC context, std::uint32_t* conversion, std::uint32_t* sentence) {
    if (!KnownContext(context)) return false;
    if (conversion) *conversion = TheEditor().conversion;
    if (sentence) *sentence = TheEditor().sentence;
    return true;
}

bool qvImm_SetConversionStatus(qvImmHIMC context, std::uint32_t conversion, std::uint32_t sentence) {
    if (!KnownContext(context)) return false;
    Editor& editor = TheEditor();
    editor.conversion = conversion;
    editor.sentence = sentence;
    ++editor.setConversionCalls;
    return true;
}

bool qvImm_NotifyIME(qvImmHIMC context, std::uint32_t action, std::uint32_t index, std::uint32_t value) {
    if (!KnownContext(context)) return false;
    Editor& editor = TheEditor();
    // Recorded before it is acted on and whatever the action is, so tests also see actions that
    // change nothing here.
    editor.notifications.push_back({action, index, value});
    // Cancelling drops the text being composed but leaves the committed result alone.
    if (action == QVIMM_NI_COMPOSITIONSTR && index == QVIMM_CPS_CANCEL) {
        editor.composition.clear();
        editor.attributes.clear();
        editor.cursor = 0;
    }
    if (action == QVIMM_NI_CLOSECANDIDATE) editor.hasList = false;
    return true;
}

// The shift binds tighter than the mask: 0xE0010411 gives 0xE and is an editor's layout,
// 0x04110411 gives 0 and is not.
bool qvImm_IsIME(qvWinHKL layout) { return (layout >> 28 & 0xF) == 0xE; }

qvWinHWND qvImm_GetDefaultIMEWnd(qvWinHWND /*window*/) { return TheEditor().defaultImeWindow; }

// ---- The library ----------------------------------------------------------------------------------------------

qvImmModule* qvImm_LoadLibrary(const char* name) {
    Editor& editor = TheEditor();
    if (!editor.present || !name || strcasecmp(name, "imm32.dll") != 0) return nullptr;
    ++editor.loads;
    // The address is only a non-null token; it owns nothing and is not to be read through.
    return reinterpret_cast<qvImmModule*>(&g_module);
}

qvImmProc qvImm_GetProcAddress(qvImmModule* module, const char* name) {
    if (!module || !name) return nullptr;
    const Editor& editor = TheEditor();
    // Asked at each look-up, so a pointer handed out before the function was taken away still
    // works.
    if (editor.missing.count(name)) return nullptr;
    for (const NamedProc& proc : kProcs)
        if (std::strcmp(proc.name, name) == 0) return proc.proc;
    return nullptr;
}

void qvImm_FreeLibrary(qvImmModule* module) {
    Editor& editor = TheEditor();
    // The count stops at 0, so surplus frees do not push it below.
    if (module && editor.loads > 0) --editor.loads;
}

// ---- The simulated editor ---------------------------------------------------------------------------------------

void qvImm_SetLibraryPresent(bool present) { TheEditor().present = present; }

void qvImm_SetFunctionMissing(const char* name, bool missing) {
    if (!name) return;
    if (missing)
        TheEditor().missing.insert(name);
    else
        TheEditor().missing.erase(name);
}

int qvImm_GetLibraryLoads() { return TheEditor().loads; }

// Stores the values as given, without checking the cursor against the text, and does not count as
// a set by the caller.
void qvImm_SetComposition(const std::u16string& text, const std::vector<std::uint8_t>& attributes, std::int32_t cursor) {
    Editor& editor = TheEditor();
    editor.composition = text;
    editor.attributes = attributes;
    editor.cursor = cursor;
}

void qvImm_SetResult(const std::u16string& text) { TheEditor().result = text; }

void qvImm_SetReadAnswer(std::uint32_t index, std::int32_t answer) {
    // 0 is the sign to remove the entry, so it cannot itself be forced as an answer.
    if (answer == 0)
        TheEditor().answers.erase(index);
    else
        TheEditor().answers[index] = answer;
}

void qvImm_SetCandidateList(const qvImmCandidateList& list) {
    TheEditor().list = list;
    TheEditor().hasList = true;
}

void qvImm_ClearCandidateList() { TheEditor().hasList = false; }
void qvImm_SetOpenStatus(bool open) { TheEditor().open = open; }
void qvImm_SetConversion(std::uint32_t conversion) { TheEditor().conversion = conversion; }
std::uint32_t qvImm_GetConversion() { return TheEditor().conversion; }
void qvImm_SetDefaultIMEWnd(qvWinHWND window) { TheEditor().defaultImeWindow = window; }
// Refers to the live record: it grows with later notifications and is emptied by a reset, so copy
// it to compare before and after.
const std::vector<qvImmNotification>& qvImm_GetNotifications() { return TheEditor().notifications; }
const std::u16string& qvImm_GetSetComposition() { return TheEditor().setComposition; }
int qvImm_GetSetCompositionCalls() { return TheEditor().setCompositionCalls; }
int qvImm_GetSetConversionCalls() { return TheEditor().setConversionCalls; }
qvImmHIMC qvImm_GetAssociation(qvWinHWND window) { return qvImm_GetContext(window); }

// Assigns a fresh state in place, which also sets the load count to 0 and forgets window
// associations.
void qvImm_Reset() { TheEditor() = Editor(); }
