// Collision attribution and damage scaling of a built vehicle collision record (VehicleCollision.h).
#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/core/qv_DynCollisionDelegate.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/system/diag/qv_Assert.h"
#include "game/tuning/CGameParameters.h"
#include "game/vehicles/attachments/CComplicatedWheels.h"
#include "game/vehicles/damage/CCollisionManager.h"
#include "game/vehicles/damage/CrushTestHooks.h"
#include "game/vehicles/car/DamageGates.h"
#include "game/vehicles/damage/IImpactOwner.h"
#include "game/vehicles/damage/ImpactDetails.h"
#include "game/vehicles/damage/LumpOwnership.h"
#include "game/vehicles/damage/VehicleCollision.h"
#include "game/vehicles/damage/VehicleDamage.h"
#include "game/vehicles/damage/VehicleWeaponHits.h"
#include "game/vehicles/car/IVehicleCar.h"
#include "game/vehicles/car/IVehicleRace.h"
#include "game/vehicles/car/VehicleShared.h"
#include "game/vehicles/structure/model/VehicleHitch.h"

namespace {

// cos 45 degrees: a normal or an axis steeper than this counts as up (or down).
constexpr float kQvSteep = 0.707f;
// 1 / (1 - kQvSteep): maps the steep band [0.707, 1] onto [0, 1].
constexpr float kQvSteepBand = 3.4129696f;
// The speed magnifier counts from 5 % of its reference speed: (x - 0.05) / 0.95.
constexpr float kQvMagnifierStart = 0.05f;
constexpr float kQvMagnifierSpan = 1.0526316f;
// Another body moving this fast (squared, relative to the vehicle) pushes rather than leans on it.
constexpr float kQvContinuousOtherShare = 0.25f;
// An accessory that moves or turns slower than this (squared) counts as resting.
constexpr float kQvRestingSquared = 1.0f;

const CGameParameters* AttributionParameters() { return GameParameters_Current(); }

float AttributionParam(float CGameParameters::* field, float fallback) {
    const CGameParameters* game = AttributionParameters();
    return game ? game->*field : fallback;
}

std::int32_t AttributionParam(std::int32_t CGameParameters::* field) {
    const CGameParameters* game = AttributionParameters();
    return game ? game->*field : 0;
}

// A falling table's value for the race's key; a missing key reads 0.
float FallingTableValue(QvParamMap_S32_Float CGameParameters::* table, int key) {
    const CGameParameters* game = AttributionParameters();
    if (!game) return 0.0f;
    const auto& map = game->*table;
    const auto found = map.find(key);
    return found == map.end() ? 0.0f : found->second;
}

float RaceDamageFactor(const char* key) {
    const IVehicleRace* race = Vehicles_GetRace();
    return race ? race->GetDamageFactor(key) : 1.0f;
}

// How strongly the vehicle is hurt: the armour form for hits by vehicles, the defence form for others.
float DefenceFactor(CVehicle* vehicle, bool vehicle_hits) {
    return vehicle ? Vehicle_Car(vehicle)->GetDamageIntakeFactor(vehicle_hits) : 1.0f;
}
// How strongly the vehicle hurts the one it hits.
float OffenceFactor(CVehicle* vehicle) { return vehicle ? Vehicle_Car(vehicle)->GetDamageOutputFactor() : 1.0f; }

qvV3 AttributionMinus(const qvV3& a, const qvV3& b) { return qvV3{a.x - b.x, a.y - b.y, a.z - b.z}; }

// The motion a body had before this collision's response. Collisions are reported after the world step
// whose contact impulses they sum, and that step keeps the velocity and angular velocity each body began it
// with; the body's own velocity is already the one the impulses left.
const qvV3& VelocityBefore(const qvPhysicsObject* body) { return body->frameStartVelocity; }
const qvV3& OmegaBefore(const qvPhysicsObject* body) { return body->omegaAtPreparation; }

float DeltaSquared(const qvPhysicsObject* body) { return qv_V3_LengthSquared(AttributionMinus(VelocityBefore(body), body->velocity)); }

// The vector in the body's frame: dotted with the rows of its world matrix.
qvV3 IntoFrame(const qvV3& v, const qvM34& world) {
    qvV3 out;
    qv_V3_MulM34RotationTransposedTo(&out, v, world);
    return out;
}

// An accessory's owner word is its impact record slot.
CImpactDetails** AccessorySlot(QV::Lump* lump) { return reinterpret_cast<CImpactDetails**>(&lump->owner); }

CImpactDetails* AcquireAccessoryRecord(QV::Lump* lump) {
    CImpactDetails** slot = AccessorySlot(lump);
    ImpactDetails_Acquire(slot, !Damage_IsNetworkRace());
    return *slot;
}

// The self vehicle is recorded as the accessory's attacker (the accessory is the victim, blame -1).
void RegisterOnAccessory(const VehicleCollisionRecord& record, QV::Lump* accessory) {
    CImpactDetails* details = AcquireAccessoryRecord(accessory);
    if (!details) return;
    ImpactDetails_RegisterHit(details, accessory, record.selfVehicle, nullptr, &record.contactCentre, record.reportForce,
                              &record.reportNormal, -1.0f, 0, 0);
}

// The culprit dead zone of the pair: (From, To) by self kind and other kind.
void CulpritBounds(bool self_human, bool other_human, float* from, float* to) {
    const CGameParameters* game = AttributionParameters();
    if (!game) {
        *from = *to = 0.0f;
        return;
    }
    if (self_human && other_human) {
        *from = game->Collision_CulpritSpeedDifferentialThresholdFactor_Human_to_Human_From;
        *to = game->Collision_CulpritSpeedDifferentialThresholdFactor_Human_to_Human_To;
    } else if (self_human) {
        *from = game->Collision_CulpritSpeedDifferentialThresholdFactor_Human_to_AI_From;
        *to = game->Collision_CulpritSpeedDifferentialThresholdFactor_Human_to_AI_To;
    } else if (other_human) {
        *from = game->Collision_CulpritSpeedDifferentialThresholdFactor_AI_to_Human_From;
        *to = game->Collision_CulpritSpeedDifferentialThresholdFactor_AI_to_Human_To;
    } else {
        *from = game->Collision_CulpritSpeedDifferentialThresholdFactor_AI_to_AI_From;
        *to = game->Collision_CulpritSpeedDifferentialThresholdFactor_AI_to_AI_To;
    }
}

float WorkOutBlame(const VehicleCollisionRecord& record) {
    CVehicle* self = record.selfVehicle;
    CVehicle* other = record.otherVehicle;
    const CImpactDetails* others_record = Vehicle_Car(other)->GetImpactDetails();
    const std::int32_t gap = AttributionParam(&CGameParameters::Damage_DoubleInheritedWorldCollisionGap);
    float blame;
    // Revenge: the other vehicle was just hit by this one, so this hit is the other's doing in reverse.
    if ((gap < 0 || ImpactDetails_WasRecentVictim(others_record, true, gap)) && others_record->attackerVehicle == self) {
        blame = -ImpactDetails_GetBlame(others_record);
    } else {
        const qvM34& world = record.selfBody->worldMatrix;
        const qvV3 us = IntoFrame(VelocityBefore(record.selfBody), world);
        const qvV3 uo = record.otherBody ? IntoFrame(VelocityBefore(record.otherBody), world) : qvV3{};
        const qvV3 sum{us.x + uo.x, us.y + uo.y, us.z + uo.z};
        blame = -qv_V3_Dot(record.reportNormal, sum) / std::sqrt(qv_V3_LengthSquared(us) + qv_V3_LengthSquared(uo));
        float from = 0.0f;
        float to = 0.0f;
        CulpritBounds(Vehicle_Car(self)->IsHumanDriven(), Vehicle_Car(other)->IsHumanDriven(), &from, &to);
        if (from < blame && blame < to) blame = 0.0f;
    }
    if (std::isnan(blame)) return -1.0f;  // two bodies at rest: nobody's speed to blame
    return std::clamp(blame, -1.0f, 1.0f);
}

// A wheel of the vehicle is still on.
bool HasWheelOn(const CVehicle* vehicle) {
    CComplicatedWheels* wheels = Vehicle_Car(vehicle)->GetComplicatedWheels();
    if (!wheels) return false;
    for (std::int32_t i = 0; i < wheels->GetWheelCount(); ++i) {
        const CComplicatedWheel* wheel = wheels->GetWheel(i);
        if (wheel && !wheel->IsWheelOut()) return true;
    }
    return false;
}

float UpY(const qvPhysicsObject* body) { return body ? body->worldMatrix.m[1][1] : 0.0f; }

// The damage of a hit on an accessory or another body that no vehicle owns.
float ScaleForBody(VehicleCollisionRecord* record, float amount, const qvV3& other_normal) {
    CVehicle* self = record->selfVehicle;
    const qvPhysicsObject* other = record->otherBody;
    amount *= DefenceFactor(self, false);
    const IVehicleRace* race = Vehicles_GetRace();
    if (Vehicle_Car(self)->IsHumanDriven()) {
        // Wrecking balls hit as hard as they are made to while the designer tunes the damage.
        const CrushTestController* crush = race ? race->GetCrushTest() : nullptr;
        const bool crush_test = Damage_CrushTestIsOn(crush) || Damage_CrushTestIsBall(crush, other->lump);
        if (!crush_test) amount *= RaceDamageFactor("damage_human_to_accessory");
    } else {
        amount *= RaceDamageFactor("damage_AI_to_accessory");
    }
    const auto* simple = dynamic_cast<const qvDynSimpleObject*>(other);
    const auto* accessory = simple ? dynamic_cast<const IDamageAttribution*>(simple->extra) : nullptr;
    if (!accessory) return amount;
    const float general = accessory->GetGeneralDamageMultiplier();
    const qvV3 m = accessory->GetDirectionalDamageMultipliers();
    if (!(qv_V3_LengthSquared(m) > 0.0f)) {
        if (general > 1.0f) amount *= general;
    } else {
        const float components[3][2] = {{m.x, other_normal.x}, {m.y, other_normal.y}, {m.z, other_normal.z}};
        for (const auto& [multiplier, normal] : components) {
            if (multiplier > 0.0f && normal > 0.0f) {
                amount *= multiplier;
                break;
            }
            if (multiplier < 0.0f && normal < 0.0f) {
                amount *= -multiplier;
                break;
            }
        }
    }
    const float magnifier = accessory->GetSpeedDamageMagnifier();
    if (magnifier > 1.0f) {
        const float e = (qv_V3_Length(VelocityBefore(other)) /
                             AttributionParam(&CGameParameters::SpeedSensitiveDamageMagnifier_ReferenceSpeed, 1.0f) -
                         kQvMagnifierStart) * kQvMagnifierSpan;
        const float w = (qv_V3_Length(OmegaBefore(other)) /
                             AttributionParam(&CGameParameters::SpeedSensitiveDamageMagnifier_ReferenceOmega, 1.0f) -
                         kQvMagnifierStart) * kQvMagnifierSpan;
        const float t = std::max(e, 0.0f) + std::max(w, 0.0f);
        if (t > 0.0f) amount *= 1.0f + magnifier * std::min(t, 1.0f);
    }
    if (accessory->GetDamageFlags() & kDamageAttribution_UnhitchesTrailer) {
        // The trailer link comes off (the one this vehicle hangs on when it is a trailer, else the one it
        // tows) at the coupling's next update: the collision is reported inside the world's step.
        Vehicle_Car(self)->RequestTrailerLinkDetach();
        if (!Damage_IsNetworkRace()) Vehicle_Car(self)->GetDamageTraits().hardHit = 1;
    }
    return amount;
}

// The damage of a hit on the world: falls are dearer past the falling tables' threshold.
float ScaleForWorld(VehicleCollisionRecord* record, float amount) {
    CVehicle* self = record->selfVehicle;
    amount *= DefenceFactor(self, false);
    const IVehicleRace* race = Vehicles_GetRace();
    const int key = race ? race->GetFallingTableKey() : 0;
    const qvDynSimpleObject* main = Vehicle_Car(self)->GetBody();
    const float before_vy = main ? VelocityBefore(main).y : 0.0f;
    const float fall_speed = -before_vy;
    const bool human = Vehicle_Car(self)->IsHumanDriven();
    if (human) {
        amount *= RaceDamageFactor(Damage_IsNetworkRace() ? "damage_human_to_world_MP" : "damage_human_to_world_SP");
    } else {
        amount *= RaceDamageFactor("damage_AI_to_world");
        VehicleDamageTraits& traits = Vehicle_Car(self)->GetDamageTraits();
        if (traits.hardLandingFactor != 0.0f && before_vy < -traits.hardLandingSpeed) {
            traits.hardHit = 1;
            return amount * traits.hardLandingFactor * traits.defenceScale;
        }
    }
    using Table = QvParamMap_S32_Float CGameParameters::*;
    const Table threshold = human ? &CGameParameters::Collision_HumanFallingThreshold : &CGameParameters::Collision_AIFallingThreshold;
    const Table multiplier = human ? &CGameParameters::Collision_HumanFallingMultiplier : &CGameParameters::Collision_AIFallingMultiplier;
    const Table maximum = human ? &CGameParameters::Collision_HumanFallingMaxMultiplier : &CGameParameters::Collision_AIFallingMaxMultiplier;
    const float excess = fall_speed - FallingTableValue(threshold, key);
    if (excess > 0.0f) {
        amount *= std::min(1.0f + (FallingTableValue(multiplier, key) - 1.0f) * excess, FallingTableValue(maximum, key));
    }
    return amount;
}

}  // namespace

