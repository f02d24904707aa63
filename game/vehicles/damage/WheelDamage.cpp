// Wheel and tyre damage: the axle (intact, bent, off) and the tyre (intact, punctured, derimmed, off) of one
// complicated wheel, what impacts on its welds do to them, the grip each state leaves the dynamics wheel
// with, the sounds of the changes and of a damaged wheel rolling, and the repairs.
//
// The thresholds come from the wheel's parameters and one random number per wheel and salt that every
// machine of a race computes alike (the wheel number, the salt and the race's shared seed folded together).
// Every change is recorded first (the action replay and, in a networked race, the other machines); the
// recorder itself stays quiet while the past is shown or re-simulated.
#include <algorithm>
#include <cmath>

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/vehicle/qv_DynVehicle.h"
#include "engine/dynamics/vehicle/qv_DynVehicleGround.h"
#include "engine/dynamics/vehicle/qv_DynVehicleSetup.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/maths/random/qv_Random.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "game/tuning/CGameParameters.h"
#include "game/vehicles/attachments/CComplicatedWheels.h"
#include "game/vehicles/damage/CCollisionManager.h"
#include "game/vehicles/damage/CrashSounds.h"
#include "game/vehicles/damage/DamageRecording.h"
#include "game/vehicles/damage/VehicleDamageRandom.h"
#include "game/vehicles/structure/model/CVehiclePart.h"
#include "game/vehicles/structure/actions/PartActions.h"
#include "game/vehicles/structure/actions/PartDetach.h"
#include "game/vehicles/structure/model/PartFrames.h"
#include "game/vehicles/structure/model/PartTree.h"
#include "game/vehicles/car/IVehicleCar.h"
#include "game/vehicles/car/IVehicleOwner.h"
#include "game/vehicles/car/IVehicleRace.h"
#include "game/vehicles/car/VehicleShared.h"

