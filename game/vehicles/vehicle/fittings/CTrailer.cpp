/*
 * Runs a trailer's coupling from both ends: the trailer's CTrailer and the CVehicle methods at the
 * bottom that keep the tower's side of the link. Each step, Update first serves a requested
 * detach, then checks the hitch's candidate and couples or refuses it. AttachAt and DetachAt
 * mirror each other, and the load and lent multipliers kept in between tell the detach what to
 * undo. The two ends must agree: m_towing here names the tower, and the tower's m_towedTrailer
 * names this coupling. Coupling and damage delays run on the game clock, refusal announcements on
 * the frame clock.
 */
#include "game/vehicles/vehicle/fittings/CTrailer.h"

#include <cmath>
#include <string>

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/simple/qv_DynSimpleObject.h"
#include "engine/dynamics/vehicle/qv_DynVehicle.h"
#include "engine/dynamics/wheels/qv_DynWheelsAttachment.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/scripting/stack/qv_LuaGlobalPath.h"
#include "game/core/powerups/IPowerupServices.h"
#include "engine/scripting/state/qv_XMLScriptContext.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/text/qv_StringCase.h"
#include "engine/system/time/qv_Time.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/tuning/CGameParameters.h"
#include "game/tuning/CVehicleCharacteristics.h"
#include "game/vehicles/damage/CrashSounds.h"
#include "game/vehicles/damage/ImpactDetails.h"
#include "game/vehicles/handling/CTowingVehicleParameterChangeRecorder.h"
#include "game/tuning/VehicleParameterNames.h"
#include "game/vehicles/structure/model/CCarStructure.h"
#include "game/vehicles/structure/model/CVehiclePart.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "game/vehicles/car/IVehicleOwner.h"
#include "game/vehicles/car/VehicleShared.h"

namespace {

// The towing multipliers go on these parameters: power, traction, and the steer speed on both of its.
constexpr int kQvParamSteerSpeed1 = 5;
constexpr int kQvParamSteerSpeed2 = 6;
constexpr int kQvParamTractionFactor = 26;
constexpr int kQvParamPowerMultiplier = 95;
constexpr float kQvCameraDistanceScale = 0.01f;
// This value and the next apply only while there are no current game parameters; otherwise the
// parameters' own delays are used, even when they are zero.
constexpr int kQvReHitchDelayDefaultMs = 1000;
constexpr int kQvProtectionWindowDefaultMs = 1500;
// The trailer's crash-sound category and its three sub-types.
constexpr int kQvTrailerSoundCategory = 20;
constexpr int kQvTrailerSoundConnect = 0;
constexpr int kQvTrailerSoundDisconnect = 1;
constexpr int kQvTrailerSoundCantConnect = 2;

// The hitches' clock: the replay's time while one plays back, else the steps' (mechanics time), where the
// trailers hitch and come loose.
std::int32_t GameNowMs() { return qv_AR_IsPlayingBack() ? qv_Time_GetFrameTimeMs() : qv_Time_GetMechanicsMs(); }

// The owner is part of the test because Announce calls through GetOwner without checking it again.
bool IsLocalHuman(const CVehicle* vehicle) {
    return vehicle && vehicle->GetPlayerKind() == kVehiclePlayer_LocalHuman && vehicle->GetOwner();
}

void Announce(CVehicle* vehicle, const char* text, int kind) {
    if (IsLocalHuman(vehicle)) vehicle->GetOwner()->AnnounceBonus(text, kind);
}

// Changes the shown bit alone and leaves the lump's other flags. The lump must not be null, which
// holds for the leg lists because CollectHitchLumps stores only lumps it found.
void SetShown(QV::Lump* lump, bool shown) {
    if (shown) lump->flags |= kVehicleLumpShownFlag;
    else lump->flags &= ~kVehicleLumpShownFlag;
}

// A name that becomes one step of a Lua module path: a plain folder name without a module separator.
bool IsModuleStep(const std::string& name) { return VehicleSetup_IsFolderName(name) && name.find('.') == std::string::npos; }

// A number field of the table on the top of the stack, 0 when it is not a number.
float NumberField(lua_State* L, const char* key) {
    // The field is pushed above the table and popped again, so the table is back on top for the
    // next key. The type test is strict: a numeric string such as "5" reads as 0, as do infinity
    // and NaN.
    lua_getfield(L, -1, key);
    const float value = lua_type(L, -1) == LUA_TNUMBER ? static_cast<float>(lua_tonumber(L, -1)) : 0.0f;
    lua_pop(L, 1);
    return std::isfinite(value) ? value : 0.0f;
}

}  // namespace

