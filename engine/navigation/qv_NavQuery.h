// Run-time queries of a navigation map: the triangle under a point, an agent's place kept on the map, and
// horizontal moves traced across triangles, faces and regions while honouring the joins, asking the
// sweeps (qv_NavSweep.h) whether obstacles or bodies are in the way.
//
// Every test is made in the horizontal XZ plane; heights only choose between overlapping triangles (the
// one whose mean height is nearest the point wins, ties keep the first found).
//
// Cost: searches reject faces by their bounds before touching triangles, and triangle vertices are fetched
// from the source models on demand. A position caches its triangle, plane, edges and obstacles, so a move
// that stays inside one triangle costs one point-in-triangle test; edge and obstacle reference nodes come
// from the engine-wide pools, so moves allocate nothing from the general heap. A refresh rebuilds a
// position's lists on the nodes the position already holds (only a longer list takes more from a pool,
// only a shorter one gives some back), and a move traces on a place of its own whose lists are arrays
// kept per thread: a crossing takes no pool node and no lock.
//
// Threads: queries run on the caller's thread (the game thread and the pedestrian jobs). The best height
// offset that searches share is per thread, so searches on two threads do not disturb each other.
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/navigation/qv_NavNodes.h"

#include <cstdint>
#include <vector>

namespace QV {
class Lump;
class Model;
}  // namespace QV
struct qvNavFace;
struct qvNavMap;
struct qvNavRegion;
struct qvNavTriangle;

// qv_Nav_Move's results.
inline constexpr int kQvNavMove_NotPlaced = -2;   // not valid and the end point is not on the map
inline constexpr int kQvNavMove_Failed = -1;      // no map, or no settling within kQvNavMaxCrossings
inline constexpr int kQvNavMove_Stayed = 0;
inline constexpr int kQvNavMove_SameRegion = 1;
inline constexpr int kQvNavMove_NewRegion = 2;
inline constexpr int kQvNavMove_Avoided = 3;      // into a region whose flags meet the avoid mask
inline constexpr int kQvNavMove_Precipice = 4;
inline constexpr int kQvNavMove_Obstacle = 5;
inline constexpr int kQvNavMove_Body = 6;
inline constexpr int kQvNavMove_Bar = 7;          // also: end point outside and no edge crossed
inline constexpr int kQvNavMaxCrossings = 20;
// qv_Nav_MoveIfNeeded's shortest horizontal displacement of a valid position.
inline constexpr float kQvNavMinMove = 0.001f;
// The best height offset a search starts from.
inline constexpr float kQvNavNoHeightOffset = 100000.0f;

// qv_Nav_Locate's answers.
inline constexpr int kQvNavLocate_SameTriangle = 0;
inline constexpr int kQvNavLocate_SameRegion = 1;
inline constexpr int kQvNavLocate_OtherRegion = 2;
inline constexpr int kQvNavLocate_NotFound = 3;

// ---- Triangles and searches --------------------------------------------------------------------------------

// The triangle, its three world-space vertices written (each pointer may be null); null when an index is
// outside its array or its source has no model triangle of that number.
const qvNavTriangle* qv_Nav_GetTriangle(const qvNavMap* map, int region, int face, int triangle, qvV3* v0, qvV3* v1,
                                        qvV3* v2);
// The source lump of a face, null when the map has no such face.
QV::Lump* qv_Nav_GetFaceLump(const qvNavMap* map, int region, int face);
// Whether the point lies in the triangle (XZ); the height offset (mean height minus the point's) and the
// triangle's direction are written when the triangle exists.
bool qv_Nav_TestTriangle(const qvNavMap* map, int region, int face, int triangle, const qvV3& point,
                         float* outHeightOffset, float* outDirection);
// The face's triangle that holds the point and is nearer in height than the best so far (which it then
// becomes); only when the point lies within the face's XZ bounds.
bool qv_Nav_SearchFace(const qvNavMap* map, int region, int face, const qvV3& point, int* outTriangle,
                       float* outDirection);
