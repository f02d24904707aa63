// qvIDynCollisionDelegate: how the dynamics world tells a game object about its body's impacts and
// about the body breaking free. A simple dynamic object holds at most one (its collision delegate);
// the physics core fills a report per side of each reported impact and calls OnCollision for side A,
// then for side B with the roles swapped. A report is valid only during the call. OnBreakFree is told once
// per body when the pool marks it broken free (or its free joint broken), and when a breakable body is
// replaced by its pieces (with the body that broke it in a solve pass, else null); OnStepContact is told by the
// island solve when the body limited a pass's impulses and broke (with its partner in the pass's rows and
// the body's active parent), and by game code for its own bodies with a flag.
#pragma once

#include <cstdint>

#include "engine/maths/vector/qv_MathsTypes.h"

struct qvPhysicsObject;
struct qvDynSimpleObject;

// One side of one impact, in the receiving body's order.
struct qvDynCollisionReport {
    qvDynSimpleObject* object;       // the receiving body's simple object
    qvDynSimpleObject* otherObject;  // the other body's, or null (static geometry)
    float magnitude;                 // never 0 in a report
    qvV3 point;                      // the receiving side's contact point, in its frame about its origin
    qvV3 vector;                     // the receiving side's normal, in its axes, away from the other body
    qvV3 otherVector;
    std::uint32_t word;              // the receiving side's contact word
    std::uint32_t otherWord;
    const void* material;            // the receiving side's contact material record
    const void* otherMaterial;
    const void* shared;              // the contact's shared record (the contact reports' qvContactItem)
    const void* extra;               // the contact's extra record (side A only)
    std::uint32_t owner;             // the contact's owner word
};

class qvIDynCollisionDelegate {
public:
    virtual ~qvIDynCollisionDelegate() = default;
    virtual void OnCollision(const qvDynCollisionReport& report) = 0;
    // The body broke free of its pool or joint (other body or null).
    virtual void OnBreakFree(qvPhysicsObject* body, qvPhysicsObject* other) = 0;
    // A per-step notification: other is the body's partner in the solver's rows (or null); value is a word
    // of the caller's (the solver passes the address of the body's active parent, 0 without one).
    virtual void OnStepContact(qvPhysicsObject* body, qvPhysicsObject* other, std::uintptr_t value) = 0;
};
