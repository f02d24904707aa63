// Impact marks: the mark a level surface keeps where a vehicle hits it hard (the mark material and size of
// the surface substance's hit-effect record), left through the current race's level decals, which the game
// view keeps. Without a race, or for a mark whose name found no material, none is left.
//
// Threads: the game-update thread (the collision reports of a step).
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"

struct qvSubstanceHitEffects;

// The substance's mark at the world point, facing along the world normal, of the record's size and from
// a random cell of its texture; true when the race left it.
bool ImpactMarks_Place(const qvSubstanceHitEffects& record, const qvV3& point, const qvV3& normal);
