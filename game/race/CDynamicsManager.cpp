#include "game/race/CDynamicsManager.h"

#include <atomic>
#include <cmath>
#include <cstring>

#include "engine/audio/system/qv_SoundDefinition.h"
#include "engine/dynamics/history/qv_DynHistory.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/media/qv_DynMedia.h"
#include "engine/dynamics/pool/qv_DynPool.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/netsync/qv_NetSyncFixes.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsJoint.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/solver/qv_ContactReports.h"
#include "engine/physics/step/qv_MechanicsClock.h"
#include "engine/scripting/stack/qv_IStack.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/race/CGameRace.h"
#include "game/tuning/CGameParameters.h"
#include "game/vehicles/damage/LumpOwnership.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "game/vehicles/car/IVehicleRace.h"
#include "game/vehicles/car/VehicleShared.h"

namespace {

std::atomic<CDynamicsManager*> g_dynamicsManager{nullptr};

// Without game parameters, the parameters' own defaults.
constexpr float kQvFallbackGravity = 15.0f;
constexpr float kQvFallbackMaxPinballMph = 355.0f;
constexpr std::int32_t kQvFallbackPinballActiveObjects = 100;
constexpr float kQvFallbackSmallObjectMph = 447.0f;
// Miles per hour to metres per second.
constexpr float kQvMphToMetresPerSecond = 0.44704f;
// The joint strength multiplier that changes nothing.
constexpr float kQvNeutralJointStrength = 1.0f;
// A contact kicks only above this impulse, and a body only when the impulse exceeds this share of its mass
// (a speed change of 0.7 m/s): resting and grazing contacts stay quiet.
constexpr float kQvPinballMinimumImpulse = 10.0f;
constexpr float kQvPinballMassShare = 0.7f;
// The largest speed change one kick gives, in metres per second.
constexpr float kQvPinballMaximumKick = 100.0f;
// A car on its wheels is not kicked off the ground under them: a normal within 30 degrees of its up axis
// with more than two wheels down.
constexpr float kQvPinballUprightCosine = 0.8660254f;
constexpr int kQvPinballUprightWheels = 2;
// Pedestrians fly twice as far.
constexpr float kQvPinballPedestrianFactor = 2.0f;
// A kick's sound is dropped while its variation is already this busy.
constexpr int kQvPinballSoundUsers = 99;

// Welded in place: the surfaces that kick. A body without a joint, or with a free one, moves on its own.
bool IsWelded(const qvPhysicsObject* body) { return body && body->joint && body->joint->type == kQvJointRigid; }
bool MovesFreely(const qvPhysicsObject* body) { return body && (!body->joint || body->joint->type == 0); }

float DefaultGlobalGravity() {
    const CGameParameters* parameters = GameParameters_Current();
    return parameters ? parameters->DefaultGlobalGravity : kQvFallbackGravity;
}

// The script context that changes are owned by: the race's current parameter-change recorder.
IParameterChangeRecorder* CurrentRecorder() {
    const IVehicleRace* race = Vehicles_GetRace();
    return race ? race->GetCurrentParameterChangeRecorder() : nullptr;
}

// Whether changes are filed in the undo history, so that a roll-back can take them back.
bool RaceRecordsConfigEvents() {
    const IVehicleRace* race = Vehicles_GetRace();
    return race && race->IsNetworked();
}

}  // namespace

// ---- CDynamicsParameterConfigEvent ----

CDynamicsParameterConfigEvent::CDynamicsParameterConfigEvent(CDynamicsManager* owner, int parameter,
                                                             std::int32_t created, float value, int mode,
                                                             IParameterChangeRecorder* recorder)
    : m_owner(owner), m_parameter(parameter), m_created(created), m_value(value), m_mode(mode), m_recorder(recorder) {}

CDynamicsParameterConfigEvent::~CDynamicsParameterConfigEvent() { CDynamicsManager::Unlink(this); }

void CDynamicsParameterConfigEvent::Apply() {
    if (IsActive()) {
        // The making is taken back: the change never happened. The list's reference goes; the history
        // releases its own right after this.
        CDynamicsManager::Unlink(this);
        m_owner->Recompute(m_parameter);
        Release();
        return;
    }
    // The withdrawal is taken back: the change counts again and the list holds it again.
    m_withdrawnAt = kActive;
    m_owner->Recompute(m_parameter);
    if (m_recorder) m_recorder->RecordChange(m_parameter, m_mode, m_value, m_owner);
    AddRef();
}

const void* CDynamicsParameterConfigEvent::GetOwner() const { return m_owner; }

// ---- CDynamicsManager ----

