/*
 * Keeps pointer state for the mouse and for touch contacts, and answers questions about it and
 * about control actions for both game code and scripts. Once a frame CZorvInput::Update refreshes
 * one source, points m_activePointer at the resulting state, reports activity to the control layer
 * and then runs the pointer item's script event. The mouse questions read that shared state, so
 * their answers hold until the next update. Control questions bypass the pointer and go to the
 * control layer for the selected controllers. The window's callback arrives outside this path and
 * leaves a forced refresh for the next mouse update to pick up.
 */
#include "engine/ui/qv_ZorvInput.h"

#include "engine/graphics/data/draw2d/qv_2DPrimitives.h"
#include "engine/input/qv_ControlQueries.h"
#include "engine/input/qv_ControlSlots.h"
#include "engine/input/qv_ControlWrapper.h"
#include "engine/input/qv_InputDevice.h"
#include "engine/input/qv_InputState.h"
#include "engine/input/qv_KeyboardQueries.h"
#include "engine/input/qv_Mouse.h"
#include "engine/input/qv_Rumble.h"
#include "engine/input/qv_TouchPoints.h"
#include "engine/system/diag/qv_Debug.h"
#include "engine/system/platform/qv_Window.h"
#include "engine/system/time/qv_Time.h"
#include "engine/ui/parts/qv_ZorvMIPBase.h"
#include "engine/ui/parts/qv_ZorvDrawState.h"
#include "engine/ui/services/qv_ZorvDisplayInfo.h"
#include "engine/ui/services/qv_ZorvFrameInfo.h"
#include "engine/ui/qv_ZorvMenuItem.h"
#include "engine/ui/qv_ZorvScriptStack.h"
#include "platform/win32/qvWin_Cursor.h"

#include <cstdio>

namespace {

// The one input object the window's cursor callback reaches (the menu system makes one at a time).
CZorvInput* g_pointerOverTarget = nullptr;

// A plain function has no object to work on, so the call is passed on through g_pointerOverTarget,
// and dropped while that is null.
qvWinLRESULT PointerOverClient(bool over) {
    if (g_pointerOverTarget) g_pointerOverTarget->OnPointerOverClient(over);
    return 0;
}

// The frame's step in whole milliseconds: the recording's while a replay plays back.
std::int32_t FrameStepMs() {
    // The small addition goes in before the cast cuts off the fraction: a product of 32.99999
    // becomes 33 and not 32, while 32.9995 still gives 32.
    if (qv_Time_IsReplayPlaying()) return static_cast<std::int32_t>(qv_Time_GetFrameDelta() * 1000.0f + 0.0001f);
    return qv_Time_GetFrameDeltaMs();
}

}  // namespace

// ---- Pointer state --------------------------------------------------------------------------------------

bool CZorvPointerState::Update(std::int32_t px, std::int32_t py, bool left) {
    // The old button value must be saved before it is overwritten, since clicks and releases are
    // the difference between the two. An edge therefore lasts exactly one update: calling Update
    // twice in a frame loses it.
    leftWasDown = leftDown;
    leftDown = left;
    const float fx = static_cast<float>(px);
    const float fy = static_cast<float>(py);
    if (fx != x || fy != y) {
        x = fx;
        y = fy;
        moved = true;
    } else {
        moved = false;
    }
    // Consumed by one update. It also keeps a forced frame out of the idle count below, because
    // moved is already true there.
    if (forceRefresh) moved = true;
    forceRefresh = false;
    idleTick = false;
    if (!moved) {
        // Moving does not reset the count: the tick comes every 100 ms of stillness, added up.
        idleTime += FrameStepMs();
        // The limit itself does not tick. With 16 ms steps, six still frames add up to 96, the
        // seventh gives 112, and the tick is raised; the count restarts at 0, so the extra 12 ms
        // are dropped.
        if (idleTime > kQvZorvIdleTickMs) {
            idleTime = 0;
            idleTick = true;
        }
    }
    return moved;
}

