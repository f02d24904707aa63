// The vehicle's hit handling: soft and hard contacts, the substance's effects and sounds, the default
// world collision effect, the scrape, the rumble and the action camera's incidents.
#include "game/vehicles/vehicle/object/VehicleHitEffects.h"

#include <algorithm>

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/simple/qv_DynSimpleObject.h"
#include "engine/graphics/effects/qv_VFX.h"
#include "engine/graphics/effects/qv_VFXManagerServer.h"
#include "engine/input/qv_ControlRumble.h"
#include "engine/maths/random/qv_Random.h"
#include "engine/maths/vector/qv_Orientation.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/collision/qv_Contacts.h"
#include "engine/physics/core/qv_DynCollisionDelegate.h"
#include "engine/physics/core/qv_PhysicsMotion.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/solver/qv_ContactReports.h"
#include "engine/physics/substances/qv_SubstanceHitEffects.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/time/qv_Time.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/core/race/RaceActivity.h"
#include "game/vehicles/damage/ImpactDetails.h"
#include "game/vehicles/damage/ImpactEffectRing.h"
#include "game/vehicles/damage/ImpactMarks.h"
#include "game/vehicles/damage/LumpOwnership.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "game/vehicles/car/IVehicleOwner.h"
#include "game/vehicles/car/IVehicleRace.h"
#include "game/vehicles/vehicle/setup/VehicleDefaultConfig.h"
#include "game/vehicles/vehicle/shared/VehicleIncident.h"
#include "game/vehicles/car/VehicleShared.h"

namespace {

// A soft contact changed the body's velocity along the normal by less than this share of what the impulse
// alone would give it, or by less than the floor.
constexpr float kSoftShare = 0.5f;
constexpr float kSoftFloor = 0.4f;
// Above this body mass a soft hit plays the heavy impact sound.
constexpr float kHeavyMass = 1200.0f;
// Body hits below this impulse make no incident.
constexpr float kIncidentImpulse = 1000.0f;
// Incident thresholds as multiples of the root mass: a crash, and a hit between vehicles.
constexpr float kCrashMasses = 10.0f;
constexpr float kVehicleHitMasses = 5.0f;
constexpr float kIncidentScale = 0.1f;
// The lump flags of a target worth an incident when the local human drives into it.
constexpr std::uint32_t kIncidentLumpFlags = QV::Lump::VIS_BIT_2 | QV::Lump::VIS_BIT_1;
// The hit's rumble: strength by the impulse over ten body masses (at most full), and its length.
constexpr float kRumbleMasses = 10.0f;
constexpr float kRumbleSeconds = 0.2f;
// The hit effect runs for as long as its own emitters do: its strength (full) is no lifetime, and the
// spawn takes no other strength than the "amount" it reads.
constexpr float kHitEffectOwnLifetime = 0.0f;
constexpr int kStopAtOnce = 1;

float RootMass(const CVehicle* vehicle) {
    const qvDynSimpleObject* body = vehicle ? vehicle->GetBody() : nullptr;
    return body ? body->mass : 0.0f;
}

bool IsLocalHuman(const CVehicle* vehicle) {
    return vehicle && vehicle->GetPlayerKind() == kVehiclePlayer_LocalHuman;
}

// The report's contact point in the world (the report gives it in the body's frame, about its origin).
qvV3 WorldPoint(const qvDynCollisionReport& report) {
    qvV3 world{};
    qv_V3_MulM34To(&world, report.point, report.object->worldMatrix);
    return world;
}

// The receiving side's contact normal in world axes (away from what it hit).
qvV3 WorldNormal(const qvDynCollisionReport& report) {
    qvV3 world{};
    qv_V3_MulM34RotationTo(&world, report.vector, report.object->worldMatrix);
    return world;
}

// The change of the body's velocity over the step that made the report, in its own axes, along the
// contact normal, against half of what the impulse alone would have made of it. The step's change is
// taken from the velocity the body started the step with: the velocity before integration is renewed by
// every advance after an island pass, after the contact's impulse, so by the time of the report it
// shows nothing of the contact.
bool IsSoftContact(const qvDynCollisionReport& report) {
    const qvPhysicsObject* body = report.object;
    qvV3 change{};
    qv_V3_SubTo(&change, body->velocity, body->frameStartVelocity);
    qvV3 local{};
    qv_V3_MulM34RotationTransposedTo(&local, change, body->worldMatrix);
    const float along = qv_V3_Dot(local, report.vector);
    return along < kSoftShare * report.magnitude * body->inverseMass || along < kSoftFloor;
}

// The scrape's placement on the vehicle's lump: at the contact point, z along the contact normal n, x the
// up axis crossed with n (x itself when n is upright), y = n x x.
constexpr float kScrapeUprightSquared = 1.4210855e-14f;
qvM34 ScrapePlacement(const qvDynCollisionReport& report) {
    const qvV3 n = report.vector;
    qvV3 x = qv_V3_CrossOf({0.0f, 1.0f, 0.0f}, n);
    if (qv_V3_LengthSquared(x) > kScrapeUprightSquared) {
        qv_V3_NormaliseTo(&x, x);
    } else {
        x = {1.0f, 0.0f, 0.0f};
    }
    const qvV3 y = qv_V3_CrossOf(n, x);
    const qvV3 at = report.point;
    qvM34 m{};
    m.m[0][0] = x.x, m.m[0][1] = x.y, m.m[0][2] = x.z;
    m.m[1][0] = y.x, m.m[1][1] = y.y, m.m[1][2] = y.z;
    m.m[2][0] = n.x, m.m[2][1] = n.y, m.m[2][2] = n.z;
    m.m[3][0] = at.x, m.m[3][1] = at.y, m.m[3][2] = at.z;
    return m;
}

// The hit effect and its force: the substance's own, or with a force of 0 the game's default world
// collision effect (a random one of them) and force.
void HitEffectOf(const qvSubstanceHitEffects* record, std::string* effect, float* force) {
    *effect = record ? record->hitEffect : std::string();
    *force = record ? record->hitForce : 0.0f;
    if (record && *force != 0.0f) return;
    const VehicleDefaultConfig* defaults = Vehicles_GetDefaultConfig();
    const std::string* name = defaults ? VehicleDefaultConfig_RandomName(defaults->GetDefaultWorldCollisionEffects()) : nullptr;
    *effect = name ? *name : std::string();
    *force = defaults ? defaults->GetWorldCollisionForce() : 0.0f;
}

// An effect of the force is worth spawning above mass x force (a force of 0 never is); its intensity.
bool EffectIntensity(float impulse, float mass, float force, float* intensity) {
    if (!(force > 0.0f) || !(impulse > mass * force)) return false;
    *intensity = impulse / (mass * force) - 1.0f;
    return true;
}

void SetIncident(VehicleHitPlan* plan, int kind, float value, CVehicle* named, const qvV3* point) {
    plan->incidentKind = kind;
    plan->incidentValue = value;
    plan->incidentVehicle = named;
    plan->incidentHasPoint = point != nullptr;
    if (point) plan->incidentPoint = *point;
}


}  // namespace

