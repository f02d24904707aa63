// The ped's script methods ("__LUA_Ped_interface"): what rules, powerup and level scripts do to one ped.
// Each reads its arguments off the stack, forwards to the ped's own operations and says how many values it
// left. Object arguments (a vehicle, another ped) are the objects' script objects; a light userdata or a
// wrapper whose object has gone is refused by the binding ("Invalid object reference passed to C++"), so a
// script can never hand a bare address to be followed.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/breakables/qv_DynBreakable.h"
#include "engine/dynamics/pool/qv_DynPool.h"
#include "engine/dynamics/simple/qv_DynSimpleObject.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/solver/qv_BodyContactList.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "game/peds/ped/CPed.h"
#include "game/peds/ped/CPedBrainRandomWalk.h"
#include "game/peds/ped/CPedDynamicsInstance.h"
#include "game/peds/ped/CPedManager.h"
#include "game/peds/ped/PedChase.h"
#include "game/tuning/CGameParameters.h"
#include "game/vehicles/car/CImpactDetails.h"
#include "game/vehicles/damage/ImpactDetails.h"
#include "game/vehicles/vehicle/object/CVehicle.h"

const QV::LuaClassMethod<CPed> CPed::kLuaMethods[] = {
    {"RagDollNow", &CPed::LuaRagDollNow},
    {"ForceStartDynamicing", &CPed::LuaForceStartDynamicing},
    {"Scream", &CPed::LuaScream},
    {"Explode", &CPed::LuaExplode},
    {"Slice", &CPed::LuaSlice},
    {"Impale", &CPed::LuaImpale},
    {"RemoveLimbs", &CPed::LuaRemoveLimbs},
    {"AnyLimbs", &CPed::LuaAnyLimbs},
    {"GetLump", &CPed::LuaGetLump},
    {"get_matrix", &CPed::LuaGetMatrix},
    {"GetDynamics", &CPed::LuaGetDynamics},
    {"DeterministicRandom", &CPed::LuaDeterministicRandom},
    {"SetLastHitBy", &CPed::LuaSetLastHitBy},
    {"set_ped_chase_effect", &CPed::LuaSetPedChaseEffect},
    {"Immolate", &CPed::LuaImmolate},
    {"kill", &CPed::LuaKill},
    {"Annihilate", &CPed::LuaAnnihilate},
    {"SetMode", &CPed::LuaSetMode},
    {"SetBloodLossPercentage", &CPed::LuaSetBloodLossPercentage},
    {"IsTouching", &CPed::LuaIsTouching},
    {"ActionCamIncident", &CPed::LuaActionCamIncident},
    {"FixMyLegs", &CPed::LuaFixMyLegs},
    {nullptr, nullptr},
};

namespace {

// The race's deterministic generator: seed x 214013 + 2531011, 15 bits from the high half.
constexpr std::uint32_t kRandomMultiplier = 214013u;
constexpr std::uint32_t kRandomIncrement = 2531011u;

// A vehicle argument that may be nil (removed either way).
CVehicle* ReadOptionalVehicle(IStack& stack) {
    if (stack.size() == 0) return nullptr;
    if (stack.isNil(1)) {
        stack.popFront(1);
        return nullptr;
    }
    return CVehicle::Read(static_cast<QV::CLuaStack&>(stack));
}

// The remaining arguments as texts (anything else raises the stack's argument error).
std::vector<std::string> ReadNames(IStack& stack) {
    std::vector<std::string> names;
    while (stack.size() > 0) {
        std::string name;
        stack.get_textAsString(name);
        names.push_back(name);
    }
    return names;
}

}  // namespace

int CPed::LuaRagDollNow(IStack& stack) {
    std::string voice;
    if (stack.size() > 0) stack.get_textAsString(voice);
    if (GoRagdoll()) {
        if (!voice.empty()) PlayReaction(voice.c_str());
    } else if (m_lump && !m_lump->physicsObject && IsDown()) {
        qv_DynPool_Activate(m_lump, nullptr);
    }
    return 0;
}

int CPed::LuaForceStartDynamicing(IStack& stack) {
    (void)stack;
    if (!GoRagdoll() && m_lump) {
        if (!m_lump->physicsObject) qv_DynPool_Activate(m_lump, nullptr);
        if (m_lump->physicsObject) Thud(nullptr);
    }
    return 0;
}

int CPed::LuaScream(IStack& stack) {
    std::string voice;
    stack.get_textAsString(voice);
    PlayReaction(voice.c_str());
    return 0;
}

int CPed::LuaExplode(IStack& stack) {
    (void)stack;
    BlowApart(false);
    return 0;
}

int CPed::LuaSlice(IStack& stack) {
    qvV3 position{};
    QV::Lump* blade = nullptr;
    qvS32 axis = 0;
    stack.get_qvV3(position);  // where the blade met the body: not consulted
    stack.get_qvLump(blade);
    stack.get_qvS32(axis);
    CVehicle* vehicle = ReadOptionalVehicle(stack);
    Slice(blade, axis, vehicle);
    return 0;
}

int CPed::LuaImpale(IStack& stack) {
    qvV3 position{};
    QV::Lump* spike = nullptr;
    qvS32 axis = 0;
    stack.get_qvV3(position);  // where the spike met the body: not consulted
    stack.get_qvLump(spike);
    stack.get_qvS32(axis);
    CVehicle* vehicle = ReadOptionalVehicle(stack);
    Impale(spike, axis, vehicle);
    return 0;
}

