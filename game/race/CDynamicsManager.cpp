#include "game/race/CDynamicsManager.h"

#include <atomic>
#include <cmath>
#include <cstring>

#include "engine/dynamics/history/qv_DynHistory.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/media/qv_DynMedia.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/step/qv_MechanicsClock.h"
#include "engine/scripting/stack/qv_IStack.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/tuning/CGameParameters.h"
#include "game/vehicles/vehicle/shared/IVehicleRace.h"
#include "game/vehicles/vehicle/shared/VehicleShared.h"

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
    // left out(physics, audio): the pinball contact handler in the physics' collision report: the report
    // takes no contact handler, the bodies keep no pinball factor or exclusion flag and the substances no
    // pinball code, so no contact can be told to kick.
    // Light objects in contact are held below the small-object speed limit (the physics keeps the limit's
    // square and its mass bound of 200 with it).
    // left out(network): the third tuning value, 0.01 (nothing names what it tunes), and the data
    // distribution's fix-up handler, which hands each fix-up request's lump to qv_DamageFix_Send; the data
    // distribution has no fix-up requests, so it asks for none.
    const float smallObjectMph = parameters ? parameters->PhysicsSmallObjectSpeedLimit : kQvFallbackSmallObjectMph;
    qv_Physics_SetLightBodySpeedLimit(smallObjectMph * kQvMphToMetresPerSecond);
}

CDynamicsManager::~CDynamicsManager() {
    DeleteEvents();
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
    // left out(dynamics): the dynamics' global joint strength multiplier takes parameter 2: the dynamics'
    // descriptions name the multiplier (default 1) and nothing that reads it, so there is none to set.
}

void CDynamicsManager::Append(int parameter, CDynamicsParameterConfigEvent* event) {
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