// A soft hit shows its impact effect above this share of the substance's speed scale.
constexpr float kImpactSpeedShare = 0.25f;

const qvSubstanceHitEffects* SurfaceImpact_FaceRecord(const qvDynCollisionReport& report) {
    const auto* item = static_cast<const qvContactItem*>(report.shared);
    return item ? qv_Substance_GetHitEffects(qv_Physics_ContactWorldSubstance(*item, 0)) : nullptr;
}

bool SurfaceImpact_Strength(const qvSubstanceHitEffects& record, float speed, float* strength) {
    QV_ASSERT_MSG(strength, "SurfaceImpact_Strength needs its strength");
    if (!(speed > kImpactSpeedShare * record.speedScale)) return false;
    *strength = record.speedScale > 0.0f ? std::min(1.0f, speed / record.speedScale) : 1.0f;
    return true;
}

VehicleHitPlan CVehicle::HandleHit(const qvDynCollisionReport& report) {
    const auto* item = static_cast<const qvContactItem*>(report.shared);
    // An angular contact makes nothing to see.
    if (!report.object || (item && item->points > 0 && (item->kinds[0] & kQvContactAngularBit) != 0)) return {};
    if (!(report.object->mass > 0.0f)) {
        // The thresholds are multiples of the mass.
        if (!m_hitMassLogged) qv_Log("%s: a hit was reported for a body without mass; it makes no effects", m_name.c_str());
        m_hitMassLogged = true;
        return {};
    }
    // Reports come from the mechanics ticks: their clock spaces the effects.
    const std::int32_t now = qv_Time_GetMechanicsMs();
    const bool soft = IsSoftContact(report);
    if (report.otherObject && soft) return {};
    VehicleHitPlan plan = report.otherObject ? PlanBodyHit(report, now) : PlanLevelHit(report, soft, now);

    // Carried out: the scrape's sound and effect, the hit effect, the impact mark, the stamps, the rumble,
    // the scrape's parameter block and the incident.
    // A soft contact is a scrape along the surface: its sound (the surface's light or heavy impact sound)
    // and, when the surface names one, its effect.
    if (!plan.impactSound.empty() || plan.impactSoundBuffer) m_scrape.TouchSound(plan.impactSpeed, GetVehicleLump(), plan.impactSoundBuffer);
    if (!plan.impactEffect.empty()) {
        // On the vehicle's lump: the contact in the body's own frame.
        m_scrape.TouchEffect(GetVehicleLump(), report.point, report.vector, plan.impactEffect.c_str(),
                             plan.impactStrength);
    }
    if (!plan.hitEffect.empty()) {
        m_hitIntensity = plan.hitIntensity;
        SpawnHitEffect(report, plan.hitEffect.c_str());
    }
    if (!plan.impactMark.empty()) {
        if (const qvSubstanceHitEffects* record = SurfaceImpact_FaceRecord(report)) {
            plan.impactMarkPlaced = ImpactMarks_Place(*record, WorldPoint(report), WorldNormal(report));
            if (plan.impactMarkPlaced) RaceActivity_Note(kRaceActivity_ImpactMark);
        }
    }
    if (!plan.hitEffect.empty() || !plan.impactMark.empty()) m_lastHitEffectTime = now;
    if (plan.rumble && m_owner && m_owner->GetRumbleSlot() >= 0) {
        const float strength = std::min(1.0f, report.magnitude / (kRumbleMasses * report.object->mass));
        qv_Control_RequestRumbleBoth(m_owner->GetRumbleSlot(), true, strength, kRumbleSeconds,
                                     static_cast<float>(qv_Time_GetRealTimeMs()) * 0.001f);
    }
    if (plan.scrape) {
        plan.scrapePlacement = ScrapePlacement(report);
        IVehicleRace* race = Vehicles_GetRace();
        if (CImpactEffectRing* ring = race ? race->GetImpactEffectRing() : nullptr) {
            plan.scrapeBlock = ImpactEffect_Spawn(ring, plan.scrapeAmount, m_scriptState.collisionEffect.c_str(),
                                                  plan.scrapePlacement, GetVehicleLump(), m_effectColour);
            if (plan.scrapeBlock >= 0) RaceActivity_Note(kRaceActivity_ScrapeSparks);
        }
    }
    if (plan.incidentKind != 0) {
        VehicleIncident_Record(plan.incidentKind, plan.incidentValue, plan.incidentVehicle,
                               plan.incidentHasPoint ? &plan.incidentPoint : nullptr);
    }
    return plan;
}

