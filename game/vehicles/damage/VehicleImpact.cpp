// Vehicle impact handling: a collision the dynamics reports for a vehicle's body becomes a collision
// record, attributed and scaled, filtered by the thresholds and the recovery protection, and queued for
// the damage frame; on the way the impact sound, a computer driver's concussion, the hitter's credit and
// the race's game events.
#include "game/vehicles/damage/VehicleDamage.h"

#include <algorithm>
#include <cmath>

#include "engine/content/lump/qv_Lump.h"
#include "engine/maths/random/qv_Random.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/core/qv_DynCollisionDelegate.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/solver/qv_ContactReports.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/tuning/CGameParameters.h"
#include "game/vehicles/car/CImpactDetails.h"
#include "game/vehicles/car/VehicleFlags.h"
#include "game/vehicles/damage/CCollisionManager.h"
#include "game/vehicles/damage/CrashSounds.h"
#include "game/vehicles/damage/CrushTestHooks.h"
#include "game/vehicles/damage/DamageRecording.h"
#include "game/vehicles/damage/ICrashSoundCatalogue.h"
#include "game/vehicles/damage/ImpactDetails.h"
#include "game/vehicles/damage/LumpOwnership.h"
#include "game/vehicles/structure/model/CCarStructure.h"
#include "game/vehicles/structure/model/CVehiclePart.h"
#include "game/vehicles/car/IVehicleCar.h"
#include "game/vehicles/car/IVehicleOwner.h"
#include "game/vehicles/car/IVehicleRace.h"
#include "game/vehicles/car/VehicleShared.h"

namespace {

constexpr int kImpactSoundCategory = 0;
constexpr int kSlamSoundCategory = 4;
constexpr int kImpactLandingSubType = 6;
constexpr float kImpactSteep = 0.707f;
constexpr float kImpactFromBelow = 0.95f;
constexpr int kGameEventVehicleHit = 2;
constexpr int kGameEventCrash = 5;
constexpr int kLumpOwnerOther = 0x40;
constexpr int kLumpOwnerPedFirst = 0x30;
constexpr int kLumpOwnerPedLast = 0x3F;

QV::Lump* LumpOf(const qvPhysicsObject* body) { return body ? body->lump : nullptr; }

bool IsVehicleBody(const QV::Lump* lump) {
    const int sub = Lump_OwnerSubKind(lump);
    return Lump_OwnerKind(lump) == kLumpOwner_Vehicle && (sub == 0 || sub == kLumpSubKind_VehicleBody);
}

bool IsPartLump(const QV::Lump* lump) {
    const int sub = Lump_OwnerSubKind(lump);
    return Lump_OwnerKind(lump) == kLumpOwner_Vehicle &&
           (sub == kLumpSubKind_JointedPart || sub == kLumpSubKind_DetachedPart);
}

bool IsTrailer(const CVehicle* vehicle) {
    return vehicle && Vehicle_Car(vehicle)->GetPlayerKind() == kVehiclePlayer_Passive;
}

// The vehicle towing a trailer (null when nothing tows it), or the vehicle itself.
CVehicle* Tower(CVehicle* vehicle) {
    if (!IsTrailer(vehicle)) return vehicle;
    CVehicle* tower = Vehicle_Car(vehicle)->TowingVehicle();
    return tower != vehicle ? tower : nullptr;
}

bool IsWasted(const CVehicle* vehicle) {
    return Vehicle_Car(vehicle)->GetSystemsDamageLevel() >= 1.0f &&
           !(Vehicle_Car(vehicle)->GetFlags() & (kVehicleFlag_Immortal)) != 0;
}

}  // namespace