bool CZorvPointerState::UpdateFromMouse() {
    std::int32_t px = 0;
    std::int32_t py = 0;
    // Without a mouse the position stays (0, 0), so a pointer that was elsewhere reports one
    // movement to the corner and is still after that.
    if (qv_Input_State().mouse) {
        std::int32_t wheel = 0;
        qv_Mouse_GetPosition(&px, &py, &wheel);
    }
    // Update handles only the position and the left button, so the other buttons save their
    // previous values here in the same order: old value first, then the new reading.
    Update(px, py, qv_Input_IsKeyDown(kQvKeyMousePrimary));
    middleWasDown = middleDown;
    middleDown = qv_Input_IsKeyDown(kQvKeyMouseMiddle);
    rightWasDown = rightDown;
    rightDown = qv_Input_IsKeyDown(kQvKeyMouseSecondary);
    // The wheel flags have no previous value beside them: they are true in every update in which
    // the key reads as down, not just in the first.
    wheelUp = qv_Input_IsKeyDown(kQvKeyWheelUp);
    wheelDown = qv_Input_IsKeyDown(kQvKeyWheelDown);
    return moved;
}

// Counts changes only. A button held still is no activity after its click frame, and the idle tick
// is not counted either.
bool CZorvPointerState::HasActivity() const {
    return moved || LeftClick() || LeftRelease() || RightClick() || RightRelease() || MiddleClick() ||
           MiddleRelease() || wheelUp || wheelDown;
}

// For callers that must also see a held button or a drag in progress, even while the pointer
// rests.
bool CZorvPointerState::HasActivityOrHeld() const {
    return HasActivity() || leftDown || rightDown || middleDown || dragging;
}

std::string CZorvPointerState::FormatStatus() const {
    // The text takes 24 characters, the digits 9 and the terminator 1, so 34 of the 64 bytes are
    // used. A left click while moving ends in 110000000.
    char line[64];
    std::snprintf(line, sizeof line, "CZorvInput Mouse Status %01d%01d%01d%01d%01d%01d%01d%01d%01d", moved ? 1 : 0,
                  LeftClick() ? 1 : 0, LeftRelease() ? 1 : 0, RightClick() ? 1 : 0, RightRelease() ? 1 : 0,
                  MiddleClick() ? 1 : 0, MiddleRelease() ? 1 : 0, wheelUp ? 1 : 0, wheelDown ? 1 : 0);
    return line;
}

void CZorvPointerState::PrintStatus() const { qv_DebugPrintf("%s", FormatStatus().c_str()); }

// ---- Touch pointers ---------------------------------------------------------------------------------------

void CZorvTouchPointers::Update() {
    // 1. States no live point refreshed last frame go (they had their release frame); the rest wait to be
    // seen again.
    for (auto it = m_states.begin(); it != m_states.end();) {
        // Life of a contact: while down, seen is cleared here and set again in step 2. In the
        // frame it lifts, seen stays false and step 3 makes the release. One update later it is
        // still false, and the state is erased here.
        if (!it->second.seen) {
            // Must come before the erase, which destroys the state m_primary points to. Comparing
            // addresses works because std::map never moves its elements.
            if (&it->second == m_primary) m_primary = nullptr;
            it = m_states.erase(it);
        } else {
            it->second.seen = false;
            ++it;
        }
    }
    // 2. Every contact that is down refreshes its state; the first contact after all have lifted drives the
    // pointer.
    const bool wasEmpty = m_states.empty();
    const int count = qv_TouchPoints_Count();
    for (int i = 0; i < count; ++i) {
        const qvTouchPoint* point = qv_TouchPoints_At(i);
        if (!point) continue;
        // An unknown id gets a fresh state with the button up, so the update below turns a new
        // contact into a left click.
        CZorvPointerState& state = m_states[point->id];
        state.Update(static_cast<std::int32_t>(point->x), static_cast<std::int32_t>(point->y), true);
        state.seen = true;
        // Of several contacts landing together, the first in point order wins. When the primary
        // lifts while a second finger stays down, neither that finger nor a new one takes over:
        // the map must first become empty. This keeps the pointer from jumping between fingers.
        if (wasEmpty && !m_primary) m_primary = &state;
    }
    // 3. A lifted contact gives one frame with a release, and goes at the next update.
    for (auto& [id, state] : m_states) {
        if (state.seen) continue;
        // The position is left alone, so the release is reported where the finger last was.
        state.leftWasDown = state.leftDown;
        state.leftDown = false;
    }
}

