// The action-replay records of the managed accessory instances: "AccessManInstDisappear" (exploding,
// disappear-after-rest and weaponized instances going) and "PUPRespawn" (a pick-up coming back). Each item
// names the instance lump and carries the lump's local Y after the change (4 bytes, a little-endian
// float); X and Z are taken from the lump when it plays.
//
// Played forwards an item puts the lump at the recorded height; undone it puts it where it was before the
// change (100000 higher for a disappearance, lower for a respawn).
//
// The race registers both types with its other replay types and unregisters them with them. Threads: the
// main thread registers; recording and playback run where the recorder's clients do.
#pragma once

#include <cstdint>

struct qvARSessionType;
namespace QV {
class Lump;
}

inline constexpr const char* kQvManagedDisappearReplayName = "AccessManInstDisappear";
inline constexpr const char* kQvManagedRespawnReplayName = "PUPRespawn";
inline constexpr std::uint32_t kQvManagedReplayPayloadBytes = 4;

// Registers both types (nothing while the recorder is off; again after the recorder freed its types).
void ManagedInstanceReplay_RegisterTypes();
void ManagedInstanceReplay_UnregisterTypes();
// The type of a kind: the respawn type for kind 4, the disappearance type for 1 to 3, else null.
qvARSessionType* ManagedInstanceReplay_GetType(std::int32_t kind);
// Records the lump's height under the kind's type (nothing without a type or while not recording).
void ManagedInstanceReplay_Record(std::int32_t kind, QV::Lump* lump, float y);
// The two playbacks (direction > 0 forwards, else backwards).
void ManagedInstanceReplay_PlayDisappear(float y, QV::Lump* lump, float direction);
void ManagedInstanceReplay_PlayRespawn(float y, QV::Lump* lump, float direction);
