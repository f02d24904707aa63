// Navigation map queries: triangles, searches, locating, positions and their edge and obstacle lists,
// heights and the plane geometry.
#include "engine/navigation/qv_NavQuery.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/navigation/qv_NavEdgeNodes.h"
#include "engine/navigation/qv_NavFetch.h"
#include "engine/navigation/qv_NavMap.h"
#include "engine/navigation/qv_NavState.h"
#include "engine/system/diag/qv_Error.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/diag/qv_Assert.h"

#include <algorithm>
#include <cmath>

namespace {

using namespace qv_navfetch;

// Below this XZ determinant a triangle has no usable area for barycentric tests.
constexpr float kFlatDeterminant = 1.1920929e-7f;

// The best height offset of the searches on this thread.
thread_local float t_bestHeightOffset = kQvNavNoHeightOffset;

// Twice the signed XZ area of a, b, p; the sign tells the side of the line a-b and zero means on
// it. With a (0, 0), b (2, 0), the point (1, 3) gives 6 and (1, -3) gives -6.
float Cross(const qvV3& a, const qvV3& b, const qvV3& p) { return (b.x - a.x) * (p.z - a.z) - (b.z - a.z) * (p.x - a.x); }

bool WithinXZ(const qvV3& min, const qvV3& max, const qvV3& p) {
    return p.x >= min.x && p.x <= max.x && p.z >= min.z && p.z <= max.z;
}

// Pool 0 means no pool and is treated like an exhausted one: the error is recorded and null
// returned. No constructor runs on the block, so the caller has to fill the fields.
template <typename Node>
Node* TakeNode(int pool) {
    void* block = pool ? qv_MemPool_Alloc(pool, 0) : nullptr;
    if (!block) {
        qv_Error_Set(kQvNavPoolError);
        return nullptr;
    }
    return static_cast<Node*>(block);
}

// The nodes of a list being rebuilt: its old nodes are handed out again, in order, before a new one is
// taken from the pool, and those left over go back to the pool when the recycler goes. A refresh whose new
// list is as long as the old (a triangle's three edges, most often) so touches neither the pool nor its
// lock, nor even the navigation's record to find the pool.
template <typename Node>
class NodeRecycler {
public:
    NodeRecycler(Node* spare, int qvNavState::*pool) : m_spare(spare), m_pool(pool) {}
    ~NodeRecycler() {
        if (!m_spare) return;
        const int pool = qv_NavState_Get().*m_pool;
        for (Node* node = m_spare; node;) {
            // The link is read before the node goes back, since a freed node may no longer be
            // read.
            Node* next = node->next;
            qv_MemPool_Free(pool, node);
            node = next;
        }
    }
    // A copy would hold the same spare nodes, and both destructors would free them.
    NodeRecycler(const NodeRecycler&) = delete;
    NodeRecycler& operator=(const NodeRecycler&) = delete;

