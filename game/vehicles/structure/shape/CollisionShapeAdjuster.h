// CollisionShapeAdjuster: the state of a vehicle's collision-shape follow-up, which makes the body's shape
// follow the structure's deformation. The structure holder files rebuild requests here (the pending box,
// whether it grew, when and why) and reads the mass figures the rebuilds keep (the base mass the set-up
// measured and the scale the Mass parameter applies to it).
//
// Holds the data the structure holder shares with the rebuild.
// The rebuild itself (the shape tracker's new forms from the crumpled parts) is
// CarStructure_RebuildCollisionShape's, beside the tracker.
//
// Ownership: the shape copy is counted (one reference held here), released by the destructor.
// Threads: the game-update thread only.
#pragma once

#include <cstdint>

#include "engine/maths/forms/qv_Shape.h"
#include "engine/maths/vector/qv_MathsTypes.h"

struct CollisionShapeAdjuster {
    CollisionShapeAdjuster() = default;
    CollisionShapeAdjuster(const CollisionShapeAdjuster&) = delete;
    CollisionShapeAdjuster& operator=(const CollisionShapeAdjuster&) = delete;
    ~CollisionShapeAdjuster() { SetShapeCopy(nullptr); }
    // Holds a reference on the new shape and lets go of the old one.
    void SetShapeCopy(qvShape* shape) {
        if (shape) shape->AddRef();
        if (shapeCopy) shapeCopy->Release();
        shapeCopy = shape;
    }

    qvShape* shapeCopy = nullptr;  // the body's shape as the set-up found it (one reference)
    std::uint8_t rebuildPending = 0;
    std::uint8_t grew = 0;           // the pending box reaches past the set-up box
    std::int32_t requestTime = 0;    // game time of the last request
    std::uint8_t rebuildRequested = 0;
    std::uint8_t requestKind = 0;
    qvBox pendingBox{};
    float baseMass = 0.0f;   // the body's mass at set-up
    float massScale = 1.0f;  // the Mass parameter over the base mass
};
