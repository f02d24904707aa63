// The collision side of a ped body's dynamics instance: what a car, an accessory, another body or the level
// does to the body when it touches it (a push, a trip, a rag-doll, a kill, the reaction and its blood), the
// impact record of who hit it, and what a body at rest leaves behind.
#include <cmath>
#include <cstdint>

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/joints/qv_DynJointLimits.h"
#include "engine/dynamics/simple/qv_DynSimpleObject.h"
#include "engine/graphics/effects/qv_VFX.h"
#include "engine/graphics/effects/qv_VFXManagerServer.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_MatrixInvert.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/core/qv_DynCollisionDelegate.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/octree/qv_Octree.h"
#include "engine/physics/solver/qv_BodyContactList.h"
#include "engine/physics/solver/qv_ContactReports.h"
#include "engine/scripting/stack/qv_LuaTable.h"
#include "engine/system/jobs/qv_PedLock.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/ai/navigation/INavigationData.h"
#include "game/core/race/ICurrentRace.h"
#include "game/peds/ped/CImpaledPed.h"
#include "game/peds/ped/CPed.h"
#include "game/peds/body/CPedBodyForm.h"
#include "game/peds/ped/CPedBrainRandomWalk.h"
#include "game/peds/ped/CPedDynamicsInstance.h"
#include "game/peds/ped/CPedManager.h"
#include "game/peds/ped/CPedType.h"
#include "game/peds/body/IPedDynamicsPed.h"
#include "game/peds/ped/PedAppData.h"
#include "game/peds/blood/PedBloodEffects.h"
#include "game/peds/blood/PedBloodDecals.h"
#include "game/peds/ped/PedKillFacts.h"
#include "game/peds/ped/PedLumpPool.h"
#include "game/peds/ped/PedSync.h"
#include "game/pedtypes/CPedTypeDefinition.h"
#include "game/tuning/CGameParameters.h"
#include "game/vehicles/damage/ImpactDetails.h"
#include "game/vehicles/damage/LumpOwnership.h"
#include "game/vehicles/structure/model/PartWeaponSet.h"
#include "game/vehicles/vehicle/fittings/VehicleDecal.h"
#include "game/vehicles/vehicle/object/CVehicle.h"

namespace {

constexpr float kMphToMetres = 0.44704f;
// A limb's chain of joint parents is short (shin, thigh, body); a longer walk is a broken hierarchy.
constexpr int kMaxJointLinks = 16;
// The last "Splat" or "Squish" of any ped (mechanics ms); one reaction per half second over all peds.
std::int32_t g_lastReactionMs = 0;
// The blood impact's spray direction is a vector channel.
constexpr std::int32_t kEmitDirectionChannel = 2;
constexpr std::int32_t kReactionGapMs = 500;

int GroupOf(const QV::Lump* lump) { return lump ? static_cast<int>(lump->ownerType & 0xFFu) : -1; }

// More than the gap since the stamp; a stamp in the future (a clock that restarted) counts as long ago.
bool ReactionGapPassed(std::int32_t now) { return now < g_lastReactionMs || now - g_lastReactionMs > kReactionGapMs; }

// The body's velocity along the rows of its world matrix.
void RefreshBodyVelocity(qvPhysicsObject* body) {
    const qvM34& m = body->worldMatrix;
    body->bodyVelocity = {qv_V3_Dot3(body->velocity, m.m[0][0], m.m[0][1], m.m[0][2]),
                          qv_V3_Dot3(body->velocity, m.m[1][0], m.m[1][1], m.m[1][2]),
                          qv_V3_Dot3(body->velocity, m.m[2][0], m.m[2][1], m.m[2][2])};
}

// The part's weapons with the ped and a table of their own (they build the script's parameters
// themselves); true when the part was armed.
bool HitWithPartWeapons(const PartWeaponSet& weapons, CPed* ped, const qvV3& contact) {
    QV::CLuaTable table(static_cast<const QV::CLuaTable*>(nullptr));
    const PartWeaponLimbHit hit{static_cast<CPowerupVfxTarget*>(ped), contact};
    return weapons.ApplyToLimb(hit, table);
}

// The mean of the receiving side's contact points in the body's frame (the report keeps them about the
// body's origin, as the report's own point); without points, the report's own point.
qvV3 MeanContactPoint(const qvDynCollisionReport& report) {
    const qvDynSimpleObject* object = report.object;
    const auto* item = static_cast<const qvContactItem*>(report.shared);
    if (!item || item->points <= 0) return report.point;
    const bool sideB = item->lumpA != object->lump;
    const qvV3* own = sideB ? item->pointsB : item->pointsA;
    const int count = item->points < kQvReportPoints ? item->points : kQvReportPoints;
    qvV3 sum{};
    for (int i = 0; i < count; ++i) qv_V3_Add(&sum, own[i]);
    const float k = 1.0f / static_cast<float>(count);
    return {sum.x * k, sum.y * k, sum.z * k};
}

// The same point in the world, where the vehicle's parts are looked for.
qvV3 WorldContactPoint(const qvDynCollisionReport& report) {
    qvV3 world{};
    qv_V3_MulM34To(&world, MeanContactPoint(report), report.object->worldMatrix);
    return world;
}

float Speed(const qvPhysicsObject* body) { return body ? qv_V3_Length(body->velocity) : 0.0f; }

}  // namespace