// The same over every face of the region whose XZ bounds hold the point.
bool qv_Nav_SearchRegion(const qvNavMap* map, int region, const qvV3& point, int* outFace, int* outTriangle,
                         float* outDirection);
// The best height offset of the calling thread's searches, and its reset to kQvNavNoHeightOffset.
float qv_Nav_GetLastHeightOffset();
void qv_Nav_ResetHeightOffset();
// Where the point lies: kQvNavLocate_*. The hints are copied to the outputs first; every output may be null.
int qv_Nav_Locate(const qvV3& point, const qvNavMap* map, int hintRegion, int hintFace, int hintTriangle,
                  int* outRegion, int* outFace, int* outTriangle, QV::Lump** outLump, float* outDirection);

// ---- Positions ------------------------------------------------------------------------------------------------

// Not valid, indices -1, empty lists, direction -1, avoid mask 0.
void qv_Nav_InitPosition(qvNavPosition* position);
// Locates point + displacement from the position's hints; on success the position takes the place, is
// marked valid and refreshed, and the result (may be null) names it.
bool qv_Nav_PlacePosition(qvNavPosition* position, const qvNavMap* map, const qvV3& point, const qvV3& displacement,
                          qvNavMoveResult* result);
// Kinds 1 and 2 take (region, face, triangle) from indices and refresh; other kinds do nothing.
void qv_Nav_SetPosition(qvNavPosition* position, const qvNavMap* map, const std::int32_t indices[3], int kind);
// Fetches the position's triangle, its plane (unless keepPlane), its edge list and its obstacle references:
// the number of references, 0 when the triangle does not exist.
int qv_Nav_RefreshPosition(qvNavPosition* position, const qvNavMap* map, bool keepPlane);
// Every field; the destination's lists are released and it gets its own copies of the source's.
void qv_Nav_CopyPosition(qvNavPosition* destination, const qvNavPosition* source);
// Gives every edge node and obstacle reference back to the pools.
void qv_Nav_ReleasePosition(qvNavPosition* position);
// Clears the valid flag only.
void qv_Nav_InvalidatePosition(qvNavPosition* position);
// What one look-up of a triangle found: the records of its region, face and triangle (each null when the
// map has none), and the face's source lump whenever the face exists.
struct qvNavTriangleFetch {
    const qvNavRegion* region = nullptr;
    const qvNavFace* face = nullptr;
    const qvNavTriangle* triangle = nullptr;
    QV::Lump* lump = nullptr;
    const QV::Model* model = nullptr;  // the lump's model, when it has one
};
// qv_Nav_GetTriangle with every record it passed on the way: true, and the world vertices written, when the
// triangle exists (the vertices are untouched otherwise).
bool qv_Nav_FetchTriangle(const qvNavMap* map, int region, int face, int triangle, qvV3 vertices[3],
                          qvNavTriangleFetch* fetch);
// The records of a face (its region, face, lump and model; the triangle is left null) without fetching a
// triangle: false when the map has no such face.
bool qv_Nav_ResolveFace(const qvNavMap* map, int region, int face, qvNavTriangleFetch* fetch);
// Another triangle of the face a fetch or a resolve found, without looking the face's records up again: as
// qv_Nav_FetchTriangle with that region and face, while nothing has changed the map or its lumps since (a
// trace crossing from triangle to triangle of one face). The fetch's triangle is set, or null when the
// triangle does not exist.
bool qv_Nav_FetchTriangleOfFace(qvNavTriangleFetch* fetch, int triangle, qvV3 vertices[3]);
// The face's obstacles that overlap the triangle (given by its world vertices), appended to out newest
// first as a refreshed position lists its references, and counted in the obstacle statistics as a refresh
// counts them: their number.
int qv_Nav_AppendTriangleObstacles(const qvNavFace& face, int region, int faceIndex, const qvV3 vertices[3],
                                   std::vector<const qvNavObstacle*>& out);

