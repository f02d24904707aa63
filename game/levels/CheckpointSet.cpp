/*
 * Turns a vehicle's successive positions into checkpoint crossings by testing the straight move
 * between two updates, so a fast vehicle cannot skip a gate that lies between them.
 */
#include "game/levels/CheckpointSet.h"

#include "game/levels/CGameTrack.h"
#include "game/levels/accessories/CCheckpoint.h"

int CheckpointSet_UpdateProgress(const CGameTrack& track, const qvV3& position, CheckpointProgress& progress) {
    if (!progress.hasPosition) {
        progress.lastPosition = position;
        progress.hasPosition = true;
        return -1;
    }
    const qvV3 from = progress.lastPosition;
    // Stored before the tests, crossing or not, so the next move starts where this one ended.
    progress.lastPosition = position;
    int crossed = -1;
    float nearest = 0.0f;
    const auto& checkpoints = track.GetCheckpoints();
    for (int i = 0; i < static_cast<int>(checkpoints.size()); ++i) {
        const CCheckpoint& checkpoint = *checkpoints[i];
        if (!checkpoint.Enabled || !checkpoint.Shown) continue;
        float fraction = 0.0f;
        if (!checkpoint.CrossesSegment(from, position, kQvCheckpointVehicleRadius, &fraction, nullptr)) continue;
        // With fractions 0.7 and 0.3 the second wins; on a tie the lower index stays.
        if (crossed < 0 || fraction < nearest) {
            crossed = i;
            nearest = fraction;
        }
    }
    if (crossed >= 0) progress.lastCrossed = crossed;
    return crossed;
}
