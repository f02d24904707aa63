// The vehicle's script class "__LUA_Vehicle_interface": the method table (the 420 tuning accessors of the
// handling table, then 83 others) and the bodies of the 83. The class binding (qv_LuaClass.h) dispatches:
// a missing object, a wrong result count and exceptions become Lua errors there.
//
// Each body reads its arguments in the documented order, so a script keeps running when a service the
// method calls does not exist yet; such calls are marked "left out(<library>)".
#include "game/vehicles/vehicle/scripting/VehicleLuaInterface.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/accessories/qv_DynAccessoryType.h"
#include "engine/graphics/effects/qv_VFX.h"
#include "engine/dynamics/pool/qv_DynPool.h"
#include "engine/dynamics/simple/qv_DynSimpleObject.h"
#include "engine/dynamics/wheels/qv_DynWheelsAttachment.h"
#include "engine/dynamics/wheels/qv_DynWheelsModule.h"
#include "engine/input/qv_ControlRumble.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_Rotation.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/core/qv_PhysicsMotion.h"
#include "engine/physics/core/qv_PhysicsRest.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsJoint.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/replay/qv_ActionReplay.h"
#include "engine/system/time/qv_Time.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/core/powerups/IPowerupServices.h"
#include "game/core/CConfig.h"
#include "game/core/drivers/IAIVehicleDriver.h"
#include "game/core/race/ICurrentRace.h"
#include "game/core/drivers/IVehicleDriver.h"
#include "game/core/settings/GameSetupSettings.h"
#include "game/core/settings/SettingKey.h"
#include "game/rules/debris/CDebrisManager.h"
#include "game/rules/properties/GameRulesPlayerRef.h"
#include "game/tuning/CGameParameters.h"
#include "engine/scripting/stack/qv_IStack.h"
#include "engine/scripting/stack/qv_LuaStack.h"
#include "game/tuning/HandlingMethod.h"
#include "game/vehicles/attachments/CComplicatedWheels.h"
#include "game/vehicles/damage/CSystemsDamage.h"
#include "game/vehicles/damage/CVehicleDetachEvent.h"
#include "game/vehicles/damage/ImpactDetails.h"
#include "game/vehicles/damage/LumpOwnership.h"
#include "game/vehicles/damage/VehicleDamage.h"
#include "game/tuning/VehicleParameterNames.h"
#include "game/vehicles/vehicle/object/VehicleReplayPlayback.h"
#include "game/vehicles/structure/shape/PartAnchor.h"
#include "game/vehicles/vehicle/recovery/CRecoveryController.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "game/vehicles/vehicle/fittings/CTrailer.h"
#include "game/vehicles/car/IVehicleOwner.h"
#include "game/vehicles/car/IVehicleRace.h"
#include "game/vehicles/vehicle/scripting/VehicleDamageCommands.h"
#include "game/vehicles/vehicle/shared/VehicleIncident.h"
#include "game/vehicles/car/VehicleShared.h"

template <int Row>
int CVehicle::LuaTuningMethod(IStack& stack) {
    const HandlingMethodRow& row = kQvHandlingMethods[static_cast<std::size_t>(Row)];
    return HandlingMethod_Invoke(*this, stack, row.kind, row.value, row.form);
}

