#include "game/vehicles/structure/PartHolders.h"

void CollisionShapeTracker_Construct(CCollisionShapeTracker* tracker) { *tracker = CCollisionShapeTracker{}; }

// Nothing is owned until the shape set-up takes a shape; the record is only emptied.
void CollisionShapeTracker_Destroy(CCollisionShapeTracker* tracker) { *tracker = CCollisionShapeTracker{}; }

void PartJointState_Init(PartJointState* state) { *state = PartJointState{}; }

void PartJointState_Release(PartJointState* state) { *state = PartJointState{}; }