bool CPedDynamicsInstance::IsHighlightedAndAttacked() const {
    if (!m_lump || m_pedType.GetManager().GetHighlightTarget() != m_lump) return false;
    std::int32_t window = 0;
    return ImpactDetails_GetRecentAttacker(m_impactRecord, &window) != nullptr;
}

void CPedDynamicsInstance::ResetSharedReactionStamp() { g_lastReactionMs = 0; }

// ---- Waking the animated body ----------------------------------------------------------------------------

int CPedDynamicsInstance::OnContactMode(qvPhysicsObject* body, qvPhysicsObject* other) { return OnWake(body, other); }

int CPedDynamicsInstance::OnWake(qvPhysicsObject* body, qvPhysicsObject* other) {
    if (!body || !m_ped) return kWakeLetWake;
    if (m_ped->IsBeingPushed()) return kWakeLetWake;
    // The body's motion as the animation drove it, which a car meets.
    qv_Physics_DriveToLumpMatrix(body, 0.0f, 0.0f, nullptr, nullptr);
    if (qv_V3_Dot(body->omega, body->omega) > kWakeSpinLimit * kWakeSpinLimit) {
        body->velocity = {0.0f, -0.4f, 0.0f};
        body->omega = {0.0f, 0.0f, 0.0f};
    }
    QV::Lump* otherLump = other ? other->lump : nullptr;
    if (GroupOf(otherLump) == kVehicleGroup) {
        if (CVehicle* vehicle = Lump_GetVehicle(otherLump)) {
            auto* record = static_cast<CImpactDetails*>(GetImpactDetails(false));
            if (record) ImpactDetails_RegisterHit(record, m_lump, vehicle, nullptr, nullptr, -1.0f, nullptr, -1.0f, 0, 0);
        }
    }
    RefreshBodyVelocity(body);
    CPed* ped = m_ped->GetPed();
    const CGameParameters* parameters = GameParameters_Current();
    const float pushLimit = (parameters ? parameters->Ped_PushRagDollVelocity : 25.0f) * kMphToMetres;
    const float tripLimit = (parameters ? parameters->Ped_PushTripVelocity : 15.0f) * kMphToMetres;
    const CPedBrainRandomWalk* brain = ped ? ped->GetBrain() : nullptr;
    if (other && ped && Speed(other) < pushLimit && !body->joint && brain && brain->GetState() != 0) {
        // left out(physics): the body's own joint given push state 3 (joints keep no push state, and nothing
        // reads one); the body keeps its rotation and moves to the placement the animation asked for.
        body->motionMode = kQvMotionDynamic;
        body->omega = {0.0f, 0.0f, 0.0f};
        if (m_lump) {
            qvM34 placed = body->worldMatrix;
            if (body->targetMatrix) {
                placed.m[3][0] = body->targetMatrix->m[3][0];
                placed.m[3][1] = body->targetMatrix->m[3][1];
                placed.m[3][2] = body->targetMatrix->m[3][2];
            }
            m_lump->SetMatrix(placed);
        }
        ped->SetPushed(true);
        if (Speed(other) > tripLimit) ped->TryTrip();
        if (INavigationData* navigation = ped->GetNavigationData(); navigation && navigation->IsValid()) {
            m_pushDrop = body->worldMatrix.m[3][1] - navigation->GetGroundHeight();
            m_pushDropSet = true;
            const CPedBodyForm* form = m_pedType.GetBodyForm();
            const qvShape* shape = form ? form->GetBodyShape() : nullptr;
            if (shape && m_pushDrop < -(shape->bounds.max.y - shape->bounds.min.y) * 0.5f) form->ApplyBodyPhysics(m_lump);
        }
        return kWakeHandled;
    }
    if (m_lump && !PedLump_HasPieces(m_lump)) {
        if (!CPedType::PiecesPoolHasRoom()) {
            m_ped->BlowApart(false);
            return kWakeLeave;
        }
        StartRagDollNow();
        m_pedType.AttachLimbPieces(m_lump, m_bodyMask, AsPieceOwner(), true, ~0u);
        m_ped->Thud(other);
    }
    if (m_lump && m_lump->firstChild) FindBoneLumpsAgain();
    SetStill({body->worldMatrix.m[3][0], body->worldMatrix.m[3][1], body->worldMatrix.m[3][2]}, 0);
    return kWakeLetWake;
}