// Without an owner the coupling stays inert: it collects no legs, and every attach or hitch
// attempt returns early. With one, HangOnHitch sets the vehicle's m_ownTrailer while the
// constructor is still running.
CTrailer::CTrailer(CVehicle* owner) : m_owner(owner) {
    m_identifier = Vehicles_GetShared().trailerCounter++;
    CollectHitchLumps();
    if (m_owner) m_owner->HangOnHitch(this);
}

// Detach works on the owner's hitch, body and structure and on the tower, so both vehicles must
// still be usable when a coupled trailer's coupling is destroyed.
CTrailer::~CTrailer() {
    if (m_towing) Detach();
}

// ---- Legs ----------------------------------------------------------------------------------------------

void CTrailer::CollectHitchLumps() {
    // Emptying both lists first lets the legs be collected again without duplicates.
    m_legsUp.clear();
    m_legsDown.clear();
    if (!m_owner) return;
    CCarStructure& structure = m_owner->structure;
    for (CVehiclePart* part : structure.partLists[kCarStructureList_PreOrder].parts) {
        // Pairs each list of names with the vector its lumps go into, by reference, so one loop
        // serves both directions.
        const struct {
            const std::vector<std::string>& names;
            std::vector<QV::Lump*>& into;
        } lists[] = {{part->parameters.TrailerLegs_Down, m_legsDown}, {part->parameters.TrailerLegs_Up, m_legsUp}};
        for (const auto& list : lists) {
            for (const std::string& name : list.names) {
                // The search starts at the part's own lump, so equal names under different parts
                // stay apart. A part without a lump ends in the same log line as a name that isn't
                // found.
                QV::Lump* lump = part->lump ? QV::Lump::FindByName(part->lump, name.c_str()) : nullptr;
                if (!lump) {
                    qv_Log("%s: Can't find lump called %s in part %s", structure.name.c_str(), name.c_str(),
                           part->name.c_str());
                    continue;
                }
                list.into.push_back(lump);
            }
        }
    }
}

void CTrailer::ShowLegs(bool hitched) {
    for (QV::Lump* lump : m_legsUp) SetShown(lump, hitched);
    for (QV::Lump* lump : m_legsDown) SetShown(lump, !hitched);
}

// ---- The step ------------------------------------------------------------------------------------------

void CTrailer::Update() {
    // The detach goes first because it stamps the detach time: with the default delay, the hitch
    // attempt in the same step can't couple the trailer straight back.
    DetachIfRequested();
    TryHitch();
}

void CTrailer::DetachIfRequested() {
    if (!m_detachRequested) return;
    // Cleared before the attempt, so a detach that fails is not tried again until someone requests
    // it anew.
    m_detachRequested = 0;
    Detach();
}

void CTrailer::PlayTrailerSound(int sub_type, CVehicle* source, float volume) {
    if (!m_owner) return;
    // The sound comes from the trailer's own crash sounds but is placed at the other vehicle's
    // body; without a source or body it is played with no lump.
    const qvDynSimpleObject* body = source ? source->GetBody() : nullptr;
    CrashSounds_PlayAtLump(&m_owner->structure.crashSounds, 0.0f, kQvTrailerSoundCategory, sub_type,
                           body ? body->lump : nullptr, volume, 1.0f);
}

void CTrailer::TryHitch() { TryHitchAt(GameNowMs(), qv_Time_GetFrameTimeMs()); }

