#include "game/levels/accessories/CStandardAccessory.h"

#include <cmath>
#include <string>

#include "engine/physics/core/qv_BodyStateFlags.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/dynamics/creation/qv_DynCreation.h"
#include "engine/dynamics/pool/qv_DynPool.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/core/qv_PhysicsJoint.h"
#include "engine/physics/core/qv_PhysicsMotion.h"
#include "engine/physics/step/qv_MechanicsClock.h"
#include "engine/physics/substances/qv_SubstanceHitEffects.h"
#include "engine/physics/substances/qv_Substances.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/text/qv_TextKeyValue.h"
#include "game/graphics/WaterSplash.h"
#include "game/levels/accessories/IAccessoryTrack.h"
#include "game/levels/accessories/AccessoryAudio.h"
#include "game/levels/accessories/AccessoryLumps.h"
#include "game/levels/accessories/CGameTrackAccessoryTypes.h"
#include "game/vehicles/damage/ImpactDetails.h"
#include "game/vehicles/damage/ImpactEffectRing.h"
#include "game/vehicles/damage/LumpOwnership.h"
#include "game/vehicles/structure/model/CVehiclePart.h"
#include "game/vehicles/structure/model/PartTree.h"
#include "game/vehicles/vehicle/fittings/CVehicleScrape.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "game/vehicles/vehicle/object/VehicleHitEffects.h"
#include "game/vehicles/car/IVehicleRace.h"
#include "game/vehicles/car/VehicleShared.h"

namespace {

// Pool flags the standard accessory gives its template lumps.
constexpr std::uint16_t kQvPoolFreeBody = 0x20;
constexpr std::uint16_t kQvPoolSubstanceFaces = 0x100;
// The step list the rotators turn in (after the frame).
constexpr int kQvRotateStage = 3;
// Mesh density: the element densities of the bands and their values.
constexpr float kQvDenseMesh = 500.0f;
constexpr float kQvMediumMesh = 200.0f;
constexpr float kQvLightMesh = 100.0f;
// Collision audio: the volume of an impulse, (m - kBase) * kScale + kFloor, and the share of the impulse
// that counts against the body's speed change.
constexpr float kQvImpactVolumeBase = 100.0f;
constexpr float kQvImpactVolumeScale = 0.00025f;
constexpr float kQvImpactVolumeFloor = 0.2f;
constexpr float kQvGentleFactor = 1.2f;
constexpr float kQvDegreesToRadians = 0.017453292f;

AccessoryWeaponHitHook& WeaponHitHook() {
    static AccessoryWeaponHitHook hook = nullptr;
    return hook;
}

bool ReadFloatKey(const std::string& text, const char* key, float* out) {
    float value = 0.0f;
    if (!qv_Text_GetFloat(text, key, &value)) return false;
    *out = value;
    return true;
}

std::int32_t PeriodMs(float seconds) { return static_cast<std::int32_t>(seconds * 1000.0f + 0.0001f); }

const char* TypeNameOf(const qvDynAccessoryType* type) { return type ? type->typeName.c_str() : ""; }

bool HasJointOrLink(const qvPhysicsObject* body) {
    return (body->joint && body->joint->type != 0) || body->firstChildLump || body->secondaryPartner;
}

}  // namespace

void StandardAccessory_SetWeaponHitHook(AccessoryWeaponHitHook hook) { WeaponHitHook() = hook; }

float StandardAccessory_MeshDensity(int elements, float volume) {
    // A flat or empty mesh has no density: it would divide by zero.
    if (!(volume > 0.0f) || !std::isfinite(volume)) return 0.0f;
    const float density = static_cast<float>(elements) / volume;
    float value = density > kQvDenseMesh ? 0.0f : density > kQvMediumMesh ? 0.5f : density > kQvLightMesh ? 1.0f : 2.0f;
    const float cap = 0.5f * std::cbrt(volume);
    if (value > cap) value = cap;
    return value;
}

// ---- The shared dynamics instance ---------------------------------------------------------------------------

bool CStandardAccessoryInstance::OnBodyAttached(QV::Lump* lump, QV::Lump* toucher) {
    m_owner.AttachBody(lump, toucher);
    return false;
}

void CStandardAccessoryInstance::OnDeactivate(QV::Lump* lump) { m_owner.DetachBody(lump); }

// ---- Life --------------------------------------------------------------------------------------------------

CStandardAccessory::CStandardAccessory() : m_instance(*this) {}

