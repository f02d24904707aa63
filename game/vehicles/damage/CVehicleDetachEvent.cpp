/*
 * Snapshots a lump's joint before a tear and rebuilds that joint on roll-back.
 * VehicleDetachEvent_File has to run while the lump is still joined, because it reads the type and
 * anchor from the live joint; Apply later works from those stored copies alone.
 */
#include "game/vehicles/damage/CVehicleDetachEvent.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/history/qv_DynHistory.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/core/qv_PhysicsJoint.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/system/time/qv_TimerMechanics.h"

CVehicleDetachEvent::CVehicleDetachEvent(QV::Lump* vehicle_lump, QV::Lump* lump, std::int32_t joint_type,
                                         const qvV3& joint_position)
    : m_vehicleLump(vehicle_lump), m_lump(lump), m_jointType(joint_type), m_jointPosition(joint_position) {}

void CVehicleDetachEvent::Apply() {
    if (!m_lump || !m_vehicleLump) return;
    // Only the torn bit goes, so flags of 0x9 become 0x1; a lump with pool index 0 is left alone.
    if (m_lump->poolIndex != 0) m_lump->poolFlags = static_cast<std::uint16_t>(m_lump->poolFlags & ~kVehicleDetachTornFlag);
    const qvPhysicsObject* vehicle = m_vehicleLump->physicsObject;
    const std::uint32_t flags = vehicle ? vehicle->flags : 0;
    // The lump leaves whatever parent it has by now before it is given the vehicle lump as parent.
    qv_Physics_DetachChild(m_lump);
    qv_Physics_AttachChild(m_vehicleLump, m_lump, nullptr, nullptr, flags, m_jointType);
    // The joint may have been changed after the tear: its anchor goes back to where it was then.
    if (qvPhysicsObject* body = m_lump->physicsObject) {
        if (body->joint) body->joint->anchorB = m_jointPosition;
    }
}

void VehicleDetachEvent_File(QV::Lump* vehicle_lump, QV::Lump* lump) {
    const qvPhysicsObject* body = lump ? lump->physicsObject : nullptr;
    if (!vehicle_lump || !body || !body->joint) return;
    // The low 16 bits are widened without a sign, so 0xFFFF is stored as 65535 and not as -1.
    const std::int32_t type = static_cast<std::uint16_t>(body->joint->type);
    qv_DynConfigEvent_Add(new CVehicleDetachEvent(vehicle_lump, lump, type, body->joint->anchorB),
                          qv_Time_GetMechanicsMs());
}