namespace {

constexpr std::uint32_t kQvWheelRandomBasis = 0x050C5D1Fu;
constexpr std::uint32_t kQvWheelRandomPrime = 16777619u;
constexpr float kQvWheelRandomScale = 3.0518509e-05f;  // 1 / 32767
// A bend below this share of the maximum angle leaves the axle straight.
constexpr float kQvBendShare = 0.1f;
// The structure's damage that takes a wheel off.
constexpr float kQvWheelOffDamage = 1000.0f;
// The structure's wheel damage answers (VehiclePart_GetWheelState).
constexpr std::int32_t kQvWheelCameOff = 2;
// A part in this state copies its wheel's damage onto the other vehicle.
constexpr std::int32_t kQvPartStateCopiesWheel = 3;
// A ride offset below this is a wheel the dynamics has not switched off.
constexpr float kQvRideOffsetOn = 250.0f;
// A wheel that is out lies this share of its radius lower.
constexpr float kQvOffWheelDrop = 0.667f;
// Spin (radians per second) and radius to miles per hour.
constexpr float kQvMilesPerMetre = 6.25e-4f;
constexpr float kQvSecondsPerHour = 3600.0f;

// The damage sound events: (category, kind).
constexpr std::int32_t kQvTyreSounds = 7;
constexpr std::int32_t kQvAxleSounds = 8;
constexpr std::int32_t kQvTyreRepairSounds = 16;
constexpr std::int32_t kQvAxleRepairSounds = 17;
constexpr std::int32_t kQvSoundTyreOff = 0;
constexpr std::int32_t kQvSoundDerim = 1;
constexpr std::int32_t kQvSoundPuncture = 3;
constexpr std::int32_t kQvSoundWheelOff = 0;
constexpr std::int32_t kQvSoundAxleBent = 1;
constexpr std::int32_t kQvSoundWheelRefitted = 0;
constexpr std::int32_t kQvSoundAxleStraightened = 1;

// The seven curve groups: their game parameter names and events.
struct SoundGroupInfo {
    std::int32_t category;
    std::int32_t kind;
};
constexpr SoundGroupInfo kQvSoundGroups[kWheelSoundGroupCount] = {
    {kQvTyreSounds, 4},  // punctured loop
    {kQvTyreSounds, 5},  // punctured thump
    {kQvTyreSounds, 6},  // derimmed loop
    {kQvTyreSounds, 2},  // derimmed thump
    {kQvTyreSounds, 7},  // tyre-off loop
    {kQvAxleSounds, 2},  // bent-axle loop
    {kQvAxleSounds, 3},  // wheel-off scrape
};

// Semitones a sound's pitch keeps within, and the factor of one semitone's exponent.
constexpr float kQvPitchLowest = -6.0f;
constexpr float kQvPitchHighest = 12.0f;
constexpr float kQvSemitone = 0.083333336f;
constexpr float kQvDecibelToPower = 0.05f;

std::uint32_t Fold(std::uint32_t h, std::uint32_t word, int bytes) {
    for (int i = 0; i < bytes; ++i) h = (h ^ ((word >> (8 * i)) & 0xFFu)) * kQvWheelRandomPrime;
    return h;
}

std::uint32_t SharedSeed() {
    const IVehicleRace* race = Vehicles_GetRace();
    return race ? race->GetSharedSeed() : 0u;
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

const char* WheelVehicleName(const CComplicatedWheel* wheel) {
    const CVehicle* vehicle = wheel->owner ? wheel->owner->GetVehicle() : nullptr;
    return vehicle ? Vehicle_Car(vehicle)->GetVehicleName().c_str() : "";
}

}  // namespace

// ---- Sound curves ----------------------------------------------------------------------------------------

WheelSoundCurve WheelSound_Curve(const CGameParameters* g, std::int32_t group) {
    WheelSoundCurve c;
    if (!g) return c;
#define QV_WHEEL_SOUND_CURVE(Group)                                                                      \
    c.volMinSpeed = g->CrashSounds_WheelDamage_##Group##_Vol_MinSpeed;                                   \
    c.volEvenOutSpeed = g->CrashSounds_WheelDamage_##Group##_Vol_EvenOutSpeed;                           \
    c.volMaxSpeed = g->CrashSounds_WheelDamage_##Group##_Vol_MaxSpeed;                                   \
    c.volMin = g->CrashSounds_WheelDamage_##Group##_Vol_Min;                                             \
    c.volEvenOut = g->CrashSounds_WheelDamage_##Group##_Vol_EvenOut;                                     \
    c.volMax = g->CrashSounds_WheelDamage_##Group##_Vol_Max;                                             \
    c.pitchMinSpeed = g->CrashSounds_WheelDamage_##Group##_Pitch_MinSpeed;                               \
    c.pitchMaxSpeed = g->CrashSounds_WheelDamage_##Group##_Pitch_MaxSpeed;                               \
    c.pitchMin = g->CrashSounds_WheelDamage_##Group##_Pitch_Min;                                         \
    c.pitchMax = g->CrashSounds_WheelDamage_##Group##_Pitch_Max;
    switch (group) {
        case kWheelSound_PuncturedLoop:
            QV_WHEEL_SOUND_CURVE(PuncturedOngoing)
            break;
        case kWheelSound_PuncturedThump:
            QV_WHEEL_SOUND_CURVE(PuncturedOneshot)
            c.rate = g->CrashSounds_WheelDamage_PuncturedOneshot_Rate;
            break;
        case kWheelSound_DerimmedLoop:
            QV_WHEEL_SOUND_CURVE(DerimmedOngoing)
            break;
        case kWheelSound_DerimmedThump:
            QV_WHEEL_SOUND_CURVE(DerimmedOneshot)
            c.rate = g->CrashSounds_WheelDamage_DerimmedOneshot_Rate;
            break;
        case kWheelSound_TyreOffLoop:
            QV_WHEEL_SOUND_CURVE(DetachedOngoing)
            break;
        case kWheelSound_BentAxleLoop:
            QV_WHEEL_SOUND_CURVE(BentAxleOngoing)
            break;
        case kWheelSound_WheelOffScrape:
            QV_WHEEL_SOUND_CURVE(WheelOffOngoing)
            break;
        default:
            break;
    }
#undef QV_WHEEL_SOUND_CURVE
    return c;
}

bool WheelSound_Shape(const WheelSoundCurve& c, float v, float* gain, float* pitch) {
    QV_ASSERT_MSG(gain && pitch, "WheelSound_Shape needs its gain and pitch");
    float db = 0.0f;
    if (v > c.volEvenOutSpeed) {
        const float span = c.volMaxSpeed - c.volEvenOutSpeed;
        db = span != 0.0f ? c.volEvenOut + (v - c.volEvenOutSpeed) / span * (c.volMax - c.volEvenOut) : c.volMax;
    } else if (v > c.volMinSpeed) {
        const float span = c.volEvenOutSpeed - c.volMinSpeed;
        db = span != 0.0f ? c.volMin + (v - c.volMinSpeed) / span * (c.volEvenOut - c.volMin) : c.volEvenOut;
    } else {
        return false;
    }
    *gain = db >= 0.0f ? 1.0f : std::pow(10.0f, db * kQvDecibelToPower);
    const float span = c.pitchMaxSpeed - c.pitchMinSpeed;
    float semitones = span != 0.0f ? c.pitchMin + (v - c.pitchMinSpeed) / span * (c.pitchMax - c.pitchMin) : c.pitchMax;
    semitones = std::clamp(semitones, kQvPitchLowest, kQvPitchHighest);
    *pitch = std::pow(2.0f, semitones * kQvSemitone);
    return std::isfinite(*gain) && std::isfinite(*pitch);
}

// ---- The wheel's numbers ---------------------------------------------------------------------------------

float CComplicatedWheel::RandomNumber(std::int32_t salt) const {
    const std::uint32_t seed = SharedSeed();
    std::uint32_t h = kQvWheelRandomBasis;
    h = Fold(h, static_cast<std::uint32_t>(number), 4);
    h = Fold(h, static_cast<std::uint32_t>(salt), 4);
    h = Fold(h, seed, 3);
    h ^= (seed >> 24) & 0xFFu;
    std::uint32_t state = h;
    return static_cast<float>(qv_Random_Step(&state)) * kQvWheelRandomScale;
}

std::uint32_t CComplicatedWheel::DamageRandomStep() {
    CVehicle* vehicle = owner ? owner->GetVehicle() : nullptr;
    return vehicle ? Vehicle_Car(vehicle)->GetDamageRandom().Step(SharedSeed()) : 0u;
}

std::int32_t CComplicatedWheel::DrawDerimSide() { return (DamageRandomStep() & 0x40000000u) ? 2 : 1; }

void CComplicatedWheel::PostSound(std::int32_t category, std::int32_t kind, float volume, float pitch) {
    if (!part || !part->structure) return;
    CrashSounds_Play(&part->structure->crashSounds, category, kind, part, 0.0f, volume, pitch);
}

bool CComplicatedWheel::IsWheelOut() const {
    if (axleState == kAxle_WheelOff) return true;
    if (number >= kComplicatedDynamicsWheels) return false;
    const qvDynVehicle* dyn = owner->GetDynamicsVehicle();
    return dyn && qv_DynVehicle_IsTyreLost(dyn, number);
}

void CComplicatedWheel::SwitchDynamicsWheel(bool on) {
    if (number < 0 || number >= kComplicatedDynamicsWheels) return;
    qvDynVehicle* dyn = owner->GetDynamicsVehicle();
    if (dyn && qv_DynVehicle_SetTyreLost(dyn, number, !on)) dyn->setup->MarkChanged();
}

// ---- Damage from impacts ---------------------------------------------------------------------------------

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
    } else if (!inertAxleReported) {
        inertAxleReported = 1;
        qv_Log("%s: Wheel #%d: WheelDamageWeldThreshold %f is 1 or more, so impacts never damage the axle",
               WheelVehicleName(this), number, static_cast<double>(x));
    }
    const float y = Parameter(&CComplicatedWheelParameters::TyreDamageWeldThreshold, &CGameParameters::TyreDamageWeldThreshold);
    const float range = Parameter(&CComplicatedWheelParameters::TyreDamageWeldMax, &CGameParameters::TyreDamageWeldMax) - y;
    // A tyre whose maximum equals its threshold has no damage range: its impacts are ignored.
    if (range == 0.0f) {
        if (!inertTyreReported) {
            inertTyreReported = 1;
            qv_Log("%s: Wheel #%d: TyreDamageWeldMax equals TyreDamageWeldThreshold (%f), so impacts never damage "
                   "the tyre",
                   WheelVehicleName(this), number, static_cast<double>(y));
        }
        return false;
    }
    const float tyreThreshold = y + (1.0f - y) * RandomNumber(2);
    if (amount > tyreThreshold && tyreState != kTyre_Off) {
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

// ---- Tyre states -----------------------------------------------------------------------------------------

bool CComplicatedWheel::SetTyreState(std::int32_t state, std::int32_t side, bool forced, bool no_launch) {
    if ((trackRoadWheel && state != kTyre_Intact) || state == tyreState) return false;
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

void CComplicatedWheel::Puncture(bool forced) {
    if (tyreState == kTyre_Punctured || (!forced && IsWheelOut())) return;
    RemoveDetachedTyre();
    WheelDamage_Record(this, kTyre_Punctured, axleState, bend, tyreDamage);
    const bool was_off = tyreState == kTyre_Off;
    tyreState = kTyre_Punctured;
    ShowTyreSet(kWheelSet_Punctured, was_off);
    PostSound(kQvTyreSounds, kQvSoundPuncture);
    ApplyGrip(gripFactor);
}

void CComplicatedWheel::Derim(std::int32_t side, bool forced) {
    if (tyreState == kTyre_Derimmed || (!forced && IsWheelOut())) return;
    RemoveDetachedTyre();
    if (side == 0) side = DrawDerimSide();
    WheelDamage_Record(this, kTyre_Derimmed, axleState, bend, tyreDamage);
    const bool was_off = tyreState == kTyre_Off;
    tyreState = kTyre_Derimmed;
    derimSide = side;
    ShowTyreSet(kWheelSet_Derimmed, was_off);
    tyreSlip = 0.0f;
    PostSound(kQvTyreSounds, kQvSoundDerim);
    ApplyGrip(gripFactor);
}

void CComplicatedWheel::RemoveTyre(bool forced, bool no_launch) {
    if (tyreState == kTyre_Off || !sets[kWheelSet_Detached].GetFirstLump()) return;
    if (!forced && IsWheelOut()) return;
    WheelDamage_Record(this, kTyre_Off, axleState, bend, tyreDamage);
    tyreState = kTyre_Off;
    ShowTyreSet(kWheelSet_Detached, false);
    if (!no_launch) {
        LaunchTyre();
        PostSound(kQvTyreSounds, kQvSoundTyreOff);
    }
    ApplyGrip(gripFactor);
}

void CComplicatedWheel::LaunchTyre() {
    CVehicle* vehicle = owner->GetVehicle();
    const qvDynSimpleObject* body = vehicle ? Vehicle_Car(vehicle)->GetBody() : nullptr;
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
}

WheelTyreLaunch Wheel_TyreLaunch(const qvM34& part_matrix, const qvM34& body_matrix, const qvV3& body_velocity,
                                 float source_spin, std::int32_t number, float up_offset, float out_thrust,
                                 float up_thrust) {
    qvM34 m = part_matrix;
    qvV3 x{m.m[0][0], m.m[0][1], m.m[0][2]};
    qvV3 y{m.m[1][0], m.m[1][1], m.m[1][2]};
    const qvV3 z{m.m[2][0], m.m[2][1], m.m[2][2]};
    const float det = qv_V3_Dot(qv_V3_CrossOf(x, y), z);
    constexpr float kLow = 0.9999f;
    constexpr float kHigh = 1.00001f;
    if (!(det > kLow && det < kHigh)) {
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
    WheelDamage_Record(this, kTyre_Intact, axleState, bend, tyreDamage);
    tyreState = kTyre_Intact;
    ShowTyreSet(kWheelSet_Tyre, true);
    ApplyGrip(gripFactor);
}

void CComplicatedWheel::PassTyreChange(bool flag) {
    // The replay and the re-simulation carry every wheel's own records; a wheel already in its pass is not
    // asked again (a ring of ganged wheels ends).
    if (Replaying() || passingTyreChange) return;
    passingTyreChange = 1;
    if (CComplicatedWheel* leader = gangedLeader) {
        if (flag) {
            if (leader->tyreState != kTyre_Intact) leader->RepairTyre();
        } else if (tyreState == kTyre_Punctured && leader->tyreState == kTyre_Intact) {
            Derim(DrawDerimSide(), true);
        }
    }
    for (CComplicatedWheel* follower : gangedFollowers) {
        if (tyreState == kTyre_Off && follower->tyreState != kTyre_Off) {
            follower->RemoveTyre(true, false);
        } else if ((tyreState == kTyre_Punctured || tyreState == kTyre_Derimmed) && follower->tyreState == kTyre_Intact) {
            if (!(DamageRandomStep() & 0x40000000u)) {
                follower->Puncture(true);
            } else {
                follower->Derim(DrawDerimSide(), true);
            }
        }
    }
    passingTyreChange = 0;
}

// ---- Axle states -----------------------------------------------------------------------------------------

void CComplicatedWheel::Bend(float bend_degrees) {
    WheelDamage_Record(this, tyreState, kAxle_Bent, bend_degrees, tyreDamage);
    if (!GangedFollow(this, kGanged_Bend)) return;
    axleState = kAxle_Bent;
    if (bend_degrees > bend) PostSound(kQvAxleSounds, kQvSoundAxleBent);
    bend = bend_degrees;
    ApplyGrip(gripFactor);
}

void CComplicatedWheel::DetachWheel() {
    if (axleState == kAxle_WheelOff) return;
    GangedFollow(this, kGanged_WheelOff);  // a wheel coming off is never refused
    WheelDamage_Record(this, tyreState, kAxle_WheelOff, bend, tyreDamage);
    if (tyreState == kTyre_Punctured) RepairTyre();
    if (tyreState != kTyre_Intact) {
        // A derimmed tyre comes off on its own (nothing more for a wheel the dynamics already lost).
        savedTyreParent = nullptr;
        RemoveTyre(false, false);
    } else if (QV::Lump* tyre = sets[kWheelSet_Tyre].GetFirstLump()) {
        // An intact tyre leaves with the wheel: it rides on the wheel part's lump until the wheel is back.
        savedTyreParent = tyre->parent;
        if (part && part->lump && tyre->parent != part->lump) part->lump->AttachChild(tyre);
    }
    axleState = kAxle_WheelOff;
    PostSound(kQvAxleSounds, kQvSoundWheelOff);
    ApplyGrip(gripFactor);
}

bool CComplicatedWheel::Straighten(bool free, bool forced) {
    if (axleState == kAxle_WheelOff) {
        PostSound(kQvAxleRepairSounds, kQvSoundWheelRefitted);
    } else if (axleState == kAxle_Bent) {
        if (!free) {
            const IVehicleRace* race = Vehicles_GetRace();
            CVehicle* vehicle = owner->GetVehicle();
            const bool paid =
                Charge(vehicle ? Vehicle_Car(vehicle)->GetOwner() : nullptr, race ? race->GetAxleRepairPrice() : 0.0f);
            if (!paid && !forced) return false;
        }
        PostSound(kQvAxleRepairSounds, kQvSoundAxleStraightened);
    }
    WheelDamage_Record(this, tyreState, kAxle_Intact, 0.0f, tyreDamage);
    axleBob = 0.0f;
    bend = 0.0f;
    AnimateBentAxle(0.0f);  // the bent axle's tilt and offset taken back
    suspensionRate.valid = false;  // the hub jumps back to where the straight axle holds it
    axleState = kAxle_Intact;
    SwitchDynamicsWheel(true);
    if (tyreState != kTyre_Off) {
        if (QV::Lump* tyre = sets[kWheelSet_Tyre].GetFirstLump(); tyre && savedTyreParent) {
            savedTyreParent->AttachChild(tyre);
        } else if (currentTyre >= 0) {
            // The pose hangs the current set's first stage back where it belongs.
            if (QV::Lump* first = sets[static_cast<std::size_t>(currentTyre)].GetFirstLump(); first && first->parent) {
                first->Detach();
            }
        }
    }
    savedTyreParent = nullptr;
    ApplyGrip(gripFactor);
    return true;
}

bool CComplicatedWheel::SetAxleState(float bend_degrees, std::int32_t state, bool no_launch) {
    if (state == axleState && bend_degrees == bend) return false;
    if (state == kAxle_Bent) {
        Bend(bend_degrees);
    } else if (state == kAxle_WheelOff) {
        if (!Replaying() || number >= kComplicatedDynamicsWheels) {
            if (!part || !part->detachable) return false;
            // The structure's damage of the wheel runs DamageWheel, which takes the wheel off.
            if (VehiclePart_GetWheelState(part, kQvWheelOffDamage) == kQvWheelCameOff) {
                if (!no_launch && !Replaying()) {
                    // The wheel flies off as a tyre would, from half its rim's width further out.
                    CVehicle* vehicle = owner->GetVehicle();
                    const qvDynSimpleObject* body = vehicle ? Vehicle_Car(vehicle)->GetBody() : nullptr;
                    if (body && body->lump) {
                        qvM34 bodyMatrix;
                        body->lump->GetWorldMatrix(&bodyMatrix);
                        const qvDynVehicle* dyn = owner->GetDynamicsVehicle();
                        const bool sourced = dyn && rotationSource >= 0 && rotationSource < kComplicatedDynamicsWheels;
                        WheelTyreLaunch launch = Wheel_TyreLaunch(
                            VehiclePart_GetWorldMatrix(part), bodyMatrix, body->velocity,
                            sourced ? dyn->wheels[rotationSource].spin : 0.0f, number, 0.0f,
                            Parameter(&CComplicatedWheelParameters::Physics_TyreDetachOutThrust,
                                      &CGameParameters::Physics_TyreDetachOutThrust),
                            Parameter(&CComplicatedWheelParameters::Physics_TyreDetachUpThrust,
                                      &CGameParameters::Physics_TyreDetachUpThrust));
                        const float half = rimShape ? (rimShape->bounds.max.x - rimShape->bounds.min.x) * 0.5f : 0.0f;
                        const float out = (number == 0 || number == 2) ? -half : half;
                        for (int c = 0; c < 3; ++c) launch.matrix.m[3][c] += launch.matrix.m[0][c] * out;
                        const qvV3 position{launch.matrix.m[3][0], launch.matrix.m[3][1], launch.matrix.m[3][2]};
                        // The structure breaks the part off with that velocity; its body then takes the
                        // wheel's place and spin.
                        if (VehiclePart_Detach(part, &position, &launch.velocity, false, kDetachMode_Debris, 0.0f)) {
                            if (QV::Lump* lump = part->lump) {
                                if (qvPhysicsObject* loose = lump->physicsObject) {
                                    lump->SetMatrix(launch.matrix);
                                    loose->worldMatrix = launch.matrix;
                                    loose->omega = launch.spin;
                                }
                            }
                        }
                    }
                }
                // left out(game/vehicles): with no launch, marking the part broken off in place
                // (VehiclePart_MarkBrokenOff is named, but no text says what the mark changes on the part).
            } else {
                Straighten(true, false);
            }
        }
    } else {
        Straighten(true, false);
    }
    if (!Replaying()) SwitchDynamicsWheel(axleState != kAxle_WheelOff);
    return true;
}

// ---- Repairs, copies, loose wheels -----------------------------------------------------------------------

void CComplicatedWheel::RepairWheel(IVehicleOwner* player, bool free) {
    if (axleState == kAxle_WheelOff) return;
    const IVehicleRace* race = Vehicles_GetRace();
    if (tyreState != kTyre_Intact) {
        // Event kinds: 0 a lost tyre, 1 a derimmed one, 2 a puncture.
        const std::int32_t kind = kTyre_Off - tyreState;
        if (!free && !Charge(player, race ? race->GetTyreRepairPrice(tyreState) : 0.0f)) return;
        RepairTyre();
        PostSound(kQvTyreRepairSounds, kind);
    }
    if (axleState == kAxle_Bent) {
        const float maxAngle = Parameter(&CComplicatedWheelParameters::BentAxle_MaxAngle, &CGameParameters::BentAxle_MaxAngle);
        // The player pays for the share of a full bend (none when bends have no size).
        const float share = maxAngle != 0.0f ? bend / maxAngle : 0.0f;
        if (!free && !Charge(player, share * (race ? race->GetAxleRepairPrice() : 0.0f))) return;
        // Paid once: the straightening itself charges nothing more (and posts its sound once).
        Straighten(true, false);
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

void CComplicatedWheel::CopyDamageFrom(CComplicatedWheel* other, bool other_decides) {
    if (!other) return;
    const CVehiclePart* decider = other_decides ? other->part : part;
    if (!decider || decider->split.state != kQvPartStateCopiesWheel) return;
    CVehiclePart* gone = nullptr;
    if (part && VehiclePart_FindDetachedAncestor(part, &gone)) return;
    RepairWheel(nullptr, true);
    SetTyreState(other->tyreState, other->derimSide, true, true);
    if (other->axleState == kAxle_Bent) SetAxleState(other->bend, kAxle_Bent, true);
    ApplyGrip(gripFactor);
}

void CComplicatedWheels::CopyDamageFrom(CComplicatedWheels* other, bool other_decides) {
    if (!other) return;
    for (const auto& wheel : m_wheels) wheel->CopyDamageFrom(other->FindWheel(wheel->number), other_decides);
}

bool CComplicatedWheel::GetLooseWheelPhysics(qvShape** shape, qvV3* centre_of_mass, float* mass) const {
    QV_ASSERT_MSG(centre_of_mass, "GetLooseWheelPhysics needs its centre of mass");
    const CGameParameters* game = GameParameters_Current();
    *centre_of_mass = parameters ? parameters->Physics_COM : game ? game->Physics_COM : qvV3{};
    const bool rimOnly = tyreState == kTyre_Derimmed || tyreState == kTyre_Off;
    const qvShape* source = rimOnly ? rimShape : combinedShape;
    // The copy's creator reference is the caller's.
    *shape = source ? qv_Shape_Clone(source) : nullptr;
    if (!*shape) {
        *mass = 0.0f;
        return false;
    }
    const float rim = Parameter(&CComplicatedWheelParameters::Physics_RimMass, &CGameParameters::Physics_RimMass);
    *mass = rimOnly ? rim : rim + Parameter(&CComplicatedWheelParameters::Physics_TyreMass, &CGameParameters::Physics_TyreMass);
    return true;
}

// ---- Health and grip -------------------------------------------------------------------------------------

float CComplicatedWheel::Health() const {
    if (IsWheelOut()) return 0.0f;
    float health = 1.0f;
    if (axleState == kAxle_Bent) {
        const float maxAngle = Parameter(&CComplicatedWheelParameters::BentAxle_MaxAngle, &CGameParameters::BentAxle_MaxAngle);
        // Bends without a size cost nothing.
        if (maxAngle != 0.0f) {
            health = std::max(1.0f - bend / maxAngle * Parameter(&CComplicatedWheelParameters::Health_BentAxleFactor,
                                                                  &CGameParameters::Health_BentAxleFactor),
                              0.0f);
        }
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

// ---- The step ---------------------------------------------------------------------------------------------

float CComplicatedWheel::GroundSpeed() const {
    const qvDynVehicle* dyn = owner ? owner->GetDynamicsVehicle() : nullptr;
    if (!dyn || rotationSource < 0 || rotationSource >= kComplicatedDynamicsWheels) return 0.0f;
    const float radius = tyreShape ? tyreShape->bounds.max.y : 0.0f;
    return std::fabs(dyn->wheels[rotationSource].spin) * radius * kQvMilesPerMetre * kQvSecondsPerHour;
}

bool CComplicatedWheel::IsTouching() const {
    // Only the dynamics wheels have a contact of the dynamics to ask; the extra wheels are taken as in the
    // air for their tyre sounds and scrape.
    if (number < 0 || number >= kComplicatedDynamicsWheels) return false;
    const qvDynVehicle* dyn = owner ? owner->GetDynamicsVehicle() : nullptr;
    if (!dyn) return false;
    const qvDynVehicleWheel& w = dyn->wheels[number];
    float a = w.top;
    if (IsWheelOut()) {
        a -= kQvOffWheelDrop * (tyreShape ? tyreShape->bounds.max.y : 0.0f);
    } else if (suspensionSource >= 0 && suspensionSource < kComplicatedDynamicsWheels) {
        a += std::fabs(dyn->wheels[suspensionSource].rayOffset);
    }
    // The second contact value of the dynamics is the wheel's travel (its length held within the top).
    return w.contact.flags != 0 && a > w.travel;
}

void CComplicatedWheel::PostLoop(std::int32_t group, float speed, float scale) {
    float gain = 0.0f;
    float pitch = 1.0f;
    if (!WheelSound_Shape(WheelSound_Curve(GameParameters_Current(), group), speed, &gain, &pitch)) return;
    gain *= scale;
    if (gain != 0.0f) PostSound(kQvSoundGroups[group].category, kQvSoundGroups[group].kind, gain, pitch);
}

void CComplicatedWheel::PostThump(std::int32_t group, float speed) {
    const WheelSoundCurve curve = WheelSound_Curve(GameParameters_Current(), group);
    // No rate: no thumps (and no division by zero).
    if (!(curve.rate > 0.0f)) return;
    if (!thumpStarted) {
        thumpStarted = 1;
        lastThump = revolutions;
        return;
    }
    const float since = revolutions - lastThump;
    if (since < 1.0f / curve.rate) return;
    lastThump += std::trunc(curve.rate * since) / curve.rate;
    float gain = 0.0f;
    float pitch = 1.0f;
    if (WheelSound_Shape(curve, speed, &gain, &pitch) && gain != 0.0f) {
        PostSound(kQvSoundGroups[group].category, kQvSoundGroups[group].kind, gain, pitch);
    }
}

void CComplicatedWheel::WheelStep(float rotation) {
    // The dynamics switched the wheel off (a replayed or received state): it comes off its axle as well.
    if (IsWheelOut() && axleState != kAxle_WheelOff) DetachWheel();
    qvDynVehicle* dyn = owner->GetDynamicsVehicle();
    if (dyn && rotationSource >= 0 && rotationSource < kComplicatedDynamicsWheels) {
        const float spin = dyn->wheels[rotationSource].spin;
        revolutions += std::fabs(spin * qv_Time_GetMechanicsStep() * kQvHalfOverPi);
    }
    const float speed = GroundSpeed();
    const bool touching = IsTouching();
    if (touching) {
        switch (tyreState) {
            case kTyre_Punctured:
                PostLoop(kWheelSound_PuncturedLoop, speed, 1.0f);
                PostThump(kWheelSound_PuncturedThump, speed);
                break;
            case kTyre_Derimmed:
                PostLoop(kWheelSound_DerimmedLoop, speed, 1.0f);
                PostThump(kWheelSound_DerimmedThump, speed);
                break;
            case kTyre_Off:
                PostLoop(kWheelSound_TyreOffLoop, speed, 1.0f);
                break;
            default:
                break;
        }
    }
    if (!dyn) return;
    const bool sourced = suspensionSource >= 0 && suspensionSource < kComplicatedDynamicsWheels;
    if (!IsWheelOut() && (!sourced || dyn->wheels[suspensionSource].rayOffset < kQvRideOffsetOn)) {
        axleBob = AxleBob(rotation);
        if (number < kComplicatedDynamicsWheels && sourced) dyn->wheels[suspensionSource].rayOffset = axleBob + tyreDrop;
    }
    if (axleState == kAxle_Bent) {
        const float maxAngle = Parameter(&CComplicatedWheelParameters::BentAxle_MaxAngle, &CGameParameters::BentAxle_MaxAngle);
        PostLoop(kWheelSound_BentAxleLoop, speed, maxAngle != 0.0f ? bend / maxAngle : 0.0f);
    }
    if (touching && axleState == kAxle_WheelOff) PostLoop(kWheelSound_WheelOffScrape, speed, 1.0f);
}

// A reset brings every wheel of the set back intact (the wheels' repair).
void CComplicatedWheels::Reset() {
    for (const auto& wheel : m_wheels) {
        // The replay and the peers see a damaged wheel come back (an intact one has nothing to record).
        if (wheel->axleState != kAxle_Intact || wheel->tyreState != kTyre_Intact) {
            WheelDamage_Record(wheel.get(), kTyre_Intact, kAxle_Intact, 0.0f, wheel->tyreDamage);
        }
        wheel->axleState = kAxle_Intact;
        wheel->tyreState = kTyre_Intact;
        wheel->derimSide = 0;
        wheel->savedTyreParent = nullptr;
        wheel->ApplyGrip(1.0f);
        wheel->ResetModels();
    }
}
