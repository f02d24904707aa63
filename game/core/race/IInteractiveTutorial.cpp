/*
 * Links race code to an interactive tutorial it knows only by interface. A stored factory makes
 * the tutorial, and reports reach the one held by the current race if the vehicle is its main one.
 * Separately, numeric codes are published to Lua as named tables. Until a factory is set, creation
 * gives null.
 */
#include "game/core/race/IInteractiveTutorial.h"

#include <atomic>

#include <lua.hpp>

#include "engine/scripting/data/qv_DataObject.h"
#include "game/core/race/ICurrentRace.h"

namespace {

// Installed at the front end's start-up, read when a race is made.
std::atomic<InteractiveTutorialFactory> g_factory{nullptr};

}  // namespace

void InteractiveTutorial_SetFactory(InteractiveTutorialFactory factory) { g_factory.store(factory, std::memory_order_release); }

std::unique_ptr<IInteractiveTutorial> InteractiveTutorial_Create(IInteractiveTutorialRace& race) {
    // Loaded once, so the null test and the call use the same pointer even if the factory is
    // replaced meanwhile.
    const InteractiveTutorialFactory factory = g_factory.load(std::memory_order_acquire);
    return factory ? factory(race) : nullptr;
}

IInteractiveTutorial* InteractiveTutorial_Following(const CVehicle* vehicle) {
    ICurrentRace* race = ICurrentRace::Get();
    IInteractiveTutorial* tutorial = race ? race->GetInteractiveTutorial() : nullptr;
    // The vehicle is tested as well, since a null one would otherwise match a tutorial that has no
    // main vehicle.
    return tutorial && vehicle && tutorial->GetMainVehicle() == vehicle ? tutorial : nullptr;
}

void InteractiveTutorial_Report(const CVehicle* vehicle, int code, const char* name, int nature) {
    IInteractiveTutorial* tutorial = InteractiveTutorial_Following(vehicle);
    if (!tutorial) return;
    QV::CDataObject event;
    event.FindOrCreateChild("id")->SetInt(code);
    // Without a name the event carries "id" alone, and the nature passed in is dropped.
    if (name) {
        event.FindOrCreateChild("name")->SetText(name);
        event.FindOrCreateChild("nature")->SetInt(nature);
    }
    tutorial->AddGameplayEvent(event);
}

void InteractiveTutorial_SetEnumTables(lua_State* L, int index) {
    struct Entry {
        const char* name;
        int value;
    };
    // The null name ends each list; a row placed after it would not be read.
    static constexpr Entry kEvents[] = {
        {"do_damage", 1},        {"get_damaged", 2},      {"do_waste", 3},       {"get_wasted", 4},
        {"kill_ped", 5},         {"pass_checkpoint", 6},  {"pickup_powerup", 7}, {"trigger_powerup", 8},
        {"wobble_recovery", 9},  {"recovery", 10},        {"repair", 11},        {"go_to_marked_zone", 12},
        {"wheel_spin", 13},      {"go_to_action_replay", 14}, {"custom_event", 15}, {nullptr, 0}};
    static constexpr Entry kControls[] = {{"down", 1}, {"triggered", 2}, {nullptr, 0}};
    static constexpr Entry kPowerups[] = {{"instant", 1},   {"timed", 2}, {"activated", 3},
                                          {"momentary", 4}, {"activated_fused", 5}, {nullptr, 0}};
    static constexpr Entry kLessons[] = {{"sequence", 1}, {"concurrency", 2}, {nullptr, 0}};
    static constexpr struct {
        const char* name;
        const Entry* entries;
    } kTables[] = {{"interactive_tutorial_gamplay_event_type", kEvents},
                   {"interactive_tutorial_control_event_type", kControls},
                   {"powerup_type", kPowerups},
                   {"lesson_type", kLessons}};
    // A relative index is made absolute because each new table pushed below shifts it: with 3
    // values on the stack, -1 becomes 3. Pseudo-indices and 0 stay as they are.
    const int table = index < 0 && index > LUA_REGISTRYINDEX ? lua_gettop(L) + index + 1 : index;
    for (const auto& row : kTables) {
        lua_newtable(L);
        for (const Entry* entry = row.entries; entry->name; ++entry) {
            lua_pushinteger(L, entry->value);
            lua_setfield(L, -2, entry->name);
        }
        // Index 0 is no stack slot, so it selects globals. Either call pops the new table, leaving
        // the stack level for the next row.
        if (table == 0) {
            lua_setglobal(L, row.name);
        } else {
            lua_setfield(L, table, row.name);
        }
    }
}