    Node* Take() {
        if (Node* node = m_spare) {
            // The node handed out still has its old contents, next included, so the taker has to
            // link it anew.
            m_spare = node->next;
            return node;
        }
        return TakeNode<Node>(qv_NavState_Get().*m_pool);
    }

private:
    Node* m_spare;
    int qvNavState::*m_pool;
};

void ReleaseEdges(qvNavPosition* position) {
    // Nothing is taken from this recycler, so its destructor returns the entire list to the pool
    // at the end of the function. The position's pointer is cleared, which makes a second release
    // harmless.
    const NodeRecycler<qvNavEdge> release(position->edges, &qvNavState::edgePool);
    position->edges = nullptr;
}

void ReleaseObstacleRefs(qvNavPosition* position) {
    const NodeRecycler<qvNavObstacleRef> release(position->obstacles, &qvNavState::obstacleRefPool);
    position->obstacles = nullptr;
}

// The position's edge list made anew for its triangle, on the nodes it already holds where it can.
void BuildEdgeList(qvNavPosition* position, const qvNavRegion& region, const qvNavTriangle& triangle, const qvV3 v[3]) {
    // The recycler must get hold of the old list before the next line clears the position's
    // pointer, or those nodes would be lost to the pool.
    NodeRecycler<qvNavEdge> nodes(position->edges, &qvNavState::edgePool);
    position->edges = nullptr;
    // tail is the address of the pointer to fill next, first the list's head and then each node's
    // next, so the edges stay in the order they are emitted.
    qvNavEdge** tail = &position->edges;
    // A node the pool cannot supply is skipped: a shorter list (the pool recorded the error).
    qv_Nav_EmitEdgeNodes(
        region, position->region, position->face, triangle, v, [&] { return nodes.Take(); },
        [&](qvNavEdge& node) {
            *tail = &node;
            tail = &node.next;
            return true;
        });
}

// Calls take(obstacle) for each obstacle node of the face that has a lump and whose box overlaps the
// triangle in XZ, in the face's order, while take answers true.
template <typename Take>
void ForEachTouchingObstacle(const qvNavFace& face, const qvV3 v[3], Take&& take) {
    for (qvNavObstacle* o = face.obstacles; o; o = o->next) {
        if (!o->lump) continue;
        if (!qv_Nav_BoxTouchesTriangleXZ({o->boundsMin, o->boundsMax}, v[0], v[1], v[2])) continue;
        if (!take(o)) return;
    }
}

// The statistics of the largest obstacle reference count.
void NoteObstacleCount(int count, int region, int face) {
    if (count == 0) return;  // never above the largest
    qvNavState& state = qv_NavState_Get();
    // The comparison is strict, so on equal counts the region and face that reached the number
    // first stay recorded.
    if (count > state.largestObstacleRefs) {
        state.largestObstacleRefs = count;
        state.largestObstacleRegion = region;
        state.largestObstacleFace = face;
    }
}

// The position's obstacle references made anew (each pushed at the head), on the nodes it already holds
// where it can; their number.
int CollectObstacles(qvNavPosition* position, const qvNavFace& face) {
    // Leaves early only when both lists are empty. A position that still holds references goes on
    // even if the new face has no obstacles, so that the recycler frees them.
    if (!position->obstacles && !face.obstacles) return 0;
    NodeRecycler<qvNavObstacleRef> nodes(position->obstacles, &qvNavState::obstacleRefPool);
    position->obstacles = nullptr;
    int count = 0;
    ForEachTouchingObstacle(face, position->vertices, [&](qvNavObstacle* o) {
        qvNavObstacleRef* ref = nodes.Take();
        // Answering false ends the walk over the face. The references gathered so far stay linked,
        // and count matches them.
        if (!ref) return false;
        ref->obstacle = o;
        // Pushing at the head reverses the face's order: obstacles A, B, C are listed as C, B, A.
        // qv_Nav_AppendTriangleObstacles yields the same order. The obstacle nodes themselves
        // still belong to the face.
        ref->next = position->obstacles;
        position->obstacles = ref;
        ++count;
        return true;
    });
    NoteObstacleCount(count, position->region, position->face);
    return count;
}

// Two closed segments in XZ meet (touching counts).
bool SegmentsMeetXZ(const qvV3& p0, const qvV3& p1, const qvV3& q0, const qvV3& q1) {
    // d1 and d2 place p's ends about the line q, d3 and d4 place q's ends about p. For (0, 0)-(2,
    // 2) and (0, 2)-(2, 0) they are -4, 4, 4, -4: both pairs differ in sign, so the segments
    // cross.
    const float d1 = Cross(q0, q1, p0), d2 = Cross(q0, q1, p1), d3 = Cross(p0, p1, q0), d4 = Cross(p0, p1, q1);
    if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0))) return true;
    // A range test only, which proves that p lies on the segment once a zero cross product has put
    // it on the line.
    const auto onSegment = [](const qvV3& a, const qvV3& b, const qvV3& p) {
        return p.x >= std::min(a.x, b.x) && p.x <= std::max(a.x, b.x) && p.z >= std::min(a.z, b.z) && p.z <= std::max(a.z, b.z);
    };
    // Catches what the strict signs above miss: an end lying on the other segment, and segments
    // along one line that overlap.
    return (d1 == 0 && onSegment(q0, q1, p0)) || (d2 == 0 && onSegment(q0, q1, p1)) || (d3 == 0 && onSegment(p0, p1, q0)) ||
           (d4 == 0 && onSegment(p0, p1, q1));
}

}  // namespace