// ---- Impacts ---------------------------------------------------------------------------------------------

void CPedDynamicsInstance::RaisePedHitFlag(CVehicle* vehicle) {
    IPedKiller* player = PedKill_KillerOf(vehicle);
    if (!player) return;
    const IPedBloodManager* blood = m_pedType.GetManager().GetBloodManager();
    const CPedTypeDefinition* definition = m_pedType.GetDefinition();
    player->SetPedHitFlag(blood ? blood->GetBloodMarkColour(definition ? definition->BloodIndex : 0) : 0u);
}

void CPedDynamicsInstance::RegisterImpact(float strength, qvPhysicsObject* other, const qvV3& point, const qvV3& normal) {
    QV::Lump* otherLump = other ? other->lump : nullptr;
    if (!otherLump || !m_lump) return;
    const int group = GroupOf(otherLump);
    if (group == kLumpOwner_Ped || group == CPedBodyForm::kLimbGroup) {
        // A piece of this very ped, or a piece when this body has its record already, is not a hitter.
        if (group == CPedBodyForm::kLimbGroup && (otherLump->owner == m_lump->owner || m_impactRecord)) return;
        auto* hitter = static_cast<IImpactOwner*>(otherLump->owner);
        auto* record = static_cast<CImpactDetails*>(GetImpactDetails(false));
        if (record && hitter) ImpactDetails_RecordPedHit(record, strength, m_lump, hitter);
        return;
    }
    auto* record = static_cast<CImpactDetails*>(GetImpactDetails(false));
    if (!record) return;
    if (group == kVehicleGroup) {
        CVehicle* vehicle = Lump_GetVehicle(otherLump);
        const int kind = static_cast<int>((otherLump->ownerType >> 8) & 0xFFu);
        if (kind == kVehiclePlainHitKinds[0] || kind == kVehiclePlainHitKinds[1]) {
            ImpactDetails_RegisterHit(record, m_lump, vehicle, nullptr, nullptr, strength, &normal, -1.0f, 0, 0);
            return;
        }
        // A second car striking the ped just after another crushed it between them.
        if (ImpactDetails_RegisterHit(record, m_lump, vehicle, nullptr, &point, strength, &normal, -1.0f, 0, 0))
            if (IPedKiller* player = PedKill_KillerOf(vehicle)) player->CheckCrushClamp();
        return;
    }
    ImpactDetails_RecordObjectHit(record, strength, m_lump, dynamic_cast<qvDynSimpleObject*>(other));
}