void CTrailer::TryHitchAt(std::int32_t game_ms, std::int32_t frame_ms) {
    if (!m_owner) return;
    CVehicle* candidate = nullptr;
    std::uint8_t hold = 0;
    // A true return must come with a candidate, since the pointer is used below without a check.
    if (!m_owner->GetHitch().TakeCandidate(&candidate, &hold)) return;
    // The collisions offer only a free hitch; one that is coupled by now keeps its tower.
    if (m_towing) return;
    // Inside the delay the candidate is passed over silently, with neither a refusal text nor a
    // sound.
    if (Trailer_IsReHitchDelayActive(this, game_ms)) return;
    const std::uint32_t mine = m_owner->GetHitch().mask;
    // One shared bit is enough: masks 0110 and 0100 share 0100 and couple, while 0110 and 1001
    // share nothing and are refused. The multipliers are lent unless the trailer's whole mask
    // equals kVehicleHitchNoModifiers.
    if (mine & candidate->GetHitch().mask) {
        PlayTrailerSound(kQvTrailerSoundConnect, candidate, 1.0f);
        // left out(game/powerups): the refresh of the towing vehicle's current powerups (no powerup text says
        // what refreshing an instance does).
        if (AttachAt(candidate, hold != 0, mine != kVehicleHitchNoModifiers, game_ms)) {
            Announce(candidate, kTrailerHitchGoodText, kTrailerAnnounceGood);
        }
        return;
    }
    // After a refusal announced at 10000, one at 13000 stays silent (3000 < 3001) and one at 13001
    // is heard. Only announced refusals move the stamp, so steady contact can't keep postponing
    // the next announcement.
    if (frame_ms - m_lastRefusalTime < kTrailerRefusalIntervalMs) return;
    m_lastRefusalTime = frame_ms;
    Announce(candidate, kTrailerHitchBadText, kTrailerAnnounceBad);
    PlayTrailerSound(kQvTrailerSoundCantConnect, candidate, 1.0f);
}

// The end of the delay is inclusive: with 1000 ms and a detach at 5000, hitching is still blocked
// at 6000 and free at 6001. A trailer that has never been detached counts from time 0.
bool Trailer_IsReHitchDelayActive(const CTrailer* trailer, std::int32_t game_ms) {
    QV_ASSERT_MSG(trailer, "Trailer_IsReHitchDelayActive needs its trailer");
    const CGameParameters* game = GameParameters_Current();
    const std::int32_t delay = game ? game->MinTimeBeforeTrailerRehitch : kQvReHitchDelayDefaultMs;
    return delay >= game_ms - trailer->GetLastDetachTime();
}

bool CTrailer::IsTooSoon() const { return IsTooSoonAt(GameNowMs()); }

namespace {

// Read anew on each question, so a changed parameter also applies to a window already running.
std::int32_t ProtectionWindowMs() {
    const CGameParameters* game = GameParameters_Current();
    return game ? game->TrailerUnhitchDamageProtectionWindow : kQvProtectionWindowDefaultMs;
}

}  // namespace

// Counts from the last detach alone, whereas ProtectsAgainst counts from the last attach or
// detach.
bool CTrailer::IsTooSoonAt(std::int32_t game_ms) const { return game_ms - m_lastDetachTime <= ProtectionWindowMs(); }

// Null is turned away first because m_towing is null while uncoupled and would otherwise match it.
// With a window of 1500 ms, a coupling made at 2000 protects the pair up to and including 3500.
bool CTrailer::ProtectsAgainst(const CVehicle* other, std::int32_t game_ms) const {
    if (!other || (other != m_towing && other != m_lastTowing)) return false;
    return game_ms - m_lastChangeTime <= ProtectionWindowMs();
}

// The times are kept by the trailer's coupling and either vehicle may be the trailer, so the pair
// is asked in both orders at one clock reading.
bool Trailer_HitchProtects(const CVehicle* a, const CVehicle* b) {
    if (!a || !b) return false;
    const std::int32_t now = GameNowMs();
    const CTrailer* first = a->GetTrailer();
    const CTrailer* second = b->GetTrailer();
    return (first && first->ProtectsAgainst(b, now)) || (second && second->ProtectsAgainst(a, now));
}

bool CVehicle::HitchProtects(const CVehicle* other) const { return Trailer_HitchProtects(this, other); }

// ---- Coupling ------------------------------------------------------------------------------------------

