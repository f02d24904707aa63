/*
 * Puts a powerup instance's fields back when the history rewinds past a change. An event's
 * constructor copies the fields as they stand, Post files it under the current mechanics time and
 * Apply writes the copies back, so an event with copies has to be made before the change. Events
 * for a single flag or count hold no copy and apply the reverse step instead. The functions at the
 * end award permanent powerups and read network properties and the race state.
 */
#include "game/powerups/instances/PowerupInstanceEvents.h"

#include "engine/dynamics/history/qv_DynHistory.h"
#include "engine/network/qv_NetworkPlayer.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "engine/ui/properties/qv_ZorvProperties.h"
#include "engine/ui/properties/qv_ZorvProperty.h"
#include "game/core/race/ICurrentRace.h"
#include "game/powerups/definitions/CPowerupEffectDefinition.h"
#include "game/powerups/instances/CPowerupEffectInstance.h"
#include "game/powerups/instances/CPowerupTypeInstance.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "game/vehicles/car/IVehicleRace.h"
#include "game/vehicles/car/VehicleShared.h"

namespace {

// The race state of the network game's wait while a desynchronisation is recovered.
constexpr int kQvRaceStateRecoveryWait = 15;

}  // namespace

// The two events mirror each other: this one undoes the setting of a fired mark by clearing it,
// the next undoes a clearing by setting it.
void CSustainEffectEvent::Apply() { m_instance->SetFired(false); }
void CDontSustainEffectEvent::Apply() { m_instance->SetFired(true); }

// Events posted in the same step get the same time. Callers pass a newly allocated event and keep
// no pointer to it.
void CPowerupInstanceEvent::Post(CPowerupInstanceEvent* event) { qv_DynConfigEvent_Add(event, qv_Time_GetMechanicsMs()); }

// The activation count is not among the copies; CDecreaseActivation gives that back.
CRecordPreFireEvent::CRecordPreFireEvent(CPowerupTypeInstance* instance)
    : CPowerupInstanceEvent(instance),
      m_startTime(instance->startTime),
      m_finishTime(instance->finishTime),
      m_preFireTime(instance->preFireTime),
      m_firing(instance->firing) {}

void CRecordPreFireEvent::Apply() {
    QV_ASSERT_MSG(m_instance, "an instance's event applies to the instance it was filed for");
    m_instance->startTime = m_startTime;
    m_instance->finishTime = m_finishTime;
    m_instance->preFireTime = m_preFireTime;
    m_instance->firing = m_firing;
    // The vehicle forgets the visual effects each effect started on it (stopping those of effects with
    // continuous actions, as their end action would).
    if (CVehicle* vehicle = m_instance->GetVehicle()) {
        // Each effect is passed as the key of what it started on the vehicle. An effect without a
        // definition counts as having no continuous actions.
        for (const auto& effect : m_instance->GetEffects()) {
            const CPowerupEffectDefinition* definition = effect->GetDefinition();
            vehicle->StopEffects(effect.get(), definition && definition->HasContinuousActions());
        }
    }
}

// realStartTime is copied as well because Restart overwrites it at the end of an accumulation. If
// the end time went from 6000 to 11000, Apply brings back 6000 along with the old start used for
// the selection.
CAccumulateEvent::CAccumulateEvent(CPowerupTypeInstance* instance)
    : CPowerupInstanceEvent(instance),
      m_activations(instance->activations),
      m_charge(instance->charge),
      m_endTime(instance->endTime),
      m_realStartTime(instance->realStartTime) {}

void CAccumulateEvent::Apply() {
    QV_ASSERT_MSG(m_instance, "an instance's event applies to the instance it was filed for");
    m_instance->activations = m_activations;
    m_instance->charge = m_charge;
    m_instance->endTime = m_endTime;
    m_instance->realStartTime = m_realStartTime;
}