// ---- Triangles and searches --------------------------------------------------------------------------------

const qvNavTriangle* qv_Nav_GetTriangle(const qvNavMap* map, int region, int face, int triangle, qvV3* v0, qvV3* v1,
                                        qvV3* v2) {
    qvV3 v[3];
    qvNavTriangleFetch what;
    const qvNavTriangle* t = Fetch(map, region, face, triangle, v, &what);
    if (!t) return nullptr;
    qvV3* const out[3] = {v0, v1, v2};
    for (int k = 0; k < 3; ++k) {
        // Each output may be null when the caller has no use for that corner. On a failed fetch
        // none of them is written.
        if (out[k]) *out[k] = v[k];
    }
    return t;
}

QV::Lump* qv_Nav_GetFaceLump(const qvNavMap* map, int region, int face) {
    const qvNavFace* f = FaceAt(map, region, face);
    // A face whose source index is out of range gives null, just as a face that does not exist.
    if (!f || f->sourceIndex >= map->sources.size()) return nullptr;
    return map->sources[f->sourceIndex].lump;
}

bool qv_Nav_TestTriangle(const qvNavMap* map, int region, int face, int triangle, const qvV3& point,
                         float* outHeightOffset, float* outDirection) {
    qvV3 v[3];
    const qvNavTriangle* t = qv_Nav_GetTriangle(map, region, face, triangle, &v[0], &v[1], &v[2]);
    if (!t) return false;
    // The offset is the triangle's mean height less the point's: a mean of 12 over a point at 10
    // gives 2, and a triangle below gives a negative value. Both outputs are written even when the
    // point turns out to lie outside.
    if (outHeightOffset) *outHeightOffset = (v[0].y + v[1].y + v[2].y) / 3.0f - point.y;
    if (outDirection) *outDirection = t->direction;
    return qv_Nav_PointInTriangleXZ(v[0], v[1], v[2], point);
}

bool qv_Nav_SearchFace(const qvNavMap* map, int region, int face, const qvV3& point, int* outTriangle,
                       float* outDirection) {
    const qvNavFace* f = FaceAt(map, region, face);
    // A point outside the face's XZ box cannot lie in one of its triangles, so the loop is spared.
    if (!f || !WithinXZ(f->boundsMin, f->boundsMax, point)) return false;
    bool found = false;
    const int count = static_cast<int>(f->triangles.size());
    for (int t = 0; t < count; ++t) {
        float offset = 0.0f, direction = kQvNavNoDirection;
        if (!qv_Nav_TestTriangle(map, region, face, t, point, &offset, &direction)) continue;
        // The best offset is kept per thread and outlives this call, so a face succeeds only by
        // beating what earlier faces reached. From a fresh start, offsets 3, -1, 1 select the
        // second triangle: 1 is no nearer than -1. The negated form also skips an offset that is
        // not a number.
        if (!(std::fabs(offset) < std::fabs(t_bestHeightOffset))) continue;
        t_bestHeightOffset = offset;
        if (outTriangle) *outTriangle = t;
        if (outDirection) *outDirection = direction;
        found = true;
    }
    return found;
}

