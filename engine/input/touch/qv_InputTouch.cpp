/*
 * Registers the game window for touch input and turns touch messages into entries of the
 * touch-point table, in client pixels. Registration must come first, because it looks up the
 * system's touch functions that the message handler calls and records whether they were found.
 */
#include "engine/input/touch/qv_InputTouch.h"

#include "engine/input/qv_InputState.h"
#include "engine/input/qv_TouchPoints.h"
#include "engine/system/platform/qv_Window.h"
#include "platform/win32/qvWin_Touch.h"

#include <algorithm>

namespace {

// Touch coordinates come in hundredths of a screen pixel.
constexpr std::int32_t kTouchUnitsPerPixel = 100;

}  // namespace


void qv_Input_RegisterTouchWindow() {
    qvInputState& state = qv_Input_State();
    state.touchFound = qvWin_LookUpTouchFunctions(&state.touchFunctions);
    if (!state.touchFound) return;
    // A refused registration only records the error; the functions still count as found.
    if (!state.touchFunctions.RegisterTouchWindow(qv_Window_GetHandle(), 0)) state.touchError = qvWin_GetLastError();
}

void qv_Input_OnTouch(std::uint32_t count, qvWinLPARAM touch_handle) {
    qvInputState& state = qv_Input_State();
    const qvWinTouchFunctions& touch = state.touchFunctions;
    if (!state.touchFound || !touch.GetTouchInputInfo || !touch.CloseTouchInputHandle) return;

    qvWinTouchInput inputs[kQvTouchInputsPerMessage] = {};
    // The message may announce more contacts than the buffer holds; the surplus is not read.
    const std::uint32_t used = std::min(count, kQvTouchInputsPerMessage);
    if (!touch.GetTouchInputInfo(touch_handle, kQvTouchInputsPerMessage, inputs, sizeof(qvWinTouchInput))) {
        state.touchError = qvWin_GetLastError();
    } else {
        qvWinPoint client_origin = {0, 0};
        qvWin_ClientToScreen(qv_Window_GetHandle(), &client_origin);
        for (std::uint32_t i = 0; i < used; ++i) {
            const qvWinTouchInput& input = inputs[i];
            const auto id = static_cast<std::int32_t>(input.id);
            // A lifted contact is removed and skipped, so it is not inserted again below.
            if (input.flags & QVWIN_TOUCHEVENTF_UP) {
                qv_TouchPoints_Remove(id);
                continue;
            }
            // A seventeenth contact finds no room and is not kept.
            if (qvTouchPoint* point = qv_TouchPoints_Insert(id)) {
                // The division is in whole numbers: 45678 becomes 456, and with the client area
                // starting at 56 the point lies at 400.
                point->x = static_cast<float>(input.x / kTouchUnitsPerPixel - client_origin.x);
                point->y = static_cast<float>(input.y / kTouchUnitsPerPixel - client_origin.y);
            }
        }
    }
    // Reached after a failed fetch as well, so the handle is closed on both paths.
    touch.CloseTouchInputHandle(touch_handle);
}

// The last recorded failure; later successes do not clear it.
std::uint32_t qv_Input_GetTouchError() { return qv_Input_State().touchError; }