void CPedDynamicsInstance::OnCollision(const qvDynCollisionReport& report) {
    qvDynSimpleObject* object = report.object;
    QV::Lump* lump = object ? object->lump : nullptr;
    if (!lump || !m_ped || !m_lump) return;
    // left out(physics): the contact's flag byte (bit 0x40, a contact to be ignored); the reports carry none.
    if (lump == m_lump && m_ped->IsDeathSettled()) return;
    const float impulse = report.magnitude;
    // The type's forces decide everything below; a body without a type definition feels nothing.
    const CPedTypeDefinition* definition = m_pedType.GetDefinition();
    if (!definition) return;
    const float killForce = definition->KillForce;
    const float splatForce = definition->SplatForce;
    const CGameParameters* parameters = GameParameters_Current();
    CPed* ped = m_ped->GetPed();

    // 2. A pushed body only trips, or goes over when the push is too hard.
    if (m_ped->IsBeingPushed()) {
        const float tripLimit = (parameters ? parameters->Ped_PushTripVelocity : 15.0f) * kMphToMetres;
        if ((Speed(object) > tripLimit || impulse > killForce * 0.5f) && !(ped && ped->TryTrip())) GoRagDoll(true);
        return;
    }

    qvPhysicsObject* other = report.otherObject;
    QV::Lump* otherLump = other ? other->lump : nullptr;
    const int group = GroupOf(otherLump);
    const CPedManager& manager = m_pedType.GetManager();
    const bool helium = manager.TestForCondition("HELIUM");
    const qvV3 normal = report.vector;
    const std::int32_t now = qv_Time_GetMechanicsMs();
    const PartWeaponSet* partWeapons = nullptr;
    {
        // 3. Under the ped lock (the scoped guard lets go whatever the path out).
        PedLockGuard guard;
        PedLock_Acquire(guard);
        m_ped->EnsureAttached();
        if (other && Lump_IsAccessoryFamily(otherLump)) {
            m_ped->OnAccessoryContact();
        } else if (group == kVehicleGroup) {
            if (CVehicle* vehicle = Lump_GetVehicle(otherLump)) {
                m_ped->OnVehicleContact();
                const float surfLimit = (parameters ? parameters->Bonus_PedSurfingMinSpeed : 0.0f) * kMphToMetres;
                if (parameters && Speed(other) >= surfLimit) {
                    // The normal in the world (the report's is in the ped's frame) against the car's up axis.
                    const qvM34& m = object->worldMatrix;
                    const qvV3 world{normal.x * m.m[0][0] + normal.y * m.m[1][0] + normal.z * m.m[2][0],
                                     normal.x * m.m[0][1] + normal.y * m.m[1][1] + normal.z * m.m[2][1],
                                     normal.x * m.m[0][2] + normal.y * m.m[1][2] + normal.z * m.m[2][2]};
                    const qvM34& v = other->worldMatrix;
                    const float up = world.x * v.m[1][0] + world.y * v.m[1][1] + world.z * v.m[1][2];
                    if (std::fabs(up) > kSurfUpDot) vehicle->OnPedSurfing(*parameters);
                }
                // The armed part nearest the contact, for its weapons below, while the death has not settled.
                if (!m_ped->IsDeathSettled()) {
                    partWeapons = PartWeapons_FindForContact(&vehicle->structure, WorldContactPoint(report));
                }
                if (ped && helium) {
                    object->velocity = {6.0f * normal.x, normal.y + 4.0f, 6.0f * normal.z};
                    ped->PlayReaction("Surprise");
                }
            }
        } else if (!other && ped && helium) {
            object->velocity = {normal.x, normal.y + 1.0f, normal.z};
        }
        // 4. Who hit it.
        if (other) RegisterImpact(impulse, other, MeanContactPoint(report), normal);
        // 5. A floating ped is only flung.
        if (helium) return;
        // 6. The highlighted ped and the exploding condition.
        if (IsHighlightedAndAttacked()) {
            m_ped->BlowApart(false);
        } else if (manager.TestForCondition("EXPLODING") && lump == m_lump) {
            m_ped->BlowApart(true);
        } else {
            // 7. An armed part's weapons decide the hit themselves.
            if (partWeapons && ped && HitWithPartWeapons(*partWeapons, ped, WorldContactPoint(report))) {
                // the weapons had their say
            } else if (impulse > killForce) {
                m_ped->Kill(nullptr, false, false, true);
            } else if (ped && ped->GetLowLevelState() == kPedLowLevelDead && ped->GetLowLevelStateTime() == now) {
                m_ped->Thud(nullptr);
            }
        }
        // 8. The hit adds to the body's damage.
        if (ped && ped->GetLowLevelState() == kPedLowLevelKnockedDown && ped->GetLowLevelStateTime() == now) {
            if (PedAppData* data = ped->GetAppData(); data && m_lump->owner) {
                data->RaiseType(PedAppData::kTypeBleeding);
                if (killForce != 0.0f) data->SetDamage((data->targetDamage * killForce + impulse) / killForce);
            }
        }
        // 9. The ground.
        if (!other) m_ped->OnGroundContact(nullptr);
        // 10. The spatial entry follows the body.
        if (object == m_lump->physicsObject) OnMoved(object);
    }

    // 11. The reaction, at most once every half second over all peds.
    const bool gap = ReactionGapPassed(now);
    if ((impulse > splatForce * 0.5f && other) || (impulse > splatForce && gap)) {
        if (gap) {
            g_lastReactionMs = now;
            if (m_touched) m_ped->Squish();
            else m_ped->Splat();
        }
        // The blood impact, one at a time: the first effect of the blood set's "BloodImpact" tree, started
        // at its lump and sprayed along the contact object's velocity (read for as long as it plays).
        if (m_impactVfx == 0 || !qv_VFX_IsEffectAlive(m_impactVfx)) {
            const char* name = nullptr;
            if (QV::Lump* at = PedEffects_FirstNamed(m_bloodEffects.GetImpactLump(), &name)) {
                const QV::VFXChannelBinding binding{"emit_direction", &object->velocity.x, kEmitDirectionChannel};
                m_impactVfx = qv_VFX_SpawnEffect(name, *qv_M34_Identity(), 0.0f, at, &binding, 1);
            }
        }
        // left out(physics): on a body resting on a support of contact value above 500, the first effect of
        // the "BloodSurfing" tree started the same way without parameters, one at a time (the body's support
        // and its contact value are not reachable).
    }
    // 12. The blood splat, at most once per splat interval.
    const bool splatTarget = !other || group == kVehicleGroup || Lump_IsAccessoryFamily(otherLump);
    const std::int32_t interval = definition->SplatIntervalMs;
    if (impulse > splatForce && splatTarget && (m_lastSplatMs == 0 || now - m_lastSplatMs > interval || now < m_lastSplatMs)) {
        if (!other) {
            if (IPedBloodManager* blood = manager.GetBloodManager()) {
                // The contact in the world, through the contact object's matrix.
                const qvM34& m = object->worldMatrix;
                const qvV3 local = MeanContactPoint(report);
                qvV3 point{};
                qv_V3_MulM34To(&point, local, m);
                const qvV3 worldNormal{normal.x * m.m[0][0] + normal.y * m.m[1][0] + normal.z * m.m[2][0],
                                       normal.x * m.m[0][1] + normal.y * m.m[1][1] + normal.z * m.m[2][1],
                                       normal.x * m.m[0][2] + normal.y * m.m[1][2] + normal.z * m.m[2][2]};
                blood->SplatGround(point, worldNormal, definition->SplatSize, m_lump, definition->BloodIndex);
            }
        }
        // left out(game/levels): on an accessory, the splat on its model at its type's blood scale (no
        // description gives an accessory type a blood scale, and a scale of 0 lays none).
        if (group == kVehicleGroup) MarkVehicleWithBlood(object, report, otherLump, definition->BloodIndex);
        PedSync_Raise<CPedSync::ResetLastSplatTime>(this, &m_lastSplatMs);
        m_lastSplatMs = now;
    }
}

