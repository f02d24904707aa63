// IAIPlayer: the game player as the AI sees it. The players sit above the AI, so the game player implements
// this face (beside IAITarget, which makes it something to chase); the AI finds it behind a target or a
// vehicle's owner with a run-time type test.
//
// The operations carry the names of the rules' player face, so that one implementation serves both.
//
// Threads: the game update.
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"

class CVehicle;

class IAIPlayer {
public:
    virtual ~IAIPlayer() = default;
    // The player's vehicle, or null.
    virtual CVehicle* GetVehicle() const = 0;
    // The player's placement test: whether its vehicle fits at the placement, within the radius.
    virtual bool IsPositionClear(const qvM34& placement, float radius) = 0;
    // Places the player's vehicle at the placement raised by the height offset (null: where the race
    // chooses); with restart the vehicle starts over as after a respawn.
    virtual void Respawn(const qvM34* placement, float heightOffset, bool restart) = 0;
};
