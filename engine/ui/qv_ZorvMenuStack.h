// CZorvMenuStack: an ordered pile of open menus, bottom first (the last entry is the top), "QV_ZorvMenuStack"
// to scripts. The menu system owns several stacks and a dialog stack and each frame asks each to update,
// to draw and, for the stack that has input, to offer its menus the frame's input.
//
// The stack decides which of its menus is the focus menu (normally the top), which menus below it are
// still updated, drawn and given input ("is_visible_in_stack", "is_active_in_stack", "is_stack_transparent"),
// keeps menus whose exit is still running in a popping list until it ends, and reports every change of
// its lists (the changed flag, and the listener).
//
// Ownership: the stack owns its root part (the stack's own geometry and alpha), never its menus; the menu
// registry owns those, and a menu removed from both lists stays alive.
//
// Threads: the thread that runs the menu passes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/scripting/binding/qv_LuaClass.h"

class CZorvMenu;
class CZorvMenuItem;
class CZorvMenuItemPart;
class CZorvInput;
class CZorvDrawState;
class CZorvProperties;
class IDialogNotify;
struct CZorvFrameInfo;
namespace QV {
class CLuaStack;
}

class CZorvMenuStack : public QV::CLuaClass<CZorvMenuStack> {
public:
    static constexpr const char* kLuaClassName = "QV_ZorvMenuStack";
    static constexpr bool kLuaConstructible = false;
    static const QV::LuaClassMethod<CZorvMenuStack> kLuaMethods[];

    CZorvMenuStack();
    CZorvMenuStack(const CZorvMenuStack&) = delete;
    CZorvMenuStack& operator=(const CZorvMenuStack&) = delete;
    ~CZorvMenuStack() override;

    // ---- The lists (null menus are accepted and ignored) ----
    void Push(CZorvMenu* menu);
    // Appends without touching the focus.
    void PushMenu(CZorvMenu* menu);
    CZorvMenu* Pop();
    CZorvMenu* PopMenu();
    CZorvMenu* PopAndHide();
    // Takes the top to the popping list marked in transition, without playing its exit or notifying.
    CZorvMenu* PrePop();
    void PopTo(CZorvMenu* menu);
    void PopAll();
    // The menu system's pop of every stack: the stack runs again, its focus menu lets go of the focus
    // (a free-focus menu keeps it and its selection), then every menu pops (its exit played, kept
    // popping while it runs).
    void PopAllReleasingFocus();
    // Empties both lists and the focus; no menu is told and nothing is notified.
    void Clear();
    void BringMenuToTop(CZorvMenu* menu);
    void SendMenuToBottom(CZorvMenu* menu);
    // Leaves the focus as it is (even on the removed menu).
    void RemoveMenu(CZorvMenu* menu);
    // In either list.
    bool ContainsMenu(const CZorvMenu* menu) const;
    bool ContainsInMenuList(const CZorvMenu* menu) const;
    // Zero-based from the bottom; negative from the top (-1 the top); null outside.
    CZorvMenu* GetMenuAt(std::int32_t index) const;
    // The focus menu while running, else null.
    CZorvMenu* GetFocusMenu() const { return m_running ? m_focus : nullptr; }
    CZorvMenu* GetFocusField() const { return m_focus; }
    void SetFocusMenu(CZorvMenu* menu, bool deselect);
    void SetActive(bool active);
    void RemoveMarkedMenus();

    // ---- Frame ----
    void Update(CZorvFrameInfo& frame);
    void Draw(const CZorvDrawState& record);
    void DrawDebugBounds();
    bool OfferItemInput(CZorvInput* input);
    bool OfferNavigationInput(CZorvInput* input);
    // The pointer offered to the focus menu, then to the menus active in the stack (top down). A click no
    // menu takes sets pointer over: the stack then takes no pointer input until the pointer stops
    // dragging, after which the pointer reports movement once.
    bool OfferPointerInput(CZorvInput* input);
    bool DispatchPointer(CZorvInput* input, bool& consumed);
    // The pointer offered to the input-listening menus and the menus with a drag in progress.
    bool OfferListenerInput(CZorvInput* input);
    // The item under the input object's pointer, for the debug highlight and the layout edit mode: from the
    // top menu down while nothing is found (a menu is tried when its root is shown and it is the top or
    // visible in the stack); lower menus only while the edit mode is off and the search goes through.
    CZorvMenuItem* FindItemAt(CZorvInput* input);

    // ---- Notifications ----
    void BroadcastInputSourceChange(std::int32_t previous, std::int32_t current);
    void NotifyPropertyChanges(CZorvProperties* properties);
    void RefreshAll();
    void ClearItemDebugViews();
    void RunPartHooks();
    // Prints "\n--- Base", one line per menu (with its own listing when detailed) and the legend.
    void Dump(QV::CLuaStack& stack, bool detailed);