// The vehicle's decal set takes a blood mark at the contact, in the frame of the vehicle's model.
void CPedDynamicsInstance::MarkVehicleWithBlood(const qvDynSimpleObject* object, const qvDynCollisionReport& report,
                                                QV::Lump* vehicleLump, int bloodIndex) {
    if (!object) return;
    qvV3 world{};
    qv_V3_MulM34To(&world, MeanContactPoint(report), object->worldMatrix);
    MarkVehicleWithBloodAt(vehicleLump, world, bloodIndex);
}

void CPedDynamicsInstance::MarkVehicleWithBloodAt(QV::Lump* vehicleLump, const qvV3& world, int bloodIndex) {
    CVehicle* vehicle = vehicleLump ? Lump_GetVehicle(vehicleLump) : nullptr;
    VehicleDecal* decal = vehicle ? vehicle->GetDecal() : nullptr;
    const IPedBloodManager* blood = m_pedType.GetManager().GetBloodManager();
    if (!decal || !blood) return;
    qvM34 vehicleWorld{};
    vehicleLump->GetWorldMatrix(&vehicleWorld);
    qvM34 toVehicle{};
    qv_M34_InvertOrthonormal(&toVehicle, vehicleWorld);
    qvV3 point{};
    qv_V3_MulM34To(&point, world, toVehicle);
    decal->AddBlood(point, blood->GetBloodMarkColour(bloodIndex));
}