// False also means that the point lies in the region's triangles but none is nearer in height than
// the best already held. Call qv_Nav_ResetHeightOffset before a search that should stand on its
// own.
bool qv_Nav_SearchRegion(const qvNavMap* map, int region, const qvV3& point, int* outFace, int* outTriangle,
                         float* outDirection) {
    const qvNavRegion* r = RegionAt(map, region);
    if (!r) return false;
    bool found = false;
    const int count = static_cast<int>(r->faces.size());
    for (int f = 0; f < count; ++f) {
        // outTriangle and outDirection are written only by a face that improves the best, and
        // outFace follows on the same condition, so the outputs belong together.
        if (qv_Nav_SearchFace(map, region, f, point, outTriangle, outDirection)) {
            if (outFace) *outFace = f;
            found = true;
        }
    }
    return found;
}

// Signed like the offset of qv_Nav_TestTriangle, and belongs to the searches of the calling
// thread.
float qv_Nav_GetLastHeightOffset() { return t_bestHeightOffset; }

void qv_Nav_ResetHeightOffset() { t_bestHeightOffset = kQvNavNoHeightOffset; }

int qv_Nav_Locate(const qvV3& point, const qvNavMap* map, int hintRegion, int hintFace, int hintTriangle,
                  int* outRegion, int* outFace, int* outTriangle, QV::Lump** outLump, float* outDirection) {
    // The answers start as the hints, so a failed search hands the same indices back.
    int region = hintRegion, face = hintFace, triangle = hintTriangle;
    QV::Lump* lump = nullptr;
    float direction = kQvNavNoDirection;
    bool haveDirection = false;  // the direction out is written only once a triangle gave one
    const auto write = [&](int answer) {
        if (outRegion) *outRegion = region;
        if (outFace) *outFace = face;
        if (outTriangle) *outTriangle = triangle;
        if (outLump) *outLump = lump;
        if (outDirection && haveDirection) *outDirection = direction;
        return answer;
    };
    if (!map) return write(kQvNavLocate_NotFound);
    // The searches below share one best offset, so what an earlier query left must go first. An
    // answer from the hinted triangle never sets it, and qv_Nav_GetLastHeightOffset then returns
    // the reset value.
    qv_Nav_ResetHeightOffset();
    if (hintRegion >= 0 && hintFace >= 0 && hintTriangle >= 0) lump = qv_Nav_GetFaceLump(map, hintRegion, hintFace);
    if (hintTriangle >= 0) {
        qvV3 v[3];
        if (const qvNavTriangle* t = qv_Nav_GetTriangle(map, hintRegion, hintFace, hintTriangle, &v[0], &v[1], &v[2])) {
            direction = t->direction;
            haveDirection = true;
            // The hinted triangle is accepted on XZ alone, with no look at height. Where floors
            // lie above each other, an agent stays on its own as long as it is over its triangle.
            if (qv_Nav_PointInTriangleXZ(v[0], v[1], v[2], point)) return write(kQvNavLocate_SameTriangle);
        }
    }
    // A failed search writes nothing, so triangle and direction still hold the hint's values for
    // the steps that follow.
    if (hintRegion >= 0 && hintFace >= 0 && qv_Nav_SearchFace(map, hintRegion, hintFace, point, &triangle, &direction)) {
        haveDirection = true;
        lump = qv_Nav_GetFaceLump(map, hintRegion, hintFace);
        return write(kQvNavLocate_SameRegion);
    }
    if (hintRegion >= 0 && qv_Nav_SearchRegion(map, hintRegion, point, &face, &triangle, &direction)) {
        haveDirection = true;
        lump = qv_Nav_GetFaceLump(map, hintRegion, face);
        return write(kQvNavLocate_SameRegion);
    }
    // This scan does not stop at the first hit, since a later region may be nearer in height.
    bool found = false;
    const int count = static_cast<int>(map->regions.size());
    for (int r = 0; r < count; ++r) {
        if (r == hintRegion) continue;
        // Candidates go into copies and are taken over only on success. Because the best offset
        // carries over, each success is nearer than the one before: offsets 5, -1 and 3 in regions
        // 2, 4 and 6 end with region 4.
        int f = face, t = triangle;
        float d = direction;
        if (!qv_Nav_SearchRegion(map, r, point, &f, &t, &d)) continue;
        region = r;
        face = f;
        triangle = t;
        direction = d;
        haveDirection = true;
        lump = qv_Nav_GetFaceLump(map, r, f);
        found = true;
    }
    return write(found ? kQvNavLocate_OtherRegion : kQvNavLocate_NotFound);
}

