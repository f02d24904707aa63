#include "engine/ui/qv_ZorvScriptEventTables.h"

#include <iterator>
#include <map>

#include "engine/scripting/stack/qv_IStack.h"

namespace {

// The 14 menu event names, then the 27 item event names, by event number.
constexpr const char* kQvEventNames[] = {
    // menus
    "initialise", "on_dialog", "on_push", "on_pop", "on_focus", "on_mouse_over_item", "on_mouse", "on_input",
    "on_update", "on_refresh", "on_message", "on_item_event", "on_item_event_internal", "on_controller_change",
    // items
    "initialise", "on_push", "on_pop", "on_highlight", "on_dehighlight", "on_select", "on_deselect",
    "on_button_down", "on_button_up", "on_activate", "on_deactivate", "on_mouse", "on_mouse_over", "on_input",
    "on_enable", "on_disable", "on_size", "on_update", "on_refresh", "on_message", "on_event", "on_drag",
    "on_drop", "on_drag_abort", "on_drag_target", "on_menu_focus", "on_controller_change",
};
static_assert(std::size(kQvEventNames) == 41);

constexpr const char* kQvUndefinedModule = "undefined";

struct Registry {
    std::map<lua_State*, CZorvScriptEventTables::Rows> states;
};

struct RegistryState {
    Registry* registry = nullptr;
    int uses = 0;
};

RegistryState& Shared() {
    static RegistryState state;
    return state;
}

int EventCount(std::int32_t kind) {
    return kind == kQvScriptEventsMenuKind ? CZorvScriptEventTables::kMenuEvents : CZorvScriptEventTables::kItemEvents;
}

CZorvScriptEventRow* RowAt(IStack& stack, std::int32_t row) {
    CZorvScriptEventTables::Rows* rows = CZorvScriptEventTables::GetRows(stack);
    if (!rows || row < 0 || static_cast<std::size_t>(row) >= rows->size()) return nullptr;
    return (*rows)[static_cast<std::size_t>(row)].get();
}

}  // namespace

void CZorvScriptEventTables::Acquire() {
    RegistryState& state = Shared();
    if (state.uses++ == 0) state.registry = new Registry;
}

void CZorvScriptEventTables::Release() {
    RegistryState& state = Shared();
    if (state.uses == 0) return;
    if (--state.uses == 0) {
        delete state.registry;
        state.registry = nullptr;
    }
}

int CZorvScriptEventTables::UseCount() { return Shared().uses; }

CZorvScriptEventTables::Rows* CZorvScriptEventTables::GetRows(IStack& stack) {
    Registry* registry = Shared().registry;
    if (!registry) return nullptr;
    return &registry->states[stack.getMainState()];
}

std::int32_t CZorvScriptEventTables::FindRow(IStack& stack, const char* module, std::int32_t kind) {
    Rows* rows = GetRows(stack);
    if (!rows || !module) return -1;
    const bool menu = kind == kQvScriptEventsMenuKind;
    for (std::size_t i = 0; i < rows->size(); ++i) {
        const CZorvScriptEventRow& row = *(*rows)[i];
        if ((row.kind == kQvScriptEventsMenuKind) == menu && row.moduleName == module) return static_cast<std::int32_t>(i);
    }
    return -1;
}

std::int32_t CZorvScriptEventTables::FindRow(IStack& stack, const char* module) {
    Rows* rows = GetRows(stack);
    if (!rows || !module) return -1;
    for (std::size_t i = 0; i < rows->size(); ++i)
        if ((*rows)[i]->moduleName == module) return static_cast<std::int32_t>(i);
    return -1;
}

std::int32_t CZorvScriptEventTables::GetOrAddRow(IStack& stack, const char* module, std::int32_t kind) {
    Rows* rows = GetRows(stack);
    if (!rows || !module) return -1;
    const std::int32_t found = FindRow(stack, module, kind);
    if (found >= 0) return found;
    auto row = std::make_unique<CZorvScriptEventRow>();
    row->moduleName = module;
    row->kind = kind;
    BindRow(*row, stack);
    rows->push_back(std::move(row));
    return static_cast<std::int32_t>(rows->size() - 1);
}

void CZorvScriptEventTables::RebindModule(IStack& stack, const char* module) {
    Rows* rows = GetRows(stack);
    if (!rows || !module) return;
    for (const auto& row : *rows) {
        if (row->moduleName != module) continue;
        UnbindRow(*row, stack);
        BindRow(*row, stack);
    }
}

std::int32_t CZorvScriptEventTables::GetEventRef(IStack& stack, std::int32_t row, std::int32_t event) {
    const CZorvScriptEventRow* found = RowAt(stack, row);
    if (!found || event < 0 || event >= EventCount(found->kind)) return 0;
    return found->refs[event];
}

const char* CZorvScriptEventTables::GetModuleName(IStack& stack, std::int32_t row) {
    const CZorvScriptEventRow* found = RowAt(stack, row);
    return found ? found->moduleName.c_str() : kQvUndefinedModule;
}

void CZorvScriptEventTables::ForgetState(IStack& stack) {
    Registry* registry = Shared().registry;
    if (!registry) return;
    const auto found = registry->states.find(stack.getMainState());
    if (found == registry->states.end()) return;
    for (const auto& row : found->second) UnbindRow(*row, stack);
    registry->states.erase(found);
}

const char* CZorvScriptEventTables::GetEventName(std::int32_t kind, std::int32_t event) {
    if (event < 0 || event >= EventCount(kind)) return nullptr;
    return kQvEventNames[(kind == kQvScriptEventsMenuKind ? 0 : kMenuEvents) + event];
}

void CZorvScriptEventTables::BindRow(CZorvScriptEventRow& row, IStack& stack) {
    const int events = EventCount(row.kind);
    for (int event = 0; event < events; ++event)
        row.refs[event] = stack.refModuleFunction(row.moduleName.c_str(), GetEventName(row.kind, event));
}

void CZorvScriptEventTables::UnbindRow(CZorvScriptEventRow& row, IStack& stack) {
    for (std::int32_t& ref : row.refs) {
        if (ref != 0) stack.releaseRef(ref);
        ref = 0;
    }
}
