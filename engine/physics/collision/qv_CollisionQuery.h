// Collision geometry queries: the static triangles of a lump hierarchy that lie in a placed box, gathered
// as faces into a face list (qv_DynFaceCaches.h), the collision vertices of its models, and the pool-bound
// lumps a body touches (woken through the dynamics pool).
//
// Every query works against one query box: a box in its own frame, the placement that puts that frame in
// the query frame (the frame the faces are written in, normally world space), its centre and the radius
// of its diagonal. With no box every test passes (the box is the whole of space, the radius the largest
// float). The box is the calling thread's own state, so gathers under the cache lock and queries of other
// threads never see each other's box.
//
// The hierarchy walk (qv_Lump_QueryBox), per lump:
//   - NO_RAY_CAST (0x800): the lump and its subtree take part in nothing;
//   - an own octree (HAS_OCTREE): the octree answers for the whole subtree (triangles, and the lumps filed
//     in it, which are woken or walked in turn);
//   - pool-bound with a body asked for: the lump is woken for the body when it is touched (or, with the
//     any-pool-lump marker, the query stops with 212);
//   - a model: its triangles that meet the box, clipped exactly against the box's six planes;
//   - then the children, each placed by its matrix (a WORLD_ABSOLUTE child by its own matrix alone).
// Faces pass the owner filter ((lump ownerType & mask) == value) and the material filter ((collision bits
// & mask) == value, never a material with the no-collision flag).
//
// Results: 0; -1 for a null root; 72 a model without a collision mesh; 211 the face list is full (the
// faces gathered so far stay); 212 a pool lump stopped an any-pool-lump query.
//
// Threads: any thread, one query per thread at a time; the octree's own rules apply to the trees met.
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/physics/collision/qv_DynFaceCaches.h"

#include <cstdint>

namespace QV {
class Lump;
class Model;
class Material;
}  // namespace QV
struct qvPhysicsObject;
struct qvShape;

// The body value that asks whether any matching pool lump lies in the box (the query stops with 212).
inline qvPhysicsObject* qv_CollisionQuery_AnyPoolLump() {
    return reinterpret_cast<qvPhysicsObject*>(~static_cast<std::uintptr_t>(0));
}

// Material flags read by the queries.
inline constexpr std::uint32_t kQvMaterial_NoCollision = 0x8000;
inline constexpr std::uint32_t kQvMaterial_Special = 0x40000;
// Lump flags read by the queries (QV::Lump's): no queries, own octree, absolute matrix; a mirrored lump
// turns its faces over.
inline constexpr std::uint32_t kQvQueryLump_Skip = 0x800;
inline constexpr std::uint32_t kQvQueryLump_Octree = 0x400000;
inline constexpr std::uint32_t kQvQueryLump_Absolute = 0x40000000;
inline constexpr std::uint32_t kQvQueryLump_Mirrored = 0x2;

// The query box state of the calling thread.
struct qvCollisionQueryBox {
    qvBox box;
    qvV3 centre;
    float radius;
    qvM34 placement;  // the box's frame into the query frame
    qvM34 inverse;
    bool bounded;     // false: no box (every box test passes)
    bool placed;      // false: placement and inverse are the identity
};

// Sets the calling thread's query box (null: no box) and placement (null: identity); the inverse comes
// from the engine's matrix inversion.
void qv_CollisionQuery_SetBox(const qvBox* box, const qvM34* placement);
const qvCollisionQueryBox& qv_CollisionQuery_GetBox();

// A test that may refuse pool lumps found by an any-pool-lump query (true: the lump counts). The calling
// thread's; null removes it. Without one every matching pool lump stops the query.
using qvPoolLumpTest = bool (*)(QV::Lump* lump, void* user);
void qv_CollisionQuery_SetLumpTest(qvPoolLumpTest test, void* user);
// The calling thread's test and its user data (null when none), so that a caller can put them back.
void qv_CollisionQuery_GetLumpTest(qvPoolLumpTest* test, void** user);

