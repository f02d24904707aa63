// SpawnPoint: where a vehicle of a multiplayer race may start, made from a "MultiplayerSpawn" marker
// accessory when its instance is bound, and the global list of spawn points in binding order, which the
// race reads for its start positions (CGameRace::GetSpawnPointCount, GetSpawnPoint).
//
// A spawn point is the dynamics instance of its marker lump: when the lump goes, the spawn point leaves
// the list and is deleted with it. The multiplayer marker type empties the list when it goes, without
// deleting the spawn points (their lumps still do that).
//
// Threads: the thread that loads the level and the game-update thread, one at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/dynamics/accessories/qv_DynAccessoryType.h"
#include "engine/maths/vector/qv_MathsTypes.h"

class SpawnPoint : public qvIDynInstance {
public:
    // A spawn point at the lump's world matrix now.
    explicit SpawnPoint(QV::Lump* lump);

    int Initialise(void* argument) override {
        (void)argument;
        return 0;
    }
    void Bind(QV::Lump* instance, qvDynAccessoryType* type) override { (void)instance, (void)type; }
    // The marker lump goes: the spawn point leaves the list and deletes itself.
    void DeleteSelf() override;
    // A marker has no body to place.
    const qvM34* GetMatrix(QV::Lump* lump) override {
        (void)lump;
        return nullptr;
    }

    // Takes the first entry equal to this spawn point out of the list (the later ones move up).
    void Remove();

    QV::Lump* Lump = nullptr;
    qvM34 Matrix{};
};

// The number of spawn points, and the matrix of one (null for an index outside the list).
int SpawnPoint_GetCount();
const qvM34* SpawnPoint_Get(int index);
// Appends a spawn point (binding order).
void SpawnPoint_Add(SpawnPoint* point);
// Empties the list; the spawn points themselves stay with their lumps.
void SpawnPoint_Clear();