void CVehicle::SpawnHitEffect(const qvDynCollisionReport& report, const char* effect) {
    // In the world at the contact, facing along the normal turned into world axes like the point; the
    // effect reads its "amount" from the vehicle's hit intensity for as long as it lives.
    qvM34 placement{};
    qv_M33_FromDirUp(&placement, WorldNormal(report), qvV3{0.0f, 1.0f, 0.0f});
    const qvV3 at = WorldPoint(report);
    placement.m[3][0] = at.x, placement.m[3][1] = at.y, placement.m[3][2] = at.z;
    const QV::VFXChannelBinding binding{"amount", &m_hitIntensity, kImpactEffectScalarParameter};
    // The handles of the effects still alive are kept: they read the intensity until the vehicle goes.
    std::erase_if(m_hitEffects, [](std::uint32_t handle) { return !qv_VFX_IsEffectAlive(handle); });
    const std::uint32_t handle = qv_VFX_SpawnEffect(effect, placement, kHitEffectOwnLifetime, nullptr, &binding, 1);
    if (handle == 0) return;
    m_hitEffects.push_back(handle);
    RaceActivity_Note(kRaceActivity_HitEffect);
}

void CVehicle::StopHitEffects() {
    for (const std::uint32_t handle : m_hitEffects) qv_VFX_StopEffect(handle, kStopAtOnce);
    m_hitEffects.clear();
}

