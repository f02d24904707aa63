// The hooks through which the rules, which sit below the peds, reach them: the conditions that make the
// peds re-think, and script values that name a ped (recorded properties of type 52). The ped manager of the
// race installs them when it is made and removes them when it goes; a ped named by the rules is looked up
// in that manager's list before it is touched, so a ped that has gone is never reached.
#include <atomic>
#include <cstdint>

#include "engine/scripting/stack/qv_LuaStack.h"
#include "game/peds/CPed.h"
#include "game/peds/CPedManager.h"
#include "game/rules/CConditionManager.h"
#include "game/rules/RecordedProperties.h"

namespace {

// The manager the hooks serve (the game-update thread makes and deletes managers; scripts run there too).
std::atomic<CPedManager*> g_hooked{nullptr};

bool IsLivePed(const CPed* ped) {
    const CPedManager* manager = g_hooked.load(std::memory_order_acquire);
    if (!manager || !ped) return false;
    for (const std::unique_ptr<CPed>& p : manager->GetPeds())
        if (p.get() == ped) return true;
    return false;
}

void RefreshAll(std::uint8_t refresh, std::uint8_t argument) {
    CPedManager* manager = g_hooked.load(std::memory_order_acquire);
    if (!manager) return;
    for (const std::unique_ptr<CPed>& ped : manager->GetPeds()) ped->ToggleModeTimer(refresh != 0, argument != 0);
}

void RefreshOne(CPed* ped, std::uint8_t refresh, std::uint8_t argument) {
    if (IsLivePed(ped)) ped->ToggleModeTimer(refresh != 0, argument != 0);
}

// Only a ped's script object names a ped; any other value (a light userdata among them) names none.
CPed* ReadPed(lua_State* L, int index) {
    QV::CLuaStack stack(L);
    const int at = index < 0 ? lua_gettop(L) + index + 1 : index;
    if (!stack.isClass(CPed::kLuaClassName, at)) return nullptr;
    lua_pushvalue(L, at);
    lua_insert(L, 1);
    return CPed::Read(stack);
}

void PushPed(lua_State* L, CPed* ped) {
    QV::CLuaStack stack(L);
    CPed::PushOrNil(stack, IsLivePed(ped) ? ped : nullptr);
}

}  // namespace

void CPedManager::InstallRulesHooks() {
    g_hooked.store(this, std::memory_order_release);
    const ConditionPedHooks conditions{&RefreshAll, &RefreshOne};
    Conditions_SetPedHooks(&conditions);
    const RecordedPropertyPedHooks properties{&ReadPed, &PushPed};
    RecordedProperties_SetPedHooks(&properties);
}

void CPedManager::RemoveRulesHooks() {
    CPedManager* self = this;
    if (!g_hooked.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel)) return;
    Conditions_SetPedHooks(nullptr);
    RecordedProperties_SetPedHooks(nullptr);
}