bool VehicleCollision_Attribute(VehicleCollisionRecord* record, CCarStructure* context) {
    (void)context;
    const IVehicleRace* race = Vehicles_GetRace();
    if (race && race->IsDamageOff()) return false;
    if (!record->selfBody) return false;
    record->blame = 0.0f;
    record->attackerInherited = 0;
    QV::Lump* other_lump = record->otherBody ? record->otherBody->lump : nullptr;
    record->otherVehicle = Lump_GetVehicle(other_lump);
    record->attributed = 1;
    record->selfVehicle = Lump_GetVehicle(record->selfBody->lump);
    CVehicle* self = record->selfVehicle;
    if (!self) return false;

    // A pushed accessory carries the vehicle that pushed it; an accessory nobody pushed is hit by us.
    const bool accessory = !record->otherVehicle && other_lump && Lump_IsAccessoryFamily(other_lump);
    if (accessory) {
        CImpactDetails* details = AcquireAccessoryRecord(other_lump);
        CVehicle* pusher = details ? ImpactDetails_GetRecentAttacker(details, nullptr) : nullptr;
        if (pusher) {
            record->otherVehicle = pusher;
        } else {
            RegisterOnAccessory(*record, other_lump);
        }
    }

    const float min_change = AttributionParam(&CGameParameters::Damage_MinVelocityChangeFromCollision, 0.0f);
    const float min_change_squared = min_change * min_change;
    if (DeltaSquared(record->selfBody) < min_change_squared) {
        if (!record->otherBody || DeltaSquared(record->otherBody) < min_change_squared) return false;
    }

    const qvDynSimpleObject* main = Vehicle_Car(self)->GetBody();
    const qvV3 centre_of_mass = main ? main->centreOfMass : qvV3{};
    if (qv_V3_Dot(AttributionMinus(record->contactCentre, centre_of_mass), record->reportNormal) > 0.0f) return false;

    if (record->otherVehicle == self && Lump_OwnerSubKind(other_lump) == kLumpSubKind_DetachedPart) return false;

    if (0.5f * AttributionParam(&CGameParameters::Damage_ImpactIgnoreThreshold, 0.0f) > record->reportForce) return false;
    if (const qvPhysicsObject* other = record->otherBody) {
        const float kinetic = 0.5f * other->mass * qv_V3_LengthSquared(other->velocity);
        if (other->mass < AttributionParam(&CGameParameters::Damage_MassIgnoreThreshold, 0.0f) &&
            kinetic < AttributionParam(&CGameParameters::Damage_KineticEnergyIgnoreThreshold, 0.0f) &&
            Lump_OwnerSubKind(other_lump) != kLumpSubKind_JointedPart) {
            return false;
        }
    }

    // A hitch between the two vehicles that changed within TrailerUnhitchDamageProtectionWindow protects
    // both.
    if (self && Vehicle_Car(self)->HitchProtects(record->otherVehicle)) return false;

    ImpactZone_Classify(&record->zone, self, &record->contactCentre);

    const float self_speed_squared = qv_V3_LengthSquared(record->selfBody->velocity);
    const float push = 0.5f * record->reportForce * record->selfBody->inverseMass;
    record->continuousForce = push * push > qv_V3_LengthSquared(AttributionMinus(record->selfBody->velocity, VelocityBefore(record->selfBody))) ? 1 : 0;
    const auto other_pushes = [&] {
        return record->otherBody &&
               qv_V3_LengthSquared(VelocityBefore(record->otherBody)) > kQvContinuousOtherShare * self_speed_squared;
    };
    if (other_pushes()) record->continuousForce = 0;

    if (!record->otherVehicle) {
        // Inherited: a vehicle that was just rammed is still the rammer's victim when it hits the world.
        const CImpactDetails* own = Vehicle_Car(self)->GetImpactDetails();
        CVehicle* attacker = own->attackerVehicle;
        if (attacker && attacker != self && ImpactDetails_WasRecentVictim(own, true, 0)) {
            record->otherVehicle = attacker;
            record->otherBody = Vehicle_Car(attacker)->GetBody();
            record->attackerInherited = 1;
            record->blame = ImpactDetails_GetBlame(own);
            Vehicle_Car(self)->NoteInteraction();
            Vehicle_Car(attacker)->NoteInteraction();
            if (record->continuousForce && other_pushes()) record->continuousForce = 0;
            // Done here, a fault mended: the accessory's record (no accessory now: the hit was the world) and
            // the rammer's offensive item and free hitch would be looked for at a contact the rammer's body
            // never made (its contact centre is that of the world's face), so its spike would magnify a wall
            // hit and its trailer hitch take a car that is nowhere near it.
            return true;
        }
    }

    if (record->otherVehicle) record->blame = WorkOutBlame(*record);

    ImpactDetails_RegisterHit(Vehicle_Car(self)->GetImpactDetails(), Vehicle_Car(self)->GetVehicleLump(),
                              record->otherVehicle, &record->zone, &record->otherContactCentre, record->reportForce,
                              &record->reportNormal, record->blame, 0, 0);

    if (!record->otherVehicle && accessory) {
        RegisterOnAccessory(*record, other_lump);
    } else if (record->otherVehicle && record->otherBody) {
        CVehicle* other = record->otherVehicle;
        // The other vehicle's offensive item nearest the contact: its weapons may magnify the damage.
        std::vector<void*> items;
        VehicleDamage_FindOffensiveItem(VehicleDamage_Of(other), *record, kPartWeaponSlot_Vehicle, &items);
        if (!items.empty()) {
            qvV3 location{};
            qv_V3_MulM34To(&location, record->contactCentre, record->selfBody->worldMatrix);
            const float multiplier = VehicleWeaponHits_Run(items.front(), other, self, location);
            if (multiplier > 1.0f) record->damageAmount *= multiplier;
            return true;
        }
        // Without an offensive item a free trailer's hitch takes this vehicle, which tows nothing, as its
        // candidate (the hitch test refuses the marked half of a pair).
        // left out(game/vehicles): the vehicles' hitch-exclusion byte; no text sets it, so no vehicle is
        // excluded.
        IVehicleCar* other_car = Vehicle_Car(other);
        const bool free_trailer = other_car->GetTrailer() && !other_car->IsTowedTrailer();
        if (free_trailer && !Vehicle_Car(self)->GetTowedTrailer()) other_car->GetHitch().TestCandidate(self);
    }
    return true;
}

