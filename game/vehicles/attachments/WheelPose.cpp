// The per-frame pose of a complicated wheel: the lumps put back to rest, the hub moved by the travel the
// dynamics vehicle gives (through the wheel's wishbone or strut, or straight up and down), and the rim and
// tyre stages hung back where damage took them off.
#include <cmath>

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/vehicle/qv_DynVehicle.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/time/qv_Time.h"
#include "game/vehicles/attachments/CComplicatedWheels.h"
#include "game/vehicles/attachments/SuspensionParts.h"
#include "game/vehicles/attachments/CWheelLumpHolder.h"
#include "game/vehicles/structure/model/CCarStructure.h"
#include "game/vehicles/structure/model/CVehiclePart.h"
#include "game/vehicles/car/IVehicleCar.h"

namespace {

// A part lump with this flag is moved by something else (a weld joint holds it): the solve leaves it.
constexpr std::uint32_t kQvLumpHeldElsewhere = 0x10000000u;

bool PoseHeldElsewhere(const CVehiclePart* part) { return part && part->lump && (part->lump->flags & kQvLumpHeldElsewhere); }

// The lump's matrix relative to the vehicle body (identity without either).
qvM34 PoseRelativeToBody(const QV::Lump* lump, const QV::Lump* body) {
    qvM34 m;
    qv_M34_SetIdentity(&m);
    if (lump && body) QV::Lump::GetRelativeMatrix(&m, lump, body);
    return m;
}

// The spin lump's rest matrix as the tyre's parent takes it. It places the tyre where a spin lump of the
// wheel's own sits below the lump the tyre hangs under. A wheel without a spin lump of its own spins its
// wheel lump, which the tyre hangs under (or under its hub below it): the rest matrix is then the wheel's
// place in the car, which the tyre already has from its parents, and applying it again would put the tyre
// the wheel's offset away from its rim.
qvM34 PoseTyreSpinRest(const QV::Lump* spin, const qvM34& spin_rest, const QV::Lump* under) {
    for (const QV::Lump* lump = under; spin && lump; lump = lump->parent) {
        if (lump == spin) {
            qvM34 m;
            qv_M34_SetIdentity(&m);
            return m;
        }
    }
    return spin_rest;
}

void PoseSetLumpY(QV::Lump* lump, const qvM34& base, float y) {
    qvM34 m = base;
    m.m[3][1] = y;
    lump->SetMatrix(m);
}

}  // namespace

// ---- Reading the dynamics vehicle ----------------------------------------------------------------------

float CComplicatedWheel::ContactValue() const {
    if (ownContact) return ownSuspension;
    const qvDynVehicle* dyn = owner ? owner->GetDynamicsVehicle() : nullptr;
    if (!dyn || suspensionSource < 0 || suspensionSource >= kComplicatedDynamicsWheels) return 0.0f;
    return dyn->wheels[suspensionSource].length;
}

float CComplicatedWheel::TravelLimit() const {
    const qvDynVehicle* dyn = owner ? owner->GetDynamicsVehicle() : nullptr;
    if (!dyn || suspensionSource < 0 || suspensionSource >= kComplicatedDynamicsWheels) return 0.0f;
    return dyn->wheels[suspensionSource].give;
}

qvV3 CComplicatedWheel::ContactPosition() const {
    if (ownContact) {
        const CVehicle* vehicle = owner ? owner->GetVehicle() : nullptr;
        const qvM34 m = PoseRelativeToBody(hubLump, vehicle ? Vehicle_Car(vehicle)->GetRootLump() : nullptr);
        return {m.m[3][0], m.m[3][1], m.m[3][2]};
    }
    const qvDynVehicle* dyn = owner ? owner->GetDynamicsVehicle() : nullptr;
    if (!dyn || suspensionSource < 0 || suspensionSource >= kComplicatedDynamicsWheels) return {};
    return dyn->wheels[suspensionSource].position;
}

bool CComplicatedWheel::IsSuspensionIdle() const { return IsWheelOut(); }

// ---- Pre-step ------------------------------------------------------------------------------------------

void CComplicatedWheel::PreStep() {
    if (tyreState != kTyre_Off && !IsWheelOut() && currentTyre >= 0) {
        CWheelLumpHolder& tyre = sets[static_cast<std::size_t>(currentTyre)].GetHolder();
        if (QV::Lump* parent = tyre.GetLump()) {
            // left out(game/vehicles): the translation by the wheel table's offset vector before the spin rest
            // matrix; no text says what writes that vector, so it is taken as zero.
            const qvM34 rest = PoseTyreSpinRest(spinLump, spinRest, parent->parent);
            tyre.Place(&rest);
        }
    }
    if (currentRim >= 0) sets[static_cast<std::size_t>(currentRim)].GetHolder().Place(nullptr);
    // The hub, steering and spin lumps go back to rest, each unless its part has come off the car. A lump
    // without a part of its own is the wheel lump, which goes with the wheel's part: it is put back as
    // well, or the plain suspension's offset would add up frame after frame.
    if (part && SuspensionPart_IsDetached(part)) return;
    const CVehicle* vehicle = owner ? owner->GetVehicle() : nullptr;
    const CCarStructure* structure = vehicle ? &Vehicle_Car(vehicle)->GetStructure() : nullptr;
    const auto rest = [](CVehiclePart* table_part, QV::Lump* lump, const qvM34& matrix) {
        if (lump && !(table_part && SuspensionPart_IsDetached(table_part))) lump->SetMatrix(matrix);
    };
    rest(structure ? structure->GetSuspensionPoint(number) : nullptr, hubLump, hubRest);
    rest(structure ? structure->GetSteeringPoint(number) : nullptr, steeringLump, steeringRest);
    rest(structure ? structure->GetRotationPoint(number) : nullptr, spinLump, spinRest);
}

