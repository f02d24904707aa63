// The hooks through which the rules and the powerups, which sit below the peds, reach them: the conditions
// that make the peds re-think, script values that name a ped (recorded properties of type 52), and the
// powerups' pedestrian targets (their gathering, their script objects, weapon hits). The ped manager of the
// race installs them when it is made and removes them when it goes; a ped named by the rules or held by a
// powerup's target record is looked up in that manager's list before it is touched, so a ped that has gone
// is never reached.
#include <atomic>
#include <cstdint>
#include <vector>

#include "engine/scripting/stack/qv_LuaStack.h"
#include "game/peds/ped/CPed.h"
#include "game/peds/ped/CPedManager.h"
#include "game/peds/ped/PedAppData.h"
#include "game/powerups/targets/PowerupPedHooks.h"
#include "game/tuning/CGameParameters.h"
#include "game/vehicles/car/CImpactDetails.h"
#include "game/vehicles/damage/ImpactDetails.h"
#include "game/rules/CConditionManager.h"
#include "game/rules/properties/RecordedProperties.h"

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

// ---- The powerups' pedestrians ----

// Every ped is handed to the powerups as its powerup target; only those come back.
CPed* AsPed(const CPowerupVfxTarget* target) { return static_cast<CPed*>(const_cast<CPowerupVfxTarget*>(target)); }

void CollectPeds(std::vector<CPowerupVfxTarget*>* out) {
    out->clear();
    const CPedManager* manager = g_hooked.load(std::memory_order_acquire);
    if (!manager) return;
    out->reserve(manager->GetPeds().size());
    for (const std::unique_ptr<CPed>& ped : manager->GetPeds()) out->push_back(ped.get());
}

bool IsLiveTarget(const CPowerupVfxTarget* target) {
    const CPedManager* manager = g_hooked.load(std::memory_order_acquire);
    if (!manager || !target) return false;
    for (const std::unique_ptr<CPed>& p : manager->GetPeds())
        if (static_cast<const CPowerupVfxTarget*>(p.get()) == target) return true;
    return false;
}

bool IsAliveAndFree(CPowerupVfxTarget* target) { return AsPed(target)->IsAliveAndFree(); }
bool IsDead(CPowerupVfxTarget* target) { return !AsPed(target)->IsAliveState(); }

void PushTarget(lua_State* L, CPowerupVfxTarget* target) {
    QV::CLuaStack stack(L);
    CPed::PushOrNil(stack, IsLiveTarget(target) ? AsPed(target) : nullptr);
}

void RegisterPedClass(lua_State* L) { CPed::RegisterClass(L); }

CPowerupVfxTarget* PedOfLump(QV::Lump* lump) {
    CPed* ped = Lump_GetPed(lump);
    return ped && IsLivePed(ped) ? ped : nullptr;
}

void RegisterHit(CPowerupVfxTarget* target, CVehicle* attacker) {
    CPedDynamicsInstance* body = AsPed(target)->GetDynamics();
    auto* record = body ? static_cast<CImpactDetails*>(body->GetImpactDetails(false)) : nullptr;
    if (!record) return;
    const CGameParameters* parameters = GameParameters_Current();
    ImpactDetails_SetLastHitter(record, attacker,
                                parameters ? parameters->Damage_InheritedDirectGap : CPed::kInheritedDirectGapDefault);
}

}  // namespace

bool CPedManager::IsListedPed(const CPed* ped) { return IsLivePed(ped); }

void CPedManager::InstallRulesHooks() {
    g_hooked.store(this, std::memory_order_release);
    const ConditionPedHooks conditions{&RefreshAll, &RefreshOne};
    Conditions_SetPedHooks(&conditions);
    const RecordedPropertyPedHooks properties{&ReadPed, &PushPed};
    RecordedProperties_SetPedHooks(&properties);
    PowerupPedHooks powerups;
    powerups.collect = &CollectPeds;
    powerups.isLive = &IsLiveTarget;
    powerups.isAliveAndFree = &IsAliveAndFree;
    powerups.isDead = &IsDead;
    powerups.push = &PushTarget;
    powerups.registerClass = &RegisterPedClass;
    powerups.fromLump = &PedOfLump;
    powerups.registerHit = &RegisterHit;
    PowerupPeds_SetHooks(&powerups);
}

void CPedManager::RemoveRulesHooks() {
    CPedManager* self = this;
    if (!g_hooked.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel)) return;
    Conditions_SetPedHooks(nullptr);
    RecordedProperties_SetPedHooks(nullptr);
    PowerupPeds_SetHooks(nullptr);
}
