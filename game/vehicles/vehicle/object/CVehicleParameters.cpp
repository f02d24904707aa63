// CVehicle's tuning parameters: base values, change chains, the effective-value rule, the special
// parameters and the read-outs.
#include <cmath>
#include <cstdint>
#include <limits>

#include "engine/dynamics/history/qv_DynHistory.h"
#include "engine/dynamics/vehicle/qv_DynVehicle.h"
#include "engine/dynamics/vehicle/qv_DynVehicleParameterRanges.h"
#include "engine/dynamics/vehicle/qv_DynVehicleSetup.h"
#include "engine/dynamics/wheels/qv_DynWheelsAttachment.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/scripting/stack/qv_IStack.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/tuning/IParameterChangeRecorder.h"
#include "game/vehicles/vehicle/object/CVehicleConfigEvent.h"
#include "game/tuning/VehicleParameterNames.h"
#include "game/vehicles/vehicle/recovery/CRecoveryController.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "game/vehicles/car/IVehicleOwner.h"
#include "game/vehicles/car/IVehicleRace.h"
#include "game/vehicles/car/VehicleFlags.h"
#include "game/vehicles/car/VehicleShared.h"

namespace {

// A paint-job index beyond any skin map (the reader caps the sections): such a value applies "default".
constexpr float kQvLargestPaintJobIndex = 65536.0f;

// No race counts as not networked, so parameter changes made then never enter the dynamics
// history.
bool RaceIsNetworked() {
    const IVehicleRace* race = Vehicles_GetRace();
    return race && race->IsNetworked();
}

// The flag bit a special parameter sets, or 0.
std::uint16_t SpecialFlag(int index) {
    // The 0 doubles as the answer "not a flag parameter": callers test the result before using it
    // as a bit.
    switch (index) {
        case kVehicleParam_Invulnerable: return kVehicleFlag_Invulnerable;
        case kVehicleParam_Immortal: return kVehicleFlag_Immortal;
        case kVehicleParam_ForceHandBrake: return kVehicleFlag_ForceHandBrake;
        case kVehicleParam_Aftertouch: return kVehicleFlag_Aftertouch;
        case kVehicleParam_WallClimber: return kVehicleFlag_WallClimber;
        default: return 0;
    }
}

// The attack-factor slot a special parameter is stored in, or -1.
int SpecialFactorSlot(int index) {
    // Callers must test for >= 0 rather than for non-zero, since 0 is a valid array index.
    switch (index) {
        case kVehicleParam_SpecialDefenceFactor: return kVehicleAttack_SpecialDefence;
        case kVehicleParam_SpecialOffenceFactor: return kVehicleAttack_SpecialOffence;
        case kVehicleParam_ArmourFactor: return kVehicleAttack_Armour;
        case kVehicleParam_OffensiveFactor: return kVehicleAttack_Offence;
        default: return -1;
    }
}

// The recovery delay in whole milliseconds: trunc(seconds x 1000 + 0.0001), held inside the 32-bit range
// (a delay of more than about 24 days would not fit; converting it unchecked is undefined).
std::int32_t RecoverDelayMs(float seconds) {
    // The small addition keeps a product that lands a hair under a whole number from losing a
    // millisecond to the truncation; 1.5 seconds gives 1500.
    const float ms = seconds * 1000.0f + 0.0001f;
    // Tested first because a NaN fails both limit comparisons below and would reach the cast.
    if (std::isnan(ms)) return 0;
    // 2^31 as a float: every float below it converts; the largest int32 is not a float.
    constexpr float kLimit = 2147483648.0f;
    // The limit itself is already one too large, hence >=. A delay of 3,000,000 seconds is 3e9 ms
    // and becomes 2147483647.
    if (ms >= kLimit) return std::numeric_limits<std::int32_t>::max();
    if (ms <= -kLimit) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(ms);
}

}  // namespace

// Looked up afresh on each call, and null when the wheels attachment, its dynamics vehicle or the
// setup is absent, so callers test the result each time. The caller does not own the block.
qvDynVehicleSetup* CVehicle::ParameterBlock() const {
    qvDynVehicle* dyn = m_wheelsAttachment ? m_wheelsAttachment->GetVehicle() : nullptr;
    return dyn ? dyn->setup.get() : nullptr;
}

