// A vehicle's progress through the level's checkpoints, as the track's checkpoint set reads and writes it
// each step: where the vehicle was at the last update (the move since then is what may cross a gate), the
// checkpoint it crossed last, and whether the position is known yet (a vehicle just placed or moved by a
// respawn crosses nothing on its first update; CVehicle::NoteJumped).
//
// Threads: the physics step's hooks on the game-update thread.
#pragma once

#include <cstdint>

#include "engine/maths/vector/qv_MathsTypes.h"

struct CheckpointProgress {
    qvV3 lastPosition{};
    std::int32_t lastCrossed = -1;  // index in the track's sorted checkpoint list
    bool hasPosition = false;
};
