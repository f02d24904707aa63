// The checkpoint set of the race's track: a vehicle's checkpoint progress updated from its body position.
// The move from the position of the last update to this one is tested against every enabled, shown
// checkpoint of the track (in the track's number order); the first one crossed along the move (the smallest
// fraction of the move) is the vehicle's crossing.
//
// Threads: the physics step's hooks on the game-update thread, while the track's checkpoints stay.
#pragma once

#include "game/core/race/CheckpointProgress.h"

class CGameTrack;

// A vehicle's margin around its body position when it crosses a gate: a car that clips the end of a gate
// still passes it.
inline constexpr float kQvCheckpointVehicleRadius = 1.5f;

// The index (in the track's sorted list) of the checkpoint the move from the last position to position
// crossed, -1 when none (or on the first update, which only records the position). The progress keeps the
// position and, after a crossing, that index.
int CheckpointSet_UpdateProgress(const CGameTrack& track, const qvV3& position, CheckpointProgress& progress);
