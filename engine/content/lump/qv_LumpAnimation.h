// Lump animation players: each plays one animation on a target lump, advanced once per frame.
//
// A player's animation is described by its length in seconds and a pose function that places the
// target's lumps for a time (the animation data and its posing belong to the animation code that makes
// the player). Players are kept in one process-wide list in the order they were added.
//
// Threads: the list and the pause flag are used by the thread that owns the scene only.
#pragma once

#include <cstdint>

namespace QV {
class Lump;
}

struct qvLumpAnimationPlayer;
using qvLumpAnimationPose = void (*)(qvLumpAnimationPlayer* player, float time);

// Player flags.
inline constexpr std::uint32_t kLumpAnimation_Stopped = 0x1;
inline constexpr std::uint32_t kLumpAnimation_PlayOnce = 0x4;      // clamp to the length instead of wrapping
inline constexpr std::uint32_t kLumpAnimation_DetachAtEnd = 0x8;   // detach the target when play ends

struct qvLumpAnimationPlayer {
    QV::Lump* target = nullptr;
    float time = 0.0f;
    float speed = 1.0f;
    float length = 0.0f;           // seconds
    std::uint32_t flags = 0;
    qvLumpAnimationPose pose = nullptr;
    void* animation = nullptr;     // the pose function's data
    qvLumpAnimationPlayer* next = nullptr;
};

// Adds the player at the end of the list (nothing when already listed); the caller keeps ownership.
void qv_LumpAnimation_Add(qvLumpAnimationPlayer* player);
// The same at the head of the list: a keyframe instance made later is posed before the ones made earlier.
void qv_LumpAnimation_AddFirst(qvLumpAnimationPlayer* player);
void qv_LumpAnimation_Remove(qvLumpAnimationPlayer* player);
// Sets the time: play-once players clamp it to 0..length, others wrap it into the length; the target is
// posed. True while the time is below the length.
bool qv_LumpAnimation_SetTime(qvLumpAnimationPlayer* player, float time);
// Stops (non-zero) or resumes every player's advance.
void qv_LumpAnimations_SetPaused(int flag);
// The per-frame advance by the frame step (qv_Time_GetFrameDelta, the replay clock's step during a
// replay). Play-once or detach-at-end players whose time lands exactly on 0 or the length stop; with
// detach-at-end their target leaves its parent.
void qv_LumpAnimations_Update();
// The same with a given step in seconds.
void qv_LumpAnimations_Advance(float seconds);
// Puts the per-frame advance into the system's clocks step (engine start-up, after the content system), or
// takes it out (shut-down, before the content system goes).
void qv_LumpAnimations_InstallFrameHook(bool on);
