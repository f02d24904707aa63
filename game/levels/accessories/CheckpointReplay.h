// CheckpointReplay: the action-replay record of the checkpoints' display changes, the session type
// "CheckpointChanged". Each item carries the checkpoint and two bytes: the old state, then the new one.
// Played forwards it applies the new state, backwards (or at a negative replay speed) the old one.
//
//   offset  size  meaning
//   0       1     display state before the change
//   1       1     display state after it
//
// The type is registered by the first checkpoint type made in the process while the replay is set up (a
// later one tries again when it could not be), and goes with the replay control's other session types.
// While it is missing, changes are not recorded. Playback applies an item only to a checkpoint of the
// current track, so a record of a checkpoint that has gone does nothing.
//
// Threads: registration on the thread that loads the level; recording and playback on the game-update
// thread.
#pragma once

#include <cstdint>

struct qvARSessionType;
class CCheckpoint;

inline constexpr const char* kCheckpointReplayName = "CheckpointChanged";
inline constexpr std::uint32_t kCheckpointReplayBytes = 2;
// How far back a replay step looks for earlier items of the type.
inline constexpr std::int32_t kCheckpointReplayWindowMs = 500000;

// Registers "CheckpointChanged" unless it is registered: the type, or null when the replay is not set up.
qvARSessionType* Checkpoint_RegisterReplayType();
void Checkpoint_UnregisterReplayType();
qvARSessionType* Checkpoint_GetReplayType();
// Records the change when the type is registered (the recorder itself decides whether it records now).
void Checkpoint_RecordChange(CCheckpoint& checkpoint, std::int32_t oldState, std::int32_t newState);
// Plays one item back: the old state (byte 0) when backwards, else the new state (byte 1).
void Checkpoint_PlayChange(CCheckpoint& checkpoint, const std::uint8_t* payload, bool backwards);
