// CZorvMenu: one menu of the menu library, made by its script module and kept in the menu system's
// registry (CZorvMenus).
//
// So far it holds what the registry reads: the menu's name (empty for an anonymous menu), the name of the
// module that made it, the deletion mark and the registry it was added to. The menu's stacks, items,
// events and drawing come with the menu stacks; a menu is deleted through its virtual destructor, so kinds
// of menu made later are deleted whole.
//
// Threads: the menu tree is used by the thread that runs the menu passes.
#pragma once

#include <string>

#include "engine/ui/qv_IMenuSystem.h"

class CZorvMenus;

class CZorvMenu : public IMenu {
public:
    // What an unnamed menu is called wherever a name is compared or shown.
    static constexpr const char* kAnonymousName = "<Anonymous Menu>";

    CZorvMenu(std::string name, std::string moduleName);
    CZorvMenu(const CZorvMenu&) = delete;
    CZorvMenu& operator=(const CZorvMenu&) = delete;
    ~CZorvMenu() override;

    // left out(ui): showing and hiding a menu's items (the menu stacks and items are not built).
    void Show() override {}
    void Hide() override {}

    // The name, or "<Anonymous Menu>" when it has none.
    const char* GetName() const { return m_name.empty() ? kAnonymousName : m_name.c_str(); }
    bool HasName() const { return !m_name.empty(); }
    const std::string& GetModuleName() const { return m_moduleName; }
    bool IsMarkedForDeletion() const { return m_marked; }
    void MarkForDeletion() { m_marked = true; }
    CZorvMenus* GetRegistry() const { return m_registry; }
    void SetRegistry(CZorvMenus* registry) { m_registry = registry; }

private:
    std::string m_name;
    std::string m_moduleName;
    bool m_marked = false;
    CZorvMenus* m_registry = nullptr;  // the registry that holds it, null while in none
};
