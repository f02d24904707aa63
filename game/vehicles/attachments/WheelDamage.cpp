// Wheel and tyre damage: the axle (intact, bent, off) and the tyre (intact, punctured, derimmed, off) of one
// complicated wheel, what impacts on its welds do to them, and the grip each state leaves the dynamics
// wheel with.
//
// The thresholds come from the wheel's parameters and one random number per wheel and salt that every
// machine of a race computes alike (the wheel number, the salt and the race's shared seed folded together).
#include <algorithm>
#include <cmath>

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/vehicle/qv_DynVehicle.h"
#include "engine/dynamics/vehicle/qv_DynVehicleGround.h"
#include "engine/dynamics/vehicle/qv_DynVehicleSetup.h"
#include "engine/maths/random/qv_Random.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/tuning/CGameParameters.h"
#include "game/vehicles/attachments/CComplicatedWheels.h"
#include "game/vehicles/damage/DamageRecording.h"
#include "game/vehicles/structure/CVehiclePart.h"
#include "game/vehicles/structure/PartFrames.h"
#include "game/vehicles/vehicle/CVehicle.h"
#include "game/vehicles/vehicle/IVehicleOwner.h"
#include "game/vehicles/vehicle/IVehicleRace.h"
#include "game/vehicles/vehicle/VehicleShared.h"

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

// What a leader's axle passes on to its ganged followers.
enum GangedAxleChange { kGanged_Bend = 1, kGanged_WheelOff = 2 };
// The damage steps each change gives a follower: a bend bends it, a wheel off takes it off too.
constexpr float kQvGangedBendSteps = 1.0f;
constexpr float kQvGangedWheelOffSteps = 10.0f;
// Spin (radians) to revolutions: a half turn's worth of 1/pi, as the revolution count is kept.
constexpr float kQvHalfOverPi = 0.5f * 0.31830987f;
// A part matrix whose rotation's determinant lies outside these is made orthonormal before a launch.
constexpr float kQvOrthonormalLow = 0.9999f;
constexpr float kQvOrthonormalHigh = 1.00001f;
// The reason a repair charge is filed under (a part repair).
constexpr int kQvRepairChargeReason = 1;

// The charge of a repair to the player; false when the player cannot pay. Without a player (a vehicle
// nobody owns) there is nobody to charge, and the repair is not held up.
bool Charge(IVehicleOwner* player, float price) {
    return !player || player->ChargeForRepair(static_cast<int>(std::lround(price)), kQvRepairChargeReason);
}

// Passes a change of the wheel's axle on to its ganged followers. False when the change is refused: a
// bend of a wheel that is off while its leader is off as well. Followers that lead followers of their own
// pass it on in turn; a wheel already passing a change on is not asked again, so a ring of wheels ganged
// to each other ends.
bool GangedFollow(CComplicatedWheel* wheel, GangedAxleChange change) {
    if (change == kGanged_Bend && wheel->axleState == kAxle_WheelOff && wheel->gangedLeader &&
        wheel->gangedLeader->axleState == kAxle_WheelOff) {
        return false;
    }
    // The replay and the re-simulation carry each follower's own records.
    if (Replaying() || wheel->passingGangedChange) return true;
    wheel->passingGangedChange = 1;
    for (CComplicatedWheel* follower : wheel->gangedFollowers) {
        if (change == kGanged_Bend && follower->axleState == kAxle_Intact) follower->AddAxleDamage(kQvGangedBendSteps);
        if (change == kGanged_WheelOff && follower->axleState != kAxle_WheelOff) {
            follower->AddAxleDamage(kQvGangedWheelOffSteps);
        }
    }
    wheel->passingGangedChange = 0;
    return true;
}

}  // namespace

float CComplicatedWheel::RandomNumber(std::int32_t salt) const {
    // left out: the race's shared random seed; 0 outside a race.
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

// left out: in each change below, the sound events (the damage sound queue).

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
    // left out: a side of 0 is drawn from the vehicle's damage generator; until it exists side 1.
    RemoveDetachedTyre();
    const bool was_off = tyreState == kTyre_Off;
    tyreState = kTyre_Derimmed;
    derimSide = side == 0 ? 1 : side;
    ShowTyreSet(kWheelSet_Derimmed, was_off);
    ApplyGrip(gripFactor);
}

void CComplicatedWheel::RemoveTyre(bool forced, bool no_launch) {
    if (tyreState == kTyre_Off || (!forced && IsWheelOut())) return;
    tyreState = kTyre_Off;
    ShowTyreSet(kWheelSet_Detached, false);
    if (!no_launch) LaunchTyre();
    ApplyGrip(gripFactor);
}

