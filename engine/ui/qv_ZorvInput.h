// CZorvInput: the menu library's one view of player input, and the script object "input" ("QV_ZorvInput").
//
// It answers questions about the game's control actions for the controllers the menus listen to; keeps a
// pointer state (position, button edges, wheel notches, movement, idle time) fed either by the mouse or by
// touch points; can drive a software pointer, a menu item that follows the mouse; and hides or shows the
// system cursor for it. The menu system makes one, updates it once a frame, draws its pointer and tells it
// when the input source changes.
//
// Touch mode is on from construction until the first pointer item is made; after that the mouse drives the
// pointer through the item (the engine's touch-input flag still forces the touch path). Without a pointer
// item and without touches the pointer is parked far off screen with no edges.
//
// Threads: main thread only; the window's cursor callback runs in the main thread's message pump.
#pragma once

#include "engine/scripting/binding/qv_LuaClass.h"
#include "engine/ui/services/qv_IZorvInput.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CZorvMenuItem;
class CZorvDrawState;
struct CZorvFrameInfo;
struct qvWinCursor;
namespace QV {
class ILuaStateProvider;
}

// Where the pointer is parked while nothing drives it.
inline constexpr float kQvZorvParkedPointer = 1000000.0f;
// Still time after which the pointer raises its idle tick, in milliseconds.
inline constexpr std::int32_t kQvZorvIdleTickMs = 100;
// The controller index that stands for the active controllers.
inline constexpr std::int32_t kQvZorvActiveControllers = -3;
// Colour and half-length of the debug cross drawn through the pointer.
inline constexpr std::uint32_t kQvZorvPointerCrossColour = 0xFF0000FFu;
inline constexpr int kQvZorvPointerCrossHalf = 100;

struct CZorvPointerState {
    float x = 0.0f;
    float y = 0.0f;
    bool seen = false;  // touch states: refreshed by a live touch point this frame
    bool leftDown = false;
    bool leftWasDown = false;
    bool rightDown = false;
    bool rightWasDown = false;
    bool middleDown = false;
    bool middleWasDown = false;
    bool moved = false;
    bool dragging = false;  // the menu system's: an item is being dragged
    bool wheelUp = false;
    bool wheelDown = false;
    std::int32_t idleTime = 0;  // ms without movement, kept at or below the idle tick
    bool forceRefresh = false;  // the next update reports movement
    bool idleTick = false;

    bool LeftClick() const { return leftDown && !leftWasDown; }
    bool LeftRelease() const { return leftWasDown && !leftDown; }
    bool RightClick() const { return rightDown && !rightWasDown; }
    bool RightRelease() const { return rightWasDown && !rightDown; }
    bool MiddleClick() const { return middleDown && !middleWasDown; }
    bool MiddleRelease() const { return middleWasDown && !middleDown; }

    // Takes a new position and left button; true when the pointer moved (or a refresh was forced). Still
    // frames add the frame time to the idle time.
    bool Update(std::int32_t px, std::int32_t py, bool left);
    // Reads the mouse: the pointer device's position ((0, 0) without one) and the button and wheel keys.
    bool UpdateFromMouse();
    bool HasActivity() const;
    bool HasActivityOrHeld() const;
    // "CZorvInput Mouse Status " and nine 0/1 digits: moved, then click and release of the left, right and
    // middle buttons, then the wheel up and down flags.
    std::string FormatStatus() const;
    // Sends the status line to the engine's debug trace.
    void PrintStatus() const;
};

// One pointer state per live touch point, and the one that drives the pointer.
class CZorvTouchPointers {
public:
    void Update();
    CZorvPointerState* GetPrimary() const { return m_primary; }
    const std::map<std::int32_t, CZorvPointerState>& GetStates() const { return m_states; }
    void Clear();

private:
    std::map<std::int32_t, CZorvPointerState> m_states;
    CZorvPointerState* m_primary = nullptr;
};

class CZorvInput : public QV::CLuaClass<CZorvInput>, public IZorvInput {
public:
    static constexpr const char* kLuaClassName = "QV_ZorvInput";
    static constexpr bool kLuaConstructible = false;
    static const QV::LuaClassMethod<CZorvInput> kLuaMethods[];

    // Registers with the window's pointer-over-client callback, which answers at once.
    CZorvInput();
    CZorvInput(const CZorvInput&) = delete;
    CZorvInput& operator=(const CZorvInput&) = delete;
    // Clears the window's callback first, so the window never calls into a gone object.
    ~CZorvInput() override;

    // ---- IZorvInput ----
    bool IsMouseClick() override;
    bool IsMouseRelease() override;
    bool IsMouseDown() override;
    bool IsMouseUp() override;
    bool IsMouseRClick() override;
    bool IsMouseRRelease() override;
    bool IsMouseRDown() override;
    bool IsMouseRUp() override;
    bool IsMouseMUp() override;
    bool IsMouseMDown() override;
    bool IsMouseMRelease() override;
    bool IsMouseMClick() override;
    bool IsMouseWheelUp() override;
    bool IsMouseWheelDown() override;
    bool IsMouseMoved() override;
    bool IsControlTriggered(int action) override;
    bool IsControlPressed(int action) override;
    bool IsControlRepeating(int action) override;
    // Computed as the script's "control_value" computes it, so game code and scripts agree.
    float GetControlValue(int action) override;