float CTrailer::ComputeLoad(float centre_z, float axle_z, float hitch_z, float mass) {
    // Example: centre at 1, axle at 0, hitch at 4 and a mass of 2000 give 1 x 2000 / 4 = 500 on
    // the hitch.
    const float lever = hitch_z - axle_z;
    // Written as a negated comparison so that a NaN position also gives 0.
    if (!(centre_z > axle_z) || lever == 0.0f) return 0.0f;
    const float load = (centre_z - axle_z) * mass / lever;
    return std::isfinite(load) ? load : 0.0f;
}

// If A tows B and B tows C, hitching A behind C is refused, because C turns up in the walk from A.
// The walk visits the whole chain, so the lambda must keep an earlier match. Needs an owner, which
// AttachAt checks first.
bool CTrailer::WouldMakeLoop(const CVehicle* towing) const {
    bool loop = towing == m_owner;
    m_owner->ForEachInTowChain([&](CVehicle* down) { loop = loop || down == towing; });
    return loop;
}

void CTrailer::ComputeLoadOnto(CVehicle* towing) {
    QV_ASSERT_MSG(towing, "ComputeLoadOnto needs its towing");
    // The load's place is the tower's hitch, while its size below is worked out from the trailer's
    // own points. Point and zero load are set before the early return, so a trailer without wheels
    // or a body leaves no value from an earlier tower.
    m_loadPoint = towing->GetHitch().GetVehiclePoint();
    m_load = 0.0f;
    m_loadComputed = 1;
    const qvDynSimpleObject* body = m_owner->GetBody();
    const qvDynWheelsAttachment* wheels = m_owner->GetWheelsAttachment();
    const qvDynVehicle* dyn = wheels ? wheels->GetVehicle() : nullptr;
    // A trailer without wheels rests nothing on an axle: all its weight stays its own.
    if (!body || !dyn) return;
    // The axle lies midway between the first two wheels: 1.2 and 1.4 give 1.3.
    const float axle = (dyn->wheels[0].position.z + dyn->wheels[1].position.z) * 0.5f;
    m_load = ComputeLoad(body->centreOfMass.z, axle, m_owner->GetHitch().GetVehiclePoint().z, body->mass);
}

void CTrailer::LendModifiers(CVehicle* towing) {
    QV_ASSERT_MSG(towing, "LendModifiers needs its towing");
    const CVehicleCharacteristics* traits = towing->structure.characteristics.get();
    IParameterChangeRecorder* recorder = &CTowingVehicleParameterChangeRecorder::Instance();
    // The multipliers are kept as members so that WithdrawModifiers ends exactly the changes made
    // here, without asking the characteristics again. Zero means not lent, and so does a tower
    // without characteristics.
    m_power = traits ? traits->TowingPowerMultiplier : 0.0f;
    m_traction = traits ? traits->TowingTractionMultiplier : 0.0f;
    m_steerSpeed = traits ? traits->TowingSteerSpeedMultiplier : 0.0f;
    if (m_power != 0.0f) towing->MultiplyParameter(m_power, kQvParamPowerMultiplier, recorder);
    if (m_traction != 0.0f) towing->MultiplyParameter(m_traction, kQvParamTractionFactor, recorder);
    if (m_steerSpeed != 0.0f) {
        towing->MultiplyParameter(m_steerSpeed, kQvParamSteerSpeed1, recorder);
        towing->MultiplyParameter(m_steerSpeed, kQvParamSteerSpeed2, recorder);
    }
}

// Must use the same recorder and the same zero tests as LendModifiers. With power 1.5, traction 0
// and steer speed 0.8 it ends the power change and both steer-speed changes and leaves traction
// alone. Zeroing the members makes a second call do nothing.
void CTrailer::WithdrawModifiers(CVehicle* towing) {
    IParameterChangeRecorder* recorder = &CTowingVehicleParameterChangeRecorder::Instance();
    const auto withdraw = [&](int index) {
        recorder->ForgetChange(index, kQvParameterChangeScale, towing);
        towing->EndParameterChange(index, kQvParameterChangeScale, recorder);
    };
    if (m_power != 0.0f) withdraw(kQvParamPowerMultiplier);
    if (m_traction != 0.0f) withdraw(kQvParamTractionFactor);
    if (m_steerSpeed != 0.0f) {
        withdraw(kQvParamSteerSpeed1);
        withdraw(kQvParamSteerSpeed2);
    }
    m_power = m_traction = m_steerSpeed = 0.0f;
}