void CZorvTouchPointers::Clear() {
    m_states.clear();
    // The states are gone, so the pointer into them must go as well.
    m_primary = nullptr;
}

// ---- The input object -------------------------------------------------------------------------------------

CZorvInput::CZorvInput() {
    // Set before registering, because the window may call back during the registration itself.
    g_pointerOverTarget = this;
    qv_Window_SetPointerOverClientCallback(&PointerOverClient);
}

CZorvInput::~CZorvInput() {
    // A later input object takes over the target when it is constructed. Destroying the earlier
    // one must then leave the callback in place for its successor.
    if (g_pointerOverTarget == this) {
        qv_Window_SetPointerOverClientCallback(nullptr);
        g_pointerOverTarget = nullptr;
    }
    m_pointerItem.reset();
    m_touchPointers.Clear();
    m_activeControllers.clear();
}

bool CZorvInput::IsPointerInputAvailable() const { return m_touchMode || qv_TouchInputEnabled || m_pointerItem; }

// ---- Pointer questions ----

IZorvInput* qv_ZorvInput_Face(CZorvInput* input) { return input; }

// With a null active pointer all these questions answer false, so IsMouseDown and IsMouseUp are
// not strict opposites.
bool CZorvInput::IsMouseClick() { return m_activePointer && m_activePointer->LeftClick(); }
bool CZorvInput::IsMouseRelease() { return m_activePointer && m_activePointer->LeftRelease(); }
bool CZorvInput::IsMouseDown() { return m_activePointer && m_activePointer->leftDown; }
bool CZorvInput::IsMouseUp() { return m_activePointer && !m_activePointer->leftDown; }
// Touch updates feed only the left button, so for a touch pointer the right, middle and wheel
// flags keep their initial false.
bool CZorvInput::IsMouseRClick() { return m_activePointer && m_activePointer->RightClick(); }
bool CZorvInput::IsMouseRRelease() { return m_activePointer && m_activePointer->RightRelease(); }
bool CZorvInput::IsMouseRDown() { return m_activePointer && m_activePointer->rightDown; }
bool CZorvInput::IsMouseRUp() { return m_activePointer && !m_activePointer->rightDown; }
bool CZorvInput::IsMouseMUp() { return m_activePointer && !m_activePointer->middleDown; }
bool CZorvInput::IsMouseMDown() { return m_activePointer && m_activePointer->middleDown; }
bool CZorvInput::IsMouseMRelease() { return m_activePointer && m_activePointer->MiddleRelease(); }
bool CZorvInput::IsMouseMClick() { return m_activePointer && m_activePointer->MiddleClick(); }
bool CZorvInput::IsMouseWheelUp() { return m_activePointer && m_activePointer->wheelUp; }
bool CZorvInput::IsMouseWheelDown() { return m_activePointer && m_activePointer->wheelDown; }
bool CZorvInput::IsMouseMoved() { return m_activePointer && m_activePointer->moved; }

// ---- Control questions ----
//
// The wrapper's action triggers are its injected actions: one bit per action, set by game code that acts
// for the player (also called qv_Control_IsActionInjected, and the auto-repeat test
// qv_Control_IsActionRepeating; here qv_Control_IsActionRepeated).

bool CZorvInput::AskControls(int action, bool useActive, WrapperTest test) const {
    // Three cases: the active-controllers index with useActive and a filled list asks the listed
    // slots; the same index otherwise asks the fallback device; another index, say 2, asks slot 2
    // alone and ignores useActive.
    if (m_controllerIndex == kQvZorvActiveControllers && useActive && !m_activeControllers.empty()) {
        // In the loop the test stands left of the earlier answer, so a yes from the first slot
        // does not short-circuit the queries for the rest.
        bool answer = false;
        // Every listed slot is asked, in order: each query leaves its bookkeeping.
        for (const std::int32_t slot : m_activeControllers)
            answer = (test(action, slot) != 0 || qv_Control_GetActionTrigger(action)) || answer;
        return answer;
    }
    const int device = m_controllerIndex == kQvZorvActiveControllers ? m_fallbackDevice : m_controllerIndex;
    // An injected action counts as a yes for whichever test was passed in: pressed, down or
    // repeated.
    return test(action, device) != 0 || qv_Control_GetActionTrigger(action);
}

