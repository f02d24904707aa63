#include "engine/input/qv_Mouse.h"

#include "engine/input/qv_InputConvert.h"
#include "engine/input/qv_InputState.h"
#include "engine/input/qv_MouseTouch.h"
#include "engine/system/platform/qv_Window.h"
#include "engine/system/time/qv_Time.h"
#include "platform/win32/qvWin_Window.h"

namespace {

qvMouseState& Mouse() { return qv_Input_State().mouseState; }

bool InSystemCursorMode(const QV::InputDeviceRecord* record) {
    return record && (record->flags & kQvInputFlagWindowMode);
}

// The display centre in screen coordinates.
qvWinPoint ScreenCentre() {
    const qvMouseState& mouse = Mouse();
    qvWinPoint centre = {mouse.displayWidth / 2, mouse.displayHeight / 2};
    qvWin_ClientToScreen(qv_Window_GetHandle(), &centre);
    return centre;
}

void MoveCursorTo(qvWinPoint screen) { qvWin_SetCursorPos(screen.x, screen.y); }

void SetKey(int key, bool down) {
    const qvInputState& state = qv_Input_State();
    if (!state.keyboard || !state.keyboard->keyRecords) return;
    std::uint32_t& flags = state.keyboard->keyRecords[key].keyFlags;
    flags = down ? (flags | kQvKeyDown) : (flags & ~kQvKeyDown);
}

bool KeyDown(int key) {
    const qvInputState& state = qv_Input_State();
    return state.keyboard && state.keyboard->keyRecords && (state.keyboard->keyRecords[key].keyFlags & kQvKeyDown);
}

void Clamp(std::int32_t& value, std::int32_t high) { value = value < 0 ? 0 : (value > high ? high : value); }

}  // namespace

void qv_Mouse_SetDisplay(std::int32_t client_width, std::int32_t client_height, std::int32_t display_width,
                         std::int32_t display_height, bool windowed) {
    qvMouseState& mouse = Mouse();
    mouse.clientWidth = client_width;
    mouse.clientHeight = client_height;
    mouse.displayWidth = display_width;
    mouse.displayHeight = display_height;
    mouse.windowed = windowed;
}

void qv_Input_RecentreCursor() {
    if (!InSystemCursorMode(qv_Input_State().mouse)) return;
    qvMouseState& mouse = Mouse();
    if (mouse.recentrePending == 0) MoveCursorTo(ScreenCentre());
    mouse.recentrePending = kQvRecentreUpdates;
}

void qv_Mouse_Update(QV::InputDeviceRecord& record) {
    // The DirectInput mouse is read by its own layer once it exists; this game always follows the cursor.
    if (!InSystemCursorMode(&record)) return;
    qvMouseState& mouse = Mouse();
    qvWinPoint cursor = {};
    qvWin_GetCursorPos(&cursor);
    if (mouse.recentrePending != 0) {
        const qvWinPoint centre = ScreenCentre();
        MoveCursorTo(centre);
        record.deltaX = cursor.x - centre.x;
        record.deltaY = cursor.y - centre.y;
        record.positionX += record.deltaX;
        record.positionY += record.deltaY;
        if (mouse.windowed && --mouse.recentrePending == 0) {
            qvWinPoint back = {record.positionX, record.positionY};
            qvWin_ClientToScreen(qv_Window_GetHandle(), &back);
            MoveCursorTo(back);
        }
        Clamp(record.positionX, mouse.displayWidth);
        Clamp(record.positionY, mouse.displayHeight);
    } else {
        qvWin_ScreenToClient(qv_Window_GetHandle(), &cursor);
        // The position may lie outside the display while the cursor is outside the client area.
        const std::int32_t x = mouse.clientWidth > 0 ? mouse.displayWidth * cursor.x / mouse.clientWidth : cursor.x;
        const std::int32_t y = mouse.clientHeight > 0 ? mouse.displayHeight * cursor.y / mouse.clientHeight : cursor.y;
        record.deltaX = mouse.warpCarryX + x - record.positionX;
        record.deltaY = mouse.warpCarryY + y - record.positionY;
        mouse.warpCarryX = 0;
        mouse.warpCarryY = 0;
        record.positionX = x;
        record.positionY = y;
    }
    if (qv_Input_GetMouseTouchEmulation()) qv_Mouse_EmulateTouch(&record);
    qv_Mouse_UpdateDoubleClick(record);
}

void qv_Mouse_UpdateDoubleClick(QV::InputDeviceRecord& /*record*/) {
    qvMouseState& mouse = Mouse();
    SetKey(kQvKeyDoubleClick, false);
    const bool down = KeyDown(kQvKeyMousePrimary);
    if (down && !mouse.primaryWasDown) {
        const std::int32_t now = qv_Time_GetRealTimeMs();
        if (mouse.lastPressTime != 0 && now - mouse.lastPressTime < kQvDoubleClickMs) SetKey(kQvKeyDoubleClick, true);
        mouse.lastPressTime = now;
    }
    mouse.primaryWasDown = down;
}

void qv_Mouse_UpdateChannels(QV::InputDeviceRecord& record) {
    qv_Mouse_Update(record);
    record.values[kQvChannelLeftStickX] = static_cast<float>(record.deltaX);
    record.values[kQvChannelLeftStickLeft] = static_cast<float>(-record.deltaX);
    record.values[kQvChannelLeftStickY] = static_cast<float>(record.deltaY);
    record.values[kQvChannelLeftStickDown] = static_cast<float>(-record.deltaY);
    record.values[kQvChannelRightStickY] = static_cast<float>(record.deltaWheel);
    record.values[kQvChannelRightStickDown] = static_cast<float>(-record.deltaWheel);
    qv_Input_UpdateEdges(&record);
}

void qv_Mouse_GetMotion(std::int32_t* dx, std::int32_t* dy, std::int32_t* wheel) {
    QV::InputDeviceRecord* record = qv_Input_State().mouse;
    if (!record) return;
    if (dx) *dx = record->deltaX;
    if (dy) *dy = record->deltaY;
    if (wheel) *wheel = record->deltaWheel;
    record->deltaWheel = 0;
    if (dx || dy) qv_Input_RecentreCursor();
}

void qv_Mouse_GetPosition(std::int32_t* x, std::int32_t* y, std::int32_t* wheel) {
    QV::InputDeviceRecord* record = qv_Input_State().mouse;
    if (!record) return;
    if (x) *x = record->positionX;
    if (y) *y = record->positionY;
    if (wheel) *wheel = record->deltaWheel;
    record->deltaWheel = 0;
}

void qv_Mouse_SetPosition(std::int32_t x, std::int32_t y, std::int32_t wheel_total) {
    QV::InputDeviceRecord* record = qv_Input_State().mouse;
    if (!record) return;
    qvMouseState& mouse = Mouse();
    if (mouse.recentrePending == 0) {
        qvWinPoint cursor = {};
        qvWin_GetCursorPos(&cursor);
        qvWin_ScreenToClient(qv_Window_GetHandle(), &cursor);
        mouse.warpCarryX = cursor.x - record->positionX;
        mouse.warpCarryY = cursor.y - record->positionY;
        qvWinPoint target = {x, y};
        qvWin_ClientToScreen(qv_Window_GetHandle(), &target);
        MoveCursorTo(target);
    }
    record->positionX = x;
    record->positionY = y;
    record->wheelTotal = wheel_total;
}