void CTrailer::CopyAppearance(CVehicle* towing) {
    QV_ASSERT_MSG(towing, "CopyAppearance needs its towing");
    m_owner->ApplySkin(towing->GetSkinName());
    if (towing->IsWallClimber() != m_owner->IsWallClimber()) m_owner->SetWallClimber(towing->IsWallClimber());
    // The ability halves the body's water value when it comes on: only a change is passed on.
    const bool underwater = towing->HasFlag(kVehicleFlag_UnderwaterAbility);
    if (underwater != m_owner->HasFlag(kVehicleFlag_UnderwaterAbility)) m_owner->SetUnderwaterAbility(underwater);
}

// Goes back to fixed defaults, not to the skin or abilities the trailer had before it was coupled.
void CTrailer::ResetAppearance() {
    m_owner->ApplySkin("default");
    m_owner->SetWallClimber(false);
    if (m_owner->HasFlag(kVehicleFlag_UnderwaterAbility)) m_owner->SetUnderwaterAbility(false);
}

bool CTrailer::Attach(CVehicle* towing, bool hold, bool apply_modifiers) {
    return AttachAt(towing, hold, apply_modifiers, GameNowMs());
}

bool CTrailer::AttachAt(CVehicle* towing, bool hold, bool apply_modifiers, std::int32_t game_ms) {
    if (!m_owner || !towing) return false;
    // Tested before either vehicle drops its present partner, so a refused loop leaves existing
    // couplings as they were.
    if (WouldMakeLoop(towing)) {
        qv_Log("%s: refusing hitch that would make a towing loop", m_owner->GetVehicleName().c_str());
        return false;
    }
    // Returning early keeps a repeated attach from adding the load or lending the multipliers a
    // second time.
    if (m_towing == towing) return true;
    // A tower takes one trailer: the one it tows lets go first.
    if (CTrailer* previous = towing->GetTowedTrailer(); previous && !previous->DetachAt(game_ms)) return false;
    if (m_towing && !DetachAt(game_ms)) return false;
    // Set before HitchAsTower, which accepts only a coupling that already names it as the tower;
    // taken back if the tower refuses.
    m_towing = towing;
    ComputeLoadOnto(towing);
    if (!towing->HitchAsTower(this)) {
        m_towing = nullptr;
        return false;
    }
    // Only the change time moves: coupling opens the damage protection between the two vehicles
    // but leaves the re-hitch delay and IsTooSoon alone.
    m_lastChangeTime = game_ms;
    m_owner->GetHitch().Couple(towing->GetHitch(), hold);
    ImpactDetails_RegisterHit(m_owner->GetImpactDetails(), m_owner->GetVehicleLump(), towing, nullptr, nullptr, 0.0f,
                              nullptr, -1.0f, hold ? 1 : 0, 0);
    CopyAppearance(towing);
    if (m_load != 0.0f) towing->AddMassPoint(m_load, m_loadPoint);
    // When nothing is lent the members are zeroed, so the later detach doesn't end changes that
    // were never made.
    if (apply_modifiers) {
        LendModifiers(towing);
    } else {
        m_power = m_traction = m_steerSpeed = 0.0f;
    }
    ShowLegs(true);
    m_owner->SetStructureShown(false);
    // left out(game/vehicles): the towing vehicle's impact record stamped and its pending mark cleared unless
    // a global hold is set: no impact-record text describes a pending mark or says which time is stamped.
    return true;
}