// ---- Positions ------------------------------------------------------------------------------------------------

void qv_Nav_InitPosition(qvNavPosition* position) {
    // The lists are overwritten and not released, so this is for a new position or one already
    // released. The indices become -1 because 0 names a real region, face and triangle.
    QV_ASSERT_MSG(position, "a position to work on");
    *position = {};
    position->region = position->face = position->triangle = -1;
    position->direction = kQvNavNoDirection;
}

bool qv_Nav_PlacePosition(qvNavPosition* position, const qvNavMap* map, const qvV3& point, const qvV3& displacement,
                          qvNavMoveResult* result) {
    QV_ASSERT_MSG(position, "qv_Nav_PlacePosition needs its position");
    const qvV3 at = {point.x + displacement.x, point.y + displacement.y, point.z + displacement.z};
    // The position's own indices serve as the hints. Locals receive the answer, so when nothing is
    // found the position is left exactly as it was, its valid mark included.
    int region = position->region, face = position->face, triangle = position->triangle;
    QV::Lump* lump = nullptr;
    float direction = position->direction;
    if (qv_Nav_Locate(at, map, region, face, triangle, &region, &face, &triangle, &lump, &direction) ==
        kQvNavLocate_NotFound) {
        return false;
    }
    position->region = region;
    position->face = face;
    position->triangle = triangle;
    position->valid = 1;
    // The refresh reads the indices stored just above and also sets sourceLump, which the result
    // takes from the position.
    qv_Nav_RefreshPosition(position, map, false);
    if (result) *result = {region, face, triangle, position->sourceLump};
    return true;
}

void qv_Nav_SetPosition(qvNavPosition* position, const qvNavMap* map, const std::int32_t indices[3], int kind) {
    QV_ASSERT_MSG(position && indices, "a position and the indices that place it");
    // Any other kind leaves the position untouched. The valid mark is not changed for kinds 1 and
    // 2 either.
    if (kind != 1 && kind != 2) return;
    position->region = indices[0];
    position->face = indices[1];
    position->triangle = indices[2];
    qv_Nav_RefreshPosition(position, map, false);
}

