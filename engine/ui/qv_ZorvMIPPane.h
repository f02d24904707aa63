// CZorvMIPPane: a part that embeds a whole menu inside a menu item. The pane hands the embedded menu its
// update, its draw (placed by the pane's transform), input, the pointer, hit tests, tool tips, focus
// display, device changes and the graphics unload and reload; the menu's items are laid out by the menu
// itself and may draw outside the pane's box. "QV_ZorvMIPMenuContainer" to scripts.
//
// Ownership: the pane and its menu point at each other; the menu's life is the menu system's, except that
// a menu marked to go with its pane is handed back to the menu system for deletion when the pane lets go
// of it. That deletion waits until the menus' update has finished, so a menu's own handler may let go of
// it. Whichever of pane and menu goes first clears the other's link. A pane refuses a menu it is itself
// part of (the menu would update, draw and take input through itself without end).
//
// Threads: the thread that runs the menu passes.
#pragma once

#include <cstdint>

#include "engine/scripting/binding/qv_LuaClass.h"
#include "engine/ui/parts/qv_ZorvMenuItemPart.h"
#include "engine/ui/parts/qv_ZorvPartScript.h"

class CZorvMenu;
class CZorvMenuItem;

class CZorvMIPPane : public QV::CLuaClass<CZorvMIPPane>, public CZorvMenuItemPart {
public:
    static constexpr const char* kLuaClassName = "QV_ZorvMIPMenuContainer";
    static constexpr bool kLuaConstructible = false;
    static const QV::LuaClassMethod<CZorvMIPPane> kLuaMethods[];
    QV_ZORV_PART_SHARED_METHODS

    // The most panes a chain of embedded menus may run through.
    static constexpr int kMaxNesting = 64;

    // owner: the menu holding the item that made the pane; item: that item (neither owned).
    CZorvMIPPane(CZorvMenu* owner, CZorvMenuItem* item);
    ~CZorvMIPPane() override;

    // ---- Part operations: each does nothing without a menu ----
    void DrawDebug(std::uint32_t colour, bool on) override;
    void Update(const CZorvFrameInfo& frame) override;
    void Draw(const CZorvDrawState& state) override;
    // The focused-item path; consumed only when the menu took it and parent input notify is on.
    bool HandleInput(CZorvInput* input) override;
    // The item-by-item path, likewise.
    bool HandleGlobalInput(CZorvInput* input) override;
    bool HandlePointer(float x, float y, CZorvInput* input) override;
    const char* GetToolTip() override;
    CZorvMenuItem* GetItemAt(float x, float y, CZorvInput* input) override;
    void OnFocusChanged(bool focused) override;
    void OnInputDeviceChanged(std::int32_t previous, std::int32_t current) override;
    void ReleaseImages() override;
    void RestoreImages() override;
    // A property container's change notice, and the part-tree refresh, reach the held menu's items.
    void OnControlEvent(const CZorvControlEvent& event) override;
    void Refresh() override;
    // Not captured any more: the menu lets go of its pointer at once.
    void SetPointerCaptured(bool captured) override;
    void GetDescription(PartDescription& out) override { out.kind = "Part Pane"; }
    void PushToLua(IStack& stack) override;

    // ---- The menu ----
    // False (nothing changed) when the menu holds this pane itself, directly or further down.
    bool SetMenu(CZorvMenu* menu);
    CZorvMenu* GetMenu() const { return m_menu; }
    CZorvMenu* GetOwner() const { return m_owner; }
    CZorvMenuItem* GetItem() const { return m_item; }
    // The menu is going: the pane forgets it without touching it.
    void ForgetMenu(CZorvMenu* menu);
    void ShowFocus();
    void HideFocus();
    bool GetParentInputNotify() const { return m_parentInputNotify; }
    void SetParentInputNotify(bool on) { m_parentInputNotify = on; }

    static void Register(lua_State* L);

    int set_menu(IStack& stack);
    int get_menu(IStack& stack);
    int show_focus(IStack& stack);
    int hide_focus(IStack& stack);
    int do_push(IStack& stack);
    int do_pop(IStack& stack);
    int set_parent_input_notify(IStack& stack);
    int get_parent_input_notify(IStack& stack);
    int send_message(IStack& stack);
    int send_item_message(IStack& stack);
    int refresh(IStack& stack);
    int get_screen_size(IStack& stack);

private:
    // Lets go of the held menu (handing a menu marked to go with its pane to the menu system).
    void Release(const CZorvMenu* keep);
    bool WouldContainItself(const CZorvMenu* menu) const;
    bool FocusesByController() const;

    CZorvMenu* m_owner;        // not owned
    CZorvMenuItem* m_item;     // not owned
    CZorvMenu* m_menu = nullptr;
    bool m_parentInputNotify = true;
};
