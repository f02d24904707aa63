/*
 * Keeps the powerups one vehicle holds: it adds and stacks them, steps them, moves the selection
 * and turns activation requests into input events. The list owns its instances, and the flags and
 * times on each instance carry the state that the methods share. A finished instance stays listed
 * for a while and loses its active flag, so look-ups differ in whether they still see it. Requests
 * only queue an event with the type's network id, while SelectAndActivate and FireSelected act on
 * the instances directly.
 */
#include "game/powerups/instances/CCurrentPowerupInstances.h"

#include <algorithm>
#include <strings.h>

#include "engine/scripting/stack/qv_IStack.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/hash/qv_CrcKey.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/core/IGameApplication.h"
#include "game/core/settings/ProfileSettings.h"
#include "game/powerups/definitions/CPowerupType.h"
#include "game/powerups/instances/CPowerupTypeInstance.h"
#include "game/powerups/instances/PowerupInstanceEvents.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "game/vehicles/car/VehicleFlags.h"
#include "game/vehicles/car/IVehicleOwner.h"
#include "game/vehicles/car/IVehicleRace.h"
#include "game/vehicles/car/VehicleShared.h"

namespace {

// The vehicle input event that carries a powerup activation.
constexpr int kQvPowerupInputEvent = 2;
constexpr float kQvSecondsPerMs = 0.001f;

std::int32_t Now() { return qv_Time_GetMechanicsMs(); }

// These two kinds are started with BeginMomentary and ended with StopMomentary, while the plain
// activated kind is fired with Fire.
bool IsMomentaryKind(const CPowerupType* type) {
    return type->GetKind() == kPowerupMomentary || type->GetKind() == kPowerupActivatedFused;
}

}  // namespace

CCurrentPowerupInstances::CCurrentPowerupInstances(CVehicle* vehicle) : m_vehicle(vehicle) {}

// The body runs before the members are destroyed, so the wraps are released while the held
// instances still exist.
CCurrentPowerupInstances::~CCurrentPowerupInstances() {
    Wraps().ReleaseAll(static_cast<QV::CLuaSimpleClass<CCurrentPowerupInstances>*>(this));
}

const QV::LuaClassMethod<CCurrentPowerupInstances> CCurrentPowerupInstances::kLuaMethods[] = {
    {"GetCurrentlySelectedPowerup", &CCurrentPowerupInstances::GetCurrentlySelectedPowerup},
    {"GetPowerupByName", &CCurrentPowerupInstances::GetPowerupByName},
    {nullptr, nullptr},
};

int CCurrentPowerupInstances::GetCurrentlySelectedPowerup(IStack& stack) {
    CPowerupTypeInstance::PushOrNil(stack, GetSelected());
    return 1;
}

// The look-up ignores case and sees active instances only, so a finished one is not found even
// while it is still listed.
int CCurrentPowerupInstances::GetPowerupByName(IStack& stack) {
    std::string name;
    stack.get_textAsString(name);
    CPowerupTypeInstance::PushOrNil(stack, FindByName(name.c_str()));
    return 1;
}

std::unique_ptr<CPowerupTypeInstance> CCurrentPowerupInstances::MakeInstance(CPowerupType* type,
                                                                             const QV::CDataObject& data,
                                                                             std::uint64_t sequence) const {
    return std::make_unique<CPowerupTypeInstance>(type, m_vehicle, data, sequence);
}

// The sequence number settles ties between equal start times in CycleSelection. The returned
// pointer stays good when the vector grows, since the vector moves only the owning pointers.
CPowerupTypeInstance* CCurrentPowerupInstances::Append(CPowerupType* type, const QV::CDataObject& data) {
    m_instances.push_back(MakeInstance(type, data, m_nextSequence++));
    return m_instances.back().get();
}

// The caller becomes the owner and this list is left empty. Adopt is the way back into a list, and
// neither of them starts or finishes an instance.
std::vector<std::unique_ptr<CPowerupTypeInstance>> CCurrentPowerupInstances::TakeAll() {
    std::vector<std::unique_ptr<CPowerupTypeInstance>> taken;
    taken.swap(m_instances);
    return taken;
}

void CCurrentPowerupInstances::Adopt(std::unique_ptr<CPowerupTypeInstance> instance) {
    if (!instance) return;
    // Listed twice, it would be updated twice a step and deleted twice.
    QV_ASSERT_MSG(!Holds(instance.get()), "an instance is listed once");
    m_instances.push_back(std::move(instance));
}

bool CCurrentPowerupInstances::Holds(const CPowerupTypeInstance* instance) const {
    return std::any_of(m_instances.begin(), m_instances.end(),
                       [instance](const auto& held) { return held.get() == instance; });
}