int qv_Nav_RefreshPosition(qvNavPosition* position, const qvNavMap* map, bool keepPlane) {
    QV_ASSERT_MSG(position, "a position to work on");
    // The corners are worked on where they are fetched to, not read back from the position as they are
    // stored there: a refresh follows every crossing.
    qvV3 v[3];
    qvNavTriangleFetch what;
    const qvNavTriangle* t = Fetch(map, position->region, position->face, position->triangle, v, &what);
    // 0 means either that the triangle could not be fetched, with everything but the indices still
    // from the earlier one, or that no obstacle touches it.
    if (!t) return 0;
    for (int k = 0; k < 3; ++k) position->vertices[k] = v[k];
    position->direction = t->direction;
    position->sourceLump = what.lump;
    // With keepPlane the edge vectors, normal and mean height stay from before, while the corners,
    // direction, lump and both lists follow the new triangle.
    if (!keepPlane) {
        const qvV3 a = qv_Nav_EdgeVector(v[0], v[1]);
        const qvV3 b = qv_Nav_EdgeVector(v[0], v[2]);
        position->edge1 = a;
        position->edge2 = b;
        // The cross product of edge1 and edge2, so the winding decides whether it points up: edges
        // (0, 0, 1) and (1, 0, 0) give (0, 1, 0), and swapped they give (0, -1, 0).
        qvV3 normal = {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
        position->normal = normal.Normalise();
        position->meanHeight = (v[0].y + v[1].y + v[2].y) / 3.0f;
    }
    BuildEdgeList(position, *what.region, *t, v);
    // Must come after the corners are stored, since the overlap test reads them from the position.
    return CollectObstacles(position, *what.face);
}

void qv_Nav_CopyPosition(qvNavPosition* destination, const qvNavPosition* source) {
    QV_ASSERT_MSG(destination && source, "a position to copy and one to copy it into");
    // Copying onto itself would hand out the nodes of the very list being read.
    if (destination == source) return;
    // The destination's own nodes carry the copies first; only a longer list takes more from the pools.
    NodeRecycler<qvNavEdge> edgeNodes(destination->edges, &qvNavState::edgePool);
    // Both recyclers must take the destination's lists before the assignment below replaces the
    // pointers.
    NodeRecycler<qvNavObstacleRef> refNodes(destination->obstacles, &qvNavState::obstacleRefPool);
    *destination = *source;
    // The assignment brought over the source's list pointers. They are dropped here, or two
    // positions would own and later free the same nodes.
    destination->edges = nullptr;
    destination->obstacles = nullptr;
    qvNavEdge** edgeTail = &destination->edges;
    for (const qvNavEdge* e = source->edges; e; e = e->next) {
        qvNavEdge* copy = edgeNodes.Take();
        // When the pool runs dry the copy ends early but remains a properly closed list.
        if (!copy) break;
        *copy = *e;
        // The copied link leads into the source's list and has to be cut before the next node is
        // attached.
        copy->next = nullptr;
        *edgeTail = copy;
        edgeTail = &copy->next;
    }
    qvNavObstacleRef** refTail = &destination->obstacles;
    // Only the references are duplicated; the obstacle nodes they point at stay shared with the
    // face.
    for (const qvNavObstacleRef* r = source->obstacles; r; r = r->next) {
        qvNavObstacleRef* copy = refNodes.Take();
        if (!copy) break;
        *copy = {r->obstacle, nullptr};
        *refTail = copy;
        refTail = &copy->next;
    }
}

void qv_Nav_ReleasePosition(qvNavPosition* position) {
    QV_ASSERT_MSG(position, "a position to work on");
    // The indices and plane values survive, so the position can be refreshed again afterwards.
    ReleaseEdges(position);
    ReleaseObstacleRefs(position);
}

// Clears the mark alone. The indices stay and still serve qv_Nav_PlacePosition as hints, and the
// lists still have to be released.
void qv_Nav_InvalidatePosition(qvNavPosition* position) { position->valid = 0; }

bool qv_Nav_FetchTriangle(const qvNavMap* map, int region, int face, int triangle, qvV3 vertices[3],
                          qvNavTriangleFetch* fetch) {
    QV_ASSERT_MSG(fetch, "qv_Nav_FetchTriangle needs its fetch");
    *fetch = {};
    return Fetch(map, region, face, triangle, vertices, fetch) != nullptr;
}

// Paired with qv_Nav_FetchTriangleOfFace: resolve the face once, then fetch its triangles one
// after another from the same record without looking the face up again.
bool qv_Nav_ResolveFace(const qvNavMap* map, int region, int face, qvNavTriangleFetch* fetch) {
    QV_ASSERT_MSG(fetch, "a fetch record for the answer");
    *fetch = {};
    return Resolve(map, region, face, fetch) != nullptr;
}

bool qv_Nav_FetchTriangleOfFace(qvNavTriangleFetch* fetch, int triangle, qvV3 vertices[3]) {
    QV_ASSERT_MSG(fetch, "a fetch record to fill");
    // A record without a face gives false. The triangle field is overwritten each time, so a
    // failed fetch does not leave the previous triangle in it.
    fetch->triangle = fetch->face ? FetchOfFace(*fetch->face, *fetch, triangle, vertices) : nullptr;
    return fetch->triangle != nullptr;
}

int qv_Nav_AppendTriangleObstacles(const qvNavFace& face, int region, int faceIndex, const qvV3 vertices[3],
                                   std::vector<const qvNavObstacle*>& out) {
    if (!face.obstacles) return 0;
    // out may already hold obstacles of other triangles. Remembering where this call's part begins
    // lets the reversal and the count leave those alone.
    const std::size_t first = out.size();
    ForEachTouchingObstacle(face, vertices, [&](const qvNavObstacle* o) {
        out.push_back(o);
        return true;
    });
    // A reference list has its newest first.
    std::reverse(out.begin() + static_cast<std::ptrdiff_t>(first), out.end());
    const int count = static_cast<int>(out.size() - first);
    NoteObstacleCount(count, region, faceIndex);
    return count;
}

// ---- Heights ----------------------------------------------------------------------------------------------

float qv_Nav_GetHeightOnPosition(const qvNavPosition* position, const qvV3& point) {
    QV_ASSERT_MSG(position, "a position to work on");
    // Uses the stored edges and first corner, so the map is not needed.
    return qv_Nav_GetHeightOnPlane(position->edge1, position->vertices[0], position->edge2, point);
}

float qv_Nav_GetHeightOnTriangle(const qvV3& point, const qvNavMap* map, int region, int face, int triangle,
                                 qvV3* outNormal) {
    qvV3 v[3];
    // 0 is also a possible height, so the return value does not tell a missing triangle apart.
    // outNormal stays unwritten in that case.
    if (!qv_Nav_GetTriangle(map, region, face, triangle, &v[0], &v[1], &v[2])) return 0.0f;
    const qvV3 e1 = qv_Nav_EdgeVector(v[0], v[1]);
    const qvV3 e2 = qv_Nav_EdgeVector(v[0], v[2]);
    if (outNormal) {
        *outNormal = {e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x};
        outNormal->Normalise();
    }
    return qv_Nav_GetHeightOnPlane(e1, v[0], e2, point);
}

// The highest corner, not the height under a given point.
float qv_Nav_GetTopOfPosition(const qvNavPosition* position) {
    QV_ASSERT_MSG(position, "a position to work on");
    return std::max({position->vertices[0].y, position->vertices[1].y, position->vertices[2].y});
}

float qv_Nav_GetTopOfTriangle(const qvNavMap* map, int region, int face, int triangle) {
    qvV3 v[3];
    if (!qv_Nav_GetTriangle(map, region, face, triangle, &v[0], &v[1], &v[2])) return 0.0f;
    return std::max({v[0].y, v[1].y, v[2].y});
}

// ---- Plane geometry ------------------------------------------------------------------------------------------

float qv_Nav_GetHeightOnPlane(const qvV3& edge1, const qvV3& vertex0, const qvV3& edge2, const qvV3& point) {
    const float dx = point.x - vertex0.x, dz = point.z - vertex0.z;
    // Solves the XZ offset as s * edge1 + t * edge2. With vertex0 (0, 1, 0), edge1 (4, 2, 0),
    // edge2 (0, 0, 4) and a point at X 2, Z 1: det is 16, s 0.5, t 0.25, and the height 1 + 0.5 *
    // 2 = 2. Points outside the triangle get the height of its extended plane.
    const float det = edge1.x * edge2.z - edge1.z * edge2.x;
    if (det == 0.0f) return vertex0.y;  // a plane upright in XZ has no height to give
    const float s = (dx * edge2.z - dz * edge2.x) / det;
    const float t = (edge1.x * dz - edge1.z * dx) / det;
    return vertex0.y + s * edge1.y + t * edge2.y;
}

// A point exactly on the line makes the product zero, which does not count as opposite.
bool qv_Nav_OppositeSides(const qvV3& a, const qvV3& b, const qvV3& p, const qvV3& q) {
    return Cross(a, b, p) * Cross(a, b, q) < 0.0f;
}

// Boxes that merely share a border overlap, and Y is ignored.
bool qv_Nav_BoxesOverlapXZ(const qvBox& box1, const qvBox& box2) {
    return box1.min.x <= box2.max.x && box2.min.x <= box1.max.x && box1.min.z <= box2.max.z && box2.min.z <= box1.max.z;
}

float qv_Nav_SegmentCrossesEdge(const qvV3& start, const qvV3& displacement, const qvV3& a, const qvV3& b, const qvV3& c,
                                bool* startOutside) {
    const float side = Cross(a, b, start);
    const float third = Cross(a, b, c);
    // The third corner c marks the inner side. A start on the other side, or exactly on the edge's
    // line, counts as outside; one on the inner side gets -1 without a crossing being sought.
    const bool outside = side == 0.0f || side * third < 0.0f;
    if (startOutside) *startOutside = outside;
    if (!outside) return -1.0f;
    // start + t * D meets a + u * (b - a): solve in XZ.
    const float ex = b.x - a.x, ez = b.z - a.z;
    const float denominator = displacement.x * ez - displacement.z * ex;
    if (denominator == 0.0f) return -1.0f;  // parallel: no meeting point
    const float wx = a.x - start.x, wz = a.z - start.z;
    // With a (0, 0), b (4, 0), start (1, -1) and displacement (0, 2) in XZ, the denominator is -8,
    // t is -4 / -8 = 0.5 and u is -2 / -8 = 0.25. Both describe the point (1, 0).
    const float t = (wx * ez - wz * ex) / denominator;
    const float u = (wx * displacement.z - wz * displacement.x) / denominator;
    if (u < 0.0f || u > 1.0f) return -1.0f;
    // t is not limited to the move: above 1 the edge lies beyond the displacement, below 0 behind
    // the start. The caller has to check the range.
    return t;
}

qvV3 qv_Nav_EdgeVector(const qvV3& a, const qvV3& b) { return {b.x - a.x, b.y - a.y, b.z - a.z}; }

bool qv_Nav_BoxTouchesTriangleXZ(const qvBox& box, const qvV3& v0, const qvV3& v1, const qvV3& v2) {
    const qvV3 v[3] = {v0, v1, v2};
    for (const qvV3& p : v) {
        // One corner within the box settles it, which also covers a triangle lying wholly inside
        // the box.
        if (WithinXZ(box.min, box.max, p)) return true;
    }
    // The corners go round the box, so each one and the next, wrapping at the end, form a side.
    // Their Y is never read.
    const qvV3 corners[4] = {{box.min.x, 0, box.min.z}, {box.max.x, 0, box.min.z}, {box.max.x, 0, box.max.z}, {box.min.x, 0, box.max.z}};
    for (int i = 0; i < 3; ++i) {
        for (int k = 0; k < 4; ++k) {
            if (SegmentsMeetXZ(v[i], v[(i + 1) % 3], corners[k], corners[(k + 1) % 4])) return true;
        }
    }
    // The whole box inside the triangle: its corner (min X, max Z) strictly inside.
    const float ax = v1.x - v0.x, az = v1.z - v0.z, bx = v2.x - v0.x, bz = v2.z - v0.z;
    const float det = ax * bz - az * bx;
    // A triangle seen edge-on has no inside to hold the box; its contacts were already covered by
    // the tests above.
    if (std::fabs(det) < kFlatDeterminant) return false;
    const float px = box.min.x - v0.x, pz = box.max.z - v0.z;
    // With no sides meeting, the box is entirely in or entirely out, so one corner decides. For
    // the triangle (0, 0), (10, 0), (0, 10) and a box from 1 to 2 on both axes, the corner is (1,
    // 2), s is 0.1 and t is 0.2: inside.
    const float s = (px * bz - pz * bx) / det;
    const float t = (ax * pz - az * px) / det;
    return s > 0.0f && t > 0.0f && s + t < 1.0f;
}