CStandardAccessory::~CStandardAccessory() {
    Reset();
    m_audio.reset();
}

int CStandardAccessory::Initialise(void* argument) {
    const auto* parameters = static_cast<const qvDynCreationParameters*>(argument);
    const std::string text = parameters && parameters->text ? parameters->text : "";
    m_audio.reset(AccessoryAudioSettings::Create(text));
    return 0;
}

// ---- Preparing the type ----------------------------------------------------------------------------------------

int CStandardAccessory::Initialise(qvDynAccessoryType* type, const char* parameters) {
    m_type = type;
    const std::string text = parameters ? parameters : "";
    // left out(physics): a body of one plain box form gets a form margin of 0.05 of the form's size (no
    // description of the physics gives a form a margin of its own: collision uses one margin for all).
    bool weapon = false;
    bool disablePinball = false;
    ReadKeys(text, &weapon, &disablePinball);
    QV::Lump* root = type ? type->templateLump : nullptr;
    if (root) Lump_SetGroupRecursive(root, weapon ? kQvGroupWeaponAccessory : kQvGroupAccessory);
    if (m_simpleRotatePeriod != 0.0f) SetUpSimpleRotation();
    if (root) PrepareTemplate(disablePinball);
    return 0;
}

void CStandardAccessory::ReadKeys(const std::string& text, bool* weapon, bool* disablePinball) {
    QV_ASSERT_MSG(weapon && disablePinball, "ReadKeys needs its weapon and disable pinball");
    *weapon = qv_Text_HasKey(text, "weapon");
    ReadFloatKey(text, "damage_magnifier", &m_damageMagnifier);
    static constexpr const char* kAxes[] = {"damage_magnifier_X", "damage_magnifier_Y", "damage_magnifier_Z"};
    for (int axis = 0; axis < 3; ++axis) {
        float value = 0.0f;
        if (!ReadFloatKey(text, kAxes[axis], &value)) continue;
        m_directionalMagnifier = {axis == 0 ? value : 0.0f, axis == 1 ? value : 0.0f, axis == 2 ? value : 0.0f};
    }
    ReadFloatKey(text, "speed_sensitive_damage_magnifier", &m_speedSensitiveMagnifier);
    unsigned flags = 0;
    if (qv_Text_GetUnsigned(text, "special_flags", &flags)) m_specialFlags = flags;
    m_dontTarget = qv_Text_HasKey(text, "dont_target");
    m_forceTarget = qv_Text_HasKey(text, "force_target");
    *disablePinball = qv_Text_HasKey(text, "disable_pinball");
    // Read straight into the members: an absent key leaves 0.
    qv_Text_GetFloat(text, "recovery_exclusion_radius", &m_recoveryExclusionRadius);
    m_vehicleVfx = qv_Text_HasKey(text, "vehicle_vfx");
    qv_Text_GetFloat(text, "simple_rotate", &m_simpleRotatePeriod);
}

void CStandardAccessory::SetUpSimpleRotation() {
    QV::Lump* root = m_type ? m_type->templateLump : nullptr;
    const char* name = TypeNameOf(m_type);
    // A turn must last at least a millisecond: a shorter or negative period would divide by zero.
    if (PeriodMs(m_simpleRotatePeriod) <= 0) {
        qv_Log("Accessory %s simple rotate period %f is too short, rotation is off", name,
               static_cast<double>(m_simpleRotatePeriod));
        m_simpleRotatePeriod = 0.0f;
        return;
    }
    if (!root || !root->object || !root->physicsObject) {
        qv_Log("Accessory %s simple rotate for non dyanamic accessories isn't implemented", name);
        m_simpleRotatePeriod = 0.0f;
        return;
    }
    for (QV::Lump* at = root->firstChild; at; at = at->NextInSubtree(root)) {
        if (at->physicsObject) {
            qv_Log("Accessory %s is to complicatd for simple rotate", name);
            m_simpleRotatePeriod = 0.0f;
            return;
        }
    }
    auto* rotator = new QV::Lump(kRotatorName);
    rotator->SetObject(root->object);
    root->SetObject(nullptr);
    while (QV::Lump* child = root->firstChild) rotator->AppendChild(child);
    root->AttachChild(rotator);
}

