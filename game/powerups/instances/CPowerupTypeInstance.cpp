/*
 * Carries one held powerup from its start to its finish on the mechanics clock, in a form that a
 * rewind can undo. Start sets the timers and counts by kind and passes on to Restart, which starts
 * the effects; Update then drains the charge, tests for the end, runs the effects and calls Finish
 * when the end is reached. Fire, BeginMomentary and EndFiring work on the same fields between
 * updates, and Expire only sets them so that a later Update does the finishing. Undo events that
 * copy fields must be posted before those fields change, or a rewind would restore the new values.
 */
#include "game/powerups/instances/CPowerupTypeInstance.h"

#include "game/core/race/RaceActivity.h"
#include "game/powerups/definitions/CPowerupEffectDefinition.h"
#include "game/core/race/IInteractiveTutorial.h"

#include <algorithm>
#include <cstring>

#include "engine/audio/setup/qv_GameAudioSetup.h"
#include "engine/dynamics/history/qv_DynHistory.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/powerups/PowerupTime.h"
#include "game/powerups/definitions/CPowerupEffectDefinition.h"
#include "game/powerups/definitions/CPowerupType.h"
#include "game/powerups/instances/CPowerupAudio.h"
#include "game/powerups/instances/CPowerupEffectInstance.h"
#include "game/powerups/instances/PowerupInstanceEvents.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "game/vehicles/car/IVehicleOwner.h"
#include "game/vehicles/car/IVehicleRace.h"
#include "game/vehicles/car/VehicleShared.h"

namespace {

constexpr float kQvInstanceSecondsPerMs = 0.001f;

std::int32_t InstanceNow() { return qv_Time_GetMechanicsMs(); }
std::int32_t InstanceStep() { return qv_Time_GetMechanicsStepMs(); }

// The sum is made in 64 bits and then clamped, because a signed 32-bit overflow is undefined:
// 2147483647 + 1 stays 2147483647.
std::int32_t AddCount(std::int32_t a, std::int32_t b) {
    const std::int64_t sum = static_cast<std::int64_t>(a) + b;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(sum, INT32_MIN, INT32_MAX));
}

// Low byte first by shifting, so the order does not depend on the machine: 0x1234 is appended as
// 0x34, 0x12.
void PutU16(std::vector<std::uint8_t>* out, std::uint16_t value) {
    out->push_back(static_cast<std::uint8_t>(value & 0xFF));
    out->push_back(static_cast<std::uint8_t>(value >> 8));
}