    // ---- The frame ----
    // Once a frame, while pointer input is available: the touch or mouse pointer, the controls' mouse
    // slots, then the pointer item's update and "on_update" on the stack.
    void Update(IStack& stack, const CZorvFrameInfo& frame);
    void UpdateCursor();
    // Draws the pointer item while the system pointer is over the window (with its debug cross).
    void DrawPointer(const CZorvDrawState& state);
    // The pointer position: the active touch pointer's, else the pointer item's, else (0, 0).
    void GetPointerPosition(float& x, float& y) const;

    // ---- The pointer item ----
    // Replaces the pointer item by a new one of the module, in the context (initialised); leaves touch
    // mode. The item, owned by the input object.
    CZorvMenuItem* CreatePointer(QV::ILuaStateProvider& context, const char* module);
    CZorvMenuItem* GetPointerItem() const { return m_pointerItem.get(); }
    // Deletes the pointer item (the menu system's purge).
    void DeletePointer();
    // Raises the pointer item's "on_controller_change" with the old and new source names.
    void NotifyInputSourceChange(IStack& stack, std::int32_t previous, std::int32_t current);

    // ---- The system cursor ----
    void KillOSPointer();
    bool IsOSPointerKilled() const { return m_osPointerKilled; }
    void OnPointerOverClient(bool over);
    bool IsPointerOverClient() const { return m_pointerOverClient; }
    void ShowOSCursor(bool show);

    void PrintPointerStatus() const;

    // ---- Controller selection (set through the menu system) ----
    void SetFallbackDevice(std::int32_t device) { m_fallbackDevice = device; }
    std::int32_t GetFallbackDevice() const { return m_fallbackDevice; }
    void SetControllerIndex(std::int32_t index) { m_controllerIndex = index; }
    std::int32_t GetControllerIndex() const { return m_controllerIndex; }
    void ClearActiveControllers() { m_activeControllers.clear(); }
    void AddActiveController(std::int32_t slot) { m_activeControllers.push_back(slot); }

    // ---- State ----
    bool IsTouchMode() const { return m_touchMode; }
    CZorvPointerState* GetActivePointer() const { return m_activePointer; }
    CZorvPointerState& GetMousePointer() { return m_mousePointer; }
    const CZorvTouchPointers& GetTouchPointers() const { return m_touchPointers; }
    // Touch mode, the engine's touch-input flag, or a pointer item.
    bool IsPointerInputAvailable() const;

    // ---- Script methods ----
    int control_triggered(IStack& stack);
    int control_value(IStack& stack);
    int control_pressed(IStack& stack);
    int control_repeating(IStack& stack);
    int any_key_pressed(IStack& stack);
    int use_active_controllers(IStack& stack);
    int get_pointer_coords(IStack& stack);
    int is_mouse_click(IStack& stack);
    int is_mouse_down(IStack& stack);
    int is_mouse_release(IStack& stack);
    int is_mouse_r_click(IStack& stack);
    int is_mouse_r_down(IStack& stack);
    int is_mouse_r_release(IStack& stack);
    int is_mouse_m_click(IStack& stack);
    int is_mouse_m_down(IStack& stack);
    int is_mouse_m_release(IStack& stack);
    int is_mouse_wheel_up(IStack& stack);
    int is_mouse_wheel_down(IStack& stack);
    int is_input_alive(IStack& stack);
    int rumble_enable(IStack& stack);
    int is_rumble_enabled(IStack& stack);

private:
    using WrapperTest = int (*)(int action, int slot);
    bool AskControls(int action, bool useActive, WrapperTest test) const;
    float ControlValue(int action, bool useActive) const;
    // The use-active flag of a script call: the second argument when present, else the default.
    bool ReadUseActive(IStack& stack) const;
    // A script control question: the action, the optional use-active flag, one boolean result.
    int ScriptControlQuestion(IStack& stack, WrapperTest test);

    std::int32_t m_fallbackDevice = -1;
    std::int32_t m_controllerIndex = kQvZorvActiveControllers;
    std::vector<std::int32_t> m_activeControllers;
    bool m_useActiveControllers = false;
    std::unique_ptr<CZorvMenuItem> m_pointerItem;
    bool m_touchMode = true;
    CZorvPointerState m_mousePointer;
    CZorvTouchPointers m_touchPointers;
    CZorvPointerState* m_activePointer = &m_mousePointer;
    bool m_osPointerKilled = false;
    bool m_pointerOverClient = true;
    bool m_cursorDirty = false;
    const qvWinCursor* m_transparentCursor = nullptr;  // made once, kept
};
