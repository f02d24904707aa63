#include "game/vehicles/structure/CWeldJoint.h"

#include "game/vehicles/structure/CWeld.h"

CWeldJoint::CWeldJoint(CWeld* weld_, const std::string& name_, CCarStructure* structure_)
    : name(name_), weld(weld_), ownPart(weld_ ? weld_->ownPart : nullptr), structure(structure_) {}

// left out(11.112): releasing the physics joint and the anchors (the joint set-up is not built).
CWeldJoint::~CWeldJoint() = default;

int CWeldJoint::OnLimit(qvPhysicsObject*, qvPhysicsObject*, bool, float, const qvHierarchyRowDescription*) {
    // left out(11.112): the failure rule; no physics joint is bound to this record yet.
    return kQvConstraintKeep;
}
