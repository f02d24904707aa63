// engine/physics/collision: collision forms in the step, contacts, pair tests and the world pass.
//
// qv_PhysicsContact: the record through which every collision test reports a contact and every joint
// or limit adds a constraint row. An in-memory record: pointers are 64-bit, and nothing outside the
// process reads it.
//
// Direction convention of object contacts: the normal points from bodyB towards bodyA (the direction in
// which bodyA must move to leave bodyB), stored once in each body's axes.
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"

#include <cstdint>

struct qvPhysicsObject;
struct qvForm;

struct qvPhysicsContact {
    float fraction;              // first touch within the step: 0 start pose, 1 end pose (a little above: resting)
    qvPhysicsObject* bodyA;
    qvPhysicsObject* bodyB;      // null for a contact with the world
    void* worldItem;             // world contacts: the face record hit; other rows as their users say
    std::int32_t kind;
    float impulse;               // solved impulse (limit rows: their depth word)
    qvForm* formA;
    qvForm* formB;
    qvV3 pointA;                 // touching point on A minus A's centre of mass, in A's axes
    qvV3 normalA;
    qvV3 scaledArmA;
    qvV3 pointB;
    qvV3 normalB;
    qvV3 scaledArmB;
    void* responseA;
    void* responseB;
    std::int32_t groupSize;      // joint rows: how many further rows of the same group follow this one
    float budget;                // grip rows: the impulse budget left
    // World contacts: what they keep of the face hit (the face record may be refilled later).
    std::int32_t worldTag;       // the face edge number (0, 1 or 2) of edge contacts
    std::uint32_t worldItemWord; // the face's flag word
    std::int32_t worldPriority;  // the face's priority word
    std::uint32_t worldSurface;  // the face's surface word (its substance)
    void* worldOwner;            // the face's owner
    // Per-row blocks of the two bodies (qv_PhysMemory_TakeBlock), sized by their hierarchies' row counts;
    // null when none. qv_PhysMemory_FreeRowBlocks gives them back.
    void* blockA;
    void* blockB;
    // The two points' distance along the normal at the start poses (negative: overlapping), where the
    // contact's maker knew both points; the row targets keep resting bodies this far apart.
    float separation;
    std::uint8_t separationKnown;
};

// Rows of the step's contact arrays.
inline constexpr int kQvPhysContactRows = 256;