    // ---- Fields ----
    bool IsShowing() const { return (m_menus.size() + m_popping.size()) != 0 && m_running; }
    bool HasMenus() const { return !m_menus.empty() && m_running; }
    bool IsPopping() const { return !m_popping.empty() && m_running; }
    std::int32_t GetSize() const { return static_cast<std::int32_t>(m_menus.size() + m_popping.size()); }
    bool CapturesInput() const;
    const std::vector<CZorvMenu*>& GetMenus() const { return m_menus; }
    const std::vector<CZorvMenu*>& GetPopping() const { return m_popping; }
    bool IsChanged() const { return m_changed; }
    void SetChanged(bool on) { m_changed = on; }
    bool IsActive() const { return m_active; }
    bool IsRunning() const { return m_running; }
    void SetRunning(bool on) { m_running = on; }
    bool AcceptsInput() const { return m_acceptsInput; }
    void SetAcceptsInput(bool on) { m_acceptsInput = on; }
    bool IsFocusWhilePopping() const { return m_focusWhilePopping; }
    void SetFocusWhilePopping(bool on) { m_focusWhilePopping = on; }
    std::int32_t GetScreen() const { return m_screen; }
    void SetScreen(std::int32_t screen) { m_screen = screen; }
    void SetListener(IDialogNotify* listener) { m_listener = listener; }
    void SetPointerOver(bool on) { m_pointerOver = on; }
    bool IsPointerOver() const { return m_pointerOver; }
    bool IsPointerConsumed() const { return m_pointerConsumed; }
    void SetPointerConsumed(bool on) { m_pointerConsumed = on; }
    bool IsFocusActivationPending() const { return m_focusActivationPending; }
    CZorvMenuItemPart* GetRoot() const { return m_root.get(); }

    // ---- Script methods ----
    int push(IStack& stack);
    int pop(IStack& stack);
    int push_menu(IStack& stack);
    int pop_menu(IStack& stack);
    int pop_to(IStack& stack);
    int pop_all(IStack& stack);
    int clear(IStack& stack);
    int get_focus_menu(IStack& stack);
    int get_menu_at(IStack& stack);
    int get_stack_size(IStack& stack);
    int contains_menu(IStack& stack);
    int remove_menu_from_stack(IStack& stack);
    int bring_menu_to_top(IStack& stack);
    int send_menu_to_bottom(IStack& stack);
    int pause(IStack& stack);
    int resume(IStack& stack);
    int enable_input_processing(IStack& stack);
    int enable_focus_while_popping(IStack& stack);
    int is_focus_while_popping(IStack& stack);
    int refresh(IStack& stack);
    int dump(IStack& stack);
    int set_screen(IStack& stack);
    int get_position(IStack& stack);
    int get_position_x(IStack& stack);
    int get_position_y(IStack& stack);
    int set_position(IStack& stack);
    int set_position_x(IStack& stack);
    int set_position_y(IStack& stack);
    int move(IStack& stack);
    int is_moving(IStack& stack);
    int set_scale(IStack& stack);
    int set_scale_x(IStack& stack);
    int set_scale_y(IStack& stack);
    int get_scale(IStack& stack);
    int set_rotation(IStack& stack);
    int rotate(IStack& stack);
    int is_rotating(IStack& stack);
    int get_rotation(IStack& stack);
    int set_rot_velocity(IStack& stack);
    int get_rot_velocity(IStack& stack);
    int set_skew(IStack& stack);
    int get_skew(IStack& stack);
    int set_skew_x(IStack& stack);
    int get_skew_x(IStack& stack);
    int set_skew_y(IStack& stack);
    int get_skew_y(IStack& stack);
    int is_skewing(IStack& stack);
    int set_alpha(IStack& stack);

private:
    void Notify();
    // The focus rules: the old focus menu told it lost the focus (unless free focus), the new one shown
    // and its focus activation made pending; deselect also settles the old menu's selection.
    void ApplyFocus(CZorvMenu* menu, bool deselect);
    void RemoveFromLists(CZorvMenu* menu);
    // Removes the top, plays its exit and keeps it popping while it is still leaving.
    CZorvMenu* TakeTop(bool playExit);
    void DrawMenus(const CZorvDrawState& state, bool debugBounds);
    static CZorvMenu* ReadMenu(IStack& stack);

    bool m_changed = false;
    std::unique_ptr<CZorvMenuItemPart> m_root;
    bool m_focusWhilePopping = false;
    bool m_keepPointer = false;
    bool m_focusActivationPending = false;
    bool m_pointerConsumed = false;
    std::vector<CZorvMenu*> m_menus;    // not owned; bottom first
    std::vector<CZorvMenu*> m_popping;  // not owned
    CZorvMenu* m_focus = nullptr;       // not owned
    std::int32_t m_screen = 0;
    bool m_active = false;
    bool m_running = true;
    bool m_acceptsInput = true;
    bool m_pointerOver = false;
    IDialogNotify* m_listener = nullptr;  // not owned
};
