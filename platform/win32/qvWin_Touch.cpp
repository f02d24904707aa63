/*
 * Simulates the system's touch functions on top of one process-wide state with its own lock. A
 * caller first asks the lookup for a table of functions, which is filled only while the layer is
 * enabled, and then registers windows and reads or closes touch handles through it. The control
 * functions at the end make handles, inject failures and reset the same state. A made handle stays
 * open until it is closed or the layer is reset.
 */
#include "platform/win32/qvWin_Touch.h"

#include "platform/win32/qvWin_Messages.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <vector>

namespace {

struct TouchLayer {
    std::mutex mutex;
    bool enabled = false;
    std::uint32_t registrationError = 0;
    // Both error codes use 0 for "succeed"; any other value is handed to the caller as the last
    // error.
    std::uint32_t readError = 0;
    std::set<qvWinHWND> registered;
    std::map<qvWinLPARAM, std::vector<qvWinTouchInput>> handles;
    // A reset does not rewind this counter, so a handle from before the reset is not given out
    // again by the next calls.
    qvWinLPARAM nextHandle = 0x7000;
};

TouchLayer& TheTouchLayer() {
    static TouchLayer* layer = new TouchLayer();  // lives to process exit, like the window layer
    return *layer;
}

bool Fail(std::uint32_t error) {
    qvWin_SetLastError(error);
    return false;
}

bool RegisterTouchWindow(qvWinHWND window, std::uint32_t /*flags*/) {
    // This check takes the window layer's lock and runs before the touch lock is taken, so the two
    // are not nested.
    if (!qvWin_IsWindow(window)) return Fail(QVWIN_ERROR_INVALID_WINDOW_HANDLE);
    TouchLayer& layer = TheTouchLayer();
    std::lock_guard<std::mutex> lock(layer.mutex);
    if (layer.registrationError != 0) return Fail(layer.registrationError);
    // The set keeps one entry however often a window registers, so one unregistration undoes them
    // all.
    layer.registered.insert(window);
    return true;
}

bool UnregisterTouchWindow(qvWinHWND window) {
    TouchLayer& layer = TheTouchLayer();
    std::lock_guard<std::mutex> lock(layer.mutex);
    // Whether the window still exists is not asked, so a destroyed window can be unregistered too.
    if (layer.registered.erase(window) == 0) return Fail(QVWIN_ERROR_INVALID_PARAMETER);
    return true;
}

bool IsTouchWindow(qvWinHWND window, std::uint32_t* flags) {
    TouchLayer& layer = TheTouchLayer();
    std::lock_guard<std::mutex> lock(layer.mutex);
    if (flags) *flags = 0;
    return layer.registered.count(window) != 0;
}

bool GetTouchInputInfo(qvWinLPARAM handle, std::uint32_t count, qvWinTouchInput* inputs, int size) {
    // The size test catches a caller built with another layout of the structure before anything is
    // copied.
    if (!inputs || size != static_cast<int>(sizeof(qvWinTouchInput))) return Fail(QVWIN_ERROR_INVALID_PARAMETER);
    TouchLayer& layer = TheTouchLayer();
    std::lock_guard<std::mutex> lock(layer.mutex);
    const auto found = layer.handles.find(handle);
    if (found == layer.handles.end()) return Fail(QVWIN_ERROR_INVALID_HANDLE);
    // A failed read leaves the handle open, as a successful one does; closing it remains the
    // caller's task.
    if (layer.readError != 0) return Fail(layer.readError);
    // Asking for 10 points of a handle that holds 2 copies 2 and leaves the other 8 entries of
    // inputs untouched.
    const std::size_t copied = std::min<std::size_t>(count, found->second.size());
    std::copy_n(found->second.begin(), copied, inputs);
    return true;
}

bool CloseTouchInputHandle(qvWinLPARAM handle) {
    TouchLayer& layer = TheTouchLayer();
    std::lock_guard<std::mutex> lock(layer.mutex);
    if (layer.handles.erase(handle) == 0) return Fail(QVWIN_ERROR_INVALID_HANDLE);
    return true;
}

}  // namespace


bool qvWin_LookUpTouchFunctions(qvWinTouchFunctions* functions) {
    if (!functions) return false;
    *functions = {};
    TouchLayer& layer = TheTouchLayer();
    std::lock_guard<std::mutex> lock(layer.mutex);
    if (!layer.enabled) return false;
    *functions = {RegisterTouchWindow, UnregisterTouchWindow, IsTouchWindow, GetTouchInputInfo,
                  CloseTouchInputHandle};
    return true;
}

void qvWin_Touch_Enable(bool on) {
    TouchLayer& layer = TheTouchLayer();
    std::lock_guard<std::mutex> lock(layer.mutex);
    // Only the lookup consults this flag; function pointers handed out earlier keep working after
    // it is cleared.
    layer.enabled = on;
}

qvWinLPARAM qvWin_Touch_MakeInput(const qvWinTouchInput* points, std::uint32_t count) {
    TouchLayer& layer = TheTouchLayer();
    std::lock_guard<std::mutex> lock(layer.mutex);
    const qvWinLPARAM handle = layer.nextHandle++;
    // Null points give an open handle with no points, whatever count says.
    layer.handles[handle].assign(points, points + (points ? count : 0));
    return handle;
}

void qvWin_Touch_FailRegistration(std::uint32_t error) {
    TouchLayer& layer = TheTouchLayer();
    std::lock_guard<std::mutex> lock(layer.mutex);
    layer.registrationError = error;
}

void qvWin_Touch_FailReads(std::uint32_t error) {
    TouchLayer& layer = TheTouchLayer();
    std::lock_guard<std::mutex> lock(layer.mutex);
    layer.readError = error;
}

int qvWin_Touch_OpenHandles() {
    TouchLayer& layer = TheTouchLayer();
    std::lock_guard<std::mutex> lock(layer.mutex);
    return static_cast<int>(layer.handles.size());
}

void qvWin_Touch_Reset() {
    TouchLayer& layer = TheTouchLayer();
    std::lock_guard<std::mutex> lock(layer.mutex);
    layer.enabled = false;
    layer.registrationError = 0;
    layer.readError = 0;
    layer.registered.clear();
    layer.handles.clear();
}