// Holds the charge from before one step's drain: after 1000 was drained to 960, Apply sets 1000
// again.
CMomentaryProcessEvent::CMomentaryProcessEvent(CPowerupTypeInstance* instance)
    : CPowerupInstanceEvent(instance), m_charge(instance->charge) {}

void CMomentaryProcessEvent::Apply() {
    QV_ASSERT_MSG(m_instance, "an instance's event applies to the instance it was filed for");
    m_instance->charge = m_charge;
    // Update stamps an end time when the charge runs out, and only if none is set. With charge
    // left again the stamp must go, or the next run-out would keep the old time.
    if (m_charge > 0) m_instance->endTime = 0;
    // A charge is drained only while firing, so the flag was true when this event was filed.
    m_instance->firing = true;
}

void CStopMomentaryProcessEvent::Apply() { m_instance->firing = true; }

void CDecreaseActivation::Apply() {
    QV_ASSERT_MSG(m_instance, "an instance's event applies to the instance it was filed for");
    // Adds one back instead of restoring a copy. If Fire took the count from 1 to 0 it also set an
    // end time, so that is cleared with it.
    ++m_instance->activations;
    m_instance->endTime = 0;
}

// Filed by both Expire and Finish, so it holds the timers, count and charge that an expiry
// overwrites.
CDropPowerupEvent::CDropPowerupEvent(CPowerupTypeInstance* instance)
    : CPowerupInstanceEvent(instance),
      m_startTime(instance->startTime),
      m_endTime(instance->endTime),
      m_activations(instance->activations),
      m_charge(instance->charge),
      m_finishTime(instance->finishTime) {}

void CDropPowerupEvent::Apply() {
    QV_ASSERT_MSG(m_instance, "an instance's event applies to the instance it was filed for");
    m_instance->startTime = m_startTime;
    m_instance->endTime = m_endTime;
    m_instance->activations = m_activations;
    m_instance->charge = m_charge;
    m_instance->finishTime = m_finishTime;
    // Not copied but set outright: undoing a drop leaves the instance active.
    m_instance->active = true;
}

// The event's arguments are not used, so its effect is the same whatever it carries. Empty vehicle
// slots are skipped, and without a race nothing happens.
void CAwardPermanentPowerupsToAllPlayer::PlayEvent(int, const std::uint8_t*, int) {
    IVehicleRace* race = Vehicles_GetRace();
    if (!race) return;
    for (int i = 0; i < race->GetVehicleCount(); ++i) {
        if (CVehicle* vehicle = race->GetVehicle(i)) vehicle->AwardPermanentPowerups();
    }
}

// The result tells whether a usable value was found, not the value itself. On false, out is left
// untouched, so a caller can preset a default; a null out only tests for presence. Numbers are
// accepted through getBool, other types are refused.
bool PropertyContainer_GetBool(const CZorvProperties* container, std::uint32_t key, bool* out) {
    const CZorvProperty* property = container ? container->findProperty(key) : nullptr;
    if (!property) return false;
    switch (property->getType()) {
        case kQvPropertyType_U64:
        case kQvPropertyType_S64:
        case kQvPropertyType_U32:
        case kQvPropertyType_S32:
        case kQvPropertyType_Float:
        case kQvPropertyType_Bool:
            if (out) *out = property->getBool();
            return true;
        default:
            return false;
    }
}

// A missing player or property set gives false, just as a missing key does.
bool NetPlayer_GetBoolProperty(const QV::NetworkPlayer* networkPlayer, std::uint32_t key, bool* out) {
    const QV::NetworkProperties* set = networkPlayer ? networkPlayer->GetPropertySet() : nullptr;
    return set && PropertyContainer_GetBool(&set->GetProperties(), key, out);
}

// False when there is no current race.
bool Powerups_IsRaceInState15() {
    const ICurrentRace* race = ICurrentRace::Get();
    return race && race->GetRaceState() == kQvRaceStateRecoveryWait;
}