bool VehicleCollision_ReportFromContact(const qvDynCollisionReport& contact, VehicleContactPoints* points,
                                        VehicleCollisionReport* out) {
    QV_ASSERT_MSG(out, "VehicleCollision_ReportFromContact needs its vehicle collision report");
    const auto* item = static_cast<const qvContactItem*>(contact.shared);
    if (!item || !contact.object) return false;
    const bool side_b = item->lumpA != contact.object->lump;
    const qvV3* own = side_b ? item->pointsB : item->pointsA;
    const qvV3* theirs = side_b ? item->pointsA : item->pointsB;
    const qvPhysicsObject* other = contact.otherObject;
    const int count = std::min({item->points, kQvReportPoints, kVehicleCollisionMaxPoints});
    // The contact's points are in each body's frame about its origin, as the record wants them.
    for (int i = 0; i < count; ++i) {
        points->self[i] = own[i];
        points->other[i] = theirs[i];
    }
    *out = VehicleCollisionReport{};
    out->selfBody = contact.object;
    out->otherBody = contact.otherObject;
    out->force = contact.magnitude;
    out->normal = contact.vector;
    out->points = points->self;
    out->otherPoints = other ? points->other : nullptr;
    out->count = count;
    return count > 0;
}

bool VehicleDamage_OnCollision(const VehicleCollisionReport& report) {
    const CGameParameters* game = GameParameters_Current();
    if (!game || !(report.force > 0.5f * game->Damage_ImpactIgnoreThreshold)) return false;
    const QV::Lump* other = LumpOf(report.otherBody);
    if (!other) return true;
    const int kind = Lump_OwnerKind(other);
    return !(kind >= kLumpOwnerPedFirst && kind <= kLumpOwnerPedLast) && kind != kLumpOwnerOther;
}

void VehicleDamage_HandleCollision(CCollisionManager* damage, const VehicleCollisionReport& report) {
    QV::Lump* self_lump = LumpOf(report.selfBody);
    QV::Lump* other_lump = LumpOf(report.otherBody);
    // The body against one of its own jointed parts only slams.
    if (IsVehicleBody(self_lump) && Lump_OwnerSubKind(other_lump) == kLumpSubKind_JointedPart &&
        Lump_OwnerKind(other_lump) == kLumpOwner_Vehicle && Lump_GetVehicle(other_lump) == Lump_GetVehicle(self_lump)) {
        VehicleDamage_HandleJointedPartSlam(damage, report);
        return;
    }
    CVehicle* vehicle = damage->GetDamageSubject();
    if (report.otherBody) {
        damage->lastImpactStamp = qv_Time_GetMechanicsMs();
        if (vehicle) Vehicle_Car(vehicle)->NoteInteraction();
        // The car body's collision shape holds its points back while what hit it still touches it there.
        if (IsVehicleBody(self_lump) && report.count > 0) {
            qvV3 mean{};
            for (int i = 0; i < report.count; ++i) qv_V3_Add(&mean, report.points[i]);
            qv_V3_Scale(&mean, 1.0f / static_cast<float>(report.count));
            damage->structure.lastImpactTime = damage->lastImpactStamp;
            damage->structure.lastImpactPoint = mean;
        }
    }
    VehicleCollisionRecord record;
    if (!VehicleCollision_Init(&record, &damage->structure, report)) return;
    record.continuousForce = 0;
    record.attackerInherited = 0;
    record.attributed = 1;
    if (VehicleCollision_Attribute(&record, &damage->structure)) {
        // left out(game/vehicles): CVehicle::PrepareForDamage (nothing says what the driver is told, and the
        // structure record's update bracket is named but not described) and the recovery state's
        // hit-by-a-vehicle flag (no text names that flag or a reader of it).
        VehicleCollision_ScaleDamage(&record);
        VehicleDamage_ProcessImpact(damage, &record);
    }
    if (!report.otherBody || !record.selfVehicle) return;
    if (IsPartLump(other_lump)) {
        // A hit on a part that hangs on or has left another car goes into that part's impact record.
        CVehicle* owner = Lump_GetVehicle(other_lump);
        CVehiclePart* part = owner ? Vehicle_Car(owner)->GetStructure().FindPartByLump(other_lump, false) : nullptr;
        if (CImpactDetails* details = part ? VehiclePart_GetImpactDetails(part) : nullptr) {
            ImpactDetails_RegisterHit(details, other_lump, record.selfVehicle, nullptr, nullptr, report.force, nullptr,
                                      -1.0f, 0, 0);
        }
        return;
    }
    if (IsVehicleBody(other_lump)) {
        CVehicle* other = Lump_GetVehicle(other_lump);
        IVehicleRace* race = Vehicles_GetRace();
        if (!race || !other) return;
        IVehicleOwner* mine = Vehicle_Car(record.selfVehicle)->GetOwner();
        if (mine) mine->NoteAICollision(Vehicle_Car(other)->GetOwner(), record.blame);
        // Only one of the two vehicles posts: the one whose body has the lower identifier.
        if (race->HasGameEvents() && self_lump->uid < other_lump->uid &&
            !Vehicle_Car(record.selfVehicle)->IsWrecked() && !Vehicle_Car(other)->IsWrecked()) {
            race->PushGameEvent(kGameEventVehicleHit, record.selfVehicle, other);
        }
        return;
    }
    // A wrecking ball with auto delete is switched off by its hit.
    if (IVehicleRace* race = Vehicles_GetRace()) Damage_CrushTestOnBallHit(race->GetCrushTest(), other_lump);
}