// ---- Adding ------------------------------------------------------------------------------------------------

bool CCurrentPowerupInstances::IsAutoSwitchOn(const CVehicle* vehicle) {
    if (!vehicle) return true;
    const IVehicleRace* race = Vehicles_GetRace();
    const IVehicleOwner* owner = vehicle->GetOwner();
    if (race && race->IsNetworked()) {
        // Each machine reads the setting the player published, so that all of them select alike.
        const QV::NetworkPlayer* record = owner ? owner->GetNetworkPlayerRecord() : nullptr;
        // A player without a record counts as on. With a record, the answer is what the property
        // call leaves in the variable, which starts as false.
        if (!record) return true;
        bool on = false;
        NetPlayer_GetBoolProperty(record, qv_String_Crc32OrZero("auto_pup"), &on);
        return on;
    }
    // Outside networked races only a local human has a setting to read; everyone else counts as
    // on.
    if (!owner || owner->GetPlayerKind() != kVehiclePlayer_LocalHuman) return true;
    IGameApplication* application = IGameApplication::GetInstance();
    LocalProfileTrees trees;
    if (!application || !application->GetLocalProfile(owner->GetLocalIndex(), &trees) || !trees.options) return true;
    return PlayerProfile_GetAutoSwitchPowerup(*trees.options);
}

// Tries four cases in order: stack on a live instance of the same type, run an instant type, reuse
// an active instance of the same name, or list a new one. Null does not always mean failure: the
// instant case and a restart by name return it too.
CPowerupTypeInstance* CCurrentPowerupInstances::AddPowerup(CPowerupType* type, const QV::CDataObject& data) {
    if (!type) return nullptr;
    const std::int32_t now = Now();
    const bool autoSelect = m_vehicle && type->IsSelectable() && IsAutoSwitchOn(m_vehicle);
    // Taken before anything is added, and it counts every listed instance, finished or not.
    const bool onlyOne = m_instances.size() == 1;

    // A live instance of the type stacks.
    for (const auto& held : m_instances) {
        CPowerupTypeInstance& instance = *held;
        if (instance.GetType() != type) continue;
        // An end time of 0 means no end is set. With now at 5000, an instance running from 4000 to
        // 9000 is live and one that ended at 4500 is not. One starting at 5000 and ending later is
        // live only if it has not run yet.
        const bool live = instance.endTime == 0 || (instance.endTime > now && (instance.startTime < now || !instance.hasRun));
        if (!live) continue;
        PowerupRecorderScope recorder(&instance);
        instance.Accumulate();
        instance.SetAwardData(data);
        if (autoSelect || onlyOne) SelectType(type);
        return &instance;
    }

    // An instant type runs once, at once, and is never listed.
    if (type->GetKind() == kPowerupInstant) {
        const std::unique_ptr<CPowerupTypeInstance> instance = MakeInstance(type, data, m_nextSequence++);
        // Declared after the instance and so destroyed before it, while the pointer it was given
        // is still valid.
        PowerupRecorderScope recorder(instance.get());
        instance->Start();
        instance->Finish();
        return nullptr;
    }

    // An active instance of a type of the same name (one that replaced the held instance's type).
    for (const auto& held : m_instances) {
        CPowerupTypeInstance& instance = *held;
        // The name is compared because the type pointers differ once a type has been replaced.
        if (!instance.active || strcasecmp(instance.GetType()->GetName().c_str(), type->GetName().c_str()) != 0) continue;
        instance.Finish();
        PowerupRecorderScope recorder(&instance);
        // This is the exact opposite of the live test above, made after Finish so that it reads
        // the times Finish leaves behind.
        if (instance.endTime != 0 && (instance.endTime <= now || (instance.startTime >= now && instance.hasRun))) {
            instance.Start();
            if (autoSelect || onlyOne) SelectType(instance.GetType());
            return nullptr;
        }
        instance.Accumulate();
        instance.SetAwardData(data);
        return &instance;
    }

    CPowerupTypeInstance* instance = Append(type, data);
    {
        PowerupRecorderScope recorder(instance);
        instance->Start();
    }
    // Counted after Start because only active instances count. With automatic switching off, the
    // vehicle's only active selectable powerup is still selected.
    if (autoSelect || CountSelectable() == 1) SelectType(type);
    return instance;
}

// ---- The step ----------------------------------------------------------------------------------------------

