// Lump keyframe animations: float curves that move, turn and scale named lumps of a subtree.
//
// An animation file (little-endian, read whole):
//
//   u16           version, 0x0100; any other value is refused
//   f32           length in seconds
//   u32           node count N
//   N nodes       each a list of tracks ended by a u16 0; a track is a u16 kind (1..9), a u16 key count K
//                 and K keys: f32 time, f32 value, u8 interpolation (0 linear, 3 cubic, others hold); a
//                 cubic key is followed by four f32: out-tangent time and value, in-tangent time and value
//   u32           name count M
//   M x 32 bytes  lump names, zero-padded, one per node in node order
//
// Track kinds: 1..3 translation X, Y, Z; 4..6 rotation about X, Y, Z in degrees; 7..9 scale X, Y, Z. A
// track of another kind is read and dropped; a kind given twice keeps the later track. Every count is
// checked against the bytes left before anything is allocated: a file that does not hold what it counts is
// refused whole (null, one log line naming the file).
//
// An instance binds the animation to the lumps of those names under a root lump (nodes without a lump of
// their name, and nodes past the names, stay unposed) and plays through the lump animation player list
// (qv_LumpAnimation.h): the per-frame update advances it by speed x frame time and poses the lumps. The
// player's flags apply: stopped, clamp instead of wrapping, detach the root at the end; flag
// kQvLumpAnimPoseVisitedOnly poses only lumps the last frame's draw walk visited.
//
// Threads: the thread that owns the scene (as the player list).
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/content/lump/qv_LumpAnimation.h"

namespace QV {
class Lump;
}

struct qvLumpAnim;
struct qvLumpAnimInstance;
struct qvLumpAnimTrack;

inline constexpr std::uint16_t kQvLumpAnimVersion = 0x0100;
inline constexpr int kQvLumpAnimTrackKinds = 9;
inline constexpr int kQvLumpAnimNameBytes = 32;
inline constexpr std::uint32_t kQvLumpAnimPoseVisitedOnly = 0x2;

// Null (and a log line) when the file is missing or unreadable, not version 0x0100, or malformed.
qvLumpAnim* qv_LumpAnim_Load(const char* path);
// The same over bytes in memory; source names the data in the log line.
qvLumpAnim* qv_LumpAnim_Decode(const std::uint8_t* bytes, std::size_t size, const char* source);
// Ownership: an animation owns its nodes, each node up to nine tracks (one per kind), each track its keys;
// the instances playing it are released with it. Releasing a null record does nothing.
// Releases every instance of the animation, then its nodes with their tracks, then the animation.
void qv_Animation_Release(qvLumpAnim* animation);
// Releases a track with its keys (a track with no keys too).
void qv_AnimTrack_Release(qvLumpAnimTrack* track);
float qv_LumpAnim_GetLength(const qvLumpAnim* animation);
int qv_LumpAnim_GetNodeCount(const qvLumpAnim* animation);
// The curve of one node at a time (kind 1..9); false when the node has no such track.
bool qv_LumpAnim_EvaluateTrack(const qvLumpAnim* animation, int node, int kind, float time, float* value);

// A new instance at the head of the player list: time, speed and flags 0, the names bound under root.
qvLumpAnimInstance* qv_LumpAnim_CreateInstance(qvLumpAnim* animation, QV::Lump* root);
// Takes the instance off the player list and its animation's instances, then releases it.
void qv_AnimInstance_Release(qvLumpAnimInstance* instance);
// The keyframe facility's own names for the two releases above (the record releases are shared with the
// animation records' owner, so there is one implementation behind both names).
inline void qv_LumpAnim_Destroy(qvLumpAnim* animation) { qv_Animation_Release(animation); }
inline void qv_LumpAnimInstance_Destroy(qvLumpAnimInstance* instance) { qv_AnimInstance_Release(instance); }
// The player the per-frame update drives (speed, flags, time).
qvLumpAnimationPlayer* qv_LumpAnimInstance_GetPlayer(qvLumpAnimInstance* instance);
// Clamps (clamp flag) or wraps the time into the length, poses the lumps and keeps the time; true while
// the time is below the length. A length of 0 or below keeps the time at 0 (the instance counts as ended).
bool qv_LumpAnimInstance_SetTime(qvLumpAnimInstance* instance, float time);
// qv_LumpAnimInstance_SetTime at the current time + speed x dt.
bool qv_LumpAnimInstance_Advance(qvLumpAnimInstance* instance, float dt);