VehicleHitPlan CVehicle::PlanLevelHit(const qvDynCollisionReport& report, bool soft, std::int32_t now_ms) {
    VehicleHitPlan plan;
    const qvSubstanceHitEffects* record = SurfaceImpact_FaceRecord(report);
    const float impulse = report.magnitude;
    const float mass = report.object->mass;
    if (soft) {
        if (!record) return plan;
        qvV3 velocity{};
        qv_Physics_GetPointVelocity(&velocity, report.object->lump, report.point);
        const float speed = qv_V3_Length(velocity);
        float strength = 0.0f;
        if (!SurfaceImpact_Strength(*record, speed, &strength)) return plan;
        if (!record->impactEffect.empty()) {
            plan.impactEffect = record->impactEffect;
            plan.impactStrength = strength;
        }
        plan.impactSound = mass > kHeavyMass ? record->heavyImpactSound : record->lightImpactSound;
        plan.impactSoundBuffer = mass > kHeavyMass ? record->heavyImpactSoundBuffer : record->lightImpactSoundBuffer;
        plan.impactSpeed = speed;
        return plan;
    }
    if (now_ms - m_lastHitEffectTime > kVehicleHitEffectIntervalMs) {
        plan.rumble = true;
        if (record) {
            std::string effect;
            float force = 0.0f;
            HitEffectOf(record, &effect, &force);
            float intensity = 0.0f;
            if (!effect.empty() && EffectIntensity(impulse, mass, force, &intensity)) {
                plan.hitEffect = effect;
                plan.hitIntensity = intensity;
            }
            if (!record->impactMark.empty() && record->impactMarkSize > 0.0f && impulse > record->impactMarkThreshold) {
                plan.impactMark = record->impactMark;
                plan.impactMarkSize = record->impactMarkSize;
            }
            PlanScrape(impulse, mass, &plan);
        }
    }
    const float root = RootMass(this);
    if (IsLocalHuman(this) && root > 0.0f && impulse > kCrashMasses * root) {
        const qvV3 at = WorldPoint(report);
        SetIncident(&plan, kVehicleIncident_Crash, impulse * kIncidentScale / (kCrashMasses * root), this, &at);
    }
    return plan;
}

VehicleHitPlan CVehicle::PlanBodyHit(const qvDynCollisionReport& report, std::int32_t now_ms) {
    (void)now_ms;
    VehicleHitPlan plan;
    plan.rumble = true;
    const float impulse = report.magnitude;
    const float mass = report.object->mass;
    QV::Lump* other = report.otherObject->lump;
    const float root = RootMass(this);
    if (impulse > kIncidentImpulse && root > 0.0f) {
        CVehicle* other_vehicle = Lump_GetVehicle(other);
        if (IsLocalHuman(this)) {
            const qvV3 at = WorldPoint(report);
            if (other_vehicle) {
                const float other_root = RootMass(other_vehicle);
                const float m = other_root > 0.0f ? std::min(root, other_root) : root;
                if (impulse > kVehicleHitMasses * m) {
                    SetIncident(&plan, kVehicleIncident_VehicleHit, impulse * kIncidentScale / (kVehicleHitMasses * m),
                                other_vehicle, nullptr);
                }
            } else if (other && (other->flags & kIncidentLumpFlags) == kIncidentLumpFlags && impulse > kCrashMasses * root) {
                SetIncident(&plan, kVehicleIncident_Crash, impulse * kIncidentScale / (kCrashMasses * root), this, &at);
            }
        } else if (Lump_OwnerKind(other) == kLumpOwner_Accessory && impulse > kVehicleHitMasses * root) {
            // An accessory the local human sent flying into this vehicle.
            const CImpactDetails* details = ImpactDetails_GetForLump(other);
            const CVehicle* attacker = details ? ImpactDetails_GetRecentAttacker(details, nullptr) : nullptr;
            if (IsLocalHuman(attacker)) {
                SetIncident(&plan, kVehicleIncident_VehicleHit, impulse * kIncidentScale / (kVehicleHitMasses * root),
                            this, nullptr);
            }
        }
    }
    PlanScrape(impulse, mass, &plan);
    const VehicleDefaultConfig* defaults = Vehicles_GetDefaultConfig();
    const std::string* effect = defaults ? VehicleDefaultConfig_RandomName(defaults->GetDefaultWorldCollisionEffects()) : nullptr;
    float intensity = 0.0f;
    if (effect && EffectIntensity(impulse, mass, defaults->GetWorldCollisionForce(), &intensity)) {
        plan.hitEffect = *effect;
        plan.hitIntensity = intensity;
    }
    return plan;
}

void CVehicle::PlanScrape(float impulse, float mass, VehicleHitPlan* plan) const {
    QV_ASSERT_MSG(plan, "PlanScrape needs its plan");
    // The vehicle's scrape effect is its collision effect with its number as the threshold factor.
    const float factor = m_scriptState.collisionEffectNumber;
    if (m_scriptState.collisionEffect.empty() || !(factor > 0.0f) || !(impulse > mass * factor)) return;
    plan->scrape = true;
    plan->scrapeAmount = impulse / (mass * factor) - 1.0f;
}
