// The per-frame look of a complicated wheel beyond its suspension: the spin and steering, the turn or
// texture scroll of the tyre, a derimmed tyre sliding and wobbling on its rim, a bent axle's wobble, and the
// squashed stage a punctured tyre shows.
//
// Threads: the thread that poses the vehicle (the rig's pre-render pass).
#include <algorithm>
#include <cmath>

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/vehicle/qv_DynVehicle.h"
#include "engine/maths/vector/qv_Rotation.h"
#include "engine/maths/vector/qv_ScalarMaths.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "game/tuning/CGameParameters.h"
#include "game/vehicles/attachments/CComplicatedWheels.h"
#include "game/vehicles/attachments/SuspensionParts.h"
#include "game/vehicles/structure/model/CCarStructure.h"
#include "game/vehicles/structure/model/CVehiclePart.h"
#include "game/vehicles/car/IVehicleCar.h"

namespace {

constexpr float kQvDegreesPerRadian = 57.29578f;
constexpr float kQvRadiansPerDegree = 0.017453292f;
constexpr float kQvDegreesPerTurn = 360.0f;
constexpr float kQvMetresPerSecondToMph = 2.23694f;
constexpr float kQvMphToMetresPerSecond = 0.44704f;
constexpr float kQvPercent = 0.01f;
// A tyre scrolls its texture by 1/360 of a tile per degree of rotation.
constexpr float kQvScrollPerDegree = 0.0027777778f;
constexpr float kQvFullStage = 100.0f;
// Below this squared speed (m/s) over the ground a derimmed tyre has no slip angle.
constexpr float kQvWobbleSlipSpeedSquared = 2.0f;
// The divisor is the largest value a 15-bit mask leaves, so a scaled random number runs from 0 to
// 1 with both ends included.
constexpr float kQvRandomScale = 1.0f / 32767.0f;

// The lump's matrix changed by the function, then set (which marks it dirty).
template <typename F>
void EditMatrix(QV::Lump* lump, F&& change) {
    // A null lump is passed over here, so callers may hand in a set's parent lump without testing
    // it first.
    if (!lump) return;
    qvM34 m = lump->localMatrix;
    change(m);
    lump->SetMatrix(m);
}

// Whether the table's part is there and still on the car.
bool PartOnCar(CVehiclePart* part) { return part && !SuspensionPart_IsDetached(part); }

// The vehicle body's velocity in its own axes (the pre-render pass stores it), or zero.
qvV3 BodyVelocity(const CComplicatedWheels* wheels) {
    const CVehicle* vehicle = wheels ? wheels->GetVehicle() : nullptr;
    const qvDynSimpleObject* body = vehicle ? Vehicle_Car(vehicle)->GetBody() : nullptr;
    return body ? body->bodyVelocity : qvV3{};
}

}  // namespace

// Both angles are in degrees, and the rotation is the wheel's whole angle rather than a step. It
// is multiplied onto the matrix as it stands, so the lumps must hold this frame's unspun pose
// beforehand, or the turns pile up from frame to frame.
void CComplicatedWheel::SpinAndSteer(float rotation, float steering_angle) {
    if (currentRim < 0 || !sets[static_cast<std::size_t>(currentRim)].GetParentLump()) return;
    const CVehicle* vehicle = owner ? owner->GetVehicle() : nullptr;
    const CCarStructure* structure = vehicle ? &Vehicle_Car(vehicle)->GetStructure() : nullptr;
    if (!structure) return;
    if (PartOnCar(structure->GetRotationPoint(number)) && !trackRoadWheel) {
        EditMatrix(spinLump, [&](qvM34& m) { qv_M34_PreRotateX(&m, rotation); });
    }
    // The proportion scales the steering and its sign gives the direction: -0.5 at 20 degrees
    // turns this wheel by -10. At 0 the steering lump is left as posed.
    if (steeringProportion != 0.0f && PartOnCar(structure->GetSteeringPoint(number)) && !trackRoadWheel) {
        // A broken steering keeps the angle it had.
        if (!steeringBroken) heldSteeringAngle = steeringProportion * steering_angle;
        EditMatrix(steeringLump, [&](qvM34& m) { qv_M34_PreRotateY(&m, heldSteeringAngle); });
    }
}

