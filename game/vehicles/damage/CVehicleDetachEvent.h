// CVehicleDetachEvent: the record of one lump torn off the vehicle's body, filed in the dynamics
// configuration-event history at the moment of the tear, so that a roll-back past that moment (the network
// play re-simulating past steps) re-attaches the lump exactly as it was.
//
// The event keeps the vehicle's root lump (the parent to re-attach to), the torn lump, the lump's joint
// type and the parent-side anchor of its joint at the moment of the tear. It owns nothing; the history
// applies it at most once and releases it (also when it ages out of the history's window unapplied).
//
// Threads: made on the thread that tears the lump off; applied and released on the thread that rolls the
// dynamics world back. It touches only its lump and the vehicle lump.
#pragma once

#include <cstdint>

#include "engine/dynamics/history/qv_DynConfigEvent.h"
#include "engine/maths/vector/qv_MathsTypes.h"

namespace QV {
class Lump;
}

// The lump flag that a vehicle sets on a pool-bound lump it tears off.
inline constexpr std::uint16_t kVehicleDetachTornFlag = 0x8;

class CVehicleDetachEvent final : public qvIDynConfigEvent {
public:
    CVehicleDetachEvent(QV::Lump* vehicle_lump, QV::Lump* lump, std::int32_t joint_type, const qvV3& joint_position);

    // The lump joined to the vehicle lump again with the vehicle lump's flags and the stored joint type,
    // its joint's parent-side anchor back at the stored position; a pool-bound lump loses its torn flag.
    void Apply() override;
    void Release() override { delete this; }
    // The vehicle lump: its vehicle's end takes the event out of the history.
    const void* GetOwner() const override { return m_vehicleLump; }

private:
    QV::Lump* m_vehicleLump;
    QV::Lump* m_lump;
    std::int32_t m_jointType;
    qvV3 m_jointPosition;
};

// Files the event of tearing the lump off the vehicle lump now (the lump's joint type and parent-side
// anchor as they are), at the current mechanics time. Nothing for a lump without a body or joint.
void VehicleDetachEvent_File(QV::Lump* vehicle_lump, QV::Lump* lump);
