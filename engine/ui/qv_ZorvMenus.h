// CZorvMenus: the menu system's registry of named menus, in creation order, and the module deallocator
// that marks a menu when its module is unloaded.
//
// The registry owns its menus: a marked menu stays registered (but is no longer found) until
// deleteMarkedMenus deletes it and unloads its module, so that the next lookup loads the module afresh.
//
// Threads: the thread that runs the menu passes; the module unload takes the context's lock.
#pragma once

#include <string>
#include <vector>

#include "engine/scripting/state/qv_IModuleDeallocator.h"

class CZorvMenu;
namespace QV {
class CLua;
}

class CZorvMenus {
public:
    CZorvMenus() = default;
    CZorvMenus(const CZorvMenus&) = delete;
    CZorvMenus& operator=(const CZorvMenus&) = delete;
    // Deletes every menu still registered.
    ~CZorvMenus();

    // The first menu not marked for deletion whose name is the text (an unnamed menu is
    // "<Anonymous Menu>"), else the first such menu whose module name is the text; null when neither.
    CZorvMenu* findMenu(const char* name) const;
    // Appends the menu (taking ownership) and records this registry in it.
    void addMenu(CZorvMenu* menu);
    // Removes the first entry of the menu without deleting it.
    void removeMenu(CZorvMenu* menu);
    bool containsMenu(const CZorvMenu* menu) const;
    // The menu's entry becomes null (a menu being deleted); the next deletion pass closes the gap.
    void forgetMenu(const CZorvMenu* menu);
    // Deletes every marked menu, unloading the module of its name in the context, and closes the gaps
    // keeping the order of the rest.
    void deleteMarkedMenus(QV::CLua* context);
    // Deletes every menu and empties the registry.
    void deleteAll();

    std::size_t size() const { return m_menus.size(); }
    const std::vector<CZorvMenu*>& menus() const { return m_menus; }

private:
    std::vector<CZorvMenu*> m_menus;  // owned
};

// Binds the module unloads of a context to a member function of the menu system that takes the module
// name (always CZorv::MarkMenuForDeletion). An unbound deallocator does nothing.
template <class T>
class CZorvMenuDeallocator : public QV::IModuleDeallocator {
public:
    using Operation = CZorvMenu* (T::*)(const char*);

    CZorvMenuDeallocator(T* object, Operation operation, void* user = nullptr)
        : m_object(object), m_operation(operation), m_user(user) {}

    void Deallocate(const char* module) override {
        if (m_object && m_operation && module) (m_object->*m_operation)(std::string(module).c_str());
    }
    void* GetUser() const { return m_user; }

private:
    T* m_object;
    Operation m_operation;
    void* m_user;
};