// The order matters: the slip turns the tyre, the placing then shifts it, and the yaw goes on top
// of both. The steps add to the tyre's current matrix, so that must be freshly posed before the
// call.
void CComplicatedWheel::AnimateTyre(float rotation, float steering_angle) {
    if (tyreState != kTyre_Off && !(part && SuspensionPart_IsDetached(part))) {
        TyreSlip(rotation);
        PlaceDerimmedTyre();
        QV::Lump* parent = currentTyre >= 0 ? sets[static_cast<std::size_t>(currentTyre)].GetParentLump() : nullptr;
        // A derimmed tyre yaws only on a wheel that steers. With broken steering the last yaw is
        // applied again, and since DerimWobble is not called its phase stands still too.
        if (tyreState == kTyre_Derimmed && steeringProportion != 0.0f && parent) {
            if (!steeringBroken) derimYaw = DerimWobble(steering_angle) * steeringProportion;
            EditMatrix(parent, [&](qvM34& m) { qv_M34_PostRotateY(&m, derimYaw); });
        }
        // The drop is a divisor in the stage formula, so a drop of 0 is kept out. With a clearance
        // of 0.02 and a drop of 0.05 the formula gives 100 - 40 + 5 = 65.
        if (tyreState == kTyre_Punctured && tyreDrop != 0.0f && currentTyre >= 0) {
            // The nearer the ground, the flatter the stage: 100 - clearance / drop x 100 + 5.
            sets[static_cast<std::size_t>(currentTyre)].SelectByDamage(Clearance(), tyreDrop);
        }
    }
    // Stored even when the tyre is off or its part detached, because TyreSlip works from the
    // difference to the previous frame. Skipping it would make the next difference span all the
    // frames in between.
    lastRotation = rotation;
}

// Gives the angle the tyre is shown at: the rim's own rotation, or for a derimmed tyre a separate
// running angle that lags behind the rim when it spins fast.
float CComplicatedWheel::TyreSlip(float rotation) {
    if (trackRoadWheel) return rotation;
    float d = rotation;
    if (tyreState == kTyre_Derimmed) {
        float delta = rotation - lastRotation;
        const float dt = owner ? owner->GetFrameStep() : 0.0f;
        // The parameter is in turns per second, so m is the number of degrees allowed this frame:
        // 5 turns over 0.02 s give 36. With a power of 0.5, a step of 45 degrees becomes 36 + 3 =
        // 39, and one of -45 becomes -39. The power is taken of the positive excess on both
        // branches, as a fractional power of a negative number has no real result.
        const float m = dt * Parameter(&CComplicatedWheelParameters::Derimmed_MaxSpinSpeedBeforeSlipping,
                                       &CGameParameters::Derimmed_MaxSpinSpeedBeforeSlipping) *
                        kQvDegreesPerTurn;
        const float power = Parameter(&CComplicatedWheelParameters::Derimmed_SpinSpeedSlipPower,
                                      &CGameParameters::Derimmed_SpinSpeedSlipPower);
        // Up to m degrees a frame the tyre turns with its rim; beyond, only a power of the rest.
        if (delta < -m) {
            delta = -std::pow(-(delta + m), power) - m;
        } else if (delta > m && delta > 0.0f) {
            delta = m + std::pow(delta - m, power);
        }
        // A slip angle of 0 counts as not started and begins from the rim's rotation. From then on
        // the steps are summed, so the tyre keeps the lag it has gathered.
        tyreSlip = (tyreSlip != 0.0f ? tyreSlip : rotation) + delta;
        d = tyreSlip;
    }
    if (currentTyre < 0) return d;
    CWheelLumpSet& tyre = sets[static_cast<std::size_t>(currentTyre)];
    if (parameters && parameters->RotateTyre) {
        EditMatrix(tyre.GetParentLump(), [&](qvM34& m) { qv_M34_PreRotateX(&m, d); });
    } else {
        // The tread scrolls round the tyre instead; a wheel turned the other way scrolls the other way.
        const float s = wheelTransform.m[0][0] < 0.0f ? -1.0f : 1.0f;
        const float tiles = parameters ? parameters->ScrollTyreTiles : 0.0f;
        // The first four values are an identity, so only the last one, the offset along the second
        // texture axis, moves. With 4 tiles, 45 degrees give 1 - 0.5 = 0.5, or 1.5 on a wheel
        // turned the other way. Without parameters the tile count is 0 and the offset stays at 1.
        const float transform[6] = {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 1.0f - s * d * kQvScrollPerDegree * tiles};
        std::copy(std::begin(transform), std::end(transform), tyreTextureTransform);
        tyre.UpdateTextureTransform();
    }
    return d;
}