// Reads a value from the place that holds it now, with the changes in force already in it, as
// opposed to the base array. A missing block or body and an unknown index all read as 0.
float CVehicle::StateValue(int index) const {
    if (index >= 0 && index <= kVehicleParameterLastBlock) {
        const qvDynVehicleSetup* block = ParameterBlock();
        return block ? block->Get(index) : 0.0f;
    }
    if (index == kVehicleParam_Mass) {
        const qvPhysicsObject* body = GetBody();
        return body ? body->mass : 0.0f;
    }
    // For computer and police players the armour and offence slots already contain the race's
    // scale, which ApplySpecialParameter multiplied in.
    if (const int slot = SpecialFactorSlot(index); slot >= 0) return m_attackFactors[slot];
    if (const std::uint16_t flag = SpecialFlag(index)) return HasFlag(flag) ? 1.0f : 0.0f;
    if (index == kVehicleParam_RecoverDelay) return RecoverDelaySeconds();
    if (index == kVehicleParam_PaintJob) return static_cast<float>(GetPaintJobIndex(m_skin));
    return 0.0f;
}

float CVehicle::GetBaseValue(int kind) const {
    if (kind < 0 || kind >= kVehicleParameterCount) return 0.0f;
    // Before the capture the base values are what the vehicle holds now.
    return m_baseValuesCaptured ? m_baseValues[static_cast<std::size_t>(kind)] : StateValue(kind);
}

// Moves the base underneath the changes in force, which stay on top of it. With a scale of 1.5 in
// force, moving the base from 100 to 120 takes the effective value from 150 to 180.
void CVehicle::SetParameterBase(int index, float value) {
    if (!VehicleParameter_IsChangeable(index)) return;
    if (!m_baseValuesCaptured) {
        // The capture will take it from where the vehicle holds it.
        if (index <= kVehicleParameterLastBlock) {
            // Block parameters alone are written before the capture; CaptureBaseValues later reads
            // them back through StateValue.
            if (qvDynVehicleSetup* block = ParameterBlock()) block->Set(index, value);
        }
        return;
    }
    m_baseValues[static_cast<std::size_t>(index)] = value;
    RecomputeParameter(index);
}

// Null when there is no race. The override methods take a null recorder to mean that the base
// itself is to be changed.
IParameterChangeRecorder* CVehicle::GetCurrentParameterRecorder() {
    const IVehicleRace* race = Vehicles_GetRace();
    return race ? race->GetCurrentParameterChangeRecorder() : nullptr;
}

// Must run before the first change is applied, which is why the override and multiply methods call
// it first. The guard makes it a one-time step: a second capture with a 1.5 scale in force would
// take 150 as the base of a 100 parameter, and the next recompute would make it 225.
void CVehicle::CaptureBaseValues() {
    if (m_baseValuesCaptured) return;
    for (int k = 0; k <= kVehicleParameterLastBlock; ++k) m_baseValues[static_cast<std::size_t>(k)] = StateValue(k);
    // The special parameters are picked by name. The flag parameters and the recovery delay are
    // not in this list, so their base entries keep what the array already holds.
    for (const int index : {static_cast<int>(kVehicleParam_Mass), static_cast<int>(kVehicleParam_SpecialDefenceFactor),
                            static_cast<int>(kVehicleParam_SpecialOffenceFactor),
                            static_cast<int>(kVehicleParam_ArmourFactor),
                            static_cast<int>(kVehicleParam_OffensiveFactor), static_cast<int>(kVehicleParam_PaintJob)}) {
        m_baseValues[static_cast<std::size_t>(index)] = StateValue(index);
    }
    m_baseValuesCaptured = true;
}

// The override farthest from the base wins, and the product of all scales in force multiplies it.
// With base 10, overrides 12 and 5 and scales 2 and 1.5, the 5 is chosen (distance 5 against 2)
// and the result is 15. An empty chain gives the base. The index is not checked here;
// RecomputeParameter does that first.
float CVehicle::EffectiveValue(int index) const {
    const float base = m_baseValues[static_cast<std::size_t>(index)];
    float chosen = base;
    float factor = 1.0f;
    for (const CVehicleConfigEvent* e = m_chains[static_cast<std::size_t>(index)].oldest; e; e = e->newer) {
        // An event can still be linked while not in force, so being in the chain is not enough to
        // count.
        if (!e->IsInForce()) continue;
        if (e->GetMode() == kQvParameterChangeOverride) {
            // Strictly farther: of equally far overrides the oldest stays.
            if (std::fabs(e->GetValue() - base) > std::fabs(chosen - base)) chosen = e->GetValue();
        } else if (e->GetMode() == kQvParameterChangeScale) {
            // Scales multiply the winning override too, not just the base, and their order in the
            // chain does not matter.
            factor *= e->GetValue();
        }
    }
    return factor * chosen;
}