void CTrailer::GiveDetachVelocity(CVehicle* towing) {
    QV_ASSERT_MSG(towing, "GiveDetachVelocity needs its towing");
    qvDynSimpleObject* body = m_owner->GetBody();
    const qvDynSimpleObject* from = towing->GetBody();
    if (!body || !from) return;
    // The kick is measured along the tower's axes, not the trailer's. With the fallback values, a
    // level tower moving at 20 along its forward axis leaves the trailer with 18 forward and 2
    // upward, pushed up and back from the tower.
    const CGameParameters* game = GameParameters_Current();
    const float lift = game ? game->Trailer_DehitchKickoff_Y : 2.0f;
    const float forward = game ? game->Trailer_DehitchKickoff_Z : -2.0f;
    qvM34 world{};
    towing->GetMatrix(&world);
    const qvV3 up{world.m[1][0], world.m[1][1], world.m[1][2]};
    const qvV3 ahead{world.m[2][0], world.m[2][1], world.m[2][2]};
    body->velocity = {from->velocity.x + up.x * lift + ahead.x * forward, from->velocity.y + up.y * lift + ahead.y * forward,
                      from->velocity.z + up.z * lift + ahead.z * forward};
    // Taking over the tower's spin lets the two part without a sudden difference in rotation.
    body->omega = from->omega;
}

bool CTrailer::Detach() { return DetachAt(GameNowMs()); }

bool CTrailer::DetachAt(std::int32_t game_ms) {
    // The flag turns away a second detach started by one of the calls below while this one is
    // still running.
    if (m_detaching || !m_towing) return false;
    m_detaching = 1;
    // Kept locally because m_towing is cleared partway through, while the last tower is recorded
    // after that.
    CVehicle* towing = m_towing;
    // left out(game/powerups): the towing vehicle's current powerups refreshed (the instances whose type asks
    // for it applied again): no powerup text says which type asks for it or what applying again does.
    if (towing->GetTowedTrailer() != this) {
        // A tower that names another coupling, or none, is left untouched; the flag must be
        // lowered here too, or every later detach would fail.
        m_detaching = 0;
        return false;
    }
    // Comes after the check above because it clears the very pointer that check reads.
    towing->Unhitch();
    // The trailer came off: the towing vehicle's powerups that last only while it tows expire.
    if (IPowerupHolder* powerups = towing->GetPowerupHolder()) powerups->DropTrailerPowerups();
    m_owner->GetHitch().Release();
    GiveDetachVelocity(towing);
    Announce(towing, kTrailerHitchDetachText, kTrailerAnnounceDetach);
    PlayTrailerSound(kQvTrailerSoundDisconnect, towing, 1.0f);
    if (m_load != 0.0f) towing->SetMassPointWeight(m_load, m_loadPoint);
    WithdrawModifiers(towing);
    m_previousTowing = towing;
    ImpactDetails_RegisterHit(m_owner->GetImpactDetails(), m_owner->GetVehicleLump(), m_previousTowing, nullptr, nullptr,
                              0.0f, nullptr, -1.0f, 0, 0);
    m_towing = nullptr;
    m_load = 0.0f;
    m_loadComputed = 0;
    m_detaching = 0;
    // The detach time drives the re-hitch delay and IsTooSoon, the change time ProtectsAgainst.
    // Since m_towing is null by now, m_lastTowing is what keeps the protection alive against the
    // vehicle just let go.
    m_lastDetachTime = game_ms;
    m_lastChangeTime = game_ms;
    m_lastTowing = towing;
    ResetAppearance();
    ShowLegs(false);
    m_owner->SetStructureShown(true);
    // left out(game/vehicles): the previous towing vehicle's pending impact mark cleared, which no
    // impact-record text describes (see Attach).
    m_previousTowing = nullptr;
    return true;
}

// ---- Camera --------------------------------------------------------------------------------------------