// The hierarchy walk (see above). matrix: the root's frame into the query frame (null: identity).
int qv_Lump_QueryBox(QV::Lump* root, qvFaceList* list, const qvM34* matrix, std::uint32_t ownerMask,
                     std::uint32_t ownerValue, std::uint32_t materialMask, std::uint32_t materialValue,
                     qvPhysicsObject* body, bool ordered);
// Sets the box, brackets a fill of the list around qv_Lump_QueryBox (root frame = query frame).
int qv_CollisionQuery_GatherFaces(const qvBox* box, QV::Lump* root, const qvM34* placement, qvFaceList* list,
                                  std::uint32_t ownerMask, std::uint32_t ownerValue, std::uint32_t materialMask,
                                  std::uint32_t materialValue, qvPhysicsObject* body, bool ordered);
// Sets the box, empties the list and collects the model vertices inside the box (positions in the root's
// frame); 1 when at least one was found.
int qv_CollisionQuery_GatherVertices(const qvBox* box, QV::Lump* root, const qvM34* placement, qvVertexList* list,
                                     std::uint32_t ownerMask, std::uint32_t ownerValue);
// The triangles of the lump's model that meet the query box, appended to the list. matrix: the lump's
// frame into the query frame (null: identity). 72 without a collision mesh, 211 when the list is full.
int qv_Model_GatherFaces(qvFaceList* list, QV::Lump* lump, const qvM34* matrix, std::uint32_t materialMask,
                         std::uint32_t materialValue, QV::Material* defaultMaterial);

// A convex polygon (up to 9 points) clipped to coordinate >= bound (Min) or <= bound (Max) on an axis;
// count in and out.
inline constexpr int kQvPolygonMaxPoints = 9;
void qv_Polygon_ClipMin(qvV3* polygon, int* count, float bound, int axis);
void qv_Polygon_ClipMax(qvV3* polygon, int* count, float bound, int axis);
// The triangle clipped by the box's six planes (min x, max x, min y, max y, min z, max z) keeps at least
// three points.
bool qv_Triangle_SurvivesBoxClip(const qvV3& a, const qvV3& b, const qvV3& c, const qvBox& box);

// Some collision triangle of the hierarchy (placed by matrix, null: identity) meets some face of the list.
bool qv_Lump_IntersectsFaceList(QV::Lump* lump, const qvFaceList* list, const qvM34* matrix);
// A triangle and a face meet: the triangle crosses the face's plane along a segment that the face's edge
// planes leave something of.
bool qv_Triangle_MeetsFace(const qvV3* triangle, const qvFace& face);

// Wakes, for each lump of the chain (listNext) that is pool-bound and has no body, the pool entry when
// some cache of the chain (next) reaches it: the cache's gather height within its vertical reach of the
// lump's height range and its gather box, placed in the world, overlapping the lump's world box.
void qv_Dynamics_WakeLumpsInCaches(QV::Lump* lumps, qvDynCache* caches);

// Whether the shape placed by the placement touches the static geometry of the hierarchy: its box grown by
// the margin is queried (at most 500 faces, in the thread's scratch memory) and each form tested against
// the faces found, grown by the margin. Installed as the lump code's hook by qv_CollisionQuery_InstallLumpHooks.
inline constexpr int kQvShapeQueryFaces = 500;
bool qv_Lump_ShapeTouchesHierarchy(QV::Lump* lump, const qvShape* shape, const qvM34& placement, float margin);
void qv_CollisionQuery_InstallLumpHooks();

// The face order of ordered gathers: by triangle within one lump; else faces of owned lumps before those of
// unowned ones, then by the lumps' recorded ids, their names, the triangle and the vertices' coordinates,
// so that the order is the same in every process that loads the same world (no address decides it).
bool qv_FaceKey_Less(const qvFace& a, const qvFace& b);