bool VehicleDamage_SlamFactors(float omega, float* volume, float* pitch) {
    QV_ASSERT_MSG(volume && pitch, "VehicleDamage_SlamFactors needs its volume and pitch");
    const CGameParameters* parameters = GameParameters_Current();
    if (!parameters) return {};  // outside a game nothing is damaged
    const CGameParameters& game = *parameters;
    const float min_omega = static_cast<float>(game.JointedPartSounds_MinSlamOmega);
    const float max_omega = static_cast<float>(game.JointedPartSounds_MaxSlamOmega);
    if (omega < min_omega) return false;
    // Equal speed limits leave no range to move through: every slam is the loudest.
    const float f = max_omega != min_omega ? std::min(1.0f, (omega - min_omega) / (max_omega - min_omega)) : 1.0f;
    const float v = static_cast<float>(game.JointedPartSounds_MinSlamVolume) +
                    static_cast<float>(game.JointedPartSounds_MaxSlamVolume - game.JointedPartSounds_MinSlamVolume) * f;
    const float p = static_cast<float>(game.JointedPartSounds_MinSlamPitch) +
                    static_cast<float>(game.JointedPartSounds_MaxSlamPitch - game.JointedPartSounds_MinSlamPitch) * f;
    *volume = v < 0.0f ? std::pow(10.0f, v * 0.05f) : 1.0f;
    *pitch = std::pow(2.0f, p * 0.083333336f);
    return true;
}

void VehicleDamage_HandleJointedPartSlam(CCollisionManager* damage, const VehicleCollisionReport& report) {
    QV_ASSERT_MSG(damage, "VehicleDamage_HandleJointedPartSlam needs its damage");
    if (!report.otherBody) return;
    const float omega = qv_V3_Length(report.otherBody->omega);
    float volume = 1.0f, pitch = 1.0f;
    if (!VehicleDamage_SlamFactors(omega, &volume, &pitch)) return;
    CVehiclePart* part = damage->structure.FindPartByLump(report.otherBody->lump, false);
    if (!part) return;  // a part the map does not know plays no slam
    CrashSounds_Play(&damage->structure.crashSounds, kSlamSoundCategory, 0, part, omega, volume, pitch);
}

int VehicleDamage_ImpactSoundSubType(const VehicleCollisionRecord& record) {
    if (record.landing) return kImpactLandingSubType;
    const qvV3& n = record.reportNormal;
    if (n.z < -kImpactSteep) return 1;
    if (n.z > kImpactSteep) return 2;
    if (n.y < -kImpactSteep) return 4;
    if (n.y > kImpactSteep) return 5;
    if (std::fabs(n.x) > kImpactSteep) return 3;
    return 0;
}

void VehicleDamage_PlayImpactSound(CCollisionManager* damage, const VehicleCollisionRecord& record) {
    QV_ASSERT_MSG(damage, "VehicleDamage_PlayImpactSound needs its damage");
    if (VehicleCollision_InvolvesPed(record)) return;
    int sub_type = VehicleDamage_ImpactSoundSubType(record);
    CrashSounds& sounds = damage->structure.crashSounds;
    if (sub_type != 0 && !(sounds.definition && sounds.definition->HasSound(kImpactSoundCategory, sub_type, record.reportForce))) {
        sub_type = 0;
    }
    CrashSounds_PlayAtPoint(&sounds, record.reportForce, kImpactSoundCategory, sub_type, record.contactCentre, 1.0f);
}

