// qv_DynAccessoryBody: the two body states an animated level accessory (a door, a barrier, a rocking sign)
// switches on its bodies.
//
// Animation-driven: the body follows the accessory's animation, so its collision cache gathers the level
// without the body's own motion (kQvStateHeldByCache, the bit collision parameter 0 sets). A body knocked
// loose (broken, or rocking freely) loses it and moves as an ordinary body.
//
// Parked: an accessory quiet for longer than its animation parks its bodies (kQvStateKeepFreezeTime): the
// island's freeze keeps the park time as their freeze time, and the pool counts them as resting, so a quiet
// door can be taken back like any sleeping body. The next contact or start un-parks them.
//
// Moved by the animation: before a step the accessory marks the bodies its animation moves
// (kQvState2GameMovedByAnimation); a body its behaviour has to wake loses the mark with its jointed chain,
// and after the step the bodies still marked, which followed the animation without trouble, are frozen
// again.
//
// Callers own the body and run on the dynamics step's thread.
#pragma once

#include "engine/content/lump/qv_Lump.h"
#include "engine/physics/core/qv_BodyStateFlags.h"
#include "engine/physics/core/qv_PhysicsObject.h"

#include <cstdint>

inline void qv_DynBody_SetAnimationDriven(qvPhysicsObject* body, bool on) {
    if (!body) return;
    if (on) body->stateFlags |= kQvStateHeldByCache;
    else body->stateFlags &= ~kQvStateHeldByCache;
}

inline bool qv_DynBody_IsParked(const qvPhysicsObject* body) {
    return body && (body->stateFlags & kQvStateKeepFreezeTime) != 0;
}

// Parks the body at the mechanics time (ms): the time it keeps when its island freezes.
inline void qv_DynBody_Park(qvPhysicsObject* body, std::int32_t timeMs) {
    if (!body) return;
    body->stateFlags |= kQvStateKeepFreezeTime;
    body->freezeTime = timeMs;
}

inline void qv_DynBody_Unpark(qvPhysicsObject* body) {
    if (body) body->stateFlags &= ~kQvStateKeepFreezeTime;
}

inline void qv_DynBody_MarkMovedByAnimation(qvPhysicsObject* body) {
    if (body) body->stateFlags2 |= kQvState2GameMovedByAnimation;
}

inline bool qv_DynBody_IsMovedByAnimation(const qvPhysicsObject* body) {
    return body && (body->stateFlags2 & kQvState2GameMovedByAnimation) != 0;
}

// Clears the mark on the body and on every body jointed below it.
inline void qv_DynBody_ClearMovedByAnimation(qvPhysicsObject* body) {
    if (!body) return;
    body->stateFlags2 &= ~kQvState2GameMovedByAnimation;
    for (QV::Lump* child = body->firstChildLump; child; child = child->physicsObject ? child->physicsObject->nextLump : nullptr)
        qv_DynBody_ClearMovedByAnimation(child->physicsObject);
}