// The distance left between the wheel's raised position and the ground, never below 0. For an
// engine wheel with length 0.45 and top 0.40 it is 0.05. A wheel with neither its own contact nor
// a valid source reports 0, as if it stood on the ground.
float CComplicatedWheel::Clearance() const {
    const qvDynVehicle* dyn = owner ? owner->GetDynamicsVehicle() : nullptr;
    const std::int32_t s = suspensionSource;
    const bool sourced = dyn && s >= 0 && s < kComplicatedDynamicsWheels;
    float value = 0.0f;
    if (ownContact) {
        // Without a qualifying hit the nearest hit of any kind stands in, which CastOwnContacts
        // keeps for this case.
        value = ownContactRecord.flags == 0 ? ownSecondContact : ownSuspension;
    } else if (sourced) {
        const qvDynVehicleWheel& w = dyn->wheels[s];
        value = w.contact.flags != 0 ? w.length : w.travel;
    }
    if (sourced) value -= dyn->wheels[s].top;
    return std::max(value, 0.0f);
}

void CComplicatedWheel::PlaceDerimmedTyre() {
    if (tyreState != kTyre_Derimmed || trackRoadWheel || currentTyre < 0) return;
    using W = CComplicatedWheelParameters;
    using G = CGameParameters;
    CWheelLumpSet& tyre = sets[static_cast<std::size_t>(currentTyre)];
    const CWheelLumpSet* rim = currentRim >= 0 ? &sets[static_cast<std::size_t>(currentRim)] : nullptr;
    const float rimHeight = rim ? rim->GetHeight() : 0.0f;
    const float rimWidth = rim ? rim->GetWidth() : 0.0f;
    // Half the height difference is the gap between rim and tyre when they share a centre, and
    // both percentages below are shares of it. A missing rim counts as size 0.
    const float a = (tyre.GetHeight() - rimHeight) * 0.5f;
    // The second term lets the tyre down to the ground; the first limits how far it may drop. With
    // a gap of 0.15, percentages of 80 and 20 and an offset of 0.02, a clearance of 0.05 gives
    // max(-0.12, -0.04) = -0.04, while a clearance of 0.3 stops at -0.12.
    const float lowering =
        std::max(-Parameter(&W::DerimmedTyreTopPenetrationPercentage, &G::DerimmedTyreTopPenetrationPercentage) * kQvPercent * a,
                 Parameter(&W::DerimmedTyrePenetrationPercentage, &G::DerimmedTyrePenetrationPercentage) * kQvPercent * a -
                     Parameter(&W::Damaged_Tyre_Rim_Offset, &G::Damaged_Tyre_Rim_Offset) - Clearance());
    tyre.SelectByPercentage(kQvFullStage);
    const qvV3 v = BodyVelocity(owner);
    // A speed range of 0 gives no shift along that axis.
    const auto factor = [](float speed, float range_mph) {
        const float range = range_mph * kQvMphToMetresPerSecond;
        return range != 0.0f ? std::clamp(speed / range, -1.0f, 1.0f) : 0.0f;
    };
    const float lateral = factor(v.x, Parameter(&W::Derimmed_MaxXSpeed, &G::Derimmed_MaxXSpeed));
    const float forward = factor(v.z, Parameter(&W::Derimmed_MaxZSpeed, &G::Derimmed_MaxZSpeed));
    float k = sideSign * lateral;
    // The sign is turned here and again on the finished shift, so for side 1 the minimum shift
    // points the other way while the part that follows the speed keeps its direction.
    if (derimSide == 1) k = -k;
    const float minShift = Parameter(&W::Derimmed_MinXShift, &G::Derimmed_MinXShift);
    // At no sideways speed the minimum shift remains. With limits of 0.2 and 0.8, k = 0.5 gives
    // 0.5 of half the rim's width, and k = -1 gives -0.4, across to the other side.
    float t = (minShift + (Parameter(&W::Derimmed_MaxXShift, &G::Derimmed_MaxXShift) - minShift) * k) * rimWidth * 0.5f;
    if (derimSide == 1) t = -t;
    // The minus sign makes the tyre trail: moving forward shifts it back, by at most half the
    // height difference times the factor.
    const float zShift = (tyre.GetHeight() - rimHeight) * forward * -0.5f *
                         Parameter(&W::Derimmed_ZShiftFactor, &G::Derimmed_ZShiftFactor);
    EditMatrix(tyre.GetParentLump(), [&](qvM34& m) {
        m.m[3][0] += t;
        m.m[3][1] += lowering;
        m.m[3][2] += zShift;
    });
}