const QV::LuaClassMethod<CDynamicsManager> CDynamicsManager::kLuaMethods[] = {
    {"ScaleGravity", &CDynamicsManager::ScaleGravity},
    {"SetPinballStrength", &CDynamicsManager::SetPinballStrength},
    {"SetJointStrengthMultiplier", &CDynamicsManager::SetJointStrengthMultiplier},
    {nullptr, nullptr},
};

CDynamicsManager::CDynamicsManager() {
    for (EventList& list : m_lists) list.lastLink = &list.first;
    g_dynamicsManager.store(this, std::memory_order_release);
    m_base[kGravity] = DefaultGlobalGravity();
    m_base[kPinballStrength] = 0.0f;
    m_base[kJointStrengthMultiplier] = kQvNeutralJointStrength;
    m_effective = m_base;
    ApplyGravity(m_base[kGravity]);
    const CGameParameters* parameters = GameParameters_Current();
    m_maxPinballSpeed = (parameters ? parameters->MaxPinballSpeed : kQvFallbackMaxPinballMph) * kQvMphToMetresPerSecond;
    m_maxPinballSpeedSquared = m_maxPinballSpeed * m_maxPinballSpeed;
    m_activeObjectLimit = parameters ? parameters->PinballActiveObjectLimit : kQvFallbackPinballActiveObjects;
    qvPhysicsTickHooks hooks{};
    qv_Physics_GetTickHooks(&hooks);
    m_previousContactItems = hooks.contactItems;
    hooks.contactItems = &CDynamicsManager::OnContactItems;
    qv_Physics_SetTickHooks(&hooks);
    // Light objects in contact are held below the small-object speed limit (the physics keeps the limit's
    // square and its mass bound of 200 with it).
    // left out(network): the third tuning value, 0.01 (nothing names what it tunes).
    // Each object state the host sends a member as a fix is followed by the object's damage (a vehicle's),
    // which every machine applies at the next step.
    qv_NetSync_SetFixupHandler(&CDynamicsManager::OnFixupRequest);
    const float smallObjectMph = parameters ? parameters->PhysicsSmallObjectSpeedLimit : kQvFallbackSmallObjectMph;
    qv_Physics_SetLightBodySpeedLimit(smallObjectMph * kQvMphToMetresPerSecond);
}

void CDynamicsManager::OnFixupRequest(QV::Lump* lump, qvNetMember* /*member*/, std::uint32_t /*number*/) {
    // The damage goes to every machine as of the next step, which none has run yet: each applies it there.
    const std::int32_t step = qv_Time_GetMechanicsStepMs();
    qv_DamageFix_Send(lump, qv_Time_GetMechanicsMs() + (step > 0 ? step : 40));
}

CDynamicsManager::~CDynamicsManager() {
    if (qv_NetSync_GetFixupHandler() == &CDynamicsManager::OnFixupRequest) qv_NetSync_SetFixupHandler(nullptr);
    DeleteEvents();
    qvPhysicsTickHooks hooks{};
    qv_Physics_GetTickHooks(&hooks);
    if (hooks.contactItems == &CDynamicsManager::OnContactItems) {
        hooks.contactItems = m_previousContactItems;
        qv_Physics_SetTickHooks(&hooks);
    }
    CDynamicsManager* self = this;
    g_dynamicsManager.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
}

CDynamicsManager* CDynamicsManager::GetInstance() { return g_dynamicsManager.load(std::memory_order_acquire); }

int CDynamicsManager::ReadAndChange(IStack& stack, int parameter, int mode) {
    float value = 0.0f;
    stack.get_qvScalar(value);
    if (!std::isfinite(value)) stack.error("%s is not a number", kLuaMethods[parameter].name);
    Change(parameter, mode, value);
    return 0;
}

int CDynamicsManager::ScaleGravity(IStack& stack) { return ReadAndChange(stack, kGravity, kQvParameterChangeScale); }

int CDynamicsManager::SetPinballStrength(IStack& stack) {
    return ReadAndChange(stack, kPinballStrength, kQvParameterChangeOverride);
}

int CDynamicsManager::SetJointStrengthMultiplier(IStack& stack) {
    return ReadAndChange(stack, kJointStrengthMultiplier, kQvParameterChangeOverride);
}

void CDynamicsManager::SetParameter(int parameter, float value) {
    Change(parameter, kQvParameterChangeOverride, value);
}

void CDynamicsManager::ScaleParameter(int parameter, float factor) {
    Change(parameter, kQvParameterChangeScale, factor);
}