// Selects devices by the same rules as AskControls, but does not consult the injected action
// triggers itself.
float CZorvInput::ControlValue(int action, bool useActive) const {
    QV::ControlWrapper* wrapper = qv_GetControlWrapper();
    if (m_controllerIndex != kQvZorvActiveControllers) return wrapper->GetActionValue(action, m_controllerIndex);
    if (useActive && !m_activeControllers.empty()) {
        float value = 0.0f;
        for (const std::int32_t slot : m_activeControllers) value = wrapper->GetActionValue(action, slot);
        return value;
    }
    return qv_Control_GetActionValue(action, m_fallbackDevice);
}

// Game code passes useActive as true, while a script call takes it from its argument or from
// m_useActiveControllers, which starts false.
bool CZorvInput::IsControlTriggered(int action) { return AskControls(action, true, &qv_Control_IsActionPressed); }
// The names shift between layers: "triggered" here is the control layer's "pressed", and "pressed"
// here is its "down".
bool CZorvInput::IsControlPressed(int action) { return AskControls(action, true, &qv_Control_IsActionDown); }
bool CZorvInput::IsControlRepeating(int action) { return AskControls(action, true, &qv_Control_IsActionRepeated); }
float CZorvInput::GetControlValue(int action) { return ControlValue(action, true); }

// ---- The frame ----

void CZorvInput::Update(IStack& stack, const CZorvFrameInfo& frame) {
    // Touch is tested first, so the touch flag wins even when a pointer item exists.
    if (m_touchMode || qv_TouchInputEnabled) {
        m_touchPointers.Update();
        // Fetched anew after each touch update, because that update may have erased the state
        // m_activePointer referred to.
        m_activePointer = m_touchPointers.GetPrimary();
        if (!m_activePointer) {
            // Two updates at the parked place leave no edge and no movement.
            m_activePointer = &m_mousePointer;
            // If the left button was down, the first call turns that into a release and a
            // movement; the second sees the same place and button again and clears both.
            m_mousePointer.Update(static_cast<std::int32_t>(kQvZorvParkedPointer),
                                  static_cast<std::int32_t>(kQvZorvParkedPointer), false);
            m_mousePointer.Update(static_cast<std::int32_t>(kQvZorvParkedPointer),
                                  static_cast<std::int32_t>(kQvZorvParkedPointer), false);
        }
    } else if (m_pointerItem) {
        UpdateCursor();
    }
    // The wrapper's current device is its player slot 1, and its last active device the last active slot
    // (also called qv_Control_SetCurrentDevice and qv_Control_GetLastActiveDevice).
    if (m_activePointer && m_activePointer->HasActivity()) {
        // Touch contacts count here too, since the test looks at whichever pointer is active.
        qv_Control_MarkMouseSlotsActive();
        // Fills player slot 1 only while it holds -1, so pointer activity does not displace a
        // device already assigned.
        if (qv_Control_GetPlayerSlot(1) == -1) qv_Control_SetPlayerSlot(1, qv_Control_GetLastActiveSlot());
    }
    if (m_pointerItem) {
        // Runs after the cursor update, so the item and its script see this frame's position.
        // Clearing the stack afterwards discards what the script call left on it.
        m_pointerItem->Update(frame);
        m_pointerItem->CallScript(stack, CZorvMenuItem::kEventUpdate);
        stack.clear();
    }
}

