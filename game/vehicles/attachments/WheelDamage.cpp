// Wheel and tyre damage: the axle (intact, bent, off) and the tyre (intact, punctured, derimmed, off) of one
// complicated wheel, what impacts on its welds do to them, and the grip each state leaves the dynamics
// wheel with.
//
// The thresholds come from the wheel's parameters and one random number per wheel and salt that every
// machine of a race computes alike (the wheel number, the salt and the race's shared seed folded together).
#include <algorithm>
#include <cmath>

#include "engine/dynamics/vehicle/qv_DynVehicle.h"
#include "engine/dynamics/vehicle/qv_DynVehicleGround.h"
#include "engine/dynamics/vehicle/qv_DynVehicleSetup.h"
#include "engine/maths/random/qv_Random.h"
#include "game/tuning/CGameParameters.h"
#include "game/vehicles/attachments/CComplicatedWheels.h"
#include "game/vehicles/damage/DamageRecording.h"
#include "game/vehicles/structure/CVehiclePart.h"

namespace {

constexpr std::uint32_t kQvWheelRandomBasis = 0x050C5D1Fu;
constexpr std::uint32_t kQvWheelRandomPrime = 16777619u;
constexpr float kQvWheelRandomScale = 3.0518509e-05f;  // 1 / 32767
// A bend below this share of the maximum angle leaves the axle straight.
constexpr float kQvBendShare = 0.1f;
// The structure's damage that takes a wheel off.
constexpr float kQvWheelOffDamage = 1000.0f;

std::uint32_t Fold(std::uint32_t h, std::uint32_t word, int bytes) {
    for (int i = 0; i < bytes; ++i) h = (h ^ ((word >> (8 * i)) & 0xFFu)) * kQvWheelRandomPrime;
    return h;
}

// Side effects that must not repeat while a replay plays back, the damage rolls back or past steps are
// simulated again.
bool Replaying() { return !Damage_IsReplaySafe(); }

}  // namespace

float CComplicatedWheel::RandomNumber(std::int32_t salt) const {
    // left out(14.101): the race's shared random seed; 0 outside a race.
    const std::uint32_t seed = 0;
    std::uint32_t h = kQvWheelRandomBasis;
    h = Fold(h, static_cast<std::uint32_t>(number), 4);
    h = Fold(h, static_cast<std::uint32_t>(salt), 4);
    h = Fold(h, seed, 3);
    h ^= (seed >> 24) & 0xFFu;
    std::uint32_t state = h;
    return static_cast<float>(qv_Random_Step(&state)) * kQvWheelRandomScale;
}

bool CComplicatedWheel::IsWheelOut() const {
    if (axleState == kAxle_WheelOff) return true;
    if (number >= kComplicatedDynamicsWheels) return false;
    const qvDynVehicle* dyn = owner->GetDynamicsVehicle();
    return dyn && qv_DynVehicle_IsTyreLost(dyn, number);
}

bool CComplicatedWheel::DamageWheel(float amount) {
    if (IsWheelOut() || !std::isfinite(amount)) return false;
    const float x = Parameter(&CComplicatedWheelParameters::WheelDamageWeldThreshold, &CGameParameters::WheelDamageWeldThreshold);
    // A threshold of 1 or more: no impact reaches the axle (and no division by zero).
    if (x < 1.0f) {
        const float wheelThreshold = x + (1.0f - x) * RandomNumber(1);
        if (amount > wheelThreshold) {
            const float d = (amount - wheelThreshold) / (1.0f - x);
            if (d > 1.0f) {
                DetachWheel();
                return true;
            }
            if (d > kQvBendShare) Bend(Parameter(&CComplicatedWheelParameters::BentAxle_MaxAngle, &CGameParameters::BentAxle_MaxAngle) * d);
        }
    }
    const float y = Parameter(&CComplicatedWheelParameters::TyreDamageWeldThreshold, &CGameParameters::TyreDamageWeldThreshold);
    const float range = Parameter(&CComplicatedWheelParameters::TyreDamageWeldMax, &CGameParameters::TyreDamageWeldMax) - y;
    const float tyreThreshold = y + (1.0f - y) * RandomNumber(2);
    // A tyre whose maximum equals its threshold has no damage range: its impacts are ignored.
    if (amount > tyreThreshold && tyreState != kTyre_Off && range != 0.0f) {
        const float k = (amount - tyreThreshold) / range - static_cast<float>(tyreState);
        // k is bounded before the cast: a huge impact is still only "tyre off".
        if (k > 0.0f) {
            SetTyreState(std::min(tyreState + static_cast<std::int32_t>(std::min(k, 3.0f)), static_cast<std::int32_t>(kTyre_Off)), 0,
                         false, false);
        }
    }
    return false;
}

void CComplicatedWheel::AddTyreDamage(float steps) {
    if (tyreState == kTyre_Off || !(steps > 0.0f)) return;
    SetTyreState(std::min(tyreState + static_cast<std::int32_t>(std::min(steps, 3.0f)), static_cast<std::int32_t>(kTyre_Off)), 0,
                 false, false);
}