void VehicleCollision_ScaleDamage(VehicleCollisionRecord* record) {
    QV_ASSERT_MSG(record, "VehicleCollision_ScaleDamage needs its record");
    CVehicle* self = record->selfVehicle;
    if (!self || !record->selfBody) return;
    float amount = record->damageAmount;
    qvV3 world_normal;
    qv_V3_MulM34RotationTo(&world_normal, record->reportNormal, record->selfBody->worldMatrix);
    const qvPhysicsObject* other = record->otherBody;
    const qvV3 other_normal = other ? IntoFrame(world_normal, other->worldMatrix) : qvV3{};
    const bool human = Vehicle_Car(self)->IsHumanDriven();

    if (CVehicle* hitter = record->otherVehicle) {
        amount *= DefenceFactor(self, true);
        const bool hitter_human = Vehicle_Car(hitter)->IsHumanDriven();
        if (human) {
            amount *= RaceDamageFactor(hitter_human ? "damage_human_to_human" : "damage_AI_to_human");
        } else if (hitter_human) {
            amount *= RaceDamageFactor("damage_human_to_AI");
            if (Vehicle_Car(hitter)->GetDamageTraits().superOffensive) {
                amount *= AttributionParam(&CGameParameters::SuperOffensiveDamageMagnifier, 1.0f);
            }
        } else {
            amount *= RaceDamageFactor("damage_AI_to_AI");
        }
        amount *= OffenceFactor(hitter);
        // Landed on: the hitter came down on this vehicle's roof, right way up.
        const VehicleDamageTraits& traits = Vehicle_Car(hitter)->GetDamageTraits();
        const float up = UpY(Vehicle_Car(hitter)->GetBody());
        if (traits.landingFactorAtRest != 0.0f && other && other_normal.y < -kQvSteep && up > kQvSteep) {
            const float speed = -VelocityBefore(other).y;
            const float reference = traits.landingReferenceSpeed;
            const float factor =
                reference > speed ? traits.landingFactorAtRest +
                                        (traits.landingFactorAtSpeed - traits.landingFactorAtRest) * speed / reference
                                  : traits.landingFactorAtSpeed;
            amount *= 1.0f + (up - kQvSteep) * kQvSteepBand * (-(other_normal.y + kQvSteep)) * kQvSteepBand * factor;
        }
    } else if (other) {
        amount = ScaleForBody(record, amount, other_normal);
    } else {
        amount = ScaleForWorld(record, amount);
    }

    // A landing on the wheels, on the ground or on a resting accessory, hurts less.
    bool landing = world_normal.y > kQvSteep && record->reportNormal.y > kQvSteep &&
                   UpY(Vehicle_Car(self)->GetBody()) > kQvSteep && HasWheelOn(self);
    if (landing && other) {
        landing = Lump_OwnerKind(other->lump) == kLumpOwner_Accessory &&
                  qv_V3_LengthSquared(VelocityBefore(other)) < kQvRestingSquared &&
                  qv_V3_LengthSquared(OmegaBefore(other)) < kQvRestingSquared;
    }
    record->landing = landing ? 1 : 0;
    if (landing) {
        amount *= 1.0f - (1.0f - AttributionParam(&CGameParameters::Damage_CarLandingAttenuator, 1.0f)) *
                             (record->reportNormal.y - kQvSteep) * kQvSteepBand;
    }

    const float b = record->blame;
    const float weighed = human ? (b > 0.0f ? b : (b < 0.0f ? -b * b : 0.0f)) : b;
    amount *= 1.0f - (1.0f - AttributionParam(&CGameParameters::Collision_CulpritDamageAttenuator, 1.0f)) * weighed;
    if (record->continuousForce) amount *= AttributionParam(&CGameParameters::Damage_ContinuousForceAttenuator, 1.0f);
    record->damageAmount = amount;
}