void CDynamicsManager::Change(int parameter, int mode, float value) {
    if (parameter < 0 || parameter >= kParameterCount) return;
    const std::size_t index = static_cast<std::size_t>(parameter);
    IParameterChangeRecorder* recorder = CurrentRecorder();
    if (m_lists[index].first) {
        // One change of each mode per context: its earlier one is withdrawn first.
        if (recorder) recorder->ForgetChange(parameter, mode, this);
        EndChange(parameter, mode, recorder);
    }
    if (mode == kQvParameterChangeOverride && value == m_base[index]) return;
    const std::int32_t now = qv_Time_GetMechanicsMs();
    auto* event = new CDynamicsParameterConfigEvent(this, parameter, now, value, mode, recorder);
    Append(parameter, event);
    if (RaceRecordsConfigEvents()) {
        event->AddRef();
        qv_DynConfigEvent_Add(event, now);
    }
    Recompute(parameter);
    if (recorder) recorder->RecordChange(parameter, mode, value, this);
}

bool CDynamicsManager::EndChange(int parameter, int mode, IParameterChangeRecorder* recorder) {
    if (parameter < 0 || parameter >= kParameterCount) return false;
    CDynamicsParameterConfigEvent* found = m_lists[static_cast<std::size_t>(parameter)].first;
    while (found && !(found->IsActive() && found->GetMode() == mode && found->GetRecorder() == recorder)) {
        found = found->next;
    }
    if (!found) return false;
    const std::int32_t now = qv_Time_GetMechanicsMs();
    found->Withdraw(now);
    if (RaceRecordsConfigEvents()) {
        // The withdrawn event stays in its list, inactive, until the history releases it.
        qv_DynConfigEvent_Add(found, now);
    } else {
        found->Release();
    }
    Recompute(parameter);
    return true;
}

void CDynamicsManager::Recompute(int parameter) {
    const std::size_t index = static_cast<std::size_t>(parameter);
    const float base = m_base[index];
    float chosen = base;
    float factor = 1.0f;
    for (const CDynamicsParameterConfigEvent* event = m_lists[index].first; event; event = event->next) {
        if (!event->IsActive()) continue;
        if (event->GetMode() == kQvParameterChangeOverride) {
            if (std::fabs(event->GetValue() - base) > std::fabs(chosen - base)) chosen = event->GetValue();
        } else if (event->GetMode() == kQvParameterChangeScale) {
            factor *= event->GetValue();
        }
    }
    m_effective[index] = chosen * factor;
    if (parameter == kGravity) ApplyGravity(m_effective[index]);
    // The world's rules changed at this time: the activity window keeps it with the race's other changes.
    qv_ActivityWindow_Mark();
    // left out(dynamics): the dynamics' global joint strength multiplier takes parameter 2: the dynamics'
    // descriptions name the multiplier (default 1) and nothing that reads it, so there is none to set.
}

void CDynamicsManager::Append(int parameter, CDynamicsParameterConfigEvent* event) {
    QV_ASSERT_MSG(event, "Append needs its event");
    EventList& list = m_lists[static_cast<std::size_t>(parameter)];
    event->next = nullptr;
    event->link = list.lastLink;
    *list.lastLink = event;
    list.lastLink = &event->next;
}

void CDynamicsManager::Unlink(CDynamicsParameterConfigEvent* event) {
    if (!event->link) return;
    EventList& list = event->GetManager()->m_lists[static_cast<std::size_t>(event->GetParameter())];
    *event->link = event->next;
    if (event->next) event->next->link = event->link;
    else list.lastLink = event->link;
    event->next = nullptr;
    event->link = nullptr;
}

void CDynamicsManager::DeleteEvents() {
    // A roll-back must not reach events that are gone: their history entries go first, unapplied.
    qv_DynHistory_RemoveEventsOf(this);
    for (EventList& list : m_lists) {
        while (CDynamicsParameterConfigEvent* event = list.first) delete event;
    }
}

void CDynamicsManager::Reset() {
    DeleteEvents();
    m_effective = m_base;
    m_effective[kGravity] = DefaultGlobalGravity();
    ApplyGravity(m_effective[kGravity]);
    m_effective[kPinballStrength] = 0.0f;
    m_effective[kJointStrengthMultiplier] = kQvNeutralJointStrength;
}

// The medium's pull only: the cars' suspension and tyre passes keep the world's gravity, which their
// handling is tuned for (the handling console's "Gravity" command sets theirs).
void CDynamicsManager::ApplyGravity(float value) { qv_DynMedium_SetGravity(value); }