void CComplicatedWheel::AddAxleDamage(float steps) {
    if (axleState == kAxle_WheelOff || !std::isfinite(steps)) return;
    const float share = std::min(steps - static_cast<float>(axleState) - 1.0f, 1.0f);
    const std::int32_t state =
        std::min(axleState + static_cast<std::int32_t>(std::clamp(steps, -2.0f, 2.0f)), static_cast<std::int32_t>(kAxle_WheelOff));
    SetAxleState(Parameter(&CComplicatedWheelParameters::BentAxle_MaxAngle, &CGameParameters::BentAxle_MaxAngle) * share, std::max(state, 0), false);
}

bool CComplicatedWheel::SetTyreState(std::int32_t state, std::int32_t side, bool forced, bool no_launch) {
    if ((trackRoadWheel && state != kTyre_Intact) || state == tyreState) return false;
    if (state >= kTyre_Intact && state <= kTyre_Off) WheelDamage_Record(this, state, axleState, bend, tyreDamage);
    switch (state) {
        case kTyre_Intact:
            RepairTyre();
            break;
        case kTyre_Punctured:
            Puncture(forced);
            break;
        case kTyre_Derimmed:
            Derim(side, forced);
            break;
        case kTyre_Off:
            RemoveTyre(forced, no_launch);
            break;
        default:
            break;  // not a tyre state: accepted, nothing changes
    }
    return true;
}

// left out(10.134): in each change below, the detached tyre's launch and the sound events.

void CComplicatedWheel::Puncture(bool forced) {
    if (tyreState == kTyre_Punctured || (!forced && IsWheelOut())) return;
    RemoveDetachedTyre();
    const bool was_off = tyreState == kTyre_Off;
    tyreState = kTyre_Punctured;
    ShowTyreSet(kWheelSet_Punctured, was_off);
    ApplyGrip(gripFactor);
}

void CComplicatedWheel::Derim(std::int32_t side, bool forced) {
    if (tyreState == kTyre_Derimmed || (!forced && IsWheelOut())) return;
    // left out(11.124): a side of 0 is drawn from the vehicle's damage generator; until it exists side 1.
    RemoveDetachedTyre();
    const bool was_off = tyreState == kTyre_Off;
    tyreState = kTyre_Derimmed;
    derimSide = side == 0 ? 1 : side;
    ShowTyreSet(kWheelSet_Derimmed, was_off);
    ApplyGrip(gripFactor);
}

void CComplicatedWheel::RemoveTyre(bool forced, bool no_launch) {
    (void)no_launch;
    if (tyreState == kTyre_Off || (!forced && IsWheelOut())) return;
    tyreState = kTyre_Off;
    ShowTyreSet(kWheelSet_Detached, false);
    ApplyGrip(gripFactor);
}

void CComplicatedWheel::RepairTyre() {
    RemoveDetachedTyre();
    if (tyreState == kTyre_Intact) return;
    tyreState = kTyre_Intact;
    ShowTyreSet(kWheelSet_Tyre, true);
    ApplyGrip(gripFactor);
}

void CComplicatedWheel::Bend(float bend_degrees) {
    // left out(10.134): the ganged followers following their leader.
    axleState = kAxle_Bent;
    bend = bend_degrees;
    ApplyGrip(gripFactor);
}

void CComplicatedWheel::DetachWheel() {
    if (axleState == kAxle_WheelOff) return;
    if (tyreState == kTyre_Punctured) RepairTyre();
    // A derimmed tyre comes off on its own; an intact one leaves with the wheel. left out(10.132): the
    // saved tyre parent and the tyre lump moved under the wheel part.
    if (tyreState != kTyre_Intact) RemoveTyre(false, false);
    axleState = kAxle_WheelOff;
    ApplyGrip(gripFactor);
}

void CComplicatedWheel::Straighten(bool free, bool forced) {
    // left out(15.101): the axle repair charge of a bend that is not free (and forced going on without it).
    (void)free;
    (void)forced;
    axleBob = 0.0f;
    bend = 0.0f;
    axleState = kAxle_Intact;
    if (number < kComplicatedDynamicsWheels) {
        if (qvDynVehicle* dyn = owner->GetDynamicsVehicle()) {
            if (qv_DynVehicle_SetTyreLost(dyn, number, false)) dyn->setup->MarkChanged();
        }
    }
    ApplyGrip(gripFactor);
}

bool CComplicatedWheel::SetAxleState(float bend_degrees, std::int32_t state, bool no_launch) {
    (void)no_launch;
    if (state == axleState && bend_degrees == bend) return false;
    WheelDamage_Record(this, tyreState, state, bend_degrees, tyreDamage);
    if (state == kAxle_Bent) {
        Bend(bend_degrees);
    } else if (state == kAxle_WheelOff) {
        if (Replaying() && number < kComplicatedDynamicsWheels) return false;
        if (!part || !part->detachable) return false;
        // left out(11.124): through the structure's VehiclePart_DamageWheel, the loose wheel's launch and its
        // break-off; the structure's damage of the wheel runs DamageWheel, which takes the wheel off.
        if (!DamageWheel(kQvWheelOffDamage)) Straighten(true, false);
    } else {
        Straighten(true, false);
    }
    if (!Replaying() && number < kComplicatedDynamicsWheels) {
        if (qvDynVehicle* dyn = owner->GetDynamicsVehicle()) {
            if (qv_DynVehicle_SetTyreLost(dyn, number, axleState == kAxle_WheelOff)) dyn->setup->MarkChanged();
        }
    }
    return true;
}