// ---- Per-wheel pose ------------------------------------------------------------------------------------

float CComplicatedWheels::GetFrameStep() const {
    return frameStepOverride != 0.0f ? frameStepOverride : qv_Time_GetFrameDelta();
}

qvV3 CComplicatedWheels::HubTarget(CComplicatedWheel* wheel, float max_compression, float max_extension,
                                   float max_compression_rate, float max_extension_rate) {
    QV_ASSERT_MSG(wheel, "HubTarget needs its wheel");
    const qvM34 m = PoseRelativeToBody(wheel->hubLump, m_vehicle ? Vehicle_Car(m_vehicle)->GetRootLump() : nullptr);
    const SuspensionTravel travel{wheel->TravelLimit(), max_extension, max_compression};
    const qvV3 w = wheel->ContactPosition();
    float y = wheel->hubRestPosition.y + Suspension_Clamp(w.y - wheel->ContactValue(), travel);
    y = Suspension_RateLimit(&wheel->suspensionRate, y, GetFrameStep(), max_compression_rate, max_extension_rate);
    return {m.m[3][0], y, m.m[3][2]};
}

void CComplicatedWheels::PoseWheel(CComplicatedWheel* wheel, float rotation, float steering_angle,
                                   float max_compression, float max_extension, float max_compression_rate,
                                   float max_extension_rate, bool on_live_axle) {
    QV_ASSERT_MSG(wheel, "PoseWheel needs its wheel");
    QV::Lump* hub = wheel->hubLump;
    if (!on_live_axle && hub && !(wheel->part && SuspensionPart_IsDetached(wheel->part))) {
        const SuspensionTravel travel{wheel->TravelLimit(), max_extension, max_compression};
        const qvV3 w = wheel->ContactPosition();
        const float c = wheel->ContactValue();
        const float rest = wheel->hubRestPosition.y;
        const QV::Lump* body = m_vehicle ? Vehicle_Car(m_vehicle)->GetRootLump() : nullptr;
        const float dt = GetFrameStep();
        const auto limited = [&](float v) {
            if (wheel->IsSuspensionIdle()) v = 0.0f;
            return Suspension_RateLimit(&wheel->suspensionRate, v, dt, max_compression_rate, max_extension_rate);
        };
        const auto fall_back = [&](float v) {
            // The hub keeps the last good pose, moved by the offset.
            const float y = hub->localMatrix.m[3][1];
            PoseSetLumpY(hub, wheel->hubPreStep, y + v);
        };
        if (wheel->wishbone.defined) {
            const float parent_y = PoseRelativeToBody(hub->parent, body).m[3][1];
            const float v = limited(Suspension_HubOffset(w.y, c, rest, parent_y, travel));
            const bool held = wheel->wishbone.lowerArm && PoseHeldElsewhere(wheel->wishbone.lowerArm);
            if (held || !SolveWishbone(wheel, hub->localMatrix.m[3][1] + v)) fall_back(v);
        } else if (wheel->strut.defined) {
            const float wheel_y = PoseRelativeToBody(wheel->wheelLump, body).m[3][1];
            const float v = limited(Suspension_StrutOffset(w.y, c, rest, wheel_y, travel));
            const bool held = wheel->strut.wishbone && PoseHeldElsewhere(wheel->strut.wishbone);
            if (held || !SolveStrut(wheel, rest + v)) fall_back(v);
        } else {
            const float parent_y = PoseRelativeToBody(hub->parent, body).m[3][1];
            const float v = limited(Suspension_HubOffset(w.y, c, rest, parent_y, travel));
            PoseSetLumpY(hub, hub->localMatrix, hub->localMatrix.m[3][1] + v);
        }
        wheel->hubPreStep = hub->localMatrix;
    }
    wheel->SpinAndSteer(rotation, steering_angle);
    if (wheel->IsWheelOut()) return;
    wheel->AnimateTyre(rotation, steering_angle);
    wheel->AnimateBentAxle(rotation);
    if (wheel->currentRim >= 0) wheel->sets[static_cast<std::size_t>(wheel->currentRim)].Reattach();
    if (wheel->tyreState != kTyre_Off) {
        if (wheel->currentTyre >= 0) wheel->sets[static_cast<std::size_t>(wheel->currentTyre)].Reattach();
    } else if (QV::Lump* tyre = wheel->sets[kWheelSet_Tyre].GetFirstLump(); tyre && tyre->parent) {
        tyre->Detach();
    }
}
