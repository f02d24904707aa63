// qv_DynBodySetup: turning a lump into a dynamic body: a physics object holding a collision shape, a mass
// from the shape's volume and a density (thinned by a hollowness), a box inertia tensor about the centre of
// mass, and a place in a dynamics world.
//
// Hollowness h (0..1): 0.5 is a solid body; the fill factor is 2h below 0.5, 2(1 - h) above, never below
// 0.01. The inertia of a hollow body blends towards (h < 0.5) or away from a shell of the box's surface.
//
// Threads: the thread that runs the game update and the mechanics step.
#pragma once

#include <cstdint>

#include "engine/maths/vector/qv_MathsTypes.h"

namespace QV {
class Lump;
}
struct qvShape;
struct qvPhysicsWorld;

// Density used for a body made from a model without a substance (water's, in kg per cubic metre).
inline constexpr float kQvDefaultModelDensity = 1000.0f;

// volume x density x the fill factor of h.
float qv_Mass_FromVolume(float volume, float density, float hollowness);
// The shape's volume (its forms' volumes, never more than its bounding box's) x density x the fill
// factor; 0 without a shape.
float qv_Shape_MassFromDensity(const qvShape* shape, float density, float hollowness);
// The moments of a solid box of these extents about its centre.
void qv_Inertia_SolidBox(qvV3* out, float x, float y, float z, float mass);
// The box moments of the shape's bounds (a unit cube without a shape), moved to the centre of mass (its
// offset capped at a sixth of each extent), blended with the shell moments by the hollowness (per axis),
// each moment raised to at least a thousandth of every other. Returns 0.
int qv_Inertia_Box(qvV3* out, const qvShape* shape, float mass, const qvV3* centre, const qvV3* hollowness);
// qv_Inertia_Box over the body's shape, mass and centre of mass, written as its moments of inertia.
// 231 without a body.
int qv_Lump_SetBoxInertia(QV::Lump* lump, const qvV3& hollowness);
// Gives the lump a physics object holding the shape, a mass (0 with a shape: from the substance's
// density and h) and, for a hollow body, box inertia. The lump, or null when no physics object was made.
QV::Lump* qv_Lump_MakeDynamic(QV::Lump* lump, qvShape* shape, float mass, std::int32_t substance, float hollowness,
                              const qvV3* centre);
// qv_Lump_MakeDynamic, then into the world (null: the default world) at the position (null: where it is)
// with the velocity (null: at rest) and the dynamics flags. Null when either step fails.
QV::Lump* qv_Lump_MakeDynamicInWorld(const qvV3* position, QV::Lump* lump, const qvV3* velocity, qvShape* shape,
                                     std::int32_t substance, float mass, float hollowness, const qvV3* centre,
                                     std::uint32_t flags, qvPhysicsWorld* world);
// As above with the collision shape built from the lump's model by the shape method, the substance's
// density (1000 without one), the shape's bounds centre as centre of mass and the mass from the density.
// Null when the lump has no model or no shape could be made.
QV::Lump* qv_Lump_MakeDynamicFromModel(const qvV3* position, QV::Lump* lump, const qvV3* velocity, int shape_method,
                                       std::int32_t substance, float hollowness, std::uint32_t flags,
                                       qvPhysicsWorld* world);
// A new unnamed lump made dynamic without shape, mass or substance (the caller owns the lump).
QV::Lump* qv_Lump_CreateEmptyBody();
