#include "game/vehicles/vehicle/object/VehicleAttachments.h"

#include <utility>

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/history/qv_DynHistory.h"
#include "engine/physics/core/qv_PhysicsJoint.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/step/qv_PhysicsHierarchy.h"
#include "engine/system/time/qv_TimerMechanics.h"

namespace {

// The next body after this one in the depth-first order of the tree under the root body: its first jointed
// child, else its next sibling, else the next sibling of the nearest ancestor below the root that has one.
qvPhysicsObject* NextBody(const qvPhysicsObject* body, const qvPhysicsObject* root) {
    if (body->firstChildLump && body->firstChildLump->physicsObject) return body->firstChildLump->physicsObject;
    for (const qvPhysicsObject* at = body; at && at != root;) {
        if (at->nextLump && at->nextLump->physicsObject) return at->nextLump->physicsObject;
        at = at->parentLump ? at->parentLump->physicsObject : nullptr;
    }
    return nullptr;
}

bool SameV3(const qvV3& a, const qvV3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }

}  // namespace

void CVehicle::CVehicleAttachEvent::Apply() { m_holder->RemoveAttachmentRecords(m_attached); }

void CVehicle::CVehicleJointMovedEvent::Apply() {
    qvPhysicsObject* body = m_attached ? m_attached->physicsObject : nullptr;
    if (!body || !body->joint) return;
    const qvV3 child_side = body->joint->anchorA;
    qv_Physics_SetJointAnchors(m_attached, m_root, &child_side, &m_previous);
}

void CVehicle::AddAttachmentRecord(QV::Lump* attached, std::unique_ptr<PartAnchor> anchor) {
    VehicleAttachmentRecord record;
    record.anchor = std::move(anchor);
    record.attached = attached;
    record.holder = this;
    m_attachmentRecords.push_back(std::move(record));
    qv_DynConfigEvent_Add(new CVehicleAttachEvent(this, attached), qv_Time_GetMechanicsMs());
}

void CVehicle::MarkAttachmentDetached(QV::Lump* attached, std::int32_t time) {
    for (VehicleAttachmentRecord& record : m_attachmentRecords) {
        if (record.attached == attached) record.detachTime = time;
    }
}

void CVehicle::RemoveAttachmentRecords(QV::Lump* attached) {
    std::erase_if(m_attachmentRecords, [attached](const VehicleAttachmentRecord& r) { return r.attached == attached; });
}

void CVehicle::FollowAttachmentAnchors() {
    const std::int32_t now = qv_Time_GetMechanicsMs();
    // The rig's body lump: the model's root once the vehicle is set up.
    QV::Lump* root = GetVehicleLump();
    qvPhysicsObject* root_body = root ? root->physicsObject : nullptr;
    for (auto it = m_attachmentRecords.begin(); it != m_attachmentRecords.end();) {
        VehicleAttachmentRecord& record = *it;
        qvPhysicsObject* body = record.attached ? record.attached->physicsObject : nullptr;
        const bool jointed = body && body->joint && body->parentLump;
        if (record.detachTime != 0 && !jointed && now >= record.detachTime) {
            // Gone for longer than the history reaches back: nothing can bring it back.
            if (now - record.detachTime > kVehicleDetachedRecordKeepMs) it = m_attachmentRecords.erase(it);
            else ++it;
            continue;
        }
        ++it;
        if (!record.anchor || !body || !body->joint) continue;
        PartAnchor_Update(record.anchor.get(), nullptr);
        const qvV3 position = PartAnchor_GetPosition(record.anchor.get());
        const qvV3 previous = body->joint->anchorB;
        if (SameV3(position, previous)) continue;
        qv_DynConfigEvent_Add(new CVehicleJointMovedEvent(this, record.attached, root, previous), now);
        NoteInteraction();
        const qvV3 child_side = body->joint->anchorA;
        qv_Physics_SetJointAnchors(record.attached, root, &child_side, &position);
        if (root_body) qv_PhysForce_SolveConstraints(root_body);
        // The moved body and every body after it in the tree are placed again.
        for (qvPhysicsObject* at = body; at && at != root_body; at = NextBody(at, root_body)) {
            if (at->lump) at->lump->flags |= QV::Lump::WORLD_DIRTY;
        }
    }
}
