// The collision shape of a part that leaves the car's body (hanging on a joint, or torn off): a capsule
// around its lumps, or hulls of its models; built on first demand, then kept and reshaped by the part's
// shape tracker as the part crumples. A part for which nothing can be built collides with nothing (an
// empty shape) but keeps working.
//
// Threads: the game-update thread, under the structure body lock when a body is being made.
#pragma once

#include <cstdint>

class CVehiclePart;
struct qvShape;
namespace QV {
class Lump;
}

// ShapeType values that ask for a capsule along X, Y or Z; any other value asks for the geometry.
inline constexpr std::int32_t kPartShape_CapsuleX = 1;
inline constexpr std::int32_t kPartShape_CapsuleZ = 3;
// A capsule's radius is this share of the sum of its two cross extents.
inline constexpr float kPartCapsuleRadiusShare = 0.25f;

// The part's current collision shape (the tracker holds the reference), building it when there is none.
// A crushable part's kept shape is first brought up to date by the tracker.
qvShape* Part_GetCollisionShape(CVehiclePart* part);
// Hulls of the models of the part's lump subtree (filtered), in the structure's shape frame; null when no
// hull results.
qvShape* Part_BuildShapeFromGeometry(CVehiclePart* part);
// Whether a lump of the part's subtree takes part in its shape: not animated, no body of its own (unless
// it is the part's lump), something to show (a model with geometry, or children), and no other part's.
bool Part_LumpBelongsToShape(CVehiclePart* part, const QV::Lump* lump);