void CDynamicsManager::PlayEvent(int type, const std::uint8_t* data, int size) {
    if (type != kPinballVelocityEvent || !data || size != static_cast<int>(sizeof(PinballVelocityChange))) return;
    PinballVelocityChange event;
    std::memcpy(&event, data, sizeof event);
    qvPhysicsObject* body = event.node ? event.node->physicsObject : nullptr;
    if (!body || body->frozen) return;
    qvV3& v = body->velocity;
    v.x += event.change.x;
    v.y += event.change.y;
    v.z += event.change.z;
    const float speedSquared = v.x * v.x + v.y * v.y + v.z * v.z;
    if (speedSquared > m_maxPinballSpeedSquared) {
        const float scale = m_maxPinballSpeed / std::sqrt(speedSquared);
        v.x *= scale;
        v.y *= scale;
        v.z *= scale;
    }
}

// ---- Pinball contacts ----

void CDynamicsManager::OnContactItems(int count, void* items) {
    CDynamicsManager* manager = GetInstance();
    if (!manager || !items) return;
    const auto* item = static_cast<const qvContactItem*>(items);
    for (int i = 0; i < count; ++i) manager->HandleContact(item[i]);
}

void CDynamicsManager::HandleContact(const qvContactItem& item) {
    const float strength = GetPinballStrength();
    if (strength == 0.0f || !(item.total > kQvPinballMinimumImpulse)) return;
    QV::Lump* first = item.lumpA;
    const qvPhysicsObject* body = first ? first->physicsObject : nullptr;
    if (!body || !(body->worldMatrix.m[3][1] > qv_DynPool_WorldFloor()) || (first->poolFlags & kQvPoolPinballDisabled)) {
        return;
    }
    const qvPhysicsObject* other = item.lumpB ? item.lumpB->physicsObject : nullptr;
    if (!other || IsWelded(other)) {
        // The first body hit something fixed: it is kicked, when it is of a kind that flies.
        const bool belowLimit = qv_Phys_GetActiveCount() < m_activeObjectLimit;
        switch (Lump_OwnerKind(first)) {
        case kLumpOwner_Accessory:
            if (MovesFreely(body) && belowLimit) Bounce(first, item.normalA, item.total, strength);
            break;
        case kLumpOwner_Vehicle:
            if (belowLimit || Lump_OwnerSubKind(first) == kLumpSubKind_VehicleBody) {
                Bounce(first, item.normalA, item.total, strength);
            }
            break;
        case kLumpOwner_Ped:
            if (belowLimit) Bounce(first, item.normalA, item.total, strength * kQvPinballPedestrianFactor);
            break;
        default:
            break;
        }
        return;
    }
    if (!IsWelded(body)) return;
    // A fixed body hit a moving one: the moving one is kicked away from it (its own normal points away from
    // the fixed body), whatever else is awake.
    const int kind = Lump_OwnerKind(item.lumpB);
    if ((kind == kLumpOwner_Accessory && MovesFreely(other)) || kind == kLumpOwner_Vehicle) {
        Bounce(item.lumpB, item.normalB, item.total, strength);
    }
}

void CDynamicsManager::Bounce(QV::Lump* lump, const qvV3& normal, float impulse, float strength) {
    QV_ASSERT_MSG(lump, "Bounce needs its lump");
    const qvPhysicsObject* body = lump->physicsObject;
    if (!body || !(impulse > kQvPinballMassShare * body->mass)) return;
    qvV3 direction;
    qv_V3_MulM34RotationTo(&direction, normal, body->worldMatrix);
    if (Lump_OwnerKind(lump) == kLumpOwner_Vehicle) {
        CVehicle* vehicle = Lump_GetVehicle(lump);
        const qvPhysicsObject* vehicleBody = vehicle ? vehicle->GetBody() : nullptr;
        if (vehicleBody) {
            const qvV3 up{vehicleBody->worldMatrix.m[1][0], vehicleBody->worldMatrix.m[1][1], vehicleBody->worldMatrix.m[1][2]};
            if (qv_V3_Dot(direction, up) > kQvPinballUprightCosine && vehicle->GetWheelsOnGround() > kQvPinballUprightWheels) {
                return;
            }
        }
    }
    // The body's answer to an impulse is its inverse mass: the kick is the contact's own speed change,
    // scaled by the strength.
    const float inverseMass = body->mass > 0.0f ? 1.0f / body->mass : 0.0f;
    float kick = impulse * strength * inverseMass;
    if (kick > kQvPinballMaximumKick) kick = kQvPinballMaximumKick;
    PinballVelocityChange event{lump, {direction.x * kick, direction.y * kick, direction.z * kick}};
    std::uint8_t data[sizeof event];
    std::memcpy(data, &event, sizeof event);
    PlayEvent(kPinballVelocityEvent, data, static_cast<int>(sizeof data));
    qv_SoundSet_PlayOnLumpWithin(nullptr, "pinball", lump, kQvPinballSoundUsers);
}