void CComplicatedWheel::LaunchTyre() {
    CVehicle* vehicle = owner->GetVehicle();
    const qvDynSimpleObject* body = vehicle ? vehicle->GetBody() : nullptr;
    if (!part || !detachedTyre || !body || !body->lump) return;
    qvM34 bodyMatrix;
    body->lump->GetWorldMatrix(&bodyMatrix);
    const qvDynVehicle* dyn = owner->GetDynamicsVehicle();
    const bool sourced = dyn && rotationSource >= 0 && rotationSource < kComplicatedDynamicsWheels;
    const WheelTyreLaunch launch = Wheel_TyreLaunch(
        VehiclePart_GetWorldMatrix(part), bodyMatrix, body->velocity, sourced ? dyn->wheels[rotationSource].spin : 0.0f,
        number, Parameter(&CComplicatedWheelParameters::Physics_TyreDetachUpOffset, &CGameParameters::Physics_TyreDetachUpOffset),
        Parameter(&CComplicatedWheelParameters::Physics_TyreDetachOutThrust, &CGameParameters::Physics_TyreDetachOutThrust),
        Parameter(&CComplicatedWheelParameters::Physics_TyreDetachUpThrust, &CGameParameters::Physics_TyreDetachUpThrust));
    LaunchDetachedTyre(launch.matrix, launch.velocity, launch.spin);
    // left out: the tyre-off sound.
}

WheelTyreLaunch Wheel_TyreLaunch(const qvM34& part_matrix, const qvM34& body_matrix, const qvV3& body_velocity,
                                 float source_spin, std::int32_t number, float up_offset, float out_thrust,
                                 float up_thrust) {
    qvM34 m = part_matrix;
    qvV3 x{m.m[0][0], m.m[0][1], m.m[0][2]};
    qvV3 y{m.m[1][0], m.m[1][1], m.m[1][2]};
    const qvV3 z{m.m[2][0], m.m[2][1], m.m[2][2]};
    const float det = qv_V3_Dot(qv_V3_CrossOf(x, y), z);
    if (!(det > kQvOrthonormalLow && det < kQvOrthonormalHigh)) {
        // A crumpled part's matrix is no longer a rotation: X kept, Z and Y made square to it.
        const float xl = qv_V3_Length(x);
        if (xl > 0.0f) {
            qv_V3_ScaleTo(&x, x, 1.0f / xl);
            qvV3 nz = qv_V3_CrossOf(x, y);
            qvV3 ny = qv_V3_CrossOf(nz, x);
            const float zl = qv_V3_Length(nz);
            const float yl = qv_V3_Length(ny);
            if (zl > 0.0f && yl > 0.0f) {
                qv_V3_ScaleTo(&nz, nz, 1.0f / zl);
                qv_V3_ScaleTo(&ny, ny, 1.0f / yl);
                const qvV3 rows[3] = {x, ny, nz};
                for (int r = 0; r < 3; ++r) {
                    m.m[r][0] = rows[r].x;
                    m.m[r][1] = rows[r].y;
                    m.m[r][2] = rows[r].z;
                }
            }
        }
    }
    WheelTyreLaunch out{};
    qv_M34_Mul(&out.matrix, m, body_matrix);
    out.matrix.m[3][1] += up_offset;
    const float side = (number == 0 || number == 2) ? -out_thrust : out_thrust;
    out.velocity = {body_velocity.x + out.matrix.m[0][0] * side, body_velocity.y + out.matrix.m[0][1] * side + up_thrust,
                    body_velocity.z + out.matrix.m[0][2] * side};
    out.spin = {number % 2 == 0 ? -source_spin : source_spin, 0.0f, 0.0f};
    return out;
}

void CComplicatedWheel::RepairTyre() {
    RemoveDetachedTyre();
    if (tyreState == kTyre_Intact) return;
    tyreState = kTyre_Intact;
    ShowTyreSet(kWheelSet_Tyre, true);
    ApplyGrip(gripFactor);
}

void CComplicatedWheel::Bend(float bend_degrees) {
    if (!GangedFollow(this, kGanged_Bend)) return;
    axleState = kAxle_Bent;
    bend = bend_degrees;
    ApplyGrip(gripFactor);
}

void CComplicatedWheel::DetachWheel() {
    if (axleState == kAxle_WheelOff) return;
    GangedFollow(this, kGanged_WheelOff);  // a wheel coming off is never refused
    if (tyreState == kTyre_Punctured) RepairTyre();
    // A derimmed tyre comes off on its own; an intact one leaves with the wheel. left out: the
    // saved tyre parent and the tyre lump moved under the wheel part.
    if (tyreState != kTyre_Intact) RemoveTyre(false, false);
    axleState = kAxle_WheelOff;
    ApplyGrip(gripFactor);
}