void CZorvInput::UpdateCursor() {
    // Applies a pending KillOSPointer. The system cursor is hidden only when it is both killed and
    // over the window. The refresh must be set before UpdateFromMouse below, so that the item is
    // placed even if the mouse has not moved.
    if (m_cursorDirty) {
        ShowOSCursor(!(m_osPointerKilled && m_pointerOverClient));
        m_mousePointer.forceRefresh = true;
        m_cursorDirty = false;
    }
    // Set ahead of the early returns, so a still mouse is the active pointer too.
    m_activePointer = &m_mousePointer;
    const bool moved = m_mousePointer.UpdateFromMouse();
    // Outside the window the item stays where it was. On return OnPointerOverClient forces a
    // refresh, which brings the item to the mouse.
    if (!moved || !m_pointerItem || !m_pointerOverClient) return;
    CZorvMIPBase* root = m_pointerItem->GetRoot();
    // A locked item keeps its place while the mouse state goes on changing, so the two positions
    // can differ.
    if (root->IsPositionLocked()) return;
    root->SetPositionX(m_mousePointer.x, 0, 0);
    root->SetPositionY(m_mousePointer.y, 0, 0);
}

void CZorvInput::DrawPointer(const CZorvDrawState& state) {
    if (!m_pointerOverClient || !m_pointerItem) return;
    m_pointerItem->Draw(state);
    if (!m_pointerItem->GetRoot()->IsDebug()) return;
    float x = 0.0f;
    float y = 0.0f;
    // The cross marks the reported position, which in touch mode is the finger's and not
    // necessarily the item's. At (300, 200) it spans x 200 to 400 and y 100 to 300.
    GetPointerPosition(x, y);
    const int px = static_cast<int>(x);
    const int py = static_cast<int>(y);
    qv_2D_DrawLineInt(kQvZorvPointerCrossColour, kQvZorvBlendNormal, px - kQvZorvPointerCrossHalf, py,
                      px + kQvZorvPointerCrossHalf, py);
    qv_2D_DrawLineInt(kQvZorvPointerCrossColour, kQvZorvBlendNormal, px, py - kQvZorvPointerCrossHalf, px,
                      py + kQvZorvPointerCrossHalf);
}

void CZorvInput::GetPointerPosition(float& x, float& y) const {
    // In touch mode without a primary contact the active pointer is the parked mouse state, so the
    // result is (1000000, 1000000), not (0, 0).
    if ((m_touchMode || qv_TouchInputEnabled) && m_activePointer) {
        x = m_activePointer->x;
        y = m_activePointer->y;
    } else if (m_pointerItem) {
        // The item's own position is reported instead of the raw mouse, so a locked or moved item
        // is what callers get.
        x = m_pointerItem->GetRoot()->GetX();
        y = m_pointerItem->GetRoot()->GetY();
    } else {
        x = 0.0f;
        y = 0.0f;
    }
}

// ---- The pointer item ----

CZorvMenuItem* CZorvInput::CreatePointer(QV::ILuaStateProvider& context, const char* module) {
    // The old item is destroyed before the new one is built, so the two never exist together.
    // While the definition is read, GetPointerItem returns null.
    m_pointerItem.reset();
    CZorvScriptStack stack(context);
    auto item = std::make_unique<CZorvMenuItem>(stack.Get(), module);
    item->SetOwnContext(&context);
    item->ReadDefinition(stack.Get(), nullptr);
    m_pointerItem = std::move(item);
    m_touchMode = false;
    return m_pointerItem.get();
}

// Touch mode is not restored, so unless the touch-input flag is set, pointer input is unavailable
// until CreatePointer is called again.
void CZorvInput::DeletePointer() { m_pointerItem.reset(); }

void CZorvInput::NotifyInputSourceChange(IStack& stack, std::int32_t previous, std::int32_t current) {
    if (!m_pointerItem) return;
    // The order is the script's argument order: the previous source first, then the current one.
    stack.push_qvText(CZorvDisplayInfo::GetInputSourceName(previous));
    stack.push_qvText(CZorvDisplayInfo::GetInputSourceName(current));
    m_pointerItem->CallScript(stack, CZorvMenuItem::kEventControllerChange);
    stack.clear();
}

// ---- The system cursor ----

void CZorvInput::KillOSPointer() {
    // Only records the request; the cursor itself changes at the next UpdateCursor, or earlier if
    // the window reports the pointer.
    m_osPointerKilled = true;
    m_cursorDirty = true;
}