void VehicleDamage_TestConcussion(CCollisionManager* damage, const VehicleCollisionRecord& record) {
    QV_ASSERT_MSG(damage, "VehicleDamage_TestConcussion needs its damage");
    CVehicle* self = record.selfVehicle;
    CVehicle* vehicle = damage->GetDamageSubject();
    if (!self || Vehicle_Car(self)->GetPlayerKind() != kVehiclePlayer_Computer || !vehicle || IsWasted(vehicle) ||
        record.blame > 0.0f) {
        return;
    }
    const CGameParameters* parameters = GameParameters_Current();
    if (!parameters) return;  // outside a game nothing is damaged
    const CGameParameters& game = *parameters;
    const float span = game.Concussion_MaxImpact - game.Concussion_MinImpact;
    const float a = span != 0.0f ? (record.damageAmount - game.Concussion_MinImpact) / span : 0.0f;
    if (!(a >= 0.0f)) return;
    CVehiclePart* root = damage->structure.GetRootPart();
    if (!root) return;
    VehiclePart_EnsureSeed(root);
    const std::uint32_t r = qv_Random_Step(&root->seed);
    const float chance = game.Concussion_MinChance + (game.Concussion_MaxChance - game.Concussion_MinChance) * a;
    if (static_cast<std::int64_t>(chance * 32767.0f) > static_cast<std::int64_t>(r) * 100) {
        if (IVehicleOwner* owner = Vehicle_Car(self)->GetOwner()) owner->ConcussDriver(a);
    }
}

bool VehicleDamage_IsRecoveryProtected(CCollisionManager* damage, const VehicleCollisionRecord& record) {
    const IVehicleRace* race = Vehicles_GetRace();
    if (race && race->IsNetworked()) return false;
    // The hit is handled in the step: the window runs on the step's clock.
    const std::int32_t now = qv_Time_GetMechanicsMs();
    if (damage->repeatedHitTimer == -1) {
        damage->repeatedHitTimer = now;
        if (damage->repeatedHitStart == 0) damage->repeatedHitStart = now;
    }
    if (damage->repeatedHitTimer == 0) return false;
    const CGameParameters* game = GameParameters_Current();
    if (game && now - damage->repeatedHitTimer < game->Damage_RecoveryProtectionWindow) {
        if (record.reportNormal.y >= kImpactFromBelow) return true;  // a push from below: a landing
        damage->repeatedHitTimer = 0;
    }
    return false;
}

void VehicleDamage_ArmRecoveryProtection(CCollisionManager* damage) { damage->repeatedHitTimer = -1; }

void VehicleDamage_ResetStructureAndArm(CCollisionManager* damage) {
    // left out(game/vehicles): the car structure record's pending split and part work is finished first (its
    // update bracket, which would run that work, is named but not described).
    VehicleDamage_ArmRecoveryProtection(damage);
}

