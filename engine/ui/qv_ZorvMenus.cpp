#include "engine/system/diag/qv_Assert.h"
#include "engine/ui/qv_ZorvMenus.h"

#include <algorithm>
#include <cstring>

#include "engine/scripting/state/qv_Lua.h"
#include "engine/system/diag/qv_Debug.h"
#include "engine/ui/qv_ZorvMenu.h"

CZorvMenus::~CZorvMenus() { deleteAll(); }

CZorvMenu* CZorvMenus::findMenu(const char* name) const {
    if (!name) return nullptr;
    for (CZorvMenu* menu : m_menus)
        if (menu && !menu->IsMarkedForDeletion() && std::strcmp(menu->GetName(), name) == 0) return menu;
    for (CZorvMenu* menu : m_menus)
        if (menu && !menu->IsMarkedForDeletion() && menu->GetModuleName() == name) return menu;
    return nullptr;
}

void CZorvMenus::addMenu(CZorvMenu* menu) {
    if (!menu) return;
    m_menus.push_back(menu);
    menu->SetRegistry(this);
}

void CZorvMenus::removeMenu(CZorvMenu* menu) {
    QV_ASSERT_MSG(menu, "removeMenu needs its menu");
    const auto found = std::find(m_menus.begin(), m_menus.end(), menu);
    if (found == m_menus.end()) return;
    m_menus.erase(found);
    menu->SetRegistry(nullptr);
}

bool CZorvMenus::containsMenu(const CZorvMenu* menu) const {
    return std::find(m_menus.begin(), m_menus.end(), menu) != m_menus.end();
}

void CZorvMenus::forgetMenu(const CZorvMenu* menu) {
    for (CZorvMenu*& entry : m_menus)
        if (entry == menu) entry = nullptr;
}

void CZorvMenus::deleteMarkedMenus(QV::CLua* context) {
    bool deleted = false;
    for (std::size_t i = 0; i < m_menus.size(); ++i) {
        CZorvMenu* menu = m_menus[i];
        if (!menu) {
            deleted = true;
            continue;
        }
        if (!menu->IsMarkedForDeletion()) continue;
        // A copy: the name goes with the menu.
        const std::string name = menu->GetName();
        qv_DebugPrintf("CZorvMenus::deleteMarkedMenus() %s /n\n", name.c_str());
        // Unloading an absent module is harmless: the package entry just stays nil.
        if (context) context->unloadModule(name.c_str());
        // The destructor empties the menu's entry (forgetMenu).
        delete menu;
        m_menus[i] = nullptr;
        deleted = true;
    }
    if (deleted) m_menus.erase(std::remove(m_menus.begin(), m_menus.end(), nullptr), m_menus.end());
}

void CZorvMenus::deleteAll() {
    std::vector<CZorvMenu*> menus;
    menus.swap(m_menus);
    for (CZorvMenu* menu : menus) delete menu;
}