// The one route from base and chain to the live value. It starts from the base every time, so
// calling it again does not compound anything; whoever changes a base or a chain must call it
// afterwards.
void CVehicle::RecomputeParameter(int index) {
    if (!VehicleParameter_IsChangeable(index)) return;
    const float effective = EffectiveValue(index);
    // Special parameters live outside the block and have no clamp here.
    if (index > kVehicleParameterLastBlock) {
        ApplySpecialParameter(index, effective);
        return;
    }
    qvDynVehicleSetup* block = ParameterBlock();
    // Base and chain keep the change even without a block, so a later recompute can still apply
    // it.
    if (!block) return;
    // Compared after the clamp, so a value held at its limit does not mark the block changed every time.
    const float stored = qv_DynVehicle_ClampParameter(index, effective);
    if (stored == block->Get(index)) return;
    block->Set(index, stored);
}

void CVehicle::ApplySpecialParameter(int index, float value) {
    if (const std::uint16_t flag = SpecialFlag(index)) {
        // The wall climber goes down the towing chain (a trailer climbs with its tower).
        if (flag == kVehicleFlag_WallClimber) {
            SetWallClimber(value != 0.0f);
        } else {
            // Any non-zero effective value switches the flag on, so a scale of 0 in force switches
            // it off.
            SetFlag(flag, value != 0.0f);
        }
        return;
    }
    if (const int slot = SpecialFactorSlot(index); slot >= 0) {
        // The race's scales are applied to the value on its way into the slot and never to the
        // base. A base armour of 2 with a computer scale of 0.5 stores 1, and stores 1 again on
        // the next recompute.
        const int kind = GetPlayerKind();
        const bool computer = kind == kVehiclePlayer_Computer || kind == kVehiclePlayer_Police;
        const IVehicleRace* race = Vehicles_GetRace();
        if (computer && race && index == kVehicleParam_ArmourFactor) value *= race->GetComputerArmourScale();
        if (computer && race && index == kVehicleParam_OffensiveFactor) value *= race->GetComputerOffenceScale();
        m_attackFactors[slot] = value;
        return;
    }
    switch (index) {
        case kVehicleParam_Mass:
            structure.SetMass(value);
            // The mass is not written through the block, so the block has to be marked by hand.
            if (qvDynVehicleSetup* block = ParameterBlock()) block->MarkChanged();
            return;
        case kVehicleParam_RecoverDelay:
            // The recovery keeps the delay in whole milliseconds.
            GetRecoveryController().SetRecoverDelay(RecoverDelayMs(value));
            return;
        case kVehicleParam_PaintJob:
            // An index the skin map does not hold (negative, past the end, not a number) is "default".
            ApplySkinByIndex(value >= 0.0f && value < kQvLargestPaintJobIndex ? static_cast<int>(value) : -1);
            return;
        default: return;
    }
}

// Callers must have checked the index and captured the base values. With make false the method
// just ends the source's earlier change of this mode.
void CVehicle::MakeParameterChange(int index, int mode, float value, IParameterChangeRecorder* recorder,
                                   bool make) {
    VehicleParameterChain& chain = m_chains[static_cast<std::size_t>(index)];
    // A change without a recorder has no source to match, so it replaces nothing: two such scales
    // of 2 stack to 4.
    if (!chain.IsEmpty() && recorder) {
        // One change of each mode per source: its earlier one ends first.
        recorder->ForgetChange(index, mode, this);
        EndParameterChange(index, mode, recorder);
    }
    // Nothing is left to recompute here, as EndParameterChange has already done so if it ended a
    // change.
    if (!make) return;
    auto* event = new CVehicleConfigEvent(this, index, value, mode, recorder);
    // Appended at the newest end, which keeps the chain in order of age; EffectiveValue relies on
    // that when two overrides are equally far from the base.
    event->older = chain.newest;
    if (chain.newest) chain.newest->newer = event;
    else chain.oldest = event;
    chain.newest = event;
    // UnlinkParameterChange ignores an event without this mark.
    event->linked = true;
    if (RaceIsNetworked()) {
        // The history gets a hold of its own beside the chain's, so the event lasts until both
        // have let go.
        event->AddHold();
        qv_DynConfigEvent_Add(event, qv_Time_GetMechanicsMs());
        NoteInteraction();
    }
    // Has to follow the linking, or the new event would not be counted.
    RecomputeParameter(index);
    if (recorder) recorder->RecordChange(index, mode, value, this);
}

