// qv_HierarchyAnim: keyframed animations of a set of named lumps (a level prop rocking, a rigid-body
// animation, a camera fly-through), loaded once from a binary file and played by any number of instances,
// each bound to a lump subtree.
//
// An animation holds one track group per driven lump, in lump order; a group has a position, a rotation
// and a parent-switch track (each optional). Tracks of other types (scalars, linear scalars, events) are
// handed to the loader's track callback.
//
// File (little-endian; found through "#DATA"):
//
//   offset  size    field
//   0       2       version, 768 (0x0300); any other value is refused
//   2       2       not read
//   4       4       length in seconds (float, above 0)
//   8       4       number of track groups G
//   12      ...     G groups, each a list of tracks ended by a 16-bit 0; a track: 16-bit type (1..6),
//                   16-bit type-table entry (1..7), 16-bit key count N, then N x (float time, key data)
//   ...     4       number of lump names L
//   ...     32 x L  names: the first 16 bytes of each (null-padded, not always terminated)
//
//   type  entry  key bytes  key data
//   1     2      36         position: value, in-tangent, out-tangent (3 floats each)
//   2     3      60         rotation: a word, quaternion q, tangents a and b (x, y, z, w), ease in, ease out
//   3     4      52         parent switch: parent index among the L lumps, a 3x4 matrix
//   4     1      12         scalar: value, in-tangent, out-tangent
//   5     5      4          linear scalar: value
//   6     7      4          event: a 32-bit integer
//   (entry 6, a 4-byte float event, is reached by no type)
//
// The reader sizes keys by the entry the file names, which must have the size of the type's own entry.
// Everything is checked against the file before anything is kept: a bad file gives null and nothing else.
//
// Threads: the main thread (or the game-update job); the playing list and the globals take no lock.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/maths/vector/qv_MathsTypes.h"

namespace QV {
class Lump;
}

inline constexpr std::uint16_t kQvHierarchyAnimVersion = 0x0300;
inline constexpr int kQvHierarchyAnimNameBytes = 32;
inline constexpr int kQvHierarchyAnimNameChars = 16;

enum qvHierarchyTrackType : std::uint16_t {
    kQvTrackPosition = 1,
    kQvTrackRotation = 2,
    kQvTrackParentSwitch = 3,
    kQvTrackScalar = 4,
    kQvTrackLinearScalar = 5,
    kQvTrackEvent = 6,
};

// Instance flags.
inline constexpr std::uint32_t kQvHierarchyAnimPaused = 0x1;
inline constexpr std::uint32_t kQvHierarchyAnimOnlyDrawn = 0x2;  // pose only lumps prepared for the last frame
inline constexpr std::uint32_t kQvHierarchyAnimPlayOnce = 0x4;   // clamp to the length instead of wrapping

// One track: ascending key times and, per key, its data as 32-bit words (floats stored by their bits).
struct qvHierarchyAnimTrack {
    std::uint16_t type = 0;
    std::uint16_t entry = 0;  // the type-table entry the file sized the keys by
    std::vector<float> times;
    std::vector<std::uint32_t> words;  // keyWords x the key count
    std::uint32_t keyWords = 0;

    std::size_t KeyCount() const { return times.size(); }
    float Float(std::size_t key, std::uint32_t word) const;
    std::int32_t Int(std::size_t key, std::uint32_t word) const;
};

struct qvHierarchyAnimGroup {
    std::unique_ptr<qvHierarchyAnimTrack> slots[3];  // position, rotation, parent switch
};

struct qvHierarchyAnim {
    float length = 0.0f;
    std::vector<qvHierarchyAnimGroup> groups;
    std::vector<std::array<char, kQvHierarchyAnimNameChars + 1>> names;  // terminated copies
};

struct qvHierarchyAnimInstance {
    qvHierarchyAnim* animation = nullptr;
    std::vector<QV::Lump*> lumps;  // one per name; null where the name was not found
    std::uint32_t flags = 0;
    float time = 0.0f;
    float rate = 0.0f;  // 0: stopped
    qvHierarchyAnimInstance* next = nullptr;
};