// The yaw in degrees of a loose tyre: it turns towards the direction of travel, less the steering,
// with a swing added as the speed rises. A call may move the phase and draw a random number, so it
// belongs once in a frame.
float CComplicatedWheel::DerimWobble(float steering_angle) {
    using W = CComplicatedWheelParameters;
    using G = CGameParameters;
    const qvV3 v = BodyVelocity(owner);
    const float a = v.x;
    const float g = v.y;
    const float b = v.z;
    float slip = 0.0f;
    const float flat = a * a + b * b;
    if (flat >= kQvWobbleSlipSpeedSquared) {
        // In reverse the angle is measured from straight back, so backing up in a line gives 0
        // rather than 180 degrees and the slip stays within 90 either way.
        slip = b >= 0.0f ? qv_ATan2(a, b) * kQvDegreesPerRadian : -qv_ATan2(a, -b) * kQvDegreesPerRadian;
        // Vertical speed weakens the slip: 3 m/s over the ground with 4 m/s of fall leaves 3/5 of
        // it. The threshold above keeps the divisor from being 0.
        slip *= std::sqrt(flat) / std::sqrt(g * g + flat);
    }
    float d = slip - steering_angle;
    const float minSpeed = Parameter(&W::Derimmed_MinSpeedForYWobble, &G::Derimmed_MinSpeedForYWobble);
    const float range = Parameter(&W::Derimmed_MaxSpeedForYWobble, &G::Derimmed_MaxSpeedForYWobble) - minSpeed;
    const float mph = std::sqrt(g * g + flat) * kQvMetresPerSecondToMph;
    // Equal speeds: the wobble is full as soon as the speed passes them.
    float l = range != 0.0f ? (mph - minSpeed) / range : (mph > minSpeed ? 1.0f : 0.0f);
    if (l > 0.0f) {
        l = std::min(l, 1.0f);
        d += std::sin(wobblePhase * kQvRadiansPerDegree) * Parameter(&W::Derimmed_YWobbleMaxAmplitude, &G::Derimmed_YWobbleMaxAmplitude) * l;
        const float r = static_cast<float>((DamageRandomStep() >> 16) & 0x7FFFu) * kQvRandomScale;
        const float dt = owner ? owner->GetFrameStep() : 0.0f;
        // The root makes the rate build up sooner than the swing: at l = 0.25 the amplitude is a
        // quarter of its maximum but the rate up to half. The random factor makes the pace uneven,
        // and the frame time keeps it independent of the frame rate.
        wobblePhase += std::sqrt(l) * r * Parameter(&W::Derimmed_YWobbleMaxRate, &G::Derimmed_YWobbleMaxRate) * kQvDegreesPerTurn * dt;
    }
    // The absolute value keeps the lower bound from exceeding the upper one, which std::clamp
    // requires, even if the parameter is negative.
    const float limit = std::fabs(Parameter(&W::Derimmed_YWobbleMaxAngle, &G::Derimmed_YWobbleMaxAngle));
    return std::clamp(Parameter(&W::Derimmed_SlipAngleFactor, &G::Derimmed_SlipAngleFactor) * d, -limit, limit);
}