namespace {

// The announcement of an upgrade token.
constexpr const char* kQvUpgradeTokenText = "UI_FE_TOKEN_INFO_TITLE_UCASE";
constexpr int kQvUpgradeTokenAnnouncement = 32;
// The setting that shows the pedestrians on a player's map: "peds_on_map[" screen "]".
QV_DEFINE_SETTING_KEY(PedsOnMapPrefix, "peds_on_map[")
// The paint-job parameter and the mode of a set value.
constexpr int kQvSetMode = 1;
// DeterministicRandom: a 15-bit draw times (n + 1), shifted back by 15 bits.
constexpr int kQvDrawBits = 15;
// The triad categories: armour, power, offence.
constexpr int kQvTriadCategories = 3;
// A count read as a number is kept within this, so that it converts to an integer.
constexpr float kQvCountLimit = 1.0e9f;
// The strength of a script's camera shake: a firm jolt, straight up.
constexpr float kQvScriptCameraShake = 50.0f;
// An accessory placed outside the vehicle's box clears it by this, plus this much per unit of the
// vehicle's speed towards that side.
constexpr float kQvSpawnClearanceFloor = 0.00001f;
constexpr float kQvSpawnClearancePerSpeed = 0.04f;

// ---- Argument readers ----

float ReadNumber(IStack& stack, const char* what) {
    float value = 0.0f;
    stack.get_qvScalar(value);
    if (!std::isfinite(value)) stack.error("%s is not a number", what);
    return value;
}

qvV3 ReadVector(IStack& stack, const char* what) {
    qvV3 value{};
    stack.get_qvV3(value);
    if (!std::isfinite(value.x) || !std::isfinite(value.y) || !std::isfinite(value.z)) {
        stack.error("%s is not a vector of numbers", what);
    }
    return value;
}

int ReadInt(IStack& stack) {
    qvS32 value = 0;
    stack.get_qvS32(value);
    return value;
}

bool ReadBool(IStack& stack) {
    bool value = false;
    stack.get_qvBool(value);
    return value;
}

bool ReadOptionalBool(IStack& stack, bool fallback) {
    if (stack.size() == 0) return fallback;
    return ReadBool(stack);
}

std::string ReadText(IStack& stack) {
    std::string text;
    stack.get_textAsString(text);
    return text;
}

// A vehicle argument: an instance of the class, or nil (null).
CVehicle* ReadVehicleOrNil(IStack& stack) {
    if (stack.size() == 0 || stack.isNil(1)) {
        if (stack.size() > 0) stack.popFront(1);
        return nullptr;
    }
    return CVehicle::Read(static_cast<QV::CLuaStack&>(stack));
}

QV::Lump* ReadLump(IStack& stack) {
    QV::Lump* lump = nullptr;
    stack.get_qvLump(lump);
    return lump;
}

// ---- Queries ----

int QueryImpSupport(CVehicle&, IStack& s) {
    s.push_qvBool(true);
    return 1;
}
int GetLump(CVehicle& v, IStack& s) {
    if (!v.GetRootLump()) return s.return_nil(), 1;
    s.push_qvLump(v.GetRootLump());
    return 1;
}
int GetDynamics(CVehicle& v, IStack& s) {
    if (!v.GetBody()) return s.return_nil(), 1;
    s.push_qvDynObject(v.GetBody());
    return 1;
}
int GetDriver(CVehicle& v, IStack& s) {
    IVehicleDriver* driver = v.OwnerDriver();
    if (!driver || !driver->PushScriptObject(s)) s.return_nil();
    return 1;
}
int GetNumberOfWheelsOnGround(CVehicle& v, IStack& s) {
    s.push_qvS32(v.GetWheelsOnGround());
    v.NoteInteraction();
    return 1;
}
int GetGamesRulesPlayer(CVehicle& v, IStack& s) {
    // The owner's player as the rules script knows it: nil without an owner or outside a race's rules.
    const IVehicleOwner* owner = v.GetOwner();
    if (owner) {
        GameRulesPlayer_Push(static_cast<QV::CLuaStack&>(s).getState(), owner->GetPlayerId());
    } else {
        s.return_nil();
    }
    return 1;
}
int GetPowerups(CVehicle& v, IStack& s) {
    if (IPowerupHolder* powerups = v.GetPowerupHolder()) {
        powerups->PushLua(static_cast<QV::CLuaStack&>(s).getState());
    } else {
        s.return_nil();
    }
    return 1;
}
int GetDriverLump(CVehicle& v, IStack& s) {
    // The first graphical driver figure's lump; without one the method returns no value.
    const auto& figures = v.GetDriverFigures();
    QV::Lump* lump = figures.empty() ? nullptr : figures.front()->GetFigureLump();
    if (!lump) return 0;
    s.push_qvLump(lump);
    return 1;
}
int GetDriverHeadPosition(CVehicle& v, IStack& s) {
    qvV3 head{};
    const auto& figures = v.GetDriverFigures();
    if (figures.empty() || !figures.front()->GetHeadPosition(&head)) head = {};
    s.push_qvScalar(head.x).push_qvScalar(head.y).push_qvScalar(head.z);
    return 3;
}
int GetIsAI(CVehicle& v, IStack& s) {
    s.push_qvBool(v.IsComputerDriven(true));
    return 1;
}
int GetIsCop(CVehicle& v, IStack& s) {
    s.push_qvBool(v.IsCopOwner());
    return 1;
}
int IsWasted(CVehicle& v, IStack& s) {
    s.push_qvBool(v.IsWrecked());
    return 1;
}
int GetName(CVehicle& v, IStack& s) {
    s.push_qvText(v.GetVehicleName().c_str());
    return 1;
}
int AreWeEligibleForRecover(CVehicle& v, IStack& s) {
    s.push_qvBool(v.CanRecover(ReadBool(s)));
    return 1;
}
int GetHealth(CVehicle& v, IStack& s) {
    s.push_qvScalar(1.0f - v.GetOverallDamage());
    return 1;
}
int GetWastedLevel(CVehicle& v, IStack& s) {
    s.push_qvScalar(v.GetSystemsDamageLevel());
    return 1;
}
int IsHUDShowingDamage(CVehicle& v, IStack& s) {
    s.push_qvBool(v.IsHUDShowingDamage());
    return 1;
}
int GetNumberOfPowerups(CVehicle& v, IStack& s) {
    const int kind = ReadInt(s);
    const IPowerupHolder* powerups = v.GetPowerupHolder();
    s.push_qvS32(powerups ? powerups->CountActiveOfKind(kind) : 0);
    return 1;
}
int GetHudHandler(CVehicle& v, IStack& s) {
    const IVehicleOwner* owner = v.GetOwner();
    const bool local = owner && owner->GetPlayerKind() == kVehiclePlayer_LocalHuman;
    s.push_qvS32(local ? owner->GetLocalIndex() + 1 : 0);
    return 1;
}
int GetId(CVehicle& v, IStack& s) {
    s.push_qvS32(v.GetOwner() ? v.GetOwner()->GetPlayerId() : 0);
    return 1;
}
int CheckIsntSelf(CVehicle& v, IStack& s) {
    const CVehicle* other = ReadVehicleOrNil(s);
    s.push_qvBool(other != &v && other != v.GetTowedVehicle());
    return 1;
}

// ---- Hits, powerups, randomness ----

int SetLastHitBy(CVehicle& v, IStack& s) {
    v.NoteInteraction();
    CVehicle* attacker = ReadVehicleOrNil(s);
    // The window in ms the hit stays credited; 0 or none takes the game's default.
    const std::int32_t window = s.size() > 0 ? ReadInt(s) : 0;
    if (attacker) v.ApplyPendingHit(attacker, window);
    return 0;
}
int AwardPowerup(CVehicle& v, IStack& s) {
    v.NoteInteraction();
    const std::string name = ReadText(s);
    if (IPowerupServices* powerups = IPowerupServices::Get()) powerups->AwardByName(&v, name.c_str());
    return 0;
}
int RevokePowerup(CVehicle& v, IStack& s) {
    v.NoteInteraction();
    const std::string name = ReadText(s);
    if (IPowerupHolder* powerups = v.GetPowerupHolder()) powerups->DropByName(name.c_str());
    return 0;
}
int DeterministicRandom(CVehicle& v, IStack& s) {
    const int n = ReadInt(s);
    int result = 0;
    // n = 0 draws nothing (the stream stays where it is). Any other n draws once, so that every machine's
    // stream moves alike: a positive n gives 0 to n, a negative one n + 1 to 0 (the shift rounds down).
    if (n != 0) {
        const long long r = v.DrawDeterministicRandom();
        result = static_cast<int>(((static_cast<long long>(n) + 1) * r) >> kQvDrawBits);
    }
    s.push_qvS32(result);
    v.NoteInteraction();
    return 1;
}
int AwardPowerupFromGiftTier(CVehicle& v, IStack& s) {
    v.NoteInteraction();
    const int tier = ReadInt(s);
    if (IPowerupServices* powerups = IPowerupServices::Get()) powerups->AwardGift(&v, tier);
    return 0;
}
int RemoveAllPowerups(CVehicle& v, IStack& s) {
    v.NoteInteraction();
    // True drops the held powerups of the activatable kinds (3 to 5), false the others.
    const bool activatable = ReadOptionalBool(s, false);
    if (IPowerupHolder* powerups = v.GetPowerupHolder()) powerups->DropByClass(activatable);
    return 0;
}

// ---- Attachments ----

// The class name, then the configuration text: further arguments are appended, each after a "\n".
std::pair<std::string, std::string> ReadClassAndText(IStack& s) {
    std::string name = ReadText(s);
    std::string text;
    bool first = true;
    while (s.size() > 0) {
        if (!first) text += "\n";
        text += ReadText(s);
        first = false;
    }
    return {name, text};
}

int AddAttachment(CVehicle& v, IStack& s) {
    const auto [name, text] = ReadClassAndText(s);
    v.AddScriptAttachment(name.c_str(), text.c_str(), false);
    return 0;
}
int AddWheelModule(CVehicle& v, IStack& s) {
    const auto [name, text] = ReadClassAndText(s);
    v.AddScriptAttachment(name.c_str(), text.c_str(), true);
    return 0;
}
int ModifyTRIAD(CVehicle& v, IStack& s) {
    v.NoteInteraction();
    const int category = ReadInt(s);
    const int delta = ReadInt(s);
    if (category < 0 || category >= kQvTriadCategories) s.error("ModifyTRIAD: category %d is not 0, 1 or 2", category);
    v.ApplyTriadLevel(category, delta, true);
    return 0;
}

// ---- Damage commands ----

// A count given as a number, kept within the integers (a script may pass any size).
int ReadCount(IStack& s, const char* what) {
    return static_cast<int>(std::clamp(ReadNumber(s, what), -kQvCountLimit, kQvCountLimit));
}

// The vehicle that hit this one lately and gets the credit (null when none, or when the hit is stale).
CVehicle* RecentAttacker(CVehicle* vehicle) {
    return ImpactDetails_GetRecentAttacker(vehicle->GetImpactDetails(), nullptr);
}

// Every vehicle of the chain whose damage is not suppressed, with the strength scaled (the force flag
// lets a strength scaled to 0 through). The Around commands scale by their recent attacker's output too.
template <class Request>
void ForEachDamaged(CVehicle& v, bool force, float strength, bool deformation, Request request,
                    bool byAttacker = false) {
    v.ForEachInTowChain([&](CVehicle* vehicle) {
        if (vehicle->IsDamageSuppressed()) return;
        CVehicle* attacker = byAttacker ? RecentAttacker(vehicle) : nullptr;
        const float scaled = deformation ? vehicle->DeformationScale(strength)
                                         : vehicle->DamageScale(strength, attacker, attacker != nullptr);
        if (scaled == 0.0f && !force) return;
        request(vehicle, scaled);
        // left out(game/network): the vehicle's damage record marked not yet sent (outside a replay, the
        // damage history's replays and a re-simulation); the network layer sends the damage state by its
        // own rules and reads no such mark.
    });
}

// The chain from its last towed vehicle back to this one: a trailer's flaps shut before its tower's.
template <class Request>
void ForEachTowedFirst(CVehicle& v, Request request) {
    std::vector<CVehicle*> chain;
    v.ForEachInTowChain([&chain](CVehicle* vehicle) { chain.push_back(vehicle); });
    for (auto at = chain.rbegin(); at != chain.rend(); ++at) {
        if (!(*at)->IsDamageSuppressed()) request(*at);
    }
}

qvBox VehicleBox(const CVehicle& v) { return {v.structure.collisionMin, v.structure.collisionMax}; }

// The falloff of an Around command: its position and the two radii.
struct Falloff {
    qvV3 point{};
    float inner = 0.0f;
    float outer = 0.0f;
};
Falloff ReadFalloff(IStack& s) {
    Falloff falloff;
    falloff.point = ReadVector(s, "position");
    falloff.inner = ReadNumber(s, "inner radius");
    falloff.outer = ReadNumber(s, "outer radius");
    return falloff;
}

int FlapOpen(CVehicle& v, IStack& s, bool around) {
    v.NoteInteraction();
    const int kind = ReadInt(s);
    const float strength = ReadNumber(s, "strength");
    const int number = ReadCount(s, "number");
    const bool force = ReadBool(s);
    const Falloff falloff = around ? ReadFalloff(s) : Falloff{};
    ForEachDamaged(
        v, force, strength, false,
        [&](CVehicle* vehicle, float scaled) {
            vehicle->structure.OpenFlaps(scaled, number, kind, around ? &falloff.point : nullptr, falloff.inner,
                                         falloff.outer, RecentAttacker(vehicle));
            vehicle->AfterDamage();
        },
        around);
    return 0;
}
int FlapEverythingOpen(CVehicle& v, IStack& s) { return FlapOpen(v, s, false); }
int FlapEverythingOpenAround(CVehicle& v, IStack& s) { return FlapOpen(v, s, true); }
int FlapEverythingClosed(CVehicle& v, IStack& s) {
    v.NoteInteraction();
    const int kind = ReadInt(s);
    const float chance = ReadNumber(s, "chance");
    ReadNumber(s, "number");
    ForEachTowedFirst(v, [&](CVehicle* vehicle) { vehicle->structure.CloseFlaps(chance, kind); });
    return 0;
}
void ToggleFlapsDownChain(CVehicle& v, float chance, int number, int kind) {
    // left out(game/vehicles): the toggle's replay event and the damage record marked changed now: the
    // action replay's record types describe no flap event, and the systems damage keeps no changed mark
    // that anything reads.
    ForEachTowedFirst(v, [&](CVehicle* vehicle) { vehicle->structure.ToggleFlaps(chance, number, kind); });
}
int FlapEverythingToggle(CVehicle& v, IStack& s) {
    v.NoteInteraction();
    const int kind = ReadInt(s);
    const float chance = ReadNumber(s, "chance");
    const int number = ReadCount(s, "number");
    ToggleFlapsDownChain(v, chance, number, kind);
    return 0;
}
int Detach(CVehicle& v, IStack& s, bool around) {
    v.NoteInteraction();
    const float first = ReadNumber(s, "strength");
    const float second = ReadNumber(s, "second strength");
    for (int i = 0; i < 3; ++i) ReadNumber(s, "number");
    const bool force = ReadBool(s);
    const Falloff falloff = around ? ReadFalloff(s) : Falloff{};
    v.ForEachInTowChain([&](CVehicle* vehicle) {
        if (vehicle->IsDamageSuppressed()) return;
        CVehicle* attacker = RecentAttacker(vehicle);
        CVehicle* scaleBy = around ? attacker : nullptr;
        const float chance = vehicle->DamageScale(first, scaleBy, scaleBy != nullptr);
        const float wheelChance = vehicle->DamageScale(second, scaleBy, scaleBy != nullptr);
        if (chance == 0.0f && wheelChance == 0.0f && !force) return;
        vehicle->structure.DetachParts(chance, wheelChance, around ? &falloff.point : nullptr, falloff.inner,
                                       falloff.outer, attacker);
        CarStructure_Refresh(&vehicle->structure, nullptr);
        vehicle->AfterDamage();
    });
    return 0;
}
int DetachEverything(CVehicle& v, IStack& s) { return Detach(v, s, false); }
int DetachEverythingAround(CVehicle& v, IStack& s) { return Detach(v, s, true); }
int Smash(CVehicle& v, IStack& s, bool around) {
    v.NoteInteraction();
    const float strength = ReadNumber(s, "strength");
    float low = ReadNumber(s, "range low");
    float high = ReadNumber(s, "range high");
    const bool force = ReadBool(s);
    const Falloff falloff = around ? ReadFalloff(s) : Falloff{};
    VehicleDamage_SmashRange(&low, &high);
    ForEachDamaged(
        v, force, strength, false,
        [&](CVehicle* vehicle, float scaled) {
            vehicle->structure.SmashParts(scaled, low, high, around ? &falloff.point : nullptr, falloff.inner,
                                          falloff.outer, RecentAttacker(vehicle));
            vehicle->AfterDamage();
        },
        around);
    return 0;
}
int SmashEverything(CVehicle& v, IStack& s) { return Smash(v, s, false); }
int SmashEverythingAround(CVehicle& v, IStack& s) { return Smash(v, s, true); }
int CauseRandomSystemsDamage(CVehicle&, IStack&) { return 0; }
int CauseRandomBodyworkDamage(CVehicle& v, IStack& s) {
    v.NoteInteraction();
    const float strength = ReadNumber(s, "strength");
    const bool cause = ReadBool(s);
    ForEachDamaged(v, false, strength, true, [strength, cause](CVehicle* vehicle, float) {
        vehicle->CauseRandomBodyworkDamage(strength, cause);
        vehicle->AfterDamage();
    });
    return 0;
}
// The damage cause a deformation's cause flag gives.
std::uint8_t DeformationCause(bool cause) { return cause ? kVehicleDamageCause_Script : kVehicleDamageCause_None; }
int WholeBodyDeformationBanana(CVehicle& v, IStack& s) {
    v.NoteInteraction();
    const float strength = ReadNumber(s, "strength");
    const qvV3 direction = ReadVector(s, "direction");
    const float fraction = ReadNumber(s, "position fraction");
    const int along = ReadInt(s);
    const int bend = ReadInt(s);
    const float width = ReadNumber(s, "banana width");
    const float deadZone = ReadNumber(s, "banana dead zone");
    const float scale = ReadNumber(s, "banana scale");
    const bool cause = ReadBool(s);
    if (along < 0 || along > 2 || bend < 0 || bend > 2) s.error("banana axes %d and %d are not 0, 1 or 2", along, bend);
    ForEachDamaged(v, false, strength, true, [&](CVehicle* vehicle, float scaled) {
        vehicle->PlayBasicDamageSound();
        const qvV3 aimed = vehicle->BasicDamageDirection(direction);
        const qvBox box = VehicleBox(*vehicle);
        const qvV3 origin = VehicleDamage_BananaOrigin(box, aimed, along, bend, fraction);
        vehicle->damageCause = DeformationCause(cause);
        VehicleDamage_Banana(vehicle, scaled, {aimed, qv_V3_Dot(origin, aimed)}, origin, box, along, bend, width,
                             deadZone, scale);
    });
    return 0;
}
int WholeBodyDeformationTwister(CVehicle& v, IStack& s) {
    v.NoteInteraction();
    const float strength = ReadNumber(s, "strength");
    const qvV3 axis = {ReadNumber(s, "axis x"), ReadNumber(s, "axis y"), ReadNumber(s, "axis z")};
    const float fraction = ReadNumber(s, "position fraction");
    ReadNumber(s, "number");
    ReadNumber(s, "number");
    const float twist = ReadNumber(s, "twist");
    const bool cause = ReadBool(s);
    // The point is the calling vehicle's, shared by the whole chain.
    const qvV3 point = VehicleDamage_BoxPoint(VehicleBox(v), fraction);
    ForEachDamaged(v, false, strength, true, [&](CVehicle* vehicle, float scaled) {
        const qvV3 aimed = vehicle->BasicDamageDirection(axis);
        vehicle->damageCause = DeformationCause(cause);
        VehicleDamage_Twister(vehicle, scaled, aimed, point, twist);
    });
    return 0;
}
int Concertina(CVehicle& v, IStack& s, bool total) {
    v.NoteInteraction();
    const float strength = ReadNumber(s, "strength");
    const qvV3 direction = ReadVector(s, "direction");
    const float amount = ReadNumber(s, "amount");
    const bool cause = ReadBool(s);
    ForEachDamaged(v, false, strength, true, [&](CVehicle* vehicle, float scaled) {
        const qvV3 aimed = vehicle->BasicDamageDirection(direction);
        const qvBox box = VehicleBox(*vehicle);
        const qvV3 origin = VehicleDamage_ConcertinaOrigin(box, aimed);
        const qvPlane plane{aimed, qv_V3_Dot(origin, aimed)};
        vehicle->damageCause = DeformationCause(cause);
        if (total) {
            VehicleDamage_TotalConcertina(vehicle, scaled, plane, box, amount);
        } else {
            VehicleDamage_ProgressiveConcertina(vehicle, scaled, plane, box, amount);
        }
    });
    return 0;
}
int TotalConcertina(CVehicle& v, IStack& s) { return Concertina(v, s, true); }
int ProgressiveConcertina(CVehicle& v, IStack& s) { return Concertina(v, s, false); }
int ActionCamIncident(CVehicle& v, IStack& s) {
    const float importance = ReadNumber(s, "importance");
    CVehicle* other = s.size() > 0 ? ReadVehicleOrNil(s) : nullptr;
    if (!v.GetOwner() || v.GetPlayerKind() == kVehiclePlayer_LocalHuman) return 0;
    // Without one named, the vehicle that last hit this one.
    if (!other) other = v.GetImpactDetails()->attackerVehicle;
    if (other && other->GetPlayerKind() == kVehiclePlayer_LocalHuman) {
        VehicleIncident_Record(kVehicleIncident_VehicleHit, importance, &v, nullptr);
    }
    return 0;
}
int SplitInTwo(CVehicle& v, IStack& s) {
    v.NoteInteraction();
    const qvV3 direction = {ReadNumber(s, "direction x"), ReadNumber(s, "direction y"), ReadNumber(s, "direction z")};
    const float fraction = ReadNumber(s, "position fraction");
    ReadNumber(s, "number");
    ReadNumber(s, "number");
    v.SplitInTwo(direction, fraction);
    return 0;
}
int HasBeenThrownThroughTheAir(CVehicle& v, IStack&) {
    v.NoteInteraction();
    if (!v.GetOwner()) return 0;
    if (IVehicleDriver* driver = v.OwnerDriver()) driver->OnThrownThroughAir();
    v.GetSlickStunt().MarkThrown();
    v.SetFlag(kVehicleFlag_WreckCheck, false);
    return 0;
}
int GamePadVibrate(CVehicle& v, IStack& s) {
    const float strength = ReadNumber(s, "strength");
    const float duration = ReadNumber(s, "duration");
    const bool fade = ReadBool(s);
    // Only a local human's pad; the request is taken when at least as strong and ending no earlier.
    IVehicleOwner* owner = v.GetOwner();
    if (!owner || owner->GetPlayerKind() != kVehiclePlayer_LocalHuman || owner->GetRumbleSlot() < 0) return 0;
    qv_Control_RequestRumble(owner->GetRumbleSlot(), fade, strength, duration,
                             static_cast<float>(qv_Time_GetRealTimeMs()) * 0.001f);
    return 0;
}
int MakeCameraShake(CVehicle& v, IStack&) {
    // Only the local human's own car shakes the view; the twin of a split car shakes nothing of its own.
    IVehicleOwner* owner = v.GetOwner();
    if (!owner || owner->GetPlayerKind() != kVehiclePlayer_LocalHuman || v.firstOfPair) return 0;
    if (IVehicleRace* race = Vehicles_GetRace()) race->ShakeFirstCamera(kQvScriptCameraShake, {0.0f, 1.0f, 0.0f});
    return 0;
}
VehicleWheelDamageRequest ReadWheelRequest(IStack& s) {
    VehicleWheelDamageRequest request;
    request.wheel = ReadInt(s);
    request.tyreLow = ReadNumber(s, "tyre low");
    request.tyreHigh = ReadNumber(s, "tyre high");
    request.rimLow = ReadNumber(s, "rim low");
    request.rimHigh = ReadNumber(s, "rim high");
    return request;
}
int CauseWheelDamage(CVehicle& v, IStack& s) {
    v.NoteInteraction();
    v.QueueWheelDamage(ReadWheelRequest(s));
    return 0;
}
int CauseWheelDamageAround(CVehicle& v, IStack& s) {
    v.NoteInteraction();
    VehicleWheelDamageRequest request = ReadWheelRequest(s);
    request.hasPosition = true;
    request.position = ReadVector(s, "position");
    request.innerRadius = ReadNumber(s, "inner radius");
    request.outerRadius = ReadNumber(s, "outer radius");
    v.QueueWheelDamage(request);
    return 0;
}
int RepairWheelDamage(CVehicle& v, IStack& s) {
    v.NoteInteraction();
    const int wheel = ReadInt(s);
    if (CComplicatedWheels* wheels = v.GetComplicatedWheels()) {
        IVehicleOwner* owner = v.GetOwner();
        wheels->RepairWheels(wheel, owner, !owner || owner->HasFreeRepairs());
    }
    return 0;
}

// ---- Vehicle state ----

int SetForceHandBrake(CVehicle& v, IStack& s) {
    v.NoteInteraction();
    const bool on = ReadBool(s);
    v.SetFlag(kVehicleFlag_ForceHandBrake, on);
    // Clearing it gives the held powerups again.
    if (!on) v.AwardPermanentPowerups();
    return 0;
}
int ForceRecovery(CVehicle& v, IStack&) {
    v.NoteInteraction();
    v.GetRecoveryController().ForceRecovery(false);
    return 0;
}
int InstantRepair(CVehicle& v, IStack&) {
    v.NoteInteraction();
    v.Repair();
    if (CVehicle* towed = v.GetTowedVehicle()) towed->RepairChain();
    return 0;
}
int SetUnderwaterAbility(CVehicle& v, IStack& s) {
    v.NoteInteraction();
    v.SetUnderwaterAbility(ReadBool(s));
    return 0;
}
// Where a point lies: its place measured from the body's position along each of the body's axes.
qvV3 InBodyFrame(const qvM34& body, const qvV3& point) {
    const qvV3 origin{body.m[3][0], body.m[3][1], body.m[3][2]};
    qvV3 offset;
    qv_V3_SubTo(&offset, point, origin);
    qvV3 local;
    qv_V3_MulM34RotationTransposedTo(&local, offset, body);
    return local;
}
// ---- Spawning accessories ----

// A script's accessory type name as a path under the accessories' folder: a relative name that cannot
// climb out of that folder (no "..", no root, no drive).
bool AccessoryTypePath(const std::string& name, std::string* path) {
    if (name.empty() || name.find("..") != std::string::npos || name[0] == '\\' || name[0] == '/') return false;
    if (name.find(':') != std::string::npos) return false;
    *path = "[ACCESSORIES]\\" + name;
    return true;
}

// An accessory lump's impact record (its owner word is the record's slot), taken from the pool when it
// has none yet; null for a lump of another kind.
CImpactDetails* AccessoryImpactDetails(QV::Lump* lump) {
    if (!Lump_IsAccessoryFamily(lump)) return nullptr;
    auto** slot = reinterpret_cast<CImpactDetails**>(&lump->owner);
    ImpactDetails_AcquireForRace(slot);
    return *slot;
}

// Where on (or outside) the reference vehicle's box the object starts, in the vehicle's frame: an offset
// component strictly inside -1..1 scales the half extent; one at or beyond a face puts the object
// outside that face when asked, clear of it by the model's radius and a margin that grows with the speed
// at which the vehicle runs towards that side.
qvV3 SpawnLocalPosition(const CVehicle& reference, const qvV3& offset, const qvBox* model, bool outside) {
    const qvV3& low = reference.structure.collisionMin;
    const qvV3& high = reference.structure.collisionMax;
    qvV3 local{};
    for (int axis = 0; axis < 3; ++axis) {
        const float o = qv_V3_Component(offset, axis);
        if (o > -1.0f && o < 1.0f) qv_V3_ComponentRef(local, axis) = o * 0.5f * (qv_V3_Component(high, axis) - qv_V3_Component(low, axis));
    }
    if (!model || !outside) return local;
    const float radius = 0.5f * std::max({model->max.x - model->min.x, model->max.y - model->min.y, model->max.z - model->min.z});
    float clearance = kQvSpawnClearanceFloor;
    const QV::Lump* lump = reference.GetVehicleLump();
    const float length = qv_V3_Length(offset);
    if (lump && lump->physicsObject && length > 0.0f) {
        qvV3 velocity;
        qv_V3_MulM34RotationTransposedTo(&velocity, lump->physicsObject->velocity, lump->physicsObject->worldMatrix);
        clearance += std::max(0.0f, qv_V3_Dot(offset, velocity) / length * kQvSpawnClearancePerSpeed);
    }
    for (int axis = 0; axis < 3; ++axis) {
        const float o = qv_V3_Component(offset, axis);
        if (o >= 1.0f) qv_V3_ComponentRef(local, axis) = qv_V3_Component(high, axis) + radius + clearance;
        if (o <= -1.0f) qv_V3_ComponentRef(local, axis) = qv_V3_Component(low, axis) - radius - clearance;
    }
    return local;
}

struct SpawnRequest {
    std::string type;
    float speed = 0.0f;
    qvV3 direction{};
    qvV3 offset{};
    bool outside = false;
    qvV3 spin{};
    bool rotated = false;
    qvV3 rotation{};
};

// The instance of the accessory type at the reference vehicle's box, launched with the vehicle's motion
// and credited to the vehicle; null when the type is not known.
QV::Lump* SpawnAccessory(CVehicle& v, const SpawnRequest& request) {
    // Behind the vehicle means behind what it tows.
    CVehicle* reference = &v;
    if (request.offset.z < 0.0f && v.GetTowedVehicle()) reference = v.GetTowedVehicle();
    QV::Lump* holder = reference->GetVehicleLump();
    if (!holder || !holder->physicsObject) return nullptr;
    const qvPhysicsObject* body = holder->physicsObject;
    std::string path;
    if (!AccessoryTypePath(request.type, &path)) return nullptr;
    qvDynAccessoryType* type = qv_DynAccessoryType_Find(path.c_str());
    if (!type) return nullptr;
    // The instance's insertion into the level goes into the replay.
    type->AddPoolFlags(kQvPoolEntryRecorded);

    qvM34 orientation = body->worldMatrix;
    if (request.rotated) {
        qvM34 turn;
        qv_M34_SetEuler(&turn, request.rotation.x, request.rotation.y, request.rotation.z);
        qv_M34_Mul(&orientation, turn, body->worldMatrix);
    }
    qvBox bounds{};
    const bool hasModel = type->templateLump && QV::Lump::GetHierarchyBounds(type->templateLump, &bounds, nullptr) == 0 &&
                          bounds.min.x <= bounds.max.x;
    const qvV3 local = SpawnLocalPosition(*reference, request.offset, hasModel ? &bounds : nullptr, request.outside);
    qvM34 placement = orientation;
    qvV3 at;
    qv_V3_MulM34To(&at, local, orientation);
    placement.m[3][0] = at.x;
    placement.m[3][1] = at.y;
    placement.m[3][2] = at.z;

    QV::Lump* instance = type->CreateInstanceAt(&placement, request.type.c_str());
    if (!instance) return nullptr;
    // An instance nobody owns yet is an accessory, with an impact record of its own.
    if (Lump_OwnerKind(instance) == 0 && !instance->owner) {
        instance->ownerType = (instance->ownerType & ~0xFFu) | kLumpOwner_Accessory;
    }
    CImpactDetails* details = AccessoryImpactDetails(instance);
    if (hasModel) {
        qv_DynAccessory_Activate(instance);
        qv_DynPool_RecordInsertIntoLevel(instance);
        if (qvPhysicsObject* launched = instance->physicsObject) {
            qv_Physics_SetFrozen(instance, false);
            // Thrown along the vehicle's heading, carried by the vehicle's own motion at that point.
            qvV3 velocity{};
            if (qv_V3_Length(request.direction) > 0.0f) {
                qvV3 unit;
                qv_V3_NormaliseTo(&unit, request.direction);
                qv_V3_MulM34RotationTo(&velocity, unit, body->worldMatrix);
                qv_V3_Scale(&velocity, request.speed);
            }
            qvV3 lever;
            qv_V3_SubTo(&lever, InBodyFrame(body->worldMatrix, at), body->centreOfMass);
            qvV3 carried{};
            if (qv_Physics_GetPointVelocity(&carried, holder, lever) == 0) qv_V3_Add(&velocity, carried);
            qv_Physics_AddLinearVelocityRecursive(launched, 1.0f, 1.0f, velocity);
            qv_Physics_AddAngularVelocityRecursive(launched, 1.0f, 1.0f, request.spin);
        }
        for (QV::Lump* each = instance; each; each = each->NextInSubtree(instance)) each->flags |= QV::Lump::WORLD_DIRTY;
        // left out(content): every lump flagged as spawned: no content text gives lumps a spawned mark or
        // says what reads one.
    }
    // What the object hits from now is charged to the vehicle, unless the accessory does not count.
    if (details) {
        ImpactDetails_RegisterHit(details, instance, &v, nullptr, nullptr, 0.0f, nullptr, -1.0f, 0, 0);
    }
    // left out(game/race): the race's map of accessories, whose entry for the instance would get this vehicle
    // as its owner: the race's text lists the map and nothing reads it, so an entry would change nothing.
    return instance;
}

int SpawnObjectFromPowerUp(CVehicle& v, IStack& s) {
    v.NoteInteraction();
    SpawnRequest request;
    request.type = ReadText(s);
    request.speed = ReadNumber(s, "speed");
    request.direction = ReadVector(s, "direction");
    request.offset = ReadVector(s, "box offset");
    ReadText(s);  // read and not used
    request.outside = ReadBool(s);
    if (s.size() > 0) request.spin = ReadVector(s, "angular velocity");
    if (s.size() > 0) {
        request.rotated = true;
        request.rotation = ReadVector(s, "rotation");
    }
    QV::Lump* instance = SpawnAccessory(v, request);
    if (!instance) return s.return_nil(), 1;
    s.push_qvLump(instance);
    return 1;
}
int ObjectSetTargetAndVelocity(CVehicle& v, IStack& s) {
    v.NoteInteraction();
    ReadLump(s);
    ReadLump(s);
    ReadNumber(s, "speed");
    // left out(game/race): the race's map of steered objects, whose entry for the object would take the
    // target and speed: the race's text lists the map and no text steers an object by it.
    return 0;
}
// The vehicle of the towing chain that takes an object at the point: one behind a vehicle's rear (its
// shape's back along its forward axis) goes on the vehicle it tows, and so on down the chain.
CVehicle* AttachingVehicle(CVehicle& v, const qvV3& point) {
    CVehicle* target = &v;
    for (int step = 0; step < kVehicleTowChainLimit && target->GetTowedVehicle(); ++step) {
        const QV::Lump* lump = target->GetVehicleLump();
        if (!lump || !lump->physicsObject) break;
        if (!(InBodyFrame(lump->physicsObject->worldMatrix, point).z < target->structure.collisionMin.z)) break;
        target = target->GetTowedVehicle();
    }
    return target;
}
int DynamicsAttach(CVehicle& v, IStack& s) {
    v.NoteInteraction();
    QV::Lump* object = ReadLump(s);
    qvPhysicsObject* body = object ? object->physicsObject : nullptr;
    if (!body) return 0;
    const qvV3 at{body->worldMatrix.m[3][0], body->worldMatrix.m[3][1], body->worldMatrix.m[3][2]};
    CVehicle* target = AttachingVehicle(v, at);
    QV::Lump* holder = target->GetVehicleLump();
    if (!holder || !holder->physicsObject) return 0;
    // Out of the world and onto the vehicle's body, with the object's stored joint when it has one.
    qv_Physics_DetachChild(object);
    if (qv_Physics_AttachChild(holder, object, nullptr, nullptr, 0, kQvJointTypeStored) != 0 || !body->joint) return 0;
    if (qvARSessionType* type = Vehicles_GetShared().attachAccessoryType) {
        std::uint8_t item[kVehicleAttachAccessorySize];
        VehicleReplay_PackAttachAccessory(object, body->joint->anchorB, item);
        qv_AR_RecordEvent(type, target, item);
    }
    // left out(game/vehicles): the accessory's impact details marked attached: the impact details' text
    // keeps no attached flag, and nothing reads one.
    // The joint follows the parts it sits on as they crumple. The record stays with the vehicle that
    // holds the joint, whose step moves it.
    auto anchor = std::make_unique<PartAnchor>();
    PartAnchor_Bind(anchor.get(), &target->structure, InBodyFrame(holder->physicsObject->worldMatrix, at), nullptr);
    target->AddAttachmentRecord(object, std::move(anchor));
    return 0;
}
// Takes the object off the body of the vehicle of the towing chain that holds it; false when no vehicle of
// the chain holds it.
bool DetachFromChain(CVehicle& v, QV::Lump* object) {
    const qvPhysicsObject* body = object ? object->physicsObject : nullptr;
    QV::Lump* parent = body ? body->parentLump : nullptr;
    if (!parent) return false;
    bool held = false;
    v.ForEachInTowChain([&](CVehicle* vehicle) { held = held || vehicle->GetVehicleLump() == parent; });
    if (!held) return false;
    // A roll-back past this moment joins the object to the vehicle again.
    VehicleDetachEvent_File(parent, object);
    v.NoteInteraction();
    qv_Physics_DetachChild(object);
    // left out(dynamics): the object's dynamics object marked detached and its delegate told: no dynamics text
    // gives a dynamics object a detached mark or its delegate a slot that hears of one.
    // The piece stays in the world as litter the race tidies away once nobody is near.
    if (ICurrentRace* race = ICurrentRace::Get()) {
        if (CDebrisManager* debris = race->GetDebrisManager())
            debris->Add(CDebrisManager::kStrengthVehiclePart, nullptr, CDefaultDebrisItem::KeyOf(object));
    }
    // What the pieces hit from now on is charged to the vehicle.
    for (QV::Lump* each = object; each; each = each->NextInSubtree(object)) {
        if (CImpactDetails* details = AccessoryImpactDetails(each)) {
            ImpactDetails_RegisterHit(details, each, &v, nullptr, nullptr, 0.0f, nullptr, -1.0f, 0, 0);
        }
    }
    // left out(game/vehicles): the pieces' impact details marked detached from the vehicle: the impact
    // details' text keeps no detached-from-vehicle bit, and nothing reads one.
    return true;
}
int DynamicsDetach(CVehicle& v, IStack& s) {
    v.NoteInteraction();
    DetachFromChain(v, ReadLump(s));
    return 0;
}
int DetachTrailer(CVehicle& v, IStack&) {
    if (CTrailer* trailer = v.GetTowedTrailer()) trailer->Detach();
    return 0;
}
int DynamicsDetachByName(CVehicle& v, IStack& s) {
    const std::string name = ReadText(s);
    // Every attached object of that lump name comes off and counts as detached from now (the records keep
    // mechanics time, which their step compares with).
    std::vector<QV::Lump*> named;
    for (const VehicleAttachmentRecord& record : v.GetAttachmentRecords()) {
        if (record.attached && record.attached->GetName() && name == record.attached->GetName()) named.push_back(record.attached);
    }
    for (QV::Lump* lump : named) {
        DetachFromChain(v, lump);
        v.MarkAttachmentDetached(lump, qv_Time_GetMechanicsMs());
    }
    return 0;
}

// ---- Awards and the player ----

int AwardTimeToPlayer(CVehicle& v, IStack& s) {
    v.NoteInteraction();
    const float seconds = ReadNumber(s, "seconds");
    if (IVehicleOwner* owner = v.GetOwner()) owner->AwardTime(seconds);
    return 0;
}
int AwardCreditsToPlayer(CVehicle& v, IStack& s) {
    v.NoteInteraction();
    const int amount = static_cast<int>(ReadNumber(s, "amount"));
    if (v.GetOwner() && amount > 0) v.GetOwner()->AwardCredits(amount);
    return 0;
}
int PedsShowOnMap(CVehicle& v, IStack&) {
    v.NoteInteraction();
    const IVehicleOwner* owner = v.GetOwner();
    if (!owner || v.IsComputerDriven(true)) return 0;
    // "peds_on_map[" n "]", n the player's local screen index.
    SettingKey key = PedsOnMapPrefix();
    PropKey_AppendInt(key, owner->GetLocalIndex());
    PropKey_AppendText(key, "]");
    GameSetup_WriteBool(key, true);
    return 0;
}
int PerformRecover(CVehicle& v, IStack&) {
    v.NoteInteraction();
    v.GetRecoveryController().RequestRecovery();
    return 0;
}
int SetCollisionEffect(CVehicle& v, IStack& s) {
    VehicleScriptState& state = v.ScriptState();
    state.collisionEffect = ReadText(s);
    state.collisionEffectNumber = ReadNumber(s, "number");
    qv_VFX_GetEffect(state.collisionEffect.c_str(), 0);
    return 0;
}
int EjectDriver(CVehicle& v, IStack& s) {
    v.NoteInteraction();
    const float up = ReadNumber(s, "number");
    const float forward = ReadNumber(s, "number");
    v.EjectDriverFigures(up, forward);
    return 0;
}
int SetAudioTurboLevel(CVehicle& v, IStack& s) {
    const float level = ReadNumber(s, "level");
    v.GetRig().GetControl("TURBO")->SetFloat(level);
    return 0;
}
int SetEngineAudioLimiter(CVehicle& v, IStack&) {
    // The rig hands the command to every attachment, last first; only the engine sounds act on it.
    v.GetRig().SendCommand("setlimiter");
    return 0;
}
int AwardCollectible(CVehicle& v, IStack& s) {
    v.NoteInteraction();
    const std::string name = ReadText(s);
    IVehicleOwner* owner = v.GetOwner();
    if (owner && owner->GetPlayerKind() == kVehiclePlayer_LocalHuman) owner->OnCollectible(name);
    return 0;
}
int AwardUpgradeToken(CVehicle& v, IStack&) {
    v.NoteInteraction();
    IVehicleOwner* owner = v.GetOwner();
    if (!owner || owner->GetPlayerKind() != kVehiclePlayer_LocalHuman) return 0;
    owner->AnnounceBonus(kQvUpgradeTokenText, kQvUpgradeTokenAnnouncement);
    const SettingKey& earned = SettingKeys::triad_tokens_earned();
    GameSetup_WriteS32(earned, GameSetup_ReadS32(earned) + 1);
    return 0;
}
int CancelRecovery(CVehicle& v, IStack&) {
    v.GetRecoveryController().RequestCancel();
    return 0;
}
int SetPaintJob(CVehicle& v, IStack& s) {
    v.NoteInteraction();
    const std::string name = ReadText(s);
    v.OverrideParameter(static_cast<float>(v.GetPaintJobIndex(name)), kVehicleParam_PaintJob, v.GetCurrentParameterRecorder());
    return 0;
}
int UnsetPaintJob(CVehicle& v, IStack&) {
    v.NoteInteraction();
    if (IParameterChangeRecorder* recorder = v.GetCurrentParameterRecorder()) {
        v.EndParameterChange(kVehicleParam_PaintJob, kQvSetMode, recorder);
    }
    return 0;
}
int SetFrozen(CVehicle& v, IStack& s) {
    v.SetFlag(kVehicleFlag_Frozen, ReadOptionalBool(s, false));
    return 0;
}
int Concuss(CVehicle& v, IStack& s) {
    const float seconds = ReadNumber(s, "seconds");
    // A computer opponent's driver stays concussed until now + seconds, unless it already is for longer.
    if (IAIVehicleDriver* driver = v.ComputerDriver()) driver->StunFor(seconds);
    return 0;
}
int TriggerOilSpill(CVehicle& v, IStack& s) {
    qvV3 offset{};
    // The offset is there only with more than two arguments (three numbers or a vector and the amount).
    if (s.size() > 2) offset = ReadVector(s, "offset");
    // The amount is read so that a bad one is refused; the pool's size and growth are the decals' own.
    if (s.size() > 0) (void)ReadNumber(s, "amount");
    // A script's spill stays where it lands.
    v.SpillOil(offset, false);
    return 0;
}
int SetRepairNagSuppression(CVehicle& v, IStack& s) {
    v.ScriptState().repairNagSuppressed = ReadBool(s);
    return 0;
}
int SetRecoverNagSuppression(CVehicle& v, IStack& s) {
    v.ScriptState().recoverNagSuppressed = ReadBool(s);
    return 0;
}
int SetSuperOffensiveFlag(CVehicle& v, IStack&) {
    v.ScriptState().superOffensive = true;
    return 0;
}
int ClearSuperOffensiveFlag(CVehicle& v, IStack&) {
    v.ScriptState().superOffensive = false;
    return 0;
}
int SyncRecoveryPosition(CVehicle& v, IStack&) {
    v.SyncRecoveryPosition();
    return 0;
}

using VehicleMethod = int (CVehicle::*)(IStack&);
struct OtherRow {
    std::string_view name;
    VehicleMethod method;
};

#define QV_VEHICLE_METHOD(Name, Function) OtherRow{Name, &CVehicle::LuaMethod<&Function>}
constexpr std::array<OtherRow, kVehicleLuaOtherMethodCount> kOtherRows = {{
    QV_VEHICLE_METHOD("QueryImpSupport", QueryImpSupport),
    QV_VEHICLE_METHOD("GetLump", GetLump),
    QV_VEHICLE_METHOD("GetDynamics", GetDynamics),
    QV_VEHICLE_METHOD("GetDriver", GetDriver),
    QV_VEHICLE_METHOD("SetLastHitBy", SetLastHitBy),
    QV_VEHICLE_METHOD("AwardPowerup", AwardPowerup),
    QV_VEHICLE_METHOD("RevokePowerup", RevokePowerup),
    QV_VEHICLE_METHOD("DeterministicRandom", DeterministicRandom),
    QV_VEHICLE_METHOD("AddAttachment", AddAttachment),
    QV_VEHICLE_METHOD("AddWheelModule", AddWheelModule),
    QV_VEHICLE_METHOD("GetNumberOfWheelsOnGround", GetNumberOfWheelsOnGround),
    QV_VEHICLE_METHOD("ModifyTRIAD", ModifyTRIAD),
    QV_VEHICLE_METHOD("FlapEverythingOpen", FlapEverythingOpen),
    QV_VEHICLE_METHOD("FlapEverythingOpenAround", FlapEverythingOpenAround),
    QV_VEHICLE_METHOD("FlapEverythingClosed", FlapEverythingClosed),
    QV_VEHICLE_METHOD("FlapEverythingToggle", FlapEverythingToggle),
    QV_VEHICLE_METHOD("DetachEverything", DetachEverything),
    QV_VEHICLE_METHOD("DetachEverythingAround", DetachEverythingAround),
    QV_VEHICLE_METHOD("SmashEverything", SmashEverything),
    QV_VEHICLE_METHOD("SmashEverythingAround", SmashEverythingAround),
    QV_VEHICLE_METHOD("CauseRandomSystemsDamage", CauseRandomSystemsDamage),
    QV_VEHICLE_METHOD("CauseRandomBodyworkDamage", CauseRandomBodyworkDamage),
    QV_VEHICLE_METHOD("WholeBodyDeformation_Banana", WholeBodyDeformationBanana),
    QV_VEHICLE_METHOD("WholeBodyDeformation_Twister", WholeBodyDeformationTwister),
    QV_VEHICLE_METHOD("WholeBodyDeformation_ProgressiveConcertina", ProgressiveConcertina),
    QV_VEHICLE_METHOD("WholeBodyDeformation_TotalConcertina", TotalConcertina),
    QV_VEHICLE_METHOD("ActionCamIncident", ActionCamIncident),
    QV_VEHICLE_METHOD("SplitInTwo", SplitInTwo),
    QV_VEHICLE_METHOD("HasBeenThrownThroughTheAir", HasBeenThrownThroughTheAir),
    QV_VEHICLE_METHOD("GamePadVibrate", GamePadVibrate),
    QV_VEHICLE_METHOD("MakeCameraShake", MakeCameraShake),
    QV_VEHICLE_METHOD("CauseWheelDamage", CauseWheelDamage),
    QV_VEHICLE_METHOD("CauseWheelDamageAround", CauseWheelDamageAround),
    QV_VEHICLE_METHOD("RepairWheelDamage", RepairWheelDamage),
    QV_VEHICLE_METHOD("set_force_hand_brake", SetForceHandBrake),
    QV_VEHICLE_METHOD("GetGamesRulesPlayer", GetGamesRulesPlayer),
    QV_VEHICLE_METHOD("ForceRecovery", ForceRecovery),
    QV_VEHICLE_METHOD("GetPowerups", GetPowerups),
    QV_VEHICLE_METHOD("InstantRepair", InstantRepair),
    QV_VEHICLE_METHOD("SetUnderwaterAbility", SetUnderwaterAbility),
    QV_VEHICLE_METHOD("SpawnObjectFromPowerUp", SpawnObjectFromPowerUp),
    QV_VEHICLE_METHOD("ObjectSetTargetAndVelocity", ObjectSetTargetAndVelocity),
    QV_VEHICLE_METHOD("DynamicsAttach", DynamicsAttach),
    QV_VEHICLE_METHOD("DynamicsDetach", DynamicsDetach),
    QV_VEHICLE_METHOD("DetachTrailer", DetachTrailer),
    QV_VEHICLE_METHOD("DynamicsDetachByName", DynamicsDetachByName),
    QV_VEHICLE_METHOD("AwardTimeToPlayer", AwardTimeToPlayer),
    QV_VEHICLE_METHOD("AwardCreditsToPlayer", AwardCreditsToPlayer),
    QV_VEHICLE_METHOD("PedsShowOnMap", PedsShowOnMap),
    QV_VEHICLE_METHOD("PerformRecover", PerformRecover),
    QV_VEHICLE_METHOD("SetCollisionEffect", SetCollisionEffect),
    QV_VEHICLE_METHOD("remove_all_powerups", RemoveAllPowerups),
    QV_VEHICLE_METHOD("eject_driver", EjectDriver),
    QV_VEHICLE_METHOD("GetDriverLump", GetDriverLump),
    QV_VEHICLE_METHOD("GetDriverHeadPosition", GetDriverHeadPosition),
    QV_VEHICLE_METHOD("SetAudioTurboLevel", SetAudioTurboLevel),
    QV_VEHICLE_METHOD("SetEngineAudioLimiter", SetEngineAudioLimiter),
    QV_VEHICLE_METHOD("AwardPowerupFromGiftTier", AwardPowerupFromGiftTier),
    QV_VEHICLE_METHOD("GetIsAI", GetIsAI),
    QV_VEHICLE_METHOD("GetIsCop", GetIsCop),
    QV_VEHICLE_METHOD("AwardCollectible", AwardCollectible),
    QV_VEHICLE_METHOD("AwardUpgradeToken", AwardUpgradeToken),
    QV_VEHICLE_METHOD("CancelRecovery", CancelRecovery),
    QV_VEHICLE_METHOD("SetPaintJob", SetPaintJob),
    QV_VEHICLE_METHOD("UnsetPaintJob", UnsetPaintJob),
    QV_VEHICLE_METHOD("SetFrozen", SetFrozen),
    QV_VEHICLE_METHOD("Concuss", Concuss),
    QV_VEHICLE_METHOD("TriggerOilSpill", TriggerOilSpill),
    QV_VEHICLE_METHOD("IsWasted", IsWasted),
    QV_VEHICLE_METHOD("GetName", GetName),
    QV_VEHICLE_METHOD("AreWeEligibleForRecover", AreWeEligibleForRecover),
    QV_VEHICLE_METHOD("GetHealth", GetHealth),
    QV_VEHICLE_METHOD("GetWastedLevel", GetWastedLevel),
    QV_VEHICLE_METHOD("IsHUDShowingDamage", IsHUDShowingDamage),
    QV_VEHICLE_METHOD("SetRepairNagSuppression", SetRepairNagSuppression),
    QV_VEHICLE_METHOD("SetRecoverNagSuppression", SetRecoverNagSuppression),
    QV_VEHICLE_METHOD("GetNumberOfPowerups", GetNumberOfPowerups),
    QV_VEHICLE_METHOD("GetHudHandler", GetHudHandler),
    QV_VEHICLE_METHOD("SetSuperOffensiveFlag", SetSuperOffensiveFlag),
    QV_VEHICLE_METHOD("ClearSuperOffensiveFlag", ClearSuperOffensiveFlag),
    QV_VEHICLE_METHOD("GetId", GetId),
    QV_VEHICLE_METHOD("CheckIsntSelf", CheckIsntSelf),
    QV_VEHICLE_METHOD("SyncRecoveryPosition", SyncRecoveryPosition),
}};
#undef QV_VEHICLE_METHOD

constexpr bool RowsFollowTheNames() {
    for (std::size_t i = 0; i < kOtherRows.size(); ++i) {
        if (kOtherRows[i].name != kVehicleLuaOtherMethodNames[i]) return false;
    }
    return true;
}
static_assert(RowsFollowTheNames(), "the method rows and the name table must agree row by row");

// The whole table, null-terminated: the tuning rows (their names live in the handling table), then ours.
template <std::size_t... Row>
std::array<QV::LuaClassMethod<CVehicle>, kVehicleLuaMethodCount + 1> BuildMethodTable(std::index_sequence<Row...>) {
    std::array<QV::LuaClassMethod<CVehicle>, kVehicleLuaMethodCount + 1> table{{
        {kQvHandlingMethods[Row].name, &CVehicle::LuaTuningMethod<static_cast<int>(Row)>}...,
    }};
    for (std::size_t i = 0; i < kOtherRows.size(); ++i) {
        table[kQvHandlingMethodCount + i] = {kOtherRows[i].name.data(), kOtherRows[i].method};
    }
    table[kVehicleLuaMethodCount] = {nullptr, nullptr};
    return table;
}

const std::array<QV::LuaClassMethod<CVehicle>, kVehicleLuaMethodCount + 1>& MethodTable() {
    static const auto table = BuildMethodTable(std::make_index_sequence<kQvHandlingMethodCount>());
    return table;
}

}  // namespace

void CVehicle::WastedFlapPass() {
    if (IsWrecked() || qv_AR_IsPlayingBack()) return;
    const CGameParameters* game = GameParameters_Current();
    if (!game) return;
    ToggleFlapsDownChain(*this, kVehicleFullDamageStrength, 1, game->Damage_StandardJointLevelFlapsPowerup);
}

static_assert(kQvHandlingMethodCount + kVehicleLuaOtherMethodCount == kVehicleLuaMethodCount);

const QV::LuaClassMethod<CVehicle>* const CVehicle::kLuaMethods = MethodTable().data();

void CVehicle::AddScriptAttachment(const char* class_name, const char* text, bool wheels_module) {
    QV::LumpContext context;
    context.imageTag = Config_GetVramProfileInt("cars");
    qvDynRigAttachmentArgs args{text, &context};
    if (wheels_module) {
        qvIDynWheelsModule* module = nullptr;
        // A module needs the wheels; a class that is no wheels module creates nothing.
        if (m_wheelsAttachment && qv_ClassFactory_CreateWheelsModule(module, class_name, &args)) {
            m_wheelsAttachment->AddModule(module);
        }
        return;
    }
    AdoptAttachment(m_rig.CreateAttachment(class_name, &args));
}