// With a recorder the value becomes a temporary change that its source can end; without one it
// replaces the base, and changes already in force go on applying on top.
void CVehicle::OverrideParameter(float value, int index, IParameterChangeRecorder* recorder) {
    if (!VehicleParameter_IsChangeable(index)) return;
    // Refused before anything is touched: a NaN or infinity in the base or a chain would spoil the
    // effective value computed from it.
    if (!std::isfinite(value)) {
        qv_Log("Vehicle %s parameter %d (%s): the value is not a number and is refused", m_name.c_str(), index,
               VehicleParameter_LogName(index).c_str());
        return;
    }
    CaptureBaseValues();
    if (recorder) {
        // A value equal to the base makes no change; it only ends the source's earlier one.
        const bool make = value != m_baseValues[static_cast<std::size_t>(index)];
        MakeParameterChange(index, kQvParameterChangeOverride, value, recorder, make);
        return;
    }
    float stored = value;
    if (index <= kVehicleParameterLastBlock) {
        // Clamped before it becomes the base, so later scales work from a value inside the range.
        // Special parameters have no range and are stored as given.
        stored = qv_DynVehicle_ClampParameter(index, value);
        if (stored != value) {
            const qvDynParameterRange& range = qv_DynVehicle_ParameterRanges[index];
            qv_Log("Vehicle %s parameter %d (%s) %f out of range  (%f to %f)", m_name.c_str(), index,
                   VehicleParameter_LogName(index).c_str(), static_cast<double>(value),
                   static_cast<double>(range.minimum), static_cast<double>(range.maximum));
        }
    }
    m_baseValues[static_cast<std::size_t>(index)] = stored;
    if (qvDynVehicleSetup* block = ParameterBlock()) block->MarkChanged();
    RecomputeParameter(index);
}

// True means that the base was changed directly, and only then is previous filled in. A change
// made through a recorder returns false although it took effect.
bool CVehicle::OverrideParameterFlag(int index, bool flag, float* previous) {
    if (!ParameterBlock() || !VehicleParameter_IsChangeable(index)) return false;
    CaptureBaseValues();
    const float value = flag ? 1.0f : 0.0f;
    if (IParameterChangeRecorder* recorder = GetCurrentParameterRecorder()) {
        // Compared as on or off, so any non-zero base counts as on.
        const bool make = flag != (m_baseValues[static_cast<std::size_t>(index)] != 0.0f);
        MakeParameterChange(index, kQvParameterChangeOverride, value, recorder, make);
        return false;
    }
    // Read before the base is overwritten. It is the value FirstValue reads out, which may differ
    // from the base while changes are in force.
    if (previous) *previous = FirstValue(index);
    m_baseValues[static_cast<std::size_t>(index)] = value;
    if (qvDynVehicleSetup* block = ParameterBlock()) block->MarkChanged();
    RecomputeParameter(index);
    return true;
}

// Adds a scale event even for a factor of 1, and leaves the base alone with or without a recorder.
// Without one, repeated calls pile up.
void CVehicle::MultiplyParameter(float factor, int index, IParameterChangeRecorder* recorder) {
    if (!VehicleParameter_IsChangeable(index)) return;
    if (!std::isfinite(factor)) {
        qv_Log("Vehicle %s parameter %d (%s): the factor is not a number and is refused", m_name.c_str(), index,
               VehicleParameter_LogName(index).c_str());
        return;
    }
    CaptureBaseValues();
    MakeParameterChange(index, kQvParameterChangeScale, factor, recorder, true);
}

// Ends one change per call, the oldest in force with this mode and source; a null recorder matches
// changes made without one. Returns false when there is none.
bool CVehicle::EndParameterChange(int index, int mode, IParameterChangeRecorder* recorder) {
    if (!VehicleParameter_IsChangeable(index)) return false;
    CVehicleConfigEvent* found = nullptr;
    for (CVehicleConfigEvent* e = m_chains[static_cast<std::size_t>(index)].oldest; e; e = e->newer) {
        if (e->IsInForce() && e->GetMode() == mode && e->GetRecorder() == recorder) {
            found = e;
            break;
        }
    }
    if (!found) return false;
    // The end is set one mechanics step after the current time.
    found->SetEndTime(qv_Time_GetMechanicsMs() + qv_Time_GetMechanicsStepMs());
    if (RaceIsNetworked()) {
        // The ending entry takes over the chain's hold: a roll-back past it brings the change back.
        qv_DynConfigEvent_Add(found, qv_Time_GetMechanicsMs());
        NoteInteraction();
    } else {
        // No history entry needs the event here, so its hold is dropped at once, and found must
        // not be used after this.
        found->Release();
    }
    // Done last, so that the value is worked out without the ended change.
    RecomputeParameter(index);
    return true;
}