void CCurrentPowerupInstances::Update() {
    const std::int32_t now = Now();
    // The loop goes by index and reads the size again on each pass, so an instance appended during
    // the step does not upset it.
    for (std::size_t i = 0; i < m_instances.size(); ++i) {
        CPowerupTypeInstance& instance = *m_instances[i];
        // The comparison is strict. An instance whose finish time is set to 1000 in the step at
        // 1000 is treated as finished from the first later step, for example 1016.
        if (instance.finishTime != 0 && instance.finishTime < now) {
            if (now - instance.finishTime > kKeepFinishedMs) instance.removed = true;
            if (instance.selectNextRequest) {
                // Cleared before the attempt, so the request is tried once, even if
                // SelectNextGuarded declines because the selected instance is firing.
                instance.selectNextRequest = false;
                SelectNextGuarded(m_vehicle, -1);
            }
            continue;
        }
        PowerupRecorderScope recorder(&instance);
        // Only the finish time is set here. The active flag falls in a later step, and removal
        // follows after more than kKeepFinishedMs.
        if (!instance.Update()) instance.finishTime = now;
    }
    // Each erase invalidates the iterators, so one instance is removed per pass and the search
    // starts again until none is marked.
    for (;;) {
        for (const auto& held : m_instances) {
            if (held->finishTime != 0 && held->finishTime < now) held->active = false;
        }
        const auto gone = std::find_if(m_instances.begin(), m_instances.end(), [](const auto& held) { return held->removed; });
        if (gone == m_instances.end()) break;
        m_instances.erase(gone);
    }
}

// ---- Selection ---------------------------------------------------------------------------------------------

bool CCurrentPowerupInstances::IsCandidate(const CPowerupTypeInstance& instance) const {
    return instance.GetType()->IsSelectable() && (instance.active || instance.selected);
}

// Unlike IsCandidate, this leaves out an instance that is selected but no longer active.
int CCurrentPowerupInstances::CountSelectable() const {
    return static_cast<int>(std::count_if(m_instances.begin(), m_instances.end(), [](const auto& held) {
        return held->active && held->GetType()->IsSelectable();
    }));
}

void CCurrentPowerupInstances::CycleSelection(int direction) {
    if (m_instances.empty()) return;
    std::vector<CPowerupTypeInstance*> candidates;
    for (const auto& held : m_instances) {
        if (IsCandidate(*held)) candidates.push_back(held.get());
    }
    if (candidates.empty()) return;
    // The order is by start time, oldest first, and the sequence number decides between equal
    // times, so cycling does not depend on list order.
    std::stable_sort(candidates.begin(), candidates.end(), [](const CPowerupTypeInstance* a, const CPowerupTypeInstance* b) {
        if (a->realStartTime != b->realStartTime) return a->realStartTime < b->realStartTime;
        return a->GetSequence() < b->GetSequence();
    });
    const std::size_t count = candidates.size();
    const auto current = std::find_if(candidates.begin(), candidates.end(), [](const CPowerupTypeInstance* c) { return c->selected; });
    // With nothing selected yet, the oldest candidate is taken whatever the direction.
    CPowerupTypeInstance* next = candidates.front();
    if (current != candidates.end()) {
        const std::size_t at = static_cast<std::size_t>(current - candidates.begin());
        // With A, B and C in order and B selected, a negative direction gives C and any other
        // gives A. From C a negative direction wraps to A, since 3 % 3 is 0. Adding count before
        // subtracting 1 keeps the unsigned index from running below zero at the first candidate.
        next = direction < 0 ? candidates[(at + 1) % count] : candidates[(at + count - 1) % count];
        CPowerupTypeInstance* selected = *current;
        if (selected->firing) selected->EndFiring();
        selected->selected = false;
    }
    // Set last, because with a single candidate next is the instance that was just deselected.
    next->selected = true;
}

// Every instance of the type is selected, and all others stop firing and lose the selection. If no
// instance has the type, nothing stays selected.
void CCurrentPowerupInstances::SelectType(const CPowerupType* type) {
    if (!type || !type->IsSelectable()) return;
    for (const auto& held : m_instances) {
        if (held->GetType() == type) {
            held->selected = true;
            continue;
        }
        if (held->firing) held->EndFiring();
        held->selected = false;
    }
}

// Matches by network id, the number QueueActivationEvent packs. Instances of other types stop
// firing and are deselected before or after the match, depending on list order. A matching
// instance of any other kind than those handled below is only selected.
void CCurrentPowerupInstances::SelectAndActivate(std::uint16_t typeId) {
    for (const auto& held : m_instances) {
        CPowerupTypeInstance& instance = *held;
        if (instance.GetType()->GetNetworkId() != typeId) {
            if (instance.firing) instance.EndFiring();
            instance.selected = false;
            continue;
        }
        instance.selected = true;
        if (instance.GetType()->GetKind() == kPowerupActivated) {
            PowerupRecorderScope recorder(&instance);
            instance.Fire();
        } else if (IsMomentaryKind(instance.GetType())) {
            instance.BeginMomentary();
        }
    }
}