// ---- Moves ----------------------------------------------------------------------------------------------------

// Traces the horizontal move start + displacement from the position (kQvNavMove_*). The caller's position
// changes only when it was not valid (it is placed). info may be null; excludeBody is ignored by the body
// sweep; detailMode 0 makes the obstacle sweep report nothing.
int qv_Nav_Move(const qvNavMap* map, qvNavPosition* position, float radius, const qvV3& start, const qvV3& displacement,
                bool testObstacles, qvNavMoveResult* result, const QV::Lump* excludeBody, qvNavMoveInfo* info,
                int detailMode);
// 0 at once for a valid position and a horizontal displacement shorter than kQvNavMinMove; else qv_Nav_Move.
int qv_Nav_MoveIfNeeded(const qvNavMap* map, qvNavPosition* position, float radius, const qvV3& start,
                        const qvV3& displacement, bool testObstacles, qvNavMoveResult* result,
                        const QV::Lump* excludeBody, qvNavMoveInfo* info, int detailMode);

// ---- Heights ----------------------------------------------------------------------------------------------

float qv_Nav_GetHeightOnPosition(const qvNavPosition* position, const qvV3& point);
// 0 when the triangle does not exist; the unit normal is written when asked.
float qv_Nav_GetHeightOnTriangle(const qvV3& point, const qvNavMap* map, int region, int face, int triangle,
                                 qvV3* outNormal);
// The highest vertex Y (0 when the triangle does not exist).
float qv_Nav_GetTopOfPosition(const qvNavPosition* position);
float qv_Nav_GetTopOfTriangle(const qvNavMap* map, int region, int face, int triangle);

// ---- Plane geometry (XZ) ------------------------------------------------------------------------------------

// The Y at the point's X and Z on the plane through vertex0 spanned by the edges (vertex0.y for a plane
// that is vertical in XZ).
float qv_Nav_GetHeightOnPlane(const qvV3& edge1, const qvV3& vertex0, const qvV3& edge2, const qvV3& point);
// Inside when c01 * c12 >= 0 and c20 * c12 > 0: a point on the line v1-v2 is outside, one on v0-v1 may be
// inside.
// In line: every move and search asks it first.
inline bool qv_Nav_PointInTriangleXZ(const qvV3& v0, const qvV3& v1, const qvV3& v2, const qvV3& point) {
    const auto cross = [&point](const qvV3& a, const qvV3& b) { return (b.x - a.x) * (point.z - a.z) - (b.z - a.z) * (point.x - a.x); };
    const float c01 = cross(v0, v1), c12 = cross(v1, v2), c20 = cross(v2, v0);
    // Both signs tested before one branch: whether a moving point is still inside is as good as random.
    return (c01 * c12 >= 0.0f) & (c20 * c12 > 0.0f);
}
// p and q lie strictly on opposite sides of the line a-b.
bool qv_Nav_OppositeSides(const qvV3& a, const qvV3& b, const qvV3& p, const qvV3& q);
// The boxes overlap in X and Z (touching counts).
bool qv_Nav_BoxesOverlapXZ(const qvBox& box1, const qvBox& box2);
// One edge (a-b, third vertex c) of the segment-against-triangle test: the parameter along the
// displacement at which the line through start meets the edge's line, when start lies outside the edge
// or on its line and the meeting point lies on the edge; -1 otherwise (also for a parallel line).
float qv_Nav_SegmentCrossesEdge(const qvV3& start, const qvV3& displacement, const qvV3& a, const qvV3& b, const qvV3& c,
                                bool* startOutside);
qvV3 qv_Nav_EdgeVector(const qvV3& a, const qvV3& b);
// The box touches the triangle in XZ: a vertex in the box, an edge across the box's outline, or the box
// corner (min X, max Z) strictly inside the triangle (not tested for a triangle of no area in XZ).
bool qv_Nav_BoxTouchesTriangleXZ(const qvBox& box, const qvV3& v0, const qvV3& v1, const qvV3& v2);