void CZorvInput::OnPointerOverClient(bool over) {
    // Only a real change forces a refresh; repeated reports of the same state do not disturb the
    // idle count.
    if (over != m_pointerOverClient) {
        m_pointerOverClient = over;
        m_mousePointer.forceRefresh = true;
    }
    // Runs on every report, changed or not, and does not wait for the next frame.
    if (m_osPointerKilled) ShowOSCursor(!over);
}

void CZorvInput::ShowOSCursor(bool show) {
    if (show) {
        qvWin_SetCursor(qvWin_LoadCursor(QVWIN_IDC_ARROW));
        // Win32 displays the cursor while its show count is 0 or more. A count of -1 is raised to
        // 0, and one already at 0 is left, so repeated calls do not pile up.
        if (qvWin_GetCursorCount() < 0) qvWin_ShowCursor(true);
        return;
    }
    // Hiding swaps the image and leaves the show count alone, so showing again needs no matching
    // call. The image is created at the first hide and reused.
    if (!m_transparentCursor) {
        // 2 x 2: every pixel kept as it is.
        static const unsigned char kAndMask[2] = {0xFF, 0xFF};
        static const unsigned char kXorMask[2] = {0x00, 0x00};
        m_transparentCursor = qvWin_CreateCursor(2, 2, kAndMask, kXorMask);
    }
    qvWin_SetCursor(m_transparentCursor);
}

void CZorvInput::PrintPointerStatus() const {
    if (m_activePointer) m_activePointer->PrintStatus();
}

// ---- Script methods ---------------------------------------------------------------------------------------

bool CZorvInput::ReadUseActive(IStack& stack) const {
    bool useActive = m_useActiveControllers;
    // Relies on the caller having taken the action off the stack already, so anything left is the
    // flag. A call with only an action uses the default; a second argument overrides it for that
    // call.
    if (stack.size() > 0) stack.get_qvBool(useActive);
    return useActive;
}

// Serves the three yes/no control methods, which differ only in the test they pass. The returned
// int is the number of script results, as for Lua C functions.
int CZorvInput::ScriptControlQuestion(IStack& stack, WrapperTest test) {
    qvS32 action = 0;
    stack.get_qvS32(action);
    stack.return_qvBool(AskControls(action, ReadUseActive(stack), test));
    return 1;
}

int CZorvInput::control_triggered(IStack& stack) { return ScriptControlQuestion(stack, &qv_Control_IsActionPressed); }

int CZorvInput::control_value(IStack& stack) {
    qvS32 action = 0;
    stack.get_qvS32(action);
    // Takes the same arguments as the yes/no questions but returns a number.
    stack.return_qvScalar(ControlValue(action, ReadUseActive(stack)));
    return 1;
}

int CZorvInput::control_pressed(IStack& stack) { return ScriptControlQuestion(stack, &qv_Control_IsActionDown); }

int CZorvInput::control_repeating(IStack& stack) { return ScriptControlQuestion(stack, &qv_Control_IsActionRepeated); }

int CZorvInput::any_key_pressed(IStack& stack) {
    // Asks the input layer directly, so the controller selection has no influence.
    stack.return_qvBool(qv_Input_IsAnyKeyDown());
    return 1;
}

int CZorvInput::use_active_controllers(IStack& stack) {
    // Changes the default for later script calls. It has no effect while a specific controller
    // index is selected.
    stack.get_qvBool(m_useActiveControllers);
    return 0;
}

int CZorvInput::get_pointer_coords(IStack& stack) {
    float x = 0.0f;
    float y = 0.0f;
    GetPointerPosition(x, y);
    // The push order gives the script x first, then y, and the returned 2 must match the number of
    // pushes.
    stack.push_qvScalar(x);
    stack.push_qvScalar(y);
    return 2;
}

// The script mouse questions go through the same methods as game code. Asking consumes nothing, so
// several scripts can see the same click within a frame.
int CZorvInput::is_mouse_click(IStack& stack) {
    stack.return_qvBool(IsMouseClick());
    return 1;
}