CPowerupTypeInstance* CCurrentPowerupInstances::GetSelected() const {
    for (const auto& held : m_instances) {
        if (held->selected) return held.get();
    }
    return nullptr;
}

// CycleSelection would end the firing of the selected instance, so this refuses first and leaves
// both the selection and the shot alone.
void CCurrentPowerupInstances::SelectNextGuarded(CVehicle* vehicle, int direction) {
    const CPowerupTypeInstance* selected = GetSelected();
    if (selected && selected->firing) return;
    if (IVehicleOwner* owner = vehicle ? vehicle->GetOwner() : nullptr) owner->InvalidatePowerupSelection();
    CycleSelection(direction);
}

// ---- Activation requests -----------------------------------------------------------------------------------

void CCurrentPowerupInstances::QueueActivationEvent(const CPowerupType* type) {
    QV_ASSERT_MSG(type, "QueueActivationEvent needs its type");
    if (!m_vehicle) return;
    const std::uint16_t id = type->GetNetworkId();
    // The low byte goes first: id 0x1234 is sent as 0x34, 0x12. The reader of the event has to
    // join the bytes in the same order.
    const std::uint8_t payload[2] = {static_cast<std::uint8_t>(id & 0xFF), static_cast<std::uint8_t>(id >> 8)};
    m_vehicle->QueueInputEvent(kQvPowerupInputEvent, payload, static_cast<int>(sizeof payload));
}

// Nothing fires here; the request only becomes an input event. A plain momentary type is turned
// away and goes through RequestMomentary.
void CCurrentPowerupInstances::RequestActivation(CPowerupTypeInstance* instance) {
    if (!instance || !m_vehicle) return;
    // Another vehicle's instance would fire from this vehicle.
    QV_ASSERT_MSG(Holds(instance), "a holder activates its own instances");
    const CPowerupType* type = instance->GetType();
    const std::int32_t kind = type->GetKind();
    if ((kind != kPowerupActivated && kind != kPowerupActivatedFused) || type->parameters.DisableManualActivation) return;
    // left out(game/race): the race's powerup-suspension flag, which holds every request while it is set (no
    // description of the race says what sets or clears it, so nothing is ever held).
    const IVehicleOwner* owner = m_vehicle->GetOwner();
    if (owner && owner->IsRaceCompleted()) return;
    QueueActivationEvent(type);
}

// Acts on the selected instance only, and does nothing when none is selected or its kind is
// another.
void CCurrentPowerupInstances::RequestMomentary() {
    const CPowerupTypeInstance* selected = GetSelected();
    if (!selected || !IsMomentaryKind(selected->GetType())) return;
    QueueActivationEvent(selected->GetType());
}

// Null stands for the selected instance. An instance of another kind is left untouched.
void CCurrentPowerupInstances::StopMomentary(CPowerupTypeInstance* instance) {
    if (!instance) instance = GetSelected();
    if (!instance) return;
    QV_ASSERT_MSG(Holds(instance), "a holder stops its own instances");
    if (!IsMomentaryKind(instance->GetType())) return;
    const bool fused = instance->GetType()->GetKind() == kPowerupActivatedFused;
    // The event is made before EndFiring changes the instance.
    if (!fused) CPowerupInstanceEvent::Post(new CStopMomentaryProcessEvent(instance));
    instance->EndFiring();
    // Given back on a rewind by the CDecreaseActivation its Fire filed.
    if (fused) --instance->activations;
}

// ---- Look-ups ----------------------------------------------------------------------------------------------

CPowerupTypeInstance* CCurrentPowerupInstances::FindByName(const char* name) const {
    if (!name) return nullptr;
    for (const auto& held : m_instances) {
        if (held->active && strcasecmp(held->GetType()->GetName().c_str(), name) == 0) return held.get();
    }
    return nullptr;
}

// Unlike FindByName this does not ask for an active instance, so it can return one that has
// finished and is still listed.
CPowerupTypeInstance* CCurrentPowerupInstances::FindByType(const CPowerupType* type) const {
    for (const auto& held : m_instances) {
        if (held->GetType() == type) return held.get();
    }
    return nullptr;
}

// Adds to the vector without emptying it. The pointers are borrowed and end with their instances,
// when Update removes them or Clear is called.
void CCurrentPowerupInstances::GetInstances(std::vector<CPowerupTypeInstance*>* out) const {
    if (!out) return;
    for (const auto& held : m_instances) out->push_back(held.get());
}

