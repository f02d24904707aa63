// Collision parameters: the numbered collision settings of a body (0-17), the world defaults every body
// follows unless it overrides a number, and the body side of collision caches.
//
//   0 flag bit 7        1 group             2 mask (stored as the ignore word, its complement)
//   3/4 cache material mask/value           5/6 cache lump owner mask/value
//   7 cache root (creates the cache)        8 nothing            9/10 flag bits 14/15
//   11 world-contact byte                   12 share the jointed root's cache (flag bits 0/1)
//   13 collision box (null: shape bounds grown by 0.015)        14 cache margin (null: +-0.1)
//   15 cache page                           16 flag bit 23       17 flag bit 2
//
// The collision flag word is the body's stateFlags (bit 1: the body uses its jointed root's cache, as the
// island gathering reads it; 0x4000/0x8000 are the rotation and translation locks; 0x80 ignores the
// world). Values are pointer-sized words: 7 is a lump, 13 and 14 boxes (or null), 15 a rolling page.
// Unknown numbers raise "SetCollisionParameter"/"Unknown parameter" and change nothing. Operations on a
// lump without a body return 231 and change nothing.
//
// Threads: the dynamics (game-update) thread.
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"

#include <cstdint>

namespace QV {
class Lump;
}
struct qvPhysicsWorld;
struct qvDynCache;
struct qvFaceList;

using qvCollisionValue = std::uintptr_t;

inline constexpr int kQvCollisionParameters = 18;
// The parameter that carries a body's collision group word (its first group mask).
inline constexpr int kQvCollisionParameter_Group = 1;
// The parameter that carries a body's ignore word (stored as the complement of its second group mask).
inline constexpr int kQvCollisionParameter_IgnoreMask = 2;
inline constexpr int kQvCollisionNoBody = 231;

int SetCollisionParameter(int n, QV::Lump* lump, qvCollisionValue value);
int GetCollisionParameter(int n, QV::Lump* lump, qvCollisionValue* out);
int qv_Lump_OverrideCollisionParameter(QV::Lump* lump, int n, qvCollisionValue value);
int qv_Lump_SetCollisionCacheRoot(QV::Lump* lump, QV::Lump* root);
int qv_Lump_SetCollisionBox(QV::Lump* lump, const qvBox* box);
int qv_Lump_SetCacheMargin(QV::Lump* lump, const qvBox* margin);
int qv_Lump_SetCachePage(QV::Lump* lump, qvFaceList* page);
int qv_Lump_OverrideCollisionParameterTree(QV::Lump* lump, int n, qvCollisionValue value);
int qv_Lump_UseWorldCollisionParameter(int n, QV::Lump* lump);
int qv_Lump_FollowWorldCollisionParameter(QV::Lump* lump, int n);
int qv_World_GetCollisionParameter(const qvPhysicsWorld* world, int n, qvCollisionValue* out);
bool qv_Bit_IsSet(std::uint32_t word, int n);
void qv_Bit_Set(std::uint32_t* word, int n);
int qv_Lump_CopyCollisionParameter(QV::Lump* source, int n, QV::Lump* destination);
int qv_Lump_ApplyWorldCollisionDefaults(QV::Lump* lump);
int qv_Lump_GetCollisionBox(QV::Lump* lump, qvBox* out);
int qv_Lump_ReleaseCollisionCacheRoot(QV::Lump* lump, QV::Lump* root);
int qv_World_SetCollisionParameter(int n, qvPhysicsWorld* world, qvCollisionValue value);
int qv_World_SetDefaultCollisionRoot(qvPhysicsWorld* world, QV::Lump* root);
int qv_World_SetDefaultCachePage(qvFaceList* page);
qvFaceList* qv_World_GetDefaultCachePage();
void qv_World_EnsureDefaultCachePage();
qvDynCache* qv_Lump_CreateCollisionCache(QV::Lump* lump);

// The body side of caches: the cache (null without a body or cache); the root (marks the cache not
// valid; null without one); the face list and sub-list (214 and null without a cache); invalidation.
qvDynCache* qv_Lump_GetCollisionCache(QV::Lump* lump);
QV::Lump* qv_Lump_GetCollisionCacheRoot(QV::Lump* lump);
int qv_Lump_GetCacheFaces(QV::Lump* lump, qvFaceList** out);
int qv_Lump_GetCacheSubList(QV::Lump* lump, qvFaceList** out);
int qv_Lump_InvalidateCache(QV::Lump* lump);
// Starts the body's cache afresh from the body's present pose: not valid, its gather region (and sub-list
// region) the body's collision box where it stands now. What the body gathered before depends on the
// poses it had then; whatever gathers next takes the region that the present pose alone decides.
void qv_Physics_RestartCollisionCache(struct qvPhysicsObject* body);
// Frees a body's cache unless it shares its root's (body destruction).
void qv_Physics_FreeCollisionCache(struct qvPhysicsObject* body);
// The step's cache sweep (installed at qv_Physics_Init as the cache hooks' sweep): gathers the body's
// cache again when its collision box, at the start pose and swept along vector (a world vector, the
// step's motion), leaves the gathered region; a held body's cache is emptied. The gather's error: 211
// (kQvCacheBlocked) when the faces met do not fit the cache's list.
int qv_Physics_SweepCollisionCache(struct qvPhysicsObject* body, const qvV3& vector, bool held, bool still);
// The water surface the body's cache met (installed with the sweep as the cache hooks' surface): of the
// special faces the last gather found, the one nearest to the centre of the body's shape box gives the
// plane (its normal and distance) and the water word (its substance). False when the cache holds none.
bool qv_Physics_NearestSurface(struct qvPhysicsObject* body, qvV4* plane, std::uint32_t* data);

// ---- The step's refresh of a body's cache -------------------------------------------------------------

// Sweeps the body's cache for the step through the cache hooks along its motion (again without motion when
// the level blocks it, then stopping the body unless its delegate takes the failure), links it into the
// in-water list when the sweep reports a water surface, and keeps the world's cache list sorted.
void qv_Physics_RefreshCollisionCache(qvPhysicsObject* body, bool held);
// Stops a body its cache sweep blocked (in a network game: motion zeroed, end pose reset, held, cache
// reset, collisions off until the deferred calls after the step).
void qv_Physics_StopBlockedBody(qvPhysicsObject* body);
// Turns the body's collisions off (stateFlags 0x4) until the deferred calls after the step turn them on.
void qv_Physics_CollisionsOffForStep(qvPhysicsObject* body);