void CPedDynamicsInstance::MarkTouchingVehiclesWithBlood(const qvPhysicsObject* body, bool atCentre) {
    const qvBodyContact* entries = nullptr;
    const int count = qv_Physics_GetContactList(body, &entries);
    const CPedTypeDefinition* definition = m_pedType.GetDefinition();
    const int bloodIndex = definition ? definition->BloodIndex : 0;
    for (int i = 0; i < count; ++i) {
        QV::Lump* lump = entries[i].body ? entries[i].body->lump : nullptr;
        if (GroupOf(lump) != kVehicleGroup) continue;
        qvV3 world{};
        qv_V3_MulM34To(&world, atCentre ? body->centreOfMass : entries[i].point, body->worldMatrix);
        MarkVehicleWithBloodAt(lump, world, bloodIndex);
    }
}

// A hit that the engine, or the ped itself, reports without a collision: who hit it, and its death.
void CPedDynamicsInstance::OnHitReport(qvPhysicsObject* body, qvPhysicsObject* striker, bool flag) {
    (void)flag;
    if (!body || !m_ped) return;
    if (striker) {
        // The body's place in the striker's frame, and the striker's way towards it.
        const qvM34& s = striker->worldMatrix;
        const qvV3 d{body->worldMatrix.m[3][0] - s.m[3][0], body->worldMatrix.m[3][1] - s.m[3][1],
                     body->worldMatrix.m[3][2] - s.m[3][2]};
        const qvV3 point{qv_V3_Dot3(d, s.m[0][0], s.m[0][1], s.m[0][2]), qv_V3_Dot3(d, s.m[1][0], s.m[1][1], s.m[1][2]),
                         qv_V3_Dot3(d, s.m[2][0], s.m[2][1], s.m[2][2])};
        // left out(physics): the striker's stored hit direction (the bodies keep none); the way from the
        // striker to the body stands for it.
        const qvM34& b = body->worldMatrix;
        qvV3 normal{qv_V3_Dot3(d, b.m[0][0], b.m[0][1], b.m[0][2]), qv_V3_Dot3(d, b.m[1][0], b.m[1][1], b.m[1][2]),
                    qv_V3_Dot3(d, b.m[2][0], b.m[2][1], b.m[2][2])};
        const float lengthSquared = qv_V3_Dot(normal, normal);
        if (lengthSquared <= 1.4210855e-14f) {
            normal = {1.0f, 0.0f, 0.0f};
        } else {
            const float k = 1.0f / std::sqrt(lengthSquared);
            normal = {normal.x * k, normal.y * k, normal.z * k};
        }
        RegisterImpact(0.0f, striker, point, normal);
    }
    if (body->lump == m_lump) {
        m_ped->Die(true);
        // Only the first player's car puts this ped's blood on that player's screen.
        const ICurrentRace* race = ICurrentRace::Get();
        CVehicle* first = striker && race ? race->GetFirstPlayerVehicle() : nullptr;
        if (first && striker->lump && striker->lump == first->GetVehicleLump()) RaisePedHitFlag(first);
        return;
    }
    // A highlighted ped someone went for is credited.
    m_ped->Kill(nullptr, IsHighlightedAndAttacked(), false, true);
}