// Takes the event out of the chain but drops no hold; that is left to the caller. A repeated call
// does nothing, because the linked mark is cleared at the end.
void CVehicle::UnlinkParameterChange(CVehicleConfigEvent* event, int index) {
    if (!event || !event->linked || index < 0 || index >= kVehicleParameterCount) return;
    VehicleParameterChain& chain = m_chains[static_cast<std::size_t>(index)];
    // A missing neighbour means the event was at that end of the chain, so the chain's own pointer
    // moves instead. Removing the only event leaves both ends null.
    if (event->older) event->older->newer = event->newer;
    else chain.oldest = event->newer;
    if (event->newer) event->newer->older = event->older;
    else chain.newest = event->older;
    event->newer = nullptr;
    event->older = nullptr;
    event->linked = false;
}

void CVehicle::ReleaseParameterChanges(bool recompute) {
    // A later roll-back must never apply or release an event deleted here: the history lets go of the
    // vehicle's events first (their holds drop, so each chain is the last holder).
    qv_DynHistory_RemoveEventsOf(static_cast<const void*>(this));
    for (int index = 0; index < kVehicleParameterCount; ++index) {
        VehicleParameterChain& chain = m_chains[static_cast<std::size_t>(index)];
        // The head is read again on each pass, since unlinking moves it to the next event and
        // clears the removed one's pointers.
        while (CVehicleConfigEvent* oldest = chain.oldest) {
            UnlinkParameterChange(oldest, index);
            oldest->Release();
            // After the last event of a chain the recompute finds it empty and puts the base back.
            // Without recompute the live values stay as they were.
            if (recompute) RecomputeParameter(index);
        }
    }
}

void CVehicle::ClearParameterChanges() { ReleaseParameterChanges(true); }

// ---- Read-outs ----

float CVehicle::FirstValue(int index) {
    std::vector<float> values;
    ReadParameterValues(index, &values);
    // These two lists begin with their entry count, so the first real value is the second element.
    if (index == kVehicleParam_Torque || index == kVehicleParam_GearRatios) return values.size() > 1 ? values[1] : 0.0f;
    return values.empty() ? 0.0f : values[0];
}

// Appends to the list without clearing it. Nothing is added when the data is absent or the
// parameter has no read-out here, as with the flags; FirstValue turns that into 0.
void CVehicle::ReadParameterValues(int index, std::vector<float>* out) {
    if (!out) return;
    if (index == kVehicleParam_GearRatios) {
        const float* inverse = InverseGearRatios();
        if (!inverse) return;
        out->push_back(static_cast<float>(kQvForwardGears));
        // The engine holds the inverse of each ratio, so a stored 0.25 reads out as 4.
        for (int g = 0; g < kQvForwardGears; ++g) out->push_back(1.0f / inverse[g]);
        return;
    }
    if (index == kVehicleParam_Torque) {
        const float* curve = TorqueCurve();
        if (!curve) return;
        out->push_back(static_cast<float>(kQvTorqueCurveEntries));
        for (int k = 0; k < kQvTorqueCurveEntries; ++k) out->push_back(curve[k]);
        return;
    }
    if (index >= 0 && index <= kVehicleParameterLastBlock) {
        if (const qvDynVehicleSetup* block = ParameterBlock()) out->push_back(block->Get(index));
        return;
    }
    if (index == kVehicleParam_Mass) {
        if (const qvPhysicsObject* body = GetBody()) out->push_back(body->mass);
        return;
    }
    if (const int slot = SpecialFactorSlot(index); slot >= 0) {
        out->push_back(m_attackFactors[slot]);
        return;
    }
    if (index == kVehicleParam_RecoverDelay) {
        out->push_back(RecoverDelaySeconds());
        return;
    }
    if (index == kVehicleParam_PaintJob) {
        out->push_back(static_cast<float>(GetPaintJobIndex(m_skin)));
        return;
    }
}

