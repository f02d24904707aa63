// qv_CollisionPair: the state of the body pair under test in object collision, shared by the body
// collision entry (qv_CollideBodies.h), its dispatch tables and the pair handlers, and the pair filter
// every collision pass applies to two forms.
//
// One module-wide record: object collision is not re-entrant and runs on the physics thread.
#pragma once

#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/hull/qv_Hull.h"
#include "engine/maths/vector/qv_MathsTypes.h"

#include <cstdint>

struct qvPhysicsObject;
struct qvPhysicsContact;

struct qvCollisionPair {
    qvPhysicsObject* first;      // the lighter body (greater inverse mass; on a tie the first argument)
    qvPhysicsObject* second;
    qvForm* firstForm;
    qvForm* secondForm;
    qvV3 centreDirFirst;         // intersection pass: second's shape centre to first's, in first's start axes
    qvV3 centreDirSecond;        // the opposite, in second's start axes
    std::uint8_t intersectionFound;
    std::uint8_t startedInside;
    qvPhysicsContact* list;      // the pair's contacts: the first free record of the step's array
    std::int32_t count;
    const qvHullEdge* edgesFirst;
    const qvHullEdge* edgesSecond;
    std::int32_t edgeCountFirst;
    std::int32_t edgeCountSecond;
    const qvM34* startInverse;   // first's frame into second's, at the start and at the end pose
    const qvM34* endInverse;
};

qvCollisionPair& qv_Collide_GetPair();

// Two forms may be tested against each other: neither disabled, and neither's membership groups hit
// the other's exclusion groups.
inline bool qv_Form_PairAllowed(const qvForm& a, const qvForm& b) {
    return !a.disabled && !b.disabled && !(a.collision_member_flags & b.collision_exclusion_flags) &&
           !(b.collision_member_flags & a.collision_exclusion_flags);
}