int CZorvInput::is_mouse_down(IStack& stack) {
    stack.return_qvBool(IsMouseDown());
    return 1;
}

int CZorvInput::is_mouse_release(IStack& stack) {
    stack.return_qvBool(IsMouseRelease());
    return 1;
}

int CZorvInput::is_mouse_r_click(IStack& stack) {
    stack.return_qvBool(IsMouseRClick());
    return 1;
}

int CZorvInput::is_mouse_r_down(IStack& stack) {
    stack.return_qvBool(IsMouseRDown());
    return 1;
}

int CZorvInput::is_mouse_r_release(IStack& stack) {
    stack.return_qvBool(IsMouseRRelease());
    return 1;
}

int CZorvInput::is_mouse_m_click(IStack& stack) {
    stack.return_qvBool(IsMouseMClick());
    return 1;
}

int CZorvInput::is_mouse_m_down(IStack& stack) {
    stack.return_qvBool(IsMouseMDown());
    return 1;
}

int CZorvInput::is_mouse_m_release(IStack& stack) {
    stack.return_qvBool(IsMouseMRelease());
    return 1;
}

int CZorvInput::is_mouse_wheel_up(IStack& stack) {
    stack.return_qvBool(IsMouseWheelUp());
    return 1;
}

int CZorvInput::is_mouse_wheel_down(IStack& stack) {
    stack.return_qvBool(IsMouseWheelDown());
    return 1;
}


// The active device mask is the wrapper's active slots; the rumble switch is qv_Rumble_Enable and
// qv_Rumble_IsEnabled (also called qv_Input_GetActiveDeviceMask, qv_Input_SetRumbleEnabled and
// qv_Input_IsRumbleEnabled).
int CZorvInput::is_input_alive(IStack& stack) {
    // One active slot is enough, whatever kind it is; pointer activity contributes through the
    // mouse slots marked in Update.
    stack.return_qvBool(qv_Control_GetActiveSlots() != 0);
    return 1;
}

int CZorvInput::rumble_enable(IStack& stack) {
    bool on = true;
    stack.get_qvBool(on);
    qv_Rumble_Enable(on);
    return 0;
}

int CZorvInput::is_rumble_enabled(IStack& stack) {
    stack.return_qvBool(qv_Rumble_IsEnabled());
    return 1;
}

// The strings are the names scripts call, so renaming one breaks its callers. The null pair marks
// the end and must stay last.
const QV::LuaClassMethod<CZorvInput> CZorvInput::kLuaMethods[] = {
    {"control_triggered", &CZorvInput::control_triggered},
    {"control_value", &CZorvInput::control_value},
    {"control_pressed", &CZorvInput::control_pressed},
    {"control_repeating", &CZorvInput::control_repeating},
    {"any_key_pressed", &CZorvInput::any_key_pressed},
    {"use_active_controllers", &CZorvInput::use_active_controllers},
    {"get_pointer_coords", &CZorvInput::get_pointer_coords},
    {"is_mouse_click", &CZorvInput::is_mouse_click},
    {"is_mouse_down", &CZorvInput::is_mouse_down},
    {"is_mouse_release", &CZorvInput::is_mouse_release},
    {"is_mouse_r_click", &CZorvInput::is_mouse_r_click},
    {"is_mouse_r_down", &CZorvInput::is_mouse_r_down},
    {"is_mouse_r_release", &CZorvInput::is_mouse_r_release},
    {"is_mouse_m_click", &CZorvInput::is_mouse_m_click},
    {"is_mouse_m_down", &CZorvInput::is_mouse_m_down},
    {"is_mouse_m_release", &CZorvInput::is_mouse_m_release},
    {"is_mouse_wheel_up", &CZorvInput::is_mouse_wheel_up},
    {"is_mouse_wheel_down", &CZorvInput::is_mouse_wheel_down},
    {"is_input_alive", &CZorvInput::is_input_alive},
    {"rumble_enable", &CZorvInput::rumble_enable},
    {"is_rumble_enabled", &CZorvInput::is_rumble_enabled},
    {nullptr, nullptr},
};