// Takes ownership of a track of a type other than 1, 2 and 3 (keeping or deleting it).
using qvHierarchyAnimTrackCallback = void (*)(qvHierarchyAnimTrack* track, void* user);
// An event key fired by the evaluation: its value and the direction (1 forwards, 0 backwards).
using qvHierarchyAnimEventCallback = void (*)(std::int32_t value, int forwards, void* user);

// Loads a file found through "#DATA" (null, logged, when it is not found, cannot be read or is malformed).
qvHierarchyAnim* qv_HierarchyAnim_Load(const char* path, qvHierarchyAnimTrackCallback callback, void* user);
// The same over a file image already in memory.
qvHierarchyAnim* qv_HierarchyAnim_Decode(const std::uint8_t* bytes, std::size_t size,
                                         qvHierarchyAnimTrackCallback callback, void* user);
// Destroys every instance of it still playing, then the animation.
void qv_HierarchyAnim_Destroy(qvHierarchyAnim* animation);

// An instance bound to the named lumps under root (case-insensitive, depth first), pushed on the playing
// list at time 0, rate 0.
qvHierarchyAnimInstance* qv_HierarchyAnim_CreateInstance(qvHierarchyAnim* animation, QV::Lump* root);
void qv_HierarchyAnimInstance_Destroy(qvHierarchyAnimInstance* instance);
// Clamps (play once) or wraps the time, poses every driven lump and stores the time; true while the time
// is below the length (false for null).
bool qv_HierarchyAnimInstance_SetTime(qvHierarchyAnimInstance* instance, float t);
bool qv_HierarchyAnimInstance_Advance(qvHierarchyAnimInstance* instance, float dt);
void qv_HierarchyAnimInstance_SetRate(qvHierarchyAnimInstance* instance, float rate);
void qv_HierarchyAnimInstance_Pause(qvHierarchyAnimInstance* instance);
void qv_HierarchyAnimInstance_Resume(qvHierarchyAnimInstance* instance);
void qv_HierarchyAnimInstance_Stop(qvHierarchyAnimInstance* instance);
// The box the pool-bound driven lumps sweep over the animation (posed every 0.04 s); posed at 0 after.
void qv_HierarchyAnimInstance_GetBounds(qvHierarchyAnimInstance* instance, qvBox* out);

void qv_HierarchyAnims_SetSpeed(float factor);
void qv_HierarchyAnims_SetPaused(bool paused);
bool qv_HierarchyAnims_IsPaused();
// Once per frame: every playing instance advances by the frame time (the replayed frame's while a replay
// plays back) times its rate and the global speed; then the active camera animation.
void qv_HierarchyAnims_Update();
// The same with a given step in seconds.
void qv_HierarchyAnims_Advance(float dt);
// The newest instance on the playing list (each links to the next older one).
qvHierarchyAnimInstance* qv_HierarchyAnims_First();
// The system clocks step's hook (dynamics start-up installs it).
int qv_HierarchyAnims_FrameHook(int result);

// ---- Evaluation ------------------------------------------------------------------------------------------

// The keys around t: key 0 and key 1 (equal at or beyond either end) and the weight between them; false
// for a track without keys.
bool qv_HierarchyAnimTrack_Find(const qvHierarchyAnimTrack& track, float t, std::size_t* key0, std::size_t* key1,
                                float* weight);
// The value of a scalar (type 4) or linear scalar (type 5) track at t; false without keys.
bool qv_HierarchyAnimTrack_EvaluateScalar(const qvHierarchyAnimTrack& track, float t, float* out);
// Position (type 1) into the translation, rotation (type 2) into the three axes of the pose.
void qv_HierarchyAnimTrack_EvaluatePosition(const qvHierarchyAnimTrack& track, float t, qvV3* out);
void qv_HierarchyAnimTrack_EvaluateRotation(const qvHierarchyAnimTrack& track, float t, qvM34* pose);
// Fires, in key order, the event keys at or after min(p, t) and below max(p, t).
void qv_HierarchyAnimTrack_FireEvents(const qvHierarchyAnimTrack& track, float previous, float t,
                                      qvHierarchyAnimEventCallback callback, void* user);
// The eased weight of a rotation between keys (ease-out of key 0, ease-in of key 1).
float qv_HierarchyAnim_EaseWeight(float x, float ease_out, float ease_in);