// The keys already in the map choose what is read, and each value is overwritten. The flags and
// the recovery delay get 0, whatever they currently hold.
void CVehicle::ReadPropertyValues(std::map<int, float>* values) {
    if (!values) return;
    for (auto& [index, value] : *values) {
        const bool read = index <= kVehicleParameterLastBlock || index == kVehicleParam_Mass ||
                          SpecialFactorSlot(index) >= 0 || index == kVehicleParam_PaintJob;
        value = read ? FirstValue(index) : 0.0f;
    }
}

// Starting and ending take the same set: when ending, only the keys matter and the factors are
// ignored. Ending needs the recorder that made the changes, and without one it does nothing.
void CVehicle::ApplyMultiplierSet(const std::map<int, float>& set, IParameterChangeRecorder* recorder, bool end) {
    for (const auto& [index, factor] : set) {
        if (!end) {
            MultiplyParameter(factor, index, recorder);
        } else if (recorder && VehicleParameter_IsChangeable(index)) {
            // The recorder forgets the change before it ends, the same order as in
            // MakeParameterChange.
            recorder->ForgetChange(index, kQvParameterChangeScale, this);
            EndParameterChange(index, kQvParameterChangeScale, recorder);
        }
    }
}

// ---- The engine data the list methods read and write ----

float* CVehicle::TorqueCurve() {
    // The pointer leads into the engine's own array, so writing through it changes the engine
    // directly, past the base values and chains. Null without an engine.
    qvDynVehicle* dyn = m_wheelsAttachment ? m_wheelsAttachment->GetVehicle() : nullptr;
    // Entry 0 is the torque at 0 rpm; the list starts at 1000 rpm.
    return dyn && dyn->engine ? dyn->engine->torque + 1 : nullptr;
}

float* CVehicle::InverseGearRatios() {
    qvDynVehicle* dyn = m_wheelsAttachment ? m_wheelsAttachment->GetVehicle() : nullptr;
    // Slot gear + 1: forward gear 1 is slot 2.
    return dyn && dyn->engine ? dyn->engine->ratios + 2 : nullptr;
}

void CVehicle::SetReverseInverseGearRatio(float entry) {
    qvDynVehicle* dyn = m_wheelsAttachment ? m_wheelsAttachment->GetVehicle() : nullptr;
    // Slot 0 is reverse. The entry is stored as given, so the caller passes the inverse ratio.
    if (dyn && dyn->engine) dyn->engine->ratios[0] = entry;
}

// ---- The script forms ----

int CVehicle::ScriptGetParameter(IStack& stack, int kind) {
    // The common case, one number of the block, without building a list (scripts read these every frame).
    if (kind >= 0 && kind <= kVehicleParameterLastBlock && kind != kVehicleParam_Torque &&
        kind != kVehicleParam_GearRatios) {
        // Reads the live block value, with the changes in force included. The return value is the
        // number of results pushed, 0 when there is no block.
        const qvDynVehicleSetup* block = ParameterBlock();
        if (!block) return 0;
        stack.push_qvScalar(block->Get(kind));
        return 1;
    }
    std::vector<float> values;
    ReadParameterValues(kind, &values);
    if (values.empty()) return 0;
    stack.push_qvScalar(values[0]);
    return 1;
}

int CVehicle::ScriptGetFlagParameter(IStack& stack, int kind) {
    // Flags are read from the vehicle's live state, so a temporary override shows here.
    if (const std::uint16_t flag = SpecialFlag(kind)) {
        stack.push_qvBool(HasFlag(flag));
        return 1;
    }
    // LimitRevs reads its base value.
    stack.push_qvBool(GetBaseValue(kind) != 0.0f);
    return 1;
}

int CVehicle::ScriptSetParameter(IStack& stack, int kind) {
    if (!ParameterBlock()) return stack.size();
    float value = 0.0f;
    stack.get_qvScalar(value);
    // OverrideParameter refuses such a value as well; this check reports it to the script.
    if (!std::isfinite(value)) stack.error("%s: the value is not a number", VehicleParameter_LogName(kind).c_str());
    // The race's current recorder decides whether the script makes a change that can be ended or
    // moves the base.
    OverrideParameter(value, kind, GetCurrentParameterRecorder());
    return 0;
}

int CVehicle::ScriptSetFlagParameter(IStack& stack, int kind) {
    if (!ParameterBlock()) return stack.size();
    bool flag = false;
    stack.get_qvBool(flag);
    float previous = 0.0f;
    // The previous value goes back to the script only after a direct change of the base; under a
    // recorder the script gets no result.
    if (!OverrideParameterFlag(kind, flag, &previous)) return 0;
    stack.push_qvScalar(previous);
    return 1;
}
