// The undo records of attaching an object to a vehicle and of moving its joint's anchor.
//
// The events are filed in the mechanics undo history and name their vehicle as owner: the vehicle takes
// them out of the history before it goes.
//
// Threads: the game update (the mechanics step and its roll-backs run inside it).
#pragma once

#include "engine/dynamics/history/qv_DynConfigEvent.h"
#include "engine/maths/vector/qv_MathsTypes.h"
#include "game/vehicles/structure/shape/VehicleAttachmentRecord.h"
#include "game/vehicles/vehicle/object/CVehicle.h"

namespace QV {
class Lump;
}

// Taking back an attachment: the holder's records of the attached object go.
class CVehicle::CVehicleAttachEvent : public qvIDynConfigEvent {
public:
    CVehicleAttachEvent(CVehicle* holder, QV::Lump* attached) : m_holder(holder), m_attached(attached) {}
    void Apply() override;
    void Release() override { delete this; }
    const void* GetOwner() const override { return static_cast<const void*>(m_holder); }

private:
    CVehicle* m_holder;
    QV::Lump* m_attached;  // finds the records, whatever order the list has by then
};

// Taking back an anchor move: the joint's parent-side anchor goes back to where it was.
class CVehicle::CVehicleJointMovedEvent : public qvIDynConfigEvent {
public:
    CVehicleJointMovedEvent(CVehicle* holder, QV::Lump* attached, QV::Lump* root, const qvV3& previous)
        : m_holder(holder), m_attached(attached), m_root(root), m_previous(previous) {}
    void Apply() override;
    void Release() override { delete this; }
    const void* GetOwner() const override { return static_cast<const void*>(m_holder); }

private:
    CVehicle* m_holder;
    QV::Lump* m_attached;
    QV::Lump* m_root;
    qvV3 m_previous;
};