void PutU32(std::vector<std::uint8_t>* out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace

// ---- The recorder scope ------------------------------------------------------------------------------------

PowerupRecorderScope::PowerupRecorderScope(IParameterChangeRecorder* recorder) {
    // m_pushed stays false without a race or a recorder, so the destructor pops only what this
    // scope pushed.
    IVehicleRace* race = Vehicles_GetRace();
    if (!race || !recorder) return;
    race->PushParameterChangeRecorder(recorder);
    m_pushed = true;
}

// The pop names no recorder and takes the top one, so nested scopes must end in the reverse order
// of their start, as local objects do.
PowerupRecorderScope::~PowerupRecorderScope() {
    if (!m_pushed) return;
    if (IVehicleRace* race = Vehicles_GetRace()) race->PopParameterChangeRecorder();
}

// ---- Construction ------------------------------------------------------------------------------------------

CPowerupTypeInstance::CPowerupTypeInstance(CPowerupType* type, CVehicle* vehicle, const QV::CDataObject& data,
                                           std::uint64_t sequence)
    : m_type(type), m_vehicle(vehicle), m_awardData(data), m_sequence(sequence) {
    // Effect instances are made in the order of the type's definitions, and each is given this
    // object's address.
    if (m_type) {
        for (const auto& definition : m_type->GetEffects())
            m_effects.push_back(std::make_unique<CPowerupEffectInstance>(this, definition.get()));
    }
    m_audio = std::make_unique<CPowerupAudio>(m_type);
}

CPowerupTypeInstance::~CPowerupTypeInstance() {
    // A rewind after the instance went must not reach it, nor a script that kept its object.
    qv_DynHistory_RemoveEventsOf(this);
    Wraps().ReleaseAll(static_cast<QV::CLuaSimpleClass<CPowerupTypeInstance>*>(this));
}

const QV::LuaClassMethod<CPowerupTypeInstance> CPowerupTypeInstance::kLuaMethods[] = {
    {"FireActivated", &CPowerupTypeInstance::FireActivated},
    {nullptr, nullptr},
};

// Fire's result is dropped: the return value is 0 whether or not the powerup fired. The scope
// makes this instance the recorder of the changes its effects make meanwhile.
int CPowerupTypeInstance::FireActivated(IStack&) {
    PowerupRecorderScope recorder(this);
    Fire();
    return 0;
}

// The two kinds that hold a charge and use the firing flag. activated_fused also has a count, so
// it appears beside activated in other tests.
bool CPowerupTypeInstance::IsMomentaryKind() const {
    QV_ASSERT_MSG(m_type, "an instance holds the type it was made of");
    const std::int32_t kind = m_type->GetKind();
    return kind == kPowerupMomentary || kind == kPowerupActivatedFused;
}

// ---- Life --------------------------------------------------------------------------------------------------

void CPowerupTypeInstance::Start() {
    const std::int32_t now = InstanceNow();
    startTime = now;
    switch (m_type->GetKind()) {
        case kPowerupTimed:
            // With now = 1000 and a duration of 5000 the end time is 6000. The charge must be 0
            // here, since GetAmount looks at the charge before the end time.
            endTime = Powerup_AddMs(now, m_type->GetDurationMs());
            charge = 0;
            break;
        case kPowerupMomentary:
        case kPowerupActivatedFused:
            charge = m_type->GetDurationMs();
            endTime = 0;
            break;
        default:
            charge = 0;
            endTime = 0;
            break;
    }
    // The count is set for every kind. Restart comes last because it works out remainingAtStart
    // from the end time or charge set above.
    activations = m_type->parameters.ActivationCount;
    Restart(false);
}

void CPowerupTypeInstance::Restart(bool accumulating) {
    // The selection goes by it (an unselected holder selects its next powerup in the step): the step's time,
    // the instance's sequence ordering those of one step.
    realStartTime = qv_Time_GetMechanicsSeconds();
    active = true;
    removed = false;
    // An accumulating powerup keeps its selection and goes on firing if it was in use; a plain
    // restart begins unselected and idle.
    if (!accumulating) {
        selected = false;
        firing = false;
    }
    finishTime = 0;
    switch (m_type->GetKind()) {
        case kPowerupTimed:
            remainingAtStart = static_cast<float>(endTime - InstanceNow()) * kQvInstanceSecondsPerMs;
            break;
        case kPowerupMomentary:
        case kPowerupActivatedFused:
            remainingAtStart = static_cast<float>(charge) * kQvInstanceSecondsPerMs;
            break;
        default:
            remainingAtStart = 0.0f;
            break;
    }
    for (const auto& effect : m_effects) effect->Start(accumulating);
    // Only the timed kind starts its sound here; the sounds of the other kinds start in Fire or
    // BeginMomentary.
    if (m_type->GetKind() == kPowerupTimed && m_vehicle) m_audio->Start(m_vehicle->GetVehicleLump());
}

// Renews an instance that is already held. With Accumulate set the new duration and count are
// added and then limited by Cap, otherwise they replace what was left. Cap is read as seconds for
// a charge or an end time and as a number for activations; a negative Cap sets no limit.
void CPowerupTypeInstance::Accumulate() {
    QV_ASSERT_MSG(m_type, "an instance holds the type it was made of");
    CPowerupInstanceEvent::Post(new CAccumulateEvent(this));
    const CTypeParameters& p = m_type->parameters;
    const std::int32_t duration = m_type->GetDurationMs();
    const bool momentary = m_type->GetKind() == kPowerupMomentary;
    if (p.Accumulate != 0) {
        if (momentary) {
            charge = Powerup_AddMs(charge, duration);
            // A charge of 4000 plus a duration of 5000 makes 9000, which a Cap of 8 cuts to 8000.
            if (p.Cap >= 0) charge = std::min(charge, Powerup_SecondsToMs(static_cast<float>(p.Cap)));
        } else {
            endTime = Powerup_AddMs(endTime, duration);
            activations = AddCount(activations, p.ActivationCount);
            if (p.Cap >= 0) {
                // The limit counts from now, not from the start: at 10000, an end time of 13000
                // plus 5000 gives 18000, which a Cap of 6 cuts to 16000.
                endTime = std::min(endTime, Powerup_AddMs(InstanceNow(), Powerup_SecondsToMs(static_cast<float>(p.Cap))));
                activations = std::min(activations, p.Cap);
            }
        }
    } else if (momentary) {
        charge = duration;
    } else {
        endTime = Powerup_AddMs(InstanceNow(), duration);
        activations = p.ActivationCount;
    }
    Restart(true);
}

// False does not mean finished, it only sends Update to its end test. A timed instance goes there
// in each step to compare its end time, and a firing momentary one so that its charge is drained.
// An activated instance with no activations left still counts as running while one of its effects
// is fired.
bool CPowerupTypeInstance::IsStillRunning() const {
    QV_ASSERT_MSG(m_type, "an instance holds the type it was made of");
    const std::int32_t kind = m_type->GetKind();
    if (kind == kPowerupTimed) return false;
    const bool counted = kind == kPowerupActivated || kind == kPowerupActivatedFused;
    const bool charged = kind == kPowerupMomentary || kind == kPowerupActivatedFused;
    return (!counted || activations > 0 || HasFiredEffect()) && (!charged || (charge >= 0 && !firing));
}

bool CPowerupTypeInstance::Update() {
    const std::int32_t now = InstanceNow();
    const std::int32_t step = InstanceStep();
    // The request lasts for one update, so the holder has to read it before the next.
    selectNextRequest = false;
    // A pre-fire time that is not before now belongs to a step being replayed.
    if (preFireTime >= now) {
        // With preFireTime 4000, an update at 3960 or 4000 takes the activation back. Zeroing
        // preFireTime keeps the following updates from doing so again, and an instance that has
        // not fired holds 0, which lies before any later step.
        if (IsMomentaryKind() && firing) {
            firing = false;
            preFireTime = 0;
        } else if (HasFiredEffect()) {
            preFireTime = 0;
            for (const auto& effect : m_effects) effect->SetFired(false);
        }
    }
    // Rewound to (or before) the step that started the instance.
    if (now <= startTime) {
        // Only the flag is set. Finish does not run, so no event is posted and no effect is ended
        // on this path.
        removed = true;
        return false;
    }
    if (!IsStillRunning()) {
        std::int32_t remaining = 0;
        bool finished = false;
        switch (m_type->GetKind()) {
            case kPowerupMomentary:
                if (firing) {
                    // The event copies the charge, so it is posted before the drain.
                    CPowerupInstanceEvent::Post(new CMomentaryProcessEvent(this));
                    charge = Powerup_AddMs(charge, -step);
                }
                remaining = charge;
                // The end time marks the step in which the charge ran out, but the instance ends
                // only below 0. With a charge of 40 and a step of 40, the first firing update
                // leaves 0 and runs on; the next leaves -40 and finishes.
                if (remaining < 1 && endTime == 0) endTime = now;
                finished = remaining < 0;
                break;
            case kPowerupActivatedFused:
                remaining = activations > 0 ? 0 : -1;
                finished = remaining < 0;
                break;
            default:
                // An end time of 0 means none is set and finishes at once. With an end time of
                // 6000 the update at 6000 has 0 remaining and still runs; the one at 6040 has -40
                // and finishes.
                remaining = endTime == 0 ? -1 : Powerup_AddMs(endTime, -now);
                finished = remaining < 0;
                break;
        }
        if (finished) {
            // An active instance finishes however far past its end it is. An inactive one does so
            // only when exactly one step past, so a timed instance that finished at 6040 with a
            // step of 40 is not finished again at 6080, where -80 remains.
            if (active || remaining == -step) {
                if (m_type->IsSelectable() && m_vehicle && m_vehicle->GetPlayerKind() == kVehiclePlayer_LocalHuman)
                    selectNextRequest = true;
                Finish();
            }
            return false;
        }
    }
    hasRun = true;
    const std::int32_t kind = m_type->GetKind();
    // Timed instances run their continuous actions in every running step, the charged kinds only
    // while firing, and activated or instant ones only while an effect is fired. The periodic
    // actions below do not depend on this.
    const bool continuous = kind == kPowerupTimed || (IsMomentaryKind() && firing) ||
                            ((kind == kPowerupActivated || kind == kPowerupInstant) && HasFiredEffect());
    if (continuous) {
        for (const auto& effect : m_effects) effect->RunContinuous();
    }
    for (const auto& effect : m_effects) effect->RunPeriodic();
    return true;
}

// Refuses without side effects when a kind that needs activations has none, or while an earlier
// activation still has a fired effect.
bool CPowerupTypeInstance::Fire() {
    const std::int32_t kind = m_type->GetKind();
    if (activations <= 0 && !IsMomentaryKind()) return false;
    if (HasFiredEffect()) return false;
    // Posted before preFireTime changes, because the event copies the old one.
    CPowerupInstanceEvent::Post(new CRecordPreFireEvent(this));
    preFireTime = InstanceNow();
    fireGameTime = qv_Time_GetMechanicsSeconds();
    bool fired = false;
    // The call stands left of the || so that every effect is fired; the other way round, the first
    // success would skip the rest.
    for (const auto& effect : m_effects) fired = effect->Fire() || fired;
    // A fire in which no effect reported success still counts as an activation, unless the type
    // sets DontFireIfNoTargets.
    if (!m_type->parameters.DontFireIfNoTargets || fired) {
        if (!m_type->parameters.ActivateSound.empty() && m_vehicle) m_audio->Start(m_vehicle->GetVehicleLump());
        constexpr int kTutorialTrigger = 8;
        InteractiveTutorial_Report(m_vehicle, kTutorialTrigger, m_type->GetName().c_str(), m_type->GetKind());
        CPowerupInstanceEvent::Post(new CDecreaseActivation(this));
        if (kind != kPowerupActivatedFused) --activations;
        // With two activations the first fire leaves 1 and sets no end; the second leaves 0 and
        // sets the end to this step, which Update compares once the fired effects are over.
        if (activations <= 0) endTime = InstanceNow();
        RaceActivity_Note(kRaceActivity_PowerupFired);
        return true;
    }
    if (!m_type->parameters.FailSound.empty() && m_vehicle && m_vehicle->GetPlayerKind() == kVehiclePlayer_LocalHuman)
        if (qvGameAudioSetup* audio = qv_GameAudioSetup_Get()) audio->PlaySoundByName(m_type->parameters.FailSound.c_str());
    return false;
}

// firing is set after Fire because the pre-fire event copies the flag: it must still be false
// then, so that a rewind returns the instance to idle. The inner block ends the recorder scope
// before the sound starts.
void CPowerupTypeInstance::BeginMomentary() {
    if (!IsMomentaryKind() || firing) return;
    {
        PowerupRecorderScope recorder(this);
        Fire();
        firing = true;
    }
    if (m_vehicle) m_audio->Start(m_vehicle->GetVehicleLump());
}

// Does nothing on an instance that is not firing, which lets Finish call it for all kinds.
void CPowerupTypeInstance::EndFiring() {
    if (!firing) return;
    PowerupRecorderScope recorder(this);
    deactivationGameTime = qv_Time_GetMechanicsSeconds();
    firing = false;
    for (const auto& effect : m_effects) effect->EndFiring();
    m_audio->Stop();
}

// Sets the field that each kind's end test reads: the end time for timed and activated, the
// activations for activated_fused, the charge for momentary. A timed instance expired at 2000 has
// -40 remaining at 2040 and finishes there. Effects and recorded changes are left to Finish.
void CPowerupTypeInstance::Expire() {
    if (!active) return;
    CPowerupInstanceEvent::Post(new CDropPowerupEvent(this));
    endTime = InstanceNow();
    activations = 0;
    charge = -1;
}

// Firing ends first and the drop event is posted while the old values stand. The recorded changes
// are restored last, so those the effects make or end in their own Finish are covered too.
void CPowerupTypeInstance::Finish() {
    EndFiring();
    if (m_type->GetKind() != kPowerupInstant) CPowerupInstanceEvent::Post(new CDropPowerupEvent(this));
    active = false;
    for (const auto& effect : m_effects) effect->Finish();
    remainingAtStart = 0.0f;
    const std::int32_t kind = m_type->GetKind();
    // The charged kinds had their sound stopped by EndFiring if they were firing.
    if (kind == kPowerupTimed || kind == kPowerupInstant) m_audio->Stop();
    RestoreChanges();
}

// Goes straight to the effect definitions without using the timers, flags or undo events, so the
// instance needs no Start before it.
void CPowerupTypeInstance::RunOneShot() {
    for (const auto& effect : m_effects) {
        if (CPowerupEffectDefinition* definition = effect->GetDefinition()) definition->RunOneShot(effect.get(), m_vehicle);
    }
}

// ---- Queries -----------------------------------------------------------------------------------------------

float CPowerupTypeInstance::GetAmount() const {
    QV_ASSERT_MSG(m_type, "an instance holds the type it was made of");
    const std::int32_t kind = m_type->GetKind();
    if (kind == kPowerupActivated || kind == kPowerupActivatedFused) return static_cast<float>(activations);
    // The charge goes before the end time, since a momentary instance may have both. A charge of
    // 2500 gives 2.5; with no charge, an end time of 6000 read at 4500 gives 1.5.
    if (charge != 0) return static_cast<float>(charge) * kQvInstanceSecondsPerMs;
    if (endTime != 0) return static_cast<float>(endTime - InstanceNow()) * kQvInstanceSecondsPerMs;
    return activations > 0 ? 0.0f : -1.0f;
}

bool CPowerupTypeInstance::HasEnough() const {
    QV_ASSERT_MSG(m_type, "an instance holds the type it was made of");
    const std::int32_t cap = m_type->parameters.Cap;
    return cap >= 0 && GetAmount() >= static_cast<float>(cap);
}

bool CPowerupTypeInstance::HasFiredEffect() const {
    return std::any_of(m_effects.begin(), m_effects.end(), [](const auto& effect) { return effect->IsFired(); });
}

void CPowerupTypeInstance::WriteChecksum(std::vector<std::uint8_t>* out) const {
    if (!active || !out) return;
    QV_ASSERT_MSG(m_type, "an instance holds the type it was made of");
    switch (m_type->GetKind()) {
        case kPowerupTimed:
            PutU16(out, m_type->GetNetworkId());
            PutU32(out, static_cast<std::uint32_t>(endTime));
            break;
        case kPowerupActivated:
            PutU16(out, m_type->GetNetworkId());
            PutU32(out, static_cast<std::uint32_t>(activations));
            break;
        case kPowerupMomentary: {
            PutU16(out, m_type->GetNetworkId());
            const float seconds = GetAmount();
            std::uint32_t word = 0;
            // Copies the float's bits unchanged, so values that differ in the last bit give
            // different records: 1.5 is 0x3FC00000 and is written as 00 00 C0 3F.
            std::memcpy(&word, &seconds, sizeof word);
            PutU32(out, word);
            break;
        }
        default:
            break;
    }
}

// ---- Recorded parameter changes ----------------------------------------------------------------------------

void CPowerupTypeInstance::RecordChange(int keyA, int keyB, float value, IParameterChangeOwner* owner) {
    // One entry is kept per owner and key pair. A repeated change updates the value in place, so
    // the entry keeps its position in the restore order and is ended only once.
    for (RecordedChange& change : m_changes) {
        if (change.owner == owner && change.keyA == keyA && change.keyB == keyB) {
            change.value = value;
            return;
        }
    }
    m_changes.push_back({owner, keyA, keyB, value});
}

// An unknown change is ignored. At most one entry can match, and erasing it keeps the order of the
// others.
void CPowerupTypeInstance::ForgetChange(int keyA, int keyB, IParameterChangeOwner* owner) {
    const auto found = std::find_if(m_changes.begin(), m_changes.end(), [&](const RecordedChange& change) {
        return change.owner == owner && change.keyA == keyA && change.keyB == keyB;
    });
    if (found != m_changes.end()) m_changes.erase(found);
}

void CPowerupTypeInstance::RestoreChanges() {
    // Taken out first: an owner's restore tells this recorder to forget the change.
    std::vector<RecordedChange> changes;
    // Erasing from the list during the loop would invalidate the iteration; after the swap,
    // ForgetChange searches the emptied member instead.
    changes.swap(m_changes);
    for (const RecordedChange& change : changes) {
        if (change.owner) change.owner->EndChange(change.keyA, change.keyB, this);
    }
    // Drops whatever was recorded while the owners were restoring, so a later restart begins with
    // an empty list.
    m_changes.clear();
}
