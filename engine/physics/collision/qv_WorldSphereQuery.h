// qv_World_QuerySphere: the bodies of the default physics world whose world boxes meet a sphere, for the
// cameras that keep their near plane clear of nearby objects. A box is the body's shape bounds carried
// through the lump's matrix (its current pose, no margin), so it answers for bodies that have not stepped
// yet as well.
//
// Cost: one pass over the world's body list. Threads: the game-update thread, between physics steps.
#pragma once

#include <vector>

#include "engine/maths/vector/qv_MathsTypes.h"

namespace QV {
class Lump;
}

// Appends to out (not cleared) the lumps of the default world whose bodies have a shape and whose world
// box comes within radius of centre, in the list's order. Nothing without a default world.
void qv_World_QuerySphere(const qvV3& centre, float radius, std::vector<QV::Lump*>* out);