void CStandardAccessory::PrepareTemplate(bool disablePinball) {
    QV::Lump* root = m_type->templateLump;
    int bodies = 0;
    QV::Lump* lastBody = nullptr;
    for (QV::Lump* at = root; at; at = at->NextInSubtree(root)) {
        qvPhysicsObject* body = at->physicsObject;
        if (!body || !at->poolIndex) continue;
        if (!(body->stateFlags2 & kQvState2PartOfWorld)) at->ownerType |= kQvGroupPreparedBody;
        // A level accessory waits for the rest count whether or not it touches the level.
        body->stateFlags2 |= kQvState2RestCountWithoutLevel;
        if (auto* object = dynamic_cast<qvDynSimpleObject*>(body)) {
            // The delegate is this type's, shared by every body: the body must not delete it.
            if (object->extra != this && !(object->ownership & kQvPhysBorrowedCollisionDelegate)) delete object->extra;
            object->extra = this;
            object->ownership |= kQvPhysBorrowedCollisionDelegate;
        }
        if (!HasJointOrLink(body)) at->poolFlags |= kQvPoolFreeBody;
        if (disablePinball) at->poolFlags |= kQvPoolPinballDisabled;
        const qvV3& com = body->centreOfMass;
        // A fixed body (both locks) with a zero centre of mass takes the centre of its shape.
        if ((body->stateFlags & kQvStateFixed) == kQvStateFixed && com.x == 0.0f && com.y == 0.0f &&
            com.z == 0.0f && body->shape) {
            const qvBox& box = body->shape->bounds;
            qv_DynPool_SetEntryCentreOfMass(at->poolIndex, (box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f,
                                            (box.min.z + box.max.z) * 0.5f);
        }
        ++bodies;
        lastBody = at;
    }
    for (QV::Lump* at = root; at; at = at->NextInSubtree(root)) {
        if ((at->poolFlags & kQvPoolSubstanceFaces) && at->object) MarkMeshParts(at);
    }
    ComputeMeshDensity(lastBody, bodies);
}

void CStandardAccessory::MarkMeshParts(QV::Lump* lump) {
    QV_ASSERT_MSG(lump, "MarkMeshParts needs its lump");
    QV::Model* model = lump->object->GetModel();
    if (!model || !model->geometry) return;
    for (QV::ModelPart& part : model->geometry->parts) {
        const QV::Material* material = part.material;
        const int substance = material ? material->mSubstance : 0;
        if (substance == 0) continue;
        const std::uint8_t flags = qv_Substance_GetFlags(substance);
        if (flags & kQvSubstanceSpecialFlag) part.flags |= kQvPartSpecial;
        if (flags & kQvSubstanceGroundFlag) {
            part.flags |= kQvPartGround;
            m_hasGroundParts = true;
        }
    }
}

void CStandardAccessory::ComputeMeshDensity(QV::Lump* lastBody, int bodies) {
    if (bodies < 1 || bodies > 2 || !lastBody) return;
    const qvPhysicsObject* body = lastBody->physicsObject;
    if (!body || body->breakable || !lastBody->object) return;
    QV::Model* mesh = lastBody->object->GetModel();
    if (!mesh) return;
    const qvV3 extent{mesh->boundMax.x - mesh->boundMin.x, mesh->boundMax.y - mesh->boundMin.y,
                      mesh->boundMax.z - mesh->boundMin.z};
    m_meshDensity = StandardAccessory_MeshDensity(mesh->GetFaceCount(), extent.x * extent.y * extent.z);
}

// ---- Instances ---------------------------------------------------------------------------------------------

void CStandardAccessory::OnInstanceCreated(QV::Lump* instance, qvDynAccessoryType* type, void* data) {
    (void)type, (void)data;
    if (!instance) return;
    instance->dynamicsInstance = &m_instance;
    if (m_audio && AccessoryAudio_GetEntryCount() < kQvAccessoryAudioMaxEntries) AccessoryAudio_AddEntry(m_audio.get(), instance);
    // left out(dynamics): the ground below the template body's centre (GetGroundHeight) registered as the
    // lump's ground point (no description of the dynamics keeps a register of ground points, and the pool
    // flag the point is marked with, 0x80, is the pool's saved-record bit here).
    if (m_simpleRotatePeriod != 0.0f) {
        if (!m_stepCallback) m_stepCallback = qv_DynCallbackList_Add(this, nullptr, kQvRotateStage);
        if (instance->firstChild) m_rotators.push_back(instance->firstChild);
    }
    if (m_hasGroundParts) {
        if (IAccessoryTrack* track = IAccessoryTrack::GetCurrent()) track->CollectGroundBoxesOf(instance);
        // left out(dynamics): the octree items within the instance's world bounds get their ground points
        // (pool flag 0x80 and the hit point registered with the dynamics, whose description keeps no such
        // register).
    }
    if (m_recoveryExclusionRadius != 0.0f) {
        if (IAccessoryTrack* track = IAccessoryTrack::GetCurrent())
            track->AddRecoveryExclusion(instance, m_recoveryExclusionRadius);
    }
    m_lastInstance = instance;
    m_lastInstanceParent = instance->parent;
}

void CStandardAccessory::Reset() {
    if (m_stepCallback) qv_DynCallbackList_Remove(m_stepCallback);
    m_stepCallback = nullptr;
    m_rotators.clear();
}

void CStandardAccessory::AttachBody(QV::Lump* lump, QV::Lump* touching) {
    (void)touching;
    qvPhysicsObject* body = lump ? lump->physicsObject : nullptr;
    if (!body) return;
    body->delegate = this;
    // left out(physics): the surface plane a touching body rests on handed over to the new body (no
    // description of the physics gives a body a plane it rests on: its one plane is the water surface's,
    // which the water pass finds for each body itself).
}

void CStandardAccessory::DetachBody(QV::Lump* lump) {
    // The body's water record (its splash handler) is released and leaves the water map.
    if (lump && lump->physicsObject) WaterSplash_Remove(lump->physicsObject);
}

void CStandardAccessory::OnImpact(qvPhysicsObject* body, float value, int flag) {
    // A body in water: its splash, borrowed from the pool (a replay's contacts only recolour it).
    WaterSplash_OnContact(body, value, flag != 0);
}

const qvM34* CStandardAccessory::GetLocalMatrix(QV::Lump* lump) const { return lump ? &lump->localMatrix : nullptr; }

// ---- Simple rotation ------------------------------------------------------------------------------------------

bool CStandardAccessory::Run(void* data, int stage) {
    (void)data, (void)stage;
    // The replay's clock while one plays back, the frame clock otherwise (frozen: its stamp less the pause).
    TurnRotators(qv_AR_GetAnimationTimeMs());
    return false;
}

void CStandardAccessory::TurnRotators(std::int32_t timeMs) {
    const float period = m_simpleRotatePeriod;
    const std::int32_t periodMs = PeriodMs(period);
    if (periodMs <= 0) return;
    const std::int32_t into = ((timeMs % periodMs) + periodMs) % periodMs;
    const float angle = static_cast<float>(into) * 0.001f * 360.0f / period * kQvDegreesToRadians;
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    const qvM34 turn{{{c, 0.0f, -s}, {0.0f, 1.0f, 0.0f}, {s, 0.0f, c}, {0.0f, 0.0f, 0.0f}}};
    for (QV::Lump* rotator : m_rotators) {
        rotator->MarkMatrixDirty();
        rotator->SetMatrix(turn);
    }
}

// ---- Collisions -------------------------------------------------------------------------------------------------

void CStandardAccessory::OnCollision(const qvDynCollisionReport& report) {
    QV::Lump* lump = report.object ? report.object->lump : nullptr;
    if (!lump) return;
    QV::Lump* other = report.otherObject ? report.otherObject->lump : nullptr;
    if (other && Lump_GetGroup(other) == kQvGroupVehicle && Lump_GetVehicle(other)) {
        if (AccessoryWeaponHitHook hook = WeaponHitHook()) hook(lump, other, report);
    }
    if (!report.otherObject) {
        RunCollisionAudio(report, lump);
        return;
    }
    if (Lump_IsAccessory(lump) && other) AttributeHit(lump, other);
}

void CStandardAccessory::AttributeHit(QV::Lump* lump, QV::Lump* other) {
    CVehicle* attacker = nullptr;
    const int subKind = Lump_OwnerSubKind(other);
    if (Lump_IsAccessory(other)) {
        // A box a vehicle pushed into this one: the vehicle is to blame while the box remembers it.
        // A box nobody has hit keeps no record, and blames no one.
        const CImpactDetails* record = m_ignoreAccessoryHits ? nullptr : Accessory_GetImpactDetails(other);
        if (record) attacker = ImpactDetails_GetRecentAttacker(record, nullptr);
    } else if (Lump_GetGroup(other) == kQvGroupVehicle &&
               (subKind == kLumpSubKind_JointedPart || subKind == kLumpSubKind_DetachedPart)) {
        CVehicle* vehicle = Lump_GetVehicle(other);
        CVehiclePart* part = vehicle ? vehicle->structure.FindPartByLump(other, false) : nullptr;
        if (part) {
            CVehiclePart* detached = nullptr;
            if (VehiclePart_FindDetachedAncestor(part, &detached)) {
                // A part that came off: whoever last hit it sent it flying.
                if (part->impactDetails) attacker = ImpactDetails_GetRecentAttacker(part->impactDetails.get(), nullptr);
            } else {
                attacker = vehicle;
            }
        }
    } else if (Lump_GetGroup(other) == kQvGroupPed) {
        // A ped thrown into the box: whoever last hit the ped (its body's record, none once the ped is gone).
        if (const CImpactDetails* record = ImpactDetails_GetForLump(other))
            attacker = ImpactDetails_GetRecentAttacker(record, nullptr);
    }
    if (!attacker) return;
    CImpactDetails* details = Accessory_AcquireImpactDetails(lump);
    if (!details) return;
    const qvV3 zero{0.0f, 0.0f, 0.0f};
    ImpactDetails_RegisterHit(details, lump, attacker, nullptr, &zero, 0.0f, &zero, -1.0f, 1, 0);
}

void CStandardAccessory::SpawnSubstanceEffect(const qvDynCollisionReport& report, QV::Lump* lump) {
    QV_ASSERT_MSG(lump, "SpawnSubstanceEffect needs its lump");
    // The level face's own impact effect, as a car sliding on it shows it: only fast enough, and stronger
    // the faster up to the substance's speed scale. Past steps run again after a network rollback showed
    // their effects when they first ran.
    if (qv_Physics_GetResimulationMode() != 0) return;
    const qvSubstanceHitEffects* record = SurfaceImpact_FaceRecord(report);
    if (!record || record->impactEffect.empty()) return;
    // The contact's own speed: the body's velocity and its spin about its centre of mass at the point.
    qvV3 arm{};
    qv_V3_SubTo(&arm, report.point, report.object->centreOfMass);
    qvV3 velocity{};
    qv_Physics_GetPointVelocity(&velocity, lump, arm);
    float strength = 0.0f;
    if (!SurfaceImpact_Strength(*record, qv_V3_Length(velocity), &strength)) return;
    // The effect reads its strength from a block of the race's parameter ring, which lives while a race
    // runs: outside one there is nothing to host it.
    IVehicleRace* race = Vehicles_GetRace();
    CImpactEffectRing* ring = race ? race->GetImpactEffectRing() : nullptr;
    if (!ring) return;
    const qvM34 placement = CVehicleScrape::Placement(report.point, report.vector);
    ImpactEffect_Spawn(ring, strength, record->impactEffect.c_str(), placement, lump, lump->colour);
}

void CStandardAccessory::RunCollisionAudio(const qvDynCollisionReport& report, QV::Lump* lump) {
    if (m_vehicleVfx) SpawnSubstanceEffect(report, lump);
    // t: what the step did to the body's velocity along the contact normal. The step's change is taken from
    // the velocity the body began the step with: the velocity before integration is renewed by every advance
    // after an island pass, after the contact's impulse, so by the time of the report it holds nothing of the
    // contact. The normal is in the body's axes, so the change is taken into them.
    const qvPhysicsObject* body = report.object;
    qvV3 change;
    qv_V3_SubTo(&change, body->velocity, body->frameStartVelocity);
    qvV3 turned;
    qv_V3_MulM34RotationTransposedTo(&turned, change, body->worldMatrix);
    const float t = qv_V3_Dot(report.vector, turned);
    const float m = report.magnitude;
    const float q = body->inverseMass * m * kQvGentleFactor;
    const float volume = (m - kQvImpactVolumeBase) * kQvImpactVolumeScale + kQvImpactVolumeFloor;
    AccessoryAudioSettings* settings = m_audio.get();
    if (!AccessoryAudio_IsBusy(lump)) {
        if (settings) {
            AccessoryAudio_PlayImpact(settings, volume, m, lump);
        } else {
            // A gentle touch without audio settings makes no sound at all.
            if (q > t) return;
            AccessoryAudio_PlayBang(lump, volume);
        }
    }
    if (settings) {
        AccessoryAudio_KeepScrape(lump);
    } else if (q <= t) {
        AccessoryAudio_KeepDefaultScrape(lump, body->mass);
    }
}