void CPedDynamicsInstance::OnStepContact(qvPhysicsObject* body, qvPhysicsObject* other, std::uintptr_t value) {
    OnHitReport(body, other, value != 0);
}

// A body or piece came to rest.
void CPedDynamicsInstance::OnTouched(qvPhysicsObject* body) {
    m_touched = true;
    QV::Lump* lump = body ? body->lump : nullptr;
    if (!lump || !m_ped) return;
    if (lump == m_lump) {
        if (!m_ped->IsAlive()) {
            const qvV3 at{body->worldMatrix.m[3][0], body->worldMatrix.m[3][1], body->worldMatrix.m[3][2]};
            StartBloodPool(&at);
        }
        if (m_lump->octreeItem && !(m_lump->flags & QV::Lump::HAS_OCTREE) && !(m_lump->flags2 & CPed::kLumpHiddenFlag)) {
            const qvM34 identity{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}}};
            PlaceOctreeItem(body->worldBounds, identity);
        }
        return;
    }
    // A lost limb piece: filed in the race's debris list for its time.
    if (lump != m_lowerHalf) FileDebris(lump);
}

void CPedDynamicsInstance::OnFrozen(qvPhysicsObject* body) { OnTouched(body); }

// ---- Welds of the pieces -----------------------------------------------------------------------------------

int CPedDynamicsInstance::OnLimit(qvPhysicsObject* body, qvPhysicsObject* other, bool angular, float limit,
                                  const qvHierarchyRowDescription* rows) {
    (void)angular, (void)limit, (void)rows;
    QV::Lump* piece = body ? body->lump : nullptr;
    QV::Lump* weldedTo = other && other->lump ? other->lump : (body ? body->parentLump : nullptr);
    return OnWeldBreak(piece, weldedTo);
}

int CPedDynamicsInstance::OnWeldBreak(QV::Lump* piece, QV::Lump* weldedTo) {
    if (!piece || !weldedTo) return kQvConstraintKeep;
    PedLockGuard guard;
    PedLock_Acquire(guard);
    ReleaseImpalementHeldBy(piece);
    // left out(dynamics): the hit details stored for the weld (the joints keep none, and nothing in the
    // dynamics says what would store them).
    // A leg hanging from the lower half takes its bones out of the lower half's mask.
    std::uint64_t* mask = m_lowerHalf && weldedTo == m_lowerHalf ? &m_lowerHalfMask : &m_bodyMask;
    QV::Lump* lost = m_pedType.DetachLimb(piece, weldedTo, mask, nullptr);
    if (!lost) return kQvConstraintKeep;
    if (CPed* ped = m_ped ? m_ped->GetPed() : nullptr) ped->PlayMaimed();
    AddLostLimb(lost);
    lost->flags2 |= CPedType::kLumpDetachedFlag;
    return kQvConstraintBreak;
}