void VehicleDamage_ProcessImpact(CCollisionManager* damage, VehicleCollisionRecord* record) {
    QV_ASSERT_MSG(record, "VehicleDamage_ProcessImpact needs its record");
    CVehicle* self = record->selfVehicle;
    CVehicle* hitter = record->otherVehicle ? Tower(record->otherVehicle) : nullptr;
    VehicleDamage_PlayImpactSound(damage, *record);
    VehicleDamage_TestConcussion(damage, *record);
    // A local human's pad rumbles with the report's force.
    // left out(game/players, dynamics): the rumble's direction along the report normal and the vehicle's
    // rumble factor: the pads take a strength with no direction, and no dynamics text gives the dynamics
    // object a rumble factor or its value, so the force goes on unscaled.
    if (self && Vehicle_Car(self)->GetPlayerKind() == kVehiclePlayer_LocalHuman) {
        if (IVehicleOwner* owner = Vehicle_Car(self)->GetOwner()) owner->RumbleOnImpact(record->reportForce);
    }
    const CGameParameters* parameters = GameParameters_Current();
    if (!parameters) return;  // outside a game nothing is damaged
    const CGameParameters& game = *parameters;
    if (!self || !(record->damageAmount > game.Damage_ImpactIgnoreThreshold)) return;
    if (Vehicle_Car(self)->IsDamageSuppressed()) return;
    // A wreck still takes the hits of other vehicles, not of walls.
    if (!record->otherVehicle && (IsWasted(self) || !(record->damageAmount > game.Damage_WallCrushImpactIgnoreThreshold))) {
        return;
    }
    if (VehicleDamage_IsRecoveryProtected(damage, *record)) return;
    IVehicleRace* race = Vehicles_GetRace();
    const auto balancing = [race](const char* key) { return race ? race->GetBalancingValue(key) : 1.0f; };
    const float base =
        balancing(Vehicle_Car(self)->IsHumanDriven() ? "damage_human_base_factor" : "damage_AI_base_factor");
    record->crushForce = record->damageAmount * base * balancing("damage_master_factor");
    VehicleDamage_QueueCollision(VehicleDamage_Of(self), *record);
    if (Vehicle_Car(self)->IsWrecked()) return;
    if (hitter && Vehicle_Car(hitter)->IsHumanDriven() && record->blame <= 0.0f) {
        CVehicle* credited = Tower(self);
        const float m = credited ? Vehicle_Car(credited)->GetDamageTraits().creditFactor : 0.0f;
        CVehicle* last =
            credited ? ImpactDetails_GetRecentAttacker(Vehicle_Car(credited)->GetImpactDetails(), nullptr) : nullptr;
        if (credited && last != hitter && m != 0.0f) {
            const float credit = std::min(record->crushForce, game.Award_MaxForceUsedForCalculations) * m;
            if (IVehicleOwner* player = Vehicle_Car(hitter)->GetOwner()) {
                if (credit > game.Award_MinDamageForCredits * m) player->AddDamageDealt(credit);
                player->OnVehicleImpact(credit, Vehicle_Car(self)->GetImpactDetails(), *record);
            }
        }
    }
    if (race && race->HasGameEvents()) {
        race->PushGameEvent(kGameEventCrash, self, nullptr);
        if (race->GetTutorialVehicle() == self) race->QueueTutorialEvent(kGameEventCrash, self);
        if (hitter) {
            race->PushGameEvent(kGameEventCrash, hitter, nullptr);
            if (race->GetTutorialVehicle() == hitter) race->QueueTutorialEvent(kGameEventCrash, hitter);
        }
    }
}

bool VehicleDamage_HitThisStep(const CCollisionManager* damage) {
    return damage->lastImpactStamp != 0 && damage->lastImpactStamp == qv_Time_GetMechanicsMs();
}

void VehicleDamage_ProcessAndClearCollisions(CCollisionManager* damage, CVehicle* vehicle) {
    QV_ASSERT_MSG(damage, "VehicleDamage_ProcessAndClearCollisions needs its damage");
    VehicleDamage_ProcessCollisions(damage, vehicle);
    damage->collisions.clear();
}

bool VehicleCollision_InvolvesPed(const VehicleCollisionRecord& record) {
    return Lump_OwnerKind(LumpOf(record.selfBody)) == kLumpOwner_Ped ||
           Lump_OwnerKind(LumpOf(record.otherBody)) == kLumpOwner_Ped;
}

bool VehicleCollision_NoPedInvolved(const VehicleCollisionRecord& record) { return !VehicleCollision_InvolvesPed(record); }

void ImpactDetails_SetUpForRace(bool network_race) {
    Vehicles_GetShared().impactNetworkRace.store(network_race, std::memory_order_relaxed);
    ImpactDetails_InitPool();  // which makes the impact details checksum the diagnostics' current one
}

void ImpactDetails_ReleaseForRace() { ImpactDetails_ClearPool(); }

void ImpactDetails_AcquireForRace(CImpactDetails** slot) {
    ImpactDetails_Acquire(slot, !Vehicles_GetShared().impactNetworkRace.load(std::memory_order_relaxed));
}
