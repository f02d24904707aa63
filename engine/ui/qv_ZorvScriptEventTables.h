// CZorvScriptEventTables: the event functions of menu and item script modules, resolved once per module.
//
// For each Lua main state a list of rows; a row holds one engine Lua reference per event (0: the module has
// no such function), the module's name and its kind (1 a menu module, events 0 to 13; 0 an item module,
// events 0 to 26). A menu or item keeps its row's index and raises an event by reading one slot and calling
// the reference. Rows are only appended, so an index stays valid; menus and items of one module share its
// row. Rows are keyed by module name and kind: a module used both as an item and as a menu has one row of
// each kind, so a menu never calls item handlers (their event numbers mean other events).
//
// The registry is one process-wide object: the menu system takes a use when it is made and gives it back
// when it shuts down, after forgetting its own state's rows (their references belong to that state, and a
// later state at the same address must not inherit them).
//
// Threads: no lock of its own; every operation runs on the thread that holds the Lua state's lock (the
// menu passes' thread).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/scripting/stack/qv_LuaTypes.h"

class IStack;

inline constexpr std::int32_t kQvScriptEventsMenuKind = 1;
inline constexpr std::int32_t kQvScriptEventsItemKind = 0;

struct CZorvScriptEventRow {
    static constexpr int kSlots = 27;
    std::int32_t refs[kSlots] = {};
    std::string moduleName;
    std::int32_t kind = kQvScriptEventsItemKind;
};

class CZorvScriptEventTables {
public:
    static constexpr int kMenuEvents = 14;
    static constexpr int kItemEvents = 27;

    // Makes the registry on the first use; adds a use.
    static void Acquire();
    // Drops a use; the last one destroys every row of every state.
    static void Release();
    static int UseCount();

    using Rows = std::vector<std::unique_ptr<CZorvScriptEventRow>>;

    // The row of the module and kind (made and bound when absent); -1 without a registry.
    static std::int32_t GetOrAddRow(IStack& stack, const char* module, std::int32_t kind);
    // The first row of the module and kind in the stack's main state; -1 when none.
    static std::int32_t FindRow(IStack& stack, const char* module, std::int32_t kind);
    // The first row of the module of either kind; -1 when none.
    static std::int32_t FindRow(IStack& stack, const char* module);
    // The state's rows (an empty list made for it when absent); null without a registry.
    static Rows* GetRows(IStack& stack);
    // Releases and resolves again the references of every row of the module (after a reload).
    static void RebindModule(IStack& stack, const char* module);
    // The reference of the event in the row; 0 for -1, an index past the rows, or an event number at or
    // above the row's kind's count.
    static std::int32_t GetEventRef(IStack& stack, std::int32_t row, std::int32_t event);
    // The row's module name; "undefined" for an index outside the rows.
    static const char* GetModuleName(IStack& stack, std::int32_t row);
    // Releases the references of the state's rows and forgets them (the state is about to go).
    static void ForgetState(IStack& stack);

    // The event function names: the 14 menu names, then the 27 item names.
    static const char* GetEventName(std::int32_t kind, std::int32_t event);

private:
    static void BindRow(CZorvScriptEventRow& row, IStack& stack);
    static void UnbindRow(CZorvScriptEventRow& row, IStack& stack);
};