bool CComplicatedWheel::Straighten(bool free, bool forced) {
    if (axleState == kAxle_Bent && !free) {
        const IVehicleRace* race = Vehicles_GetRace();
        CVehicle* vehicle = owner->GetVehicle();
        const bool paid = Charge(vehicle ? vehicle->GetOwner() : nullptr, race ? race->GetAxleRepairPrice() : 0.0f);
        if (!paid && !forced) return false;
    }
    // left out: the refitted and straightened sounds; the bent axle's visuals.
    axleBob = 0.0f;
    bend = 0.0f;
    axleState = kAxle_Intact;
    if (number < kComplicatedDynamicsWheels) {
        if (qvDynVehicle* dyn = owner->GetDynamicsVehicle()) {
            if (qv_DynVehicle_SetTyreLost(dyn, number, false)) dyn->setup->MarkChanged();
        }
    }
    suspensionRate.valid = false;  // the hub jumps back to where the straight axle holds it
    ApplyGrip(gripFactor);
    return true;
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
        // left out: through the structure's VehiclePart_DamageWheel, the loose wheel's launch and its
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

// ---- Repairs, health and the per-step work --------------------------------------------------------------

void CComplicatedWheel::RepairWheel(IVehicleOwner* player, bool free) {
    if (axleState == kAxle_WheelOff) return;
    const IVehicleRace* race = Vehicles_GetRace();
    if (tyreState != kTyre_Intact) {
        if (!free && !Charge(player, race ? race->GetTyreRepairPrice(tyreState) : 0.0f)) return;
        WheelDamage_Record(this, kTyre_Intact, axleState, bend, tyreDamage);
        // left out: the tyre-repaired sound of the old state.
        RepairTyre();
    }
    if (axleState == kAxle_Bent) {
        const float maxAngle = Parameter(&CComplicatedWheelParameters::BentAxle_MaxAngle, &CGameParameters::BentAxle_MaxAngle);
        // The player pays for the share of a full bend; a maximum angle of 0 makes every bend a full one.
        const float share = maxAngle != 0.0f ? bend / maxAngle : 1.0f;
        if (!free && !Charge(player, share * (race ? race->GetAxleRepairPrice() : 0.0f))) return;
        const float oldBend = bend;
        WheelDamage_Record(this, tyreState, kAxle_Intact, 0.0f, tyreDamage);
        if (!Straighten(free, false)) {
            // The owner's charge was refused: the axle stays as it was, and so does its record.
            WheelDamage_Record(this, tyreState, kAxle_Bent, oldBend, tyreDamage);
        }
    }
}

void CComplicatedWheels::RepairWheels(std::int32_t n, IVehicleOwner* player, bool free) {
    if (n >= 0) {
        // One of the four dynamics wheels; the extra wheels are repaired with the rest.
        CComplicatedWheel* wheel = n < kComplicatedDynamicsWheels ? FindWheel(n) : nullptr;
        if (wheel) wheel->RepairWheel(player, free);
        return;
    }
    for (const auto& wheel : m_wheels) wheel->RepairWheel(player, free);
}

float CComplicatedWheel::Health() const {
    if (IsWheelOut()) return 0.0f;
    float health = 1.0f;
    if (axleState == kAxle_Bent) {
        const float maxAngle = Parameter(&CComplicatedWheelParameters::BentAxle_MaxAngle, &CGameParameters::BentAxle_MaxAngle);
        const float share = maxAngle != 0.0f ? bend / maxAngle : 1.0f;
        health = std::max(1.0f - share * Parameter(&CComplicatedWheelParameters::Health_BentAxleFactor,
                                                    &CGameParameters::Health_BentAxleFactor),
                          0.0f);
    }
    switch (tyreState) {
        case kTyre_Punctured:
            health *= Parameter(&CComplicatedWheelParameters::Health_PuncturedTyreFactor, &CGameParameters::Health_PuncturedTyreFactor);
            break;
        case kTyre_Derimmed:
            health *= Parameter(&CComplicatedWheelParameters::Health_DerimmedTyreFactor, &CGameParameters::Health_DerimmedTyreFactor);
            break;
        case kTyre_Off:
            health *= Parameter(&CComplicatedWheelParameters::Health_MissingTyreFactor, &CGameParameters::Health_MissingTyreFactor);
            break;
        default:
            break;
    }
    if (steeringBroken) {
        health *= Parameter(&CComplicatedWheelParameters::Health_SteeringBrokenFactor, &CGameParameters::Health_SteeringBrokenFactor);
    }
    return health;
}

void CComplicatedWheel::SetGripFactor(float factor) {
    if (factor == gripFactor) return;
    ApplyGrip(factor);
}

void CComplicatedWheel::BreakSteering() {
    const IVehicleRace* race = Vehicles_GetRace();
    if (race && race->IsNetworked()) return;
    steeringBroken = 1;
    ApplyGrip(gripFactor);
}

void CComplicatedWheel::WheelStep(float rotation) {
    // left out: the axle bob worked out from the rotation and written to the source's ride offset.
    (void)rotation;
    // The dynamics switched the wheel off (a replayed or received state): it comes off its axle as well.
    if (IsWheelOut() && axleState != kAxle_WheelOff) DetachWheel();
    if (const qvDynVehicle* dyn = owner->GetDynamicsVehicle()) {
        if (rotationSource >= 0 && rotationSource < kComplicatedDynamicsWheels) {
            const float spin = dyn->wheels[rotationSource].spin;
            revolutions += std::fabs(spin * qv_Time_GetMechanicsStep() * kQvHalfOverPi);
        }
    }
    // left out: the tyre, bent-axle and wheel-off sounds (the damage sound queue), and with them the
    // ground test that starts them.
}
