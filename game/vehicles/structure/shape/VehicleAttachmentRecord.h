// VehicleAttachmentRecord: what a vehicle keeps of an object attached to it.
//
// The record follows the vehicle's parts at the attachment point through its part anchor, so that a
// crumpling car drags the attached object's joint with it (CVehicle::FollowAttachmentAnchors, every
// mechanics step). A detached object's record stays for the history's window before it goes, so a
// roll-back across the detachment finds it.
#pragma once

#include <cstdint>
#include <memory>

#include "game/vehicles/structure/shape/PartAnchor.h"

class CVehicle;
namespace QV {
class Lump;
}

// How long a detached object's record is kept (the history's window).
inline constexpr std::int32_t kVehicleDetachedRecordKeepMs = 3000;

struct VehicleAttachmentRecord {
    std::unique_ptr<PartAnchor> anchor;  // owned
    QV::Lump* attached = nullptr;        // the attached object's lump; its body holds the joint
    std::int32_t detachTime = 0;         // mechanics time of the detachment; 0 while attached
    CVehicle* holder = nullptr;
};

