/*
 * Builds and tears down welds with their joint sets. A weld makes its joint set during its own
 * construction and gives it a plain pointer back, so the set must not outlive the weld.
 */
#include "game/vehicles/structure/welds/CWeld.h"

#include "engine/system/diag/qv_Assert.h"
#include "game/vehicles/structure/welds/CWeldJoint.h"

WeldJointSet::WeldJointSet(CWeld* owner) : weld(owner) {}
WeldJointSet::~WeldJointSet() = default;

std::unique_ptr<WeldJointSet> JointSet_Construct(CWeld* weld) { return std::make_unique<WeldJointSet>(weld); }

// Takes over the joint; the current index stays as it was.
void JointSet_AddJoint(WeldJointSet* set, std::unique_ptr<CWeldJoint> joint) {
    QV_ASSERT(set != nullptr && joint != nullptr);
    set->joints.push_back(std::move(joint));
}

void JointSet_Destroy(std::unique_ptr<WeldJointSet>& set) { set.reset(); }

CWeld::CWeld(CVehiclePart* part, const std::string& name_, const std::string& partner_name)
    : name(name_), partnerName(partner_name), ownPart(part), jointSet(JointSet_Construct(this)) {}

CWeld::~CWeld() { JointSet_Destroy(jointSet); }

void PartWelds_Destroy(std::vector<std::unique_ptr<CWeld>>& welds) { welds.clear(); }