void CPedDynamicsInstance::ReleaseImpalementHeldBy(QV::Lump* piece) {
    CPed* ped = m_ped ? m_ped->GetPed() : nullptr;
    CPedManager* manager = ped ? ped->GetManager() : nullptr;
    CImpaledPed* record = manager ? manager->FindImpaledPedRecord(ped) : nullptr;
    if (!record || record->IsReleased()) return;
    QV::Lump* held = record->GetJointLump();
    if (!piece || held == piece || (held && held == piece->firstChild)) record->Release();
}

void CPedDynamicsInstance::TakeWeldsOfPieces() {
    if (!m_lump) return;
    for (QV::Lump* piece = m_lump->NextInSubtree(m_lump); piece; piece = piece->NextInSubtree(m_lump)) {
        if (GroupOf(piece) != CPedBodyForm::kLimbGroup) continue;
        const qvPhysicsObject* body = piece->physicsObject;
        if (!body || !body->joint || !body->parentLump) continue;
        const float weakness = m_pedType.TemplateWeldWeakness(piece);
        if (weakness > 0.0f) qv_JointWeakness_SetForce(piece, body->parentLump, weakness, this);
    }
}

// ---- The collision delegate's life with the body ---------------------------------------------------------

void CPedDynamicsInstance::BorrowCollisionDelegate(qvPhysicsObject* body) {
    auto* simple = dynamic_cast<qvDynSimpleObject*>(body);
    if (!simple || simple->extra == this) return;
    if (simple->extra && !(simple->ownership & kQvPhysBorrowedCollisionDelegate)) delete simple->extra;
    simple->extra = this;
    simple->ownership |= kQvPhysBorrowedCollisionDelegate;
}

void CPedDynamicsInstance::LendLimbDelegate(qvPhysicsObject* body) {
    auto* simple = dynamic_cast<qvDynSimpleObject*>(body);
    if (!simple || simple->extra == &m_limbDelegate) return;
    if (simple->extra && !(simple->ownership & kQvPhysBorrowedCollisionDelegate)) delete simple->extra;
    simple->extra = &m_limbDelegate;
    simple->ownership |= kQvPhysBorrowedCollisionDelegate;
}

void CPedDynamicsInstance::ReturnCollisionDelegate(qvPhysicsObject* body) {
    auto* simple = dynamic_cast<qvDynSimpleObject*>(body);
    if (!simple || (simple->extra != this && simple->extra != &m_limbDelegate)) return;
    simple->extra = nullptr;
    simple->ownership &= ~kQvPhysBorrowedCollisionDelegate;
}

// ---- The limb pieces' collisions ---------------------------------------------------------------------------

void CLimbCollisionDelegate::OnCollision(const qvDynCollisionReport& report) {
    qvDynSimpleObject* object = report.object;
    const qvPhysicsObject* other = report.otherObject;
    QV::Lump* otherLump = other ? other->lump : nullptr;
    CVehicle* vehicle = GroupOf(otherLump) == CPedDynamicsInstance::kVehicleGroup ? Lump_GetVehicle(otherLump) : nullptr;
    if (!object || !object->lump || !vehicle) return;
    // Only a limb still hanging from the body: its chain of joint parents ends at the body.
    QV::Lump* top = object->lump;
    for (int links = 0; top && top->physicsObject && top->physicsObject->parentLump && links < kMaxJointLinks; ++links)
        top = top->physicsObject->parentLump;
    if (!top || top != m_owner.GetLump()) return;
    // The armed part nearest the contact has its say on the limb, as on the body; its weapons know the limb
    // through the colliding limb while they run (a spike impales by the limb).
    m_collidingLimb = object->lump;
    {
        PedLockGuard guard;
        PedLock_Acquire(guard);
        const qvV3 contact = WorldContactPoint(report);
        IPedDynamicsPed* owner = m_owner.GetPedInterface();
        if (const PartWeaponSet* weapons = PartWeapons_FindForContact(&vehicle->structure, contact))
            HitWithPartWeapons(*weapons, owner ? owner->GetPed() : nullptr, contact);
    }
    m_collidingLimb = nullptr;
}
