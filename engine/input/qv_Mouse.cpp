/*
 * Turns mouse input into motion, position, wheel and buttons, and those into pad channels. The
 * record's window-mode flag picks the source at each update: buffered DirectInput events, or the
 * system cursor, read either as an absolute position or as its distance from the display centre.
 * The centre reading lasts while recentrePending is non-zero, and asking for motion renews that
 * count. Buttons, wheel steps and double clicks are also written as keys into the keyboard's key
 * records. The readers work on the record that qv_Mouse_UpdateChannels last stored as the current
 * mouse, so an update has to come before them.
 */
#include "engine/input/qv_Mouse.h"

#include "engine/input/qv_InputConvert.h"
#include "engine/input/qv_InputPC.h"
#include "engine/input/qv_InputState.h"
#include "engine/input/qv_MouseTouch.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/platform/qv_Window.h"
#include "engine/system/time/qv_Time.h"
#include "platform/win32/qvWin_Cursor.h"
#include "platform/win32/qvWin_Window.h"

namespace {

// One state shared by whichever mouse record is updated: display size, recentring, warp carry and
// double-click timing are not kept per record.
qvMouseState& Mouse() { return qv_Input_State().mouseState; }

// A null record counts as not in cursor mode, so callers may pass the current mouse before one is
// set.
bool InSystemCursorMode(const QV::InputDeviceRecord* record) {
    return record && (record->flags & kQvInputFlagWindowMode);
}

// The display centre in screen coordinates.
qvWinPoint ScreenCentre() {
    // For a 1280 by 720 display this is client point (640, 360), moved by the client area's place
    // on the screen.
    const qvMouseState& mouse = Mouse();
    qvWinPoint centre = {mouse.displayWidth / 2, mouse.displayHeight / 2};
    qvWin_ClientToScreen(qv_Window_GetHandle(), &centre);
    return centre;
}

void MoveCursorTo(qvWinPoint screen) { qvWin_SetCursorPos(screen.x, screen.y); }

// Mouse buttons and wheel steps live among the keyboard's keys, so the key queries see them too.
// Without key records the change is dropped. The key's other flags are kept.
void SetKey(int key, bool down) {
    QV_ASSERT_MSG(key >= 0 && key < kQvKeyCodes, "a key of the keyboard's records");
    const qvInputState& state = qv_Input_State();
    if (!state.keyboard || !state.keyboard->keyRecords) return;
    std::uint32_t& flags = state.keyboard->keyRecords[key].keyFlags;
    flags = down ? (flags | kQvKeyDown) : (flags & ~kQvKeyDown);
}

bool KeyDown(int key) {
    QV_ASSERT_MSG(key >= 0 && key < kQvKeyCodes, "a key of the keyboard's records");
    const qvInputState& state = qv_Input_State();
    return state.keyboard && state.keyboard->keyRecords && (state.keyboard->keyRecords[key].keyFlags & kQvKeyDown);
}

// Both ends are included, so a position may equal the display width or height.
void Clamp(std::int32_t& value, std::int32_t high) { value = value < 0 ? 0 : (value > high ? high : value); }

// The cooperative level of the DirectInput mouse: exclusive and foreground.
constexpr std::uint32_t kMouseCooperativeFlags = QVDISCL_EXCLUSIVE | QVDISCL_FOREGROUND;
// How often a lost mouse is acquired again within one update before the update gives up on it.
constexpr int kMouseAcquireAttempts = 16;

// A button of the DirectInput mouse goes down or up: its channel and its key.
void SetButton(QV::InputDeviceRecord& record, int channel, int key, bool down) {
    // The bit belongs to the mouse's record and the key to the keyboard's, so the two have to be
    // changed together.
    if (down) qv_Input_SetBit(record.downBits, channel);
    else qv_Input_ClearBit(record.downBits, channel);
    SetKey(key, down);
}

void ApplyMouseEvent(QV::InputDeviceRecord& record, const qvDIDeviceObjectData& event) {
    // Motion arrives in an unsigned field but is signed: 0xFFFFFFFB means -5.
    const auto value = static_cast<std::int32_t>(event.dwData);
    switch (event.dwOfs) {
        case QVDIMOFS_X: record.deltaX += value; break;
        case QVDIMOFS_Y: record.deltaY += value; break;
        case QVDIMOFS_Z: {
            // Whole notches of 120, rounded to the nearest.
            const std::int32_t steps = ((value >> 4) + 1) >> 3;
            record.deltaWheel += steps;
            // The wheel has no release event. These keys stay down until UpdateDirectInputMouse
            // lifts them at the start of the next update, and one batch that turns both ways can
            // set both.
            if (steps > 0) SetKey(kQvKeyWheelUp, true);
            if (steps < 0) SetKey(kQvKeyWheelDown, true);
            break;
        }
        case QVDIMOFS_BUTTON0:
        case QVDIMOFS_BUTTON1: {
            const bool down = (event.dwData & QVDI_KEY_PRESSED) != 0;
            // The comparison flips the roles when the buttons are swapped: button 0 gives true !=
            // true, so it is secondary, and button 1 gives false != true, so it is primary.
            const bool primary = (event.dwOfs == QVDIMOFS_BUTTON0) != Mouse().buttonsSwapped;
            if (primary) SetButton(record, kQvChannelButtonA, kQvKeyMousePrimary, down);
            else SetButton(record, kQvChannelButtonB, kQvKeyMouseSecondary, down);
            break;
        }
        case QVDIMOFS_BUTTON2:
            SetButton(record, kQvChannelButtonC, kQvKeyMouseMiddle, (event.dwData & QVDI_KEY_PRESSED) != 0);
            break;
        default: break;
    }
}

// Reads every buffered event; false when the device cannot be read this update.
bool ReadMouseEvents(QV::InputDeviceRecord& record, qvDIDevice* device) {
    qvDIDeviceObjectData events[kQvMouseBufferEvents];
    for (;;) {
        // The call overwrites the count with the number of events delivered, so the capacity has
        // to be set again before each read.
        std::uint32_t count = kQvMouseBufferEvents;
        std::int32_t result = device->GetDeviceData(sizeof(qvDIDeviceObjectData), events, &count, 0);
        if (result == QVDIERR_NOTACQUIRED || result == QVDIERR_INPUTLOST) {
            // Without the window an exclusive device cannot be had back.
            if (!qv_Window_GetHandle()) return false;
            result = device->Acquire();
            // Counting the call above, a lost device gets at most 16 attempts; another kind of
            // failure ends the loop at once.
            for (int attempt = 1; result == QVDIERR_INPUTLOST && attempt < kMouseAcquireAttempts; ++attempt) {
                result = device->Acquire();
            }
            if (qvDI_Failed(result)) return false;
            // Having the device back yields no events by itself, so the read is tried again.
            continue;
        }
        // An overflow lost some events but delivered the rest.
        if (qvDI_Failed(result)) return false;
        // An empty read is the normal way out, so more events than one buffer holds are taken in
        // several rounds.
        if (count == 0) return true;
        for (std::uint32_t i = 0; i < count; ++i) ApplyMouseEvent(record, events[i]);
    }
}

// The DirectInput mouse's update: motion, wheel and buttons from its events.
void UpdateDirectInputMouse(QV::InputDeviceRecord& record) {
    // The events are added to these sums, so last update's motion has to go first. It also means
    // that a missing device reports no motion.
    record.deltaX = 0;
    record.deltaY = 0;
    record.deltaWheel = 0;
    SetKey(kQvKeyWheelUp, false);
    SetKey(kQvKeyWheelDown, false);
    // On a failed read the position, wheel total and double-click state stay as they were.
    if (!record.diDevice || !ReadMouseEvents(record, record.diDevice)) return;
    const qvMouseState& mouse = Mouse();
    record.positionX += record.deltaX;
    record.positionY += record.deltaY;
    record.wheelTotal += record.deltaWheel;
    // The position is held to the display, but the deltas keep the full motion, so movement
    // against an edge still reaches readers of motion.
    Clamp(record.positionX, mouse.displayWidth);
    Clamp(record.positionY, mouse.displayHeight);
    if (qv_Input_GetMouseTouchEmulation()) qv_Mouse_EmulateTouch(&record);
    qv_Mouse_UpdateDoubleClick(record);
}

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

// Asks for motion to be measured from the centre for the coming updates. The cursor is moved at
// the first request alone, so that the next update does not take its distance from the centre as
// motion; later requests just renew the count.
void qv_Input_RecentreCursor() {
    if (!InSystemCursorMode(qv_Input_State().mouse)) return;
    qvMouseState& mouse = Mouse();
    if (mouse.recentrePending == 0) MoveCursorTo(ScreenCentre());
    mouse.recentrePending = kQvRecentreUpdates;
}

bool qv_Mouse_FollowsSystemCursor() { return Mouse().windowed || qv_Input_UsesSystemCursor(); }

// When the system cursor is followed there is nothing to create, so true does not promise that the
// record holds a device.
bool qv_Mouse_CreateDevice(QV::InputDeviceRecord& record) {
    if (qv_Mouse_FollowsSystemCursor()) return true;
    qvDirectInput8* input = qv_InputPC_GetDirectInput();
    qvDIDevice* device = nullptr;
    if (!input || qvDI_Failed(input->CreateDevice(QVDI_GUID_SysMouse, &device, nullptr)) || !device) return false;
    record.diCaps = {};
    // DirectInput requires the structure's size to be filled in before GetCapabilities.
    record.diCaps.dwSize = sizeof(qvDIDevCaps);
    // The chain stops at the first failure. Format and buffer size come before Acquire because
    // DirectInput does not let them change on an acquired device.
    const bool ready = !qvDI_Failed(device->SetDataFormat(qvDIDataFormat::Mouse)) &&
                       !qvDI_Failed(device->SetCooperativeLevel(qv_Window_GetHandle(), kMouseCooperativeFlags)) &&
                       !qvDI_Failed(device->SetProperty(qvDIProperty::BufferSize, kQvMouseBufferEvents)) &&
                       !qvDI_Failed(device->GetCapabilities(&record.diCaps)) && !qvDI_Failed(device->Acquire());
    if (!ready) {
        device->Release();
        return false;
    }
    // The old device is given up once the new one is ready, so a failed attempt leaves the
    // record's device in place.
    if (record.diDevice) record.diDevice->Release();
    record.diDevice = device;
    // Read once per creation: a later change of the Windows setting takes effect when the device
    // is created again.
    Mouse().buttonsSwapped = qvWin_GetSystemMetrics(QVWIN_SM_SWAPBUTTON) != 0;
    return true;
}

void qv_Mouse_Update(QV::InputDeviceRecord& record) {
    if (!InSystemCursorMode(&record)) {
        UpdateDirectInputMouse(record);
        return;
    }
    qvMouseState& mouse = Mouse();
    qvWinPoint cursor = {};
    qvWin_GetCursorPos(&cursor);
    if (mouse.recentrePending != 0) {
        const qvWinPoint centre = ScreenCentre();
        // The cursor goes back to the centre at each update, so motion is not cut short at the
        // screen's edge. With the centre at (640, 360), a cursor read at (652, 355) gives a motion
        // of 12 and -5.
        MoveCursorTo(centre);
        record.deltaX = cursor.x - centre.x;
        record.deltaY = cursor.y - centre.y;
        record.positionX += record.deltaX;
        record.positionY += record.deltaY;
        // The count runs down in windowed mode alone; otherwise centre reading goes on once begun.
        // When no request has renewed it in time, the cursor is taken from the centre back to the
        // record's position, ready for the absolute reading that follows.
        if (mouse.windowed && --mouse.recentrePending == 0) {
            qvWinPoint back = {record.positionX, record.positionY};
            qvWin_ClientToScreen(qv_Window_GetHandle(), &back);
            MoveCursorTo(back);
        }
        Clamp(record.positionX, mouse.displayWidth);
        Clamp(record.positionY, mouse.displayHeight);
    } else {
        // Client pixels are scaled to display units below, multiplying before dividing to keep
        // precision: client x 100 in a 640-wide client area becomes 200 on a 1280-wide display. A
        // client size of 0 skips the scaling and so the division by zero.
        qvWin_ScreenToClient(qv_Window_GetHandle(), &cursor);
        // The position may lie outside the display while the cursor is outside the client area.
        const std::int32_t x = mouse.clientWidth > 0 ? mouse.displayWidth * cursor.x / mouse.clientWidth : cursor.x;
        const std::int32_t y = mouse.clientHeight > 0 ? mouse.displayHeight * cursor.y / mouse.clientHeight : cursor.y;
        // The carry keeps motion made just before qv_Mouse_SetPosition and leaves out the jump.
        // With equal client and display sizes, a record at 100, the cursor at 110 and a warp to
        // 300 carry 10; a cursor then read at 305 gives 10 + 305 - 300 = 15.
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
    // Lifted at each update, so a double click shows as a key held for one update.
    SetKey(kQvKeyDoubleClick, false);
    const bool down = KeyDown(kQvKeyMousePrimary);
    // Holding the button counts as one press, because the last state has to be up.
    if (down && !mouse.primaryWasDown) {
        const std::int32_t now = qv_Time_GetRealTimeMs();
        // A time of 0 stands for "no press yet". Each press becomes the new reference, so of three
        // quick presses both the second and the third count as double clicks.
        if (mouse.lastPressTime != 0 && now - mouse.lastPressTime < kQvDoubleClickMs) SetKey(kQvKeyDoubleClick, true);
        mouse.lastPressTime = now;
    }
    mouse.primaryWasDown = down;
}

void qv_Mouse_UpdateChannels(QV::InputDeviceRecord& record) {
    // Stored before the update because qv_Input_RecentreCursor and the readers find the mouse
    // through this pointer.
    qv_Input_State().mouse = &record;
    qv_Mouse_Update(record);
    // The channels receive raw counts, not values limited to -1 to 1. The left channel mirrors X
    // with its sign turned: a delta of -7 gives X -7 and left 7.
    record.values[kQvChannelLeftStickX] = static_cast<float>(record.deltaX);
    record.values[kQvChannelLeftStickLeft] = static_cast<float>(-record.deltaX);
    record.values[kQvChannelLeftStickY] = static_cast<float>(record.deltaY);
    record.values[kQvChannelLeftStickDown] = static_cast<float>(-record.deltaY);
    record.values[kQvChannelRightStickY] = static_cast<float>(record.deltaWheel);
    record.values[kQvChannelRightStickDown] = static_cast<float>(-record.deltaWheel);
    qv_Input_UpdateEdges(&record);
}

// Just the first active mouse in record order is updated. If there is none, the current mouse
// stays what it was.
void qv_Mouse_UpdateFirstActive() {
    for (QV::InputDeviceRecord& record : qv_Input_State().records) {
        if (record.kind != IDT_MOUSE || !(record.flags & kQvInputFlagActive)) continue;
        qv_Mouse_UpdateChannels(record);
        return;
    }
}

void qv_Mouse_GetMotion(std::int32_t* dx, std::int32_t* dy, std::int32_t* wheel) {
    QV::InputDeviceRecord* record = qv_Input_State().mouse;
    // The outputs are left unwritten without a mouse, so callers need to set them beforehand.
    if (!record) return;
    if (dx) *dx = record->deltaX;
    if (dy) *dy = record->deltaY;
    if (wheel) *wheel = record->deltaWheel;
    // The wheel is used up by this call even when the caller passes no wheel pointer, while dx and
    // dy read the same until the next update.
    record->deltaWheel = 0;
    // Asking for motion is what keeps the cursor centred. A call for the wheel alone does not, so
    // it leaves a free cursor free.
    if (dx || dy) qv_Input_RecentreCursor();
}

void qv_Input_TakeMouseMovement(std::int32_t* dx, std::int32_t* dy, std::int32_t* wheel) {
    qv_Mouse_GetMotion(dx, dy, wheel);
}

// Does not ask for recentring, so a windowed caller that reads positions alone lets the cursor go
// free. The wheel motion is used up here as well, shared with qv_Mouse_GetMotion.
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
    // While the cursor is held at the centre it stays there, and moving it would be read as
    // motion; changing the record is enough.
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

float qv_Mouse_GetSystemSpeed() { return static_cast<float>(qvWin_GetMouseSpeed()) / static_cast<float>(QVWIN_MOUSE_SPEED_MAX); }

bool qv_Mouse_SetSystemSpeed(float value) {
    // A NaN counts as 0 (clamping would keep it).
    const float clamped = value > 0.0f ? (value < 1.0f ? value : 1.0f) : 0.0f;
    // The cast drops the fraction, so a value below 1 / QVWIN_MOUSE_SPEED_MAX asks for speed 0.
    return qvWin_SetMouseSpeed(static_cast<int>(clamped * static_cast<float>(QVWIN_MOUSE_SPEED_MAX)));
}
