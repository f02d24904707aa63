// qv_DynBodyQueries: questions about space asked of the default world's bodies and of lump trees (is this
// box free, which bodies or scene lumps lie in a box or near a point), the placement of a body together
// with its jointed children, and small operations on bodies and their shapes.
//
// Bodies are walked from the default world's list (roots) and down each root's jointed children (first
// child, next sibling). The result lists are chained through the lumps' `listNext` link: the head first,
// each lump pointing at the next, null at the end; a lump is in at most one such list at a time, so a
// list is read before the next query is asked.
//
// Box occupancy's scene part runs a lump box query with an item filter; the filter and the query box are
// the calling thread's and are put back as they were when the query ends, so a filter may ask a query
// of its own and queries on other threads never see each other's filter.
//
// Threads: the thread that runs the mechanics step (or game code on it), between physics steps.
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"

#include <cstdint>

namespace QV {
class Lump;
struct LumpRayHit;
}  // namespace QV
struct qvPhysicsObject;
struct qvForm;

// Box occupancy flags.
inline constexpr std::uint32_t kQvOccupiedScene = 0x1;   // the static scene under the root
inline constexpr std::uint32_t kQvOccupiedBodies = 0x2;  // the bodies of the default world
inline constexpr std::uint32_t kQvOccupiedShapes = 0x4;  // with 0x2: the finer test against the forms

// Decides whether a lump that meets the box counts (true) or is passed over (false).
using qvOccupiedCallBack = bool (*)(QV::Lump* lump, void* user);
// Called for each body whose placed shape meets a box.
using qvBodyInBoxCallBack = void (*)(QV::Lump* lump, void* user);

// ---- Bodies -----------------------------------------------------------------------------------------

// True when something meets the box placed by the placement (null: the identity). Scene: a triangle of
// the root's tree, or a pool lump the call-back accepts (every one without a call-back). Bodies: a body
// (or a jointed child) other than `ignore` whose placed shape box meets the placed box (with
// kQvOccupiedShapes, whose forms meet it) and that the call-back accepts.
bool qv_Dynamics_BoxOccupied(QV::Lump* root, const qvBox& box, const qvM34* placement, qvOccupiedCallBack callBack,
                             void* user, std::uint32_t flags, QV::Lump* ignore);
// Each body in the box (its world box first, then its placed shape box), with its jointed children
// walked below it; a body that misses is skipped with its children.
void qv_Physics_ForEachBodyInBox(const qvBox& box, qvBodyInBoxCallBack callBack, void* user);
// The bodies (roots and jointed children) whose placed shape box meets the box: the count, and the
// list's head in *head.
int qv_Physics_ListBodiesInBox(const qvBox& box, QV::Lump** head);
// The bodies whose world box, and whose shape box in its own frame, come within the radius of the centre.
int qv_Physics_ListBodiesInSphere(const qvV3& centre, float radius, QV::Lump** head);
// The same question as the cameras ask it: the bodies within the radius of the point.
inline int qv_Dynamics_BodiesNearPoint(const qvV3& point, float radius, QV::Lump** head) {
    return qv_Physics_ListBodiesInSphere(point, radius, head);
}
// The lump of the first body whose collision cache is valid and current and whose gathered box meets the
// placed box; null when none.
QV::Lump* qv_Physics_FindBodyInBox(const qvBox& box, const qvM34* placement);
// Marks not valid (to be gathered again) the cache of every body whose valid, current cache meets the
// placed box.
void qv_Physics_WakeBodiesInBounds(const qvBox& box, const qvM34* placement);

// The next body of a pre-order walk over a jointed tree: first child, else next sibling, else the next
// sibling of the nearest ancestor that has one; null at the end of the tree (a root has no siblings).
qvPhysicsObject* qv_Physics_NextInTree(const qvPhysicsObject* body);

// ---- Scene lumps -------------------------------------------------------------------------------------

// The lumps of the tree within the radius of the centre, chained newest first: the count. Lumps with a
// body, and everything below them, are never taken; a lump with its own octree answers through the
// lumps filed in it; a pool-bound lump is measured by its entry's template shape, any other by its
// model's box.
int qv_Lump_FindInSphere(QV::Lump* root, const qvV3& centre, float radius, QV::Lump** head);

// ---- Bodies and shapes --------------------------------------------------------------------------------

// The body's world box from its shape box and world matrix (no margin), and the same for every jointed
// child.
void qv_Physics_ComputeShapeBounds(qvPhysicsObject* body);
// Unlinks the form from the lump body's shape and derives the shape's box again.
void qv_Physics_RemoveForm(qvForm* form, QV::Lump* lump);
// Appends the form to the shape of a body with a collision cache and keeps it when the grown shape,
// at the lump's placement, touches nothing of the cache's scene (the body is then a ghost for a step,
// kQvStateGhost); otherwise takes it out again. True when kept.
bool qv_Physics_TryAddForm(QV::Lump* lump, qvForm* form);
// Casts a ray `distance` straight down from the body's world centre of mass against its collision
// cache's faces, else the scene tree of its cache root (front faces, then either side). On a
// hit: the hit (may be null; lump, face or -1, material, normal, plane and corners), the point and true;
// false without a cache or a hit.
bool qv_Physics_ProbeBelow(QV::LumpRayHit* hit, QV::Lump* lump, float distance, qvV3* point);
// Both locks (kQvStateFixed) are set in the lump body's state word.
bool qv_Physics_HasFixedFlags(const QV::Lump* lump);
// Each body of the subtree ignores its own collision groups.
void qv_Physics_DisableSelfCollisionInTree(QV::Lump* root);
// Tells the force handler of each weak world joint of the subtree (not below a lump with a body) that
// it failed.
void qv_Joint_FailWorldJointsInTree(QV::Lump* root);

// Files the lump's octree item again, or takes it out of its octree (nothing without one).
void qv_Lump_RefileOctree(QV::Lump* lump);
void qv_Lump_UnfileOctree(QV::Lump* lump);

// min + t (max - min) per axis.
qvV3 qv_Box_PointAt(const qvBox& box, float tx, float ty, float tz);

// Whether the lump's dynamics object counts as solid: a lump without a body is, unless it is pool-bound
// to a type whose template has a body (which then answers); a body is when both its flags 0x4000 and
// 0x8000 are set.
bool qv_Lump_IsSolid(const QV::Lump* lump);