// ---- Drops -------------------------------------------------------------------------------------------------

void CCurrentPowerupInstances::DropByClass(bool activatable) {
    // This one type is spared whichever class is dropped. Without a vehicle the pointer is null,
    // which matches no type, so nothing is spared.
    const CPowerupType* detachTrailer = m_vehicle ? m_vehicle->GetDetachTrailerDefinition() : nullptr;
    for (const auto& held : m_instances) {
        const CPowerupType* type = held->GetType();
        if (type == detachTrailer || type->IsActivatable() != activatable) continue;
        PowerupRecorderScope recorder(held.get());
        // The loop walks the list itself, so Expire must not add or remove entries. Erasing is
        // left to Update.
        held->Expire();
    }
}

// Chosen by the type's own flag alone, so the exception DropByClass makes for the vehicle's
// trailer type does not apply here.
void CCurrentPowerupInstances::DropTrailerPowerups() {
    for (const auto& held : m_instances) {
        if (!held->GetType()->parameters.DropWhenTrailerDetach) continue;
        PowerupRecorderScope recorder(held.get());
        held->Expire();
    }
}

// ---- Small queries -----------------------------------------------------------------------------------------

int CCurrentPowerupInstances::CountActiveOfKind(int kind) const {
    return static_cast<int>(std::count_if(m_instances.begin(), m_instances.end(), [kind](const auto& held) {
        return held->active && held->GetType()->GetKind() == kind;
    }));
}

// Gives 0 when nothing is selected. IsSelectedOfKind answers false in that case, whatever kind is
// asked for.
int CCurrentPowerupInstances::GetSelectedKind() const {
    const CPowerupTypeInstance* selected = GetSelected();
    return selected ? selected->GetType()->GetKind() : 0;
}

// Acts at once on the instance, where RequestActivation and RequestMomentary only queue an event.
// Other kinds do nothing.
void CCurrentPowerupInstances::FireSelected() {
    CPowerupTypeInstance* selected = GetSelected();
    if (!selected) return;
    switch (selected->GetType()->GetKind()) {
        case kPowerupActivated: {
            PowerupRecorderScope recorder(selected);
            selected->Fire();
            break;
        }
        case kPowerupMomentary:
        case kPowerupActivatedFused:
            selected->BeginMomentary();
            break;
        default:
            break;
    }
}

CPowerupTypeInstance* CCurrentPowerupInstances::GetFirstFiring() const {
    for (const auto& held : m_instances) {
        if (held->firing) return held.get();
    }
    return nullptr;
}

// The two flags are separate: Update takes the active flag from a finished instance but leaves the
// selection, so a selected instance can be inactive.
bool CCurrentPowerupInstances::IsSelectedActive() const {
    const CPowerupTypeInstance* selected = GetSelected();
    return selected && selected->active;
}

bool CCurrentPowerupInstances::IsSelectedOfKind(int kind) const {
    const CPowerupTypeInstance* selected = GetSelected();
    return selected && selected->GetType()->GetKind() == kind;
}

std::int32_t CCurrentPowerupInstances::GetTimeSincePreFireMs(const CPowerupTypeInstance* instance) const {
    return instance ? Now() - instance->preFireTime : 0;
}

// The same span in seconds: 1500 ms gives 1.5. A null instance gives 0.
float CCurrentPowerupInstances::GetTimeSincePreFire(const CPowerupTypeInstance* instance) const {
    return static_cast<float>(GetTimeSincePreFireMs(instance)) * kQvSecondsPerMs;
}

// In milliseconds, unlike GetTimeSincePreFire: a start of 2000 and an end of 7000 give 5000.
float CCurrentPowerupInstances::GetTotalDuration(const CPowerupTypeInstance* instance) const {
    return instance ? static_cast<float>(instance->endTime - instance->startTime) : 0.0f;
}

// Fires by name whether or not the instance is selected. True means that an active instance was
// found and Fire was called, not that the shot had an effect.
bool CCurrentPowerupInstances::UseOnce(const char* name) {
    CPowerupTypeInstance* instance = FindByName(name);
    if (!instance) return false;
    PowerupRecorderScope recorder(instance);
    instance->Fire();
    return true;
}

bool CCurrentPowerupInstances::DropByName(const char* name) {
    CPowerupTypeInstance* instance = FindByName(name);
    if (!instance) return false;
    PowerupRecorderScope recorder(instance);
    instance->Expire();
    return true;
}

// Destroys the instances at once, without calling Finish or Expire on them here. Pointers handed
// out earlier are no longer valid.
void CCurrentPowerupInstances::Clear() { m_instances.clear(); }