int CPed::LuaRemoveLimbs(IStack& stack) {
    float spin = 0.0f;
    if (stack.size() > 0 && stack.isNumber(1)) stack.get_qvScalar(spin);
    const std::vector<std::string> names = ReadNames(stack);
    RemoveLimbs(spin, names);
    return 0;
}

int CPed::LuaAnyLimbs(IStack& stack) {
    const std::vector<std::string> names = ReadNames(stack);
    stack.push_qvBool(AnyLimbs(names));
    return 1;
}

int CPed::LuaGetLump(IStack& stack) {
    stack.push_qvLump(m_lump);
    return 1;
}

int CPed::LuaGetMatrix(IStack& stack) {
    stack.push_qvM34(m_lump ? m_lump->localMatrix : qvM34{});
    return 1;
}

int CPed::LuaGetDynamics(IStack& stack) {
    stack.push_qvDynObject(m_lump ? dynamic_cast<qvDynSimpleObject*>(m_lump->physicsObject) : nullptr);
    return 1;
}

int CPed::LuaDeterministicRandom(IStack& stack) {
    qvS32 n = 0;
    stack.get_qvS32(n);
    if (n == 0) {
        stack.push_qvS32(0);
        return 1;
    }
    // Without a race the manager's own seed stands in for the race's generator.
    std::uint32_t* seed = qv_DynBreak_GetRandomSource();
    if (!seed && m_manager) seed = &m_manager->GetScriptRandomSeed();
    std::uint32_t fallback = 0;
    if (!seed) seed = &fallback;
    *seed = *seed * kRandomMultiplier + kRandomIncrement;
    const std::int64_t r = (*seed >> 16) & 0x7FFF;
    const std::int64_t lo = std::min<std::int64_t>(n, 0), hi = std::max<std::int64_t>(n, 0);
    stack.push_qvS32(static_cast<qvS32>(lo + (hi - lo + 1) * r / 32768));
    return 1;
}

int CPed::LuaSetLastHitBy(IStack& stack) {
    CVehicle* vehicle = ReadOptionalVehicle(stack);
    const CGameParameters* parameters = GameParameters_Current();
    qvS32 window = parameters ? parameters->Damage_InheritedDirectGap : kInheritedDirectGapDefault;
    if (stack.size() > 0) stack.get_qvS32(window);
    auto* record = m_dynamics ? static_cast<CImpactDetails*>(m_dynamics->GetImpactDetails(true)) : nullptr;
    if (record) ImpactDetails_SetLastHitter(record, vehicle, window);
    return 0;
}

int CPed::LuaSetPedChaseEffect(IStack& stack) {
    bool on = false;
    stack.get_qvBool(on);
    PedChase_Set(*this, m_lump, on);
    // left out(game/race): with the race's game mode 4 and its chase-sound switch on, "ped_chase_new_target"
    // played in slot 0 of the announcer emitter (outside a re-simulation): the race's own description keeps
    // neither value nor says what sets them.
    return 0;
}

int CPed::LuaImmolate(IStack& stack) {
    float seconds = 0.0f;
    stack.get_qvScalar(seconds);
    StartBodyFire(seconds);
    return 0;
}

int CPed::LuaKill(IStack& stack) {
    (void)stack;
    if (!IsAlive()) return 0;
    GoRagdoll();
    Kill(nullptr, false, false, true);
    return 0;
}

int CPed::LuaAnnihilate(IStack& stack) {
    if (stack.size() != 3) {
        stack.clear();
        return 0;
    }
    std::string name;
    float seconds = 0.0f;
    stack.get_textAsString(name);
    stack.get_qvScalar(seconds);
    CVehicle* vehicle = ReadOptionalVehicle(stack);
    Annihilate(seconds, name.c_str(), vehicle);
    return 0;
}

int CPed::LuaSetMode(IStack& stack) {
    std::string mode;
    stack.get_textAsString(mode);
    if (m_brain) m_brain->RequestStateByName(mode.c_str(), false);
    return 0;
}

int CPed::LuaSetBloodLossPercentage(IStack& stack) {
    float percent = 0.0f;
    bool fromCurrent = false;
    stack.get_qvScalar(percent);
    stack.get_qvBool(fromCurrent);
    if (m_dynamics) m_dynamics->ScaleBloodLoss(percent, fromCurrent);
    return 0;
}

int CPed::LuaIsTouching(IStack& stack) {
    CPed* other = CPed::Read(static_cast<QV::CLuaStack&>(stack));
    const qvPhysicsObject* mine = m_lump ? m_lump->physicsObject : nullptr;
    const QV::Lump* otherLump = other ? other->GetLump() : nullptr;
    const qvPhysicsObject* theirs = otherLump ? otherLump->physicsObject : nullptr;
    const bool touching = mine && theirs && qv_Physics_KeepsContactList(mine) && qv_Physics_KeepsContactList(theirs) &&
                          qv_Physics_IsInContactList(theirs, mine);
    stack.push_qvBool(touching);
    return 1;
}

int CPed::LuaActionCamIncident(IStack& stack) {
    float intensity = 0.0f;
    stack.get_qvScalar(intensity);
    RecordActionCamIncidentFor(intensity, ReadOptionalVehicle(stack));
    return 0;
}

int CPed::LuaFixMyLegs(IStack& stack) {
    (void)stack;
    // The intact part mask is the whole mask again (a knocked-over wheelchair user's legs come back).
    if (m_dynamics) m_dynamics->SetWasHit(false);
    return 0;
}