// Moves the hub round a small circle as the wheel turns and tilts rim and tyre by the bend. With a
// bend of 5 degrees and an offset of 0.2 the radius is about 0.017: all upwards at rotation 0, all
// along z at 90 degrees.
void CComplicatedWheel::AnimateBentAxle(float rotation) {
    if (axleState != kAxle_Bent) return;
    const float beta = bend;
    const float theta = rotation * kQvRadiansPerDegree;
    const float lift = std::sin(beta * kQvRadiansPerDegree) *
                       Parameter(&CComplicatedWheelParameters::BentAxle_XOffset, &CGameParameters::BentAxle_XOffset);
    const float dy = lift * std::cos(theta);
    const float dz = lift * std::sin(theta);
    QV::Lump* rim = currentRim >= 0 ? sets[static_cast<std::size_t>(currentRim)].GetParentLump() : nullptr;
    QV::Lump* tyre = currentTyre >= 0 ? sets[static_cast<std::size_t>(currentTyre)].GetParentLump() : nullptr;
    EditMatrix(rim, [&](qvM34& m) {
        m.m[3][1] += dy;
        m.m[3][2] += dz;
        qv_M34_PreRotateZ(&m, beta);
    });
    EditMatrix(tyre, [&](qvM34& m) {
        m.m[3][1] += dy;
        m.m[3][2] += dz;
        if (parameters && parameters->RotateTyre) {
            qv_M34_PreRotateZ(&m, beta);
        } else {
            // The tyre does not turn with the rim: it tilts about the axis the bend points along now.
            const float factor = tyreState == kTyre_Derimmed
                                     ? Parameter(&CComplicatedWheelParameters::BentAxle_DerimmedTyreFactor,
                                                 &CGameParameters::BentAxle_DerimmedTyreFactor)
                                     : 1.0f;
            // At rotation 0 this axis is +Z, the same as the rim's tilt; at 90 degrees it is -Y,
            // so the tilt goes round although the tyre itself does not turn.
            qv_M34_PreRotateAxis(&m, {0.0f, -std::sin(theta), std::cos(theta)}, beta * factor);
        }
    });
}

// The height change a bent axle causes at this rotation, 0 for an axle that is not bent. Only the
// part of the bend in the vertical plane counts, so it vanishes at 90 degrees.
float CComplicatedWheel::AxleBob(float rotation) const {
    if (axleState != kAxle_Bent) return 0.0f;
    const float c = std::cos(rotation * kQvRadiansPerDegree) * bend;
    const float rimWidth = currentRim >= 0 ? sets[static_cast<std::size_t>(currentRim)].GetWidth() : 0.0f;
    const float offset = Parameter(&CComplicatedWheelParameters::BentAxle_XOffset, &CGameParameters::BentAxle_XOffset);
    const float lift = std::fabs(std::sin(c * kQvRadiansPerDegree));
    // The offset lengthens the lever on one half of the turn and shortens it on the other. With a
    // bend of 10 degrees, a rim width of 0.3, an offset of 0.05 and a side sign of 1, rotation 0
    // gives about -0.035 and rotation 180 about -0.017.
    return sideSign * c > 0.0f ? -lift * (rimWidth * 0.5f + offset) : -lift * (rimWidth * 0.5f - offset);
}
