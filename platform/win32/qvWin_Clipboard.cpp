/*
 * Works on one shared record whose mutex is held only for the length of a single call. Between
 * calls the open flag reserves the clipboard: emptying and setting need a successful open first,
 * and until a close later opens fail. Reading the text needs no open.
 */
#include "platform/win32/qvWin_Clipboard.h"

#include <mutex>

namespace {
struct Clipboard {
    std::mutex lock;
    bool open = false;       // guarded by lock
    bool available = true;   // guarded by lock
    std::string text;        // guarded by lock
};
Clipboard& State() {
    static Clipboard clipboard;
    return clipboard;
}
}  // namespace

bool qvWin_OpenClipboard(void*) {
    std::lock_guard<std::mutex> hold(State().lock);
    if (State().open || !State().available) return false;
    State().open = true;
    return true;
}

bool qvWin_CloseClipboard() {
    std::lock_guard<std::mutex> hold(State().lock);
    const bool was_open = State().open;
    State().open = false;
    return was_open;
}

bool qvWin_EmptyClipboard() {
    std::lock_guard<std::mutex> hold(State().lock);
    if (!State().open) return false;
    State().text.clear();
    return true;
}

bool qvWin_SetClipboardData(unsigned format, const char* text) {
    std::lock_guard<std::mutex> hold(State().lock);
    if (!State().open || format != QVWIN_CF_TEXT) return false;
    // Null is stored as empty text, since a std::string cannot be assigned from a null pointer.
    State().text = text ? text : "";
    return true;
}

std::string qvWin_GetClipboardText() {
    std::lock_guard<std::mutex> hold(State().lock);
    return State().text;
}

bool qvWin_SetClipboardText(const char* text) {
    // The mutex is not held across these steps: each one locks it itself, and it is not recursive.
    if (!qvWin_OpenClipboard(nullptr)) return false;
    qvWin_EmptyClipboard();
    const bool set = qvWin_SetClipboardData(QVWIN_CF_TEXT, text);
    qvWin_CloseClipboard();
    return set;
}

void qvWin_SetClipboardAvailable(bool available) {
    std::lock_guard<std::mutex> hold(State().lock);
    // Affects later opens only; a clipboard already open stays usable until it is closed.
    State().available = available;
}