void CTrailer::LoadCameraSettings(const char* name) {
    // A null name becomes an empty string, so the check and the log line have one to work with.
    const std::string step = name ? name : "";
    if (!IsModuleStep(step)) {
        qv_Log("%s: trailer camera settings of \"%s\" refused", m_owner ? m_owner->GetVehicleName().c_str() : "", step.c_str());
        return;
    }
    QV::CXMLScriptContext* context = qv_Lua_GetGameScriptContext();
    QV::CLua* lua = context ? context->GetLua() : nullptr;
    if (!lua) return;
    // Example: "Caravan" becomes "vehicles.trailers.caravan.vehicle_setup". The name was checked
    // to be a single step, so it can't add levels to the path.
    std::string module = "vehicles.trailers." + step + ".vehicle_setup";
    qv_String_ToLower(module);
    QV::CStack hold(*lua);
    lua->requireOptional(module.c_str());
    lua_State* L = hold.getState();
    // The height is noted before the lookup and restored at the end, so the stack is level whether
    // or not a table was found.
    const int top = lua_gettop(L);
    qv_LuaGetGlobalPath(L, module.c_str());
    // A table that lacks one of the fields sets that setting to 0, unlike a missing table, which
    // leaves both as they were. A camera_distance of 250 is stored as 2.5.
    if (lua_istable(L, -1)) {
        m_cameraDistance = NumberField(L, "camera_distance") * kQvCameraDistanceScale;
        m_cameraTilt = NumberField(L, "camera_extra_tilt_angle");
    }
    lua_settop(L, top);
}

// ---- The vehicle's side --------------------------------------------------------------------------------

namespace {

// Gives null for a missing vehicle, wheels attachment or dynamics object, so callers need a single
// test.
qvDynVehicle* DynamicsOf(const CVehicle* vehicle) {
    const qvDynWheelsAttachment* wheels = vehicle ? vehicle->GetWheelsAttachment() : nullptr;
    return wheels ? wheels->GetVehicle() : nullptr;
}

}  // namespace

// A vehicle with its own coupling counts as a trailer even while loose. Without one, it must be
// passive and not belong to a split pair.
bool CVehicle::IsTrailer() const {
    if (m_ownTrailer) return true;
    return GetPlayerKind() == kVehiclePlayer_Passive && !firstOfPair && !IsSplitHalf();
}

// Made on first request and the same object afterwards. The constructor registers the coupling
// with this vehicle, so no further call is needed.
CTrailer* CVehicle::MakeTrailer() {
    if (!m_trailerCoupling) m_trailerCoupling = std::make_unique<CTrailer>(this);
    return m_trailerCoupling.get();
}

bool CVehicle::HitchAsTower(CTrailer* trailer) {
    if (!trailer || trailer->GetTowing() != this || !trailer->GetOwner()) return false;
    // Linked before m_towedTrailer is set, so a refused link leaves the tower naming no new
    // trailer.
    if (!LinkTowedVehicle(trailer->GetOwner())) return false;
    m_towedTrailer = trailer;
    if (qvDynVehicle* dyn = DynamicsOf(this)) dyn->trailer = DynamicsOf(trailer->GetOwner());
    return true;
}

bool CVehicle::IsTowedTrailer() const { return m_ownTrailer && m_ownTrailer->GetTowing(); }

// In a chain where A tows B and B tows C, a request on B frees B from A and leaves C hitched. It
// only sets a flag; the uncoupling happens when that trailer next runs DetachIfRequested.
void CVehicle::RequestTrailerLinkDetach() {
    CTrailer* link = IsTowedTrailer() ? m_ownTrailer : m_towedTrailer;
    if (link) link->RequestDetach();
}

// Clears the tower's side only; the trailer's side, with its load, multipliers and times, is
// undone by CTrailer::DetachAt, which calls this.
bool CVehicle::Unhitch() {
    if (!m_towedTrailer) return false;
    // The towed link is undone only if it still names this trailer's vehicle, so a link to some
    // other vehicle survives.
    if (m_towed == m_towedTrailer->GetOwner()) UnlinkTowedVehicle();
    m_towedTrailer = nullptr;
    if (qvDynVehicle* dyn = DynamicsOf(this)) dyn->trailer = nullptr;
    return true;
}

void CVehicle::HangOnHitch(CTrailer* trailer) {
    m_ownTrailer = trailer;
    if (!trailer) return;
    m_hitch.GetWorldPosition();
    // The dynamics get the address of the hitch's world point, not a copy, so they see later
    // changes to it, and m_hitch must outlive their use of it.
    if (qvDynVehicle* dyn = DynamicsOf(this)) dyn->hitchPoint = &m_hitch.worldPoint;
}
