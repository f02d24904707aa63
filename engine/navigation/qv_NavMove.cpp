// qv_Nav_Move: tracing a horizontal move across the triangles of a navigation map, crossing the edges the
// edge lists describe and stopping at precipices and bars.
#include "engine/content/lump/qv_Lump.h"
#include "engine/navigation/qv_NavEdgeNodes.h"
#include "engine/navigation/qv_NavFetch.h"
#include "engine/navigation/qv_NavMap.h"
#include "engine/navigation/qv_NavQuery.h"
#include "engine/navigation/qv_NavSweep.h"
#include "engine/system/diag/qv_Assert.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// Small pushes past an edge, so that the next test sees the point on the far side.
constexpr float kEntryStretch = 1.001f;
constexpr float kCrossingStretch = 1.0001f;
// How far a start beside the triangle is pulled toward its centroid.
constexpr float kCentroidPull = 0.01f;

qvV3 Add(const qvV3& a, const qvV3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
qvV3 Sub(const qvV3& a, const qvV3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
qvV3 Scale(const qvV3& a, float f) { return {a.x * f, a.y * f, a.z * f}; }

// The place a trace has reached. On the triangle it starts from, it reads the caller's own lists (a copy
// that nothing changes while the trace runs); on every later triangle, its edge nodes are made from the
// triangle's codes as they are tested, and its obstacle references are kept in an array of the thread's
// (a trace never runs inside another). Moving on so takes no pool node and no lock.
struct TracePlace {
    std::int32_t region = -1, face = -1, triangle = -1;
    // The corners of the triangle the place is on: the caller's own on the start triangle (nothing changes
    // them while the trace runs), the face's world corners or the place's array after.
    const qvV3* corners = nullptr;
    qvV3 vertices[3];
    // The caller's lists while on the start triangle, null after.
    const qvNavEdge* list = nullptr;
    const qvNavObstacleRef* references = nullptr;
    // After: the triangle the nodes are made from, with the indices it was fetched by.
    const qvNavRegion* regionRecord = nullptr;
    const qvNavTriangle* record = nullptr;
    std::int32_t recordRegion = -1, recordFace = -1;
    std::vector<const qvNavObstacle*> obstacles;
    // The records of the face the place is on (looked up once per face, not at every crossing: most
    // crossings stay on one face, and the look-up is a long chain of dependent loads).
    qvNavTriangleFetch faceRecords;
    std::int32_t recordsRegion = -1, recordsFace = -1;
    // What the face's triangles are read from, when its source has a model (taken with the records): the
    // face's world corners while they stand for the source, the mesh through the matrix otherwise.
    const qvV3* faceCorners = nullptr;
    qv_navfetch::MeshView mesh;

    void Resolve(const qvNavMap* map) {
        faceRecords = {};
        qv_navfetch::Resolve(map, region, face, &faceRecords);
        recordsRegion = region;
        recordsFace = face;
        faceCorners = faceRecords.face ? qv_navfetch::CurrentCorners(*faceRecords.face, faceRecords) : nullptr;
        // The view is only read without corners: with them it is left as it was, unread.
        if (!faceCorners) {
            mesh = faceRecords.model ? qv_navfetch::ViewOf(faceRecords.model, faceRecords.lump->worldMatrix)
                                     : qv_navfetch::MeshView{};
        }
    }

    void Start(const qvNavMap* map, const qvNavPosition& p) {
        region = p.region;
        face = p.face;
        triangle = p.triangle;
        corners = p.vertices;
        list = p.edges;
        references = p.obstacles;
        record = nullptr;
        Resolve(map);
    }

    // On to the target triangle, as a refresh that keeps the plane takes a position there: its vertices,
    // nodes and obstacle references. A triangle the map does not have leaves all but the indices as they
    // were. The face's source lump goes to lump (null for a face the map does not have).
    void MoveTo(const qvNavMap* map, std::int32_t toRegion, std::int32_t toFace, std::int32_t toTriangle, QV::Lump** lump) {
        region = toRegion;
        face = toFace;
        triangle = toTriangle;
        if (region != recordsRegion || face != recordsFace) Resolve(map);
        *lump = faceRecords.lump;
        const qvNavFace* f = faceRecords.face;
        if (!f) return;
        const qvV3* at = vertices;
        const qvNavTriangle* t = faceCorners ? qv_navfetch::TriangleOfCorners(*f, faceCorners, triangle, &at)
                                             : qv_navfetch::FetchOfView(*f, mesh, triangle, vertices);
        if (!t) return;
        corners = at;
        list = nullptr;
        references = nullptr;
        regionRecord = faceRecords.region;
        record = t;
        recordRegion = region;
        recordFace = face;
        obstacles.clear();
        if (f->obstacles) qv_Nav_AppendTriangleObstacles(*f, region, face, corners, obstacles);
    }

    bool SweepObstacles(const qvV3& start, const qvV3& displacement, float radius, qvNavMoveInfo* info, int detailMode) {
        if (!record) {
            // Still the caller's references: the sweep reads them as the caller's position holds them.
            qvNavPosition view{};
            view.obstacles = const_cast<qvNavObstacleRef*>(references);
            return qv_Nav_SweepObstacles(start, displacement, &view, radius, info, detailMode);
        }
        if (obstacles.empty()) return false;
        return qv_Nav_SweepObstacleArray(start, displacement, obstacles.data(), obstacles.size(), radius, info, detailMode);
    }
};

thread_local TracePlace t_tracePlace;

float Side(const qvV3& a, const qvV3& b, const qvV3& p) { return (b.x - a.x) * (p.z - a.z) - (b.z - a.z) * (p.x - a.x); }

// Outside the edge a-b: on the side opposite c.
bool OutsideEdge(const qvV3& a, const qvV3& b, const qvV3& c, const qvV3& p) { return Side(a, b, p) * Side(a, b, c) < 0.0f; }

// The closest point of the triangle to p in XZ (see the header of the move).
qvV3 ClosestPoint(const qvV3 v[3], const qvV3& p) {
    bool outside[3];
    int count = 0;
    for (int i = 0; i < 3; ++i) {
        outside[i] = OutsideEdge(v[i], v[(i + 1) % 3], v[(i + 2) % 3], p);
        count += outside[i] ? 1 : 0;
    }
    if (count == 0) return p;
    if (count >= 2) {
        // The vertex shared by two edges the point lies outside of: edge i ends at vertex i + 1.
        for (int i = 0; i < 3; ++i) {
            if (outside[i] && outside[(i + 1) % 3]) return v[(i + 1) % 3];
        }
        return p;
    }
    for (int i = 0; i < 3; ++i) {
        if (!outside[i]) continue;
        const qvV3& a = v[i];
        const qvV3& b = v[(i + 1) % 3];
        const float ex = b.x - a.x, ez = b.z - a.z;
        const float length = ex * ex + ez * ez;
        if (length == 0.0f) return {a.x, p.y, a.z};
        const float u = ((p.x - a.x) * ex + (p.z - a.z) * ez) / length;
        return {a.x + u * ex, p.y, a.z + u * ez};
    }
    return p;
}

enum class Entry { kInside, kLeaves, kMisses, kEnters };

// The segment start + [0, 1] * D against the triangle (XZ).
Entry ClassifySegment(const qvV3 v[3], const qvV3& start, const qvV3& d, float* entry) {
    float t[3];
    bool anyOutside = false;
    for (int i = 0; i < 3; ++i) {
        bool outside = false;
        t[i] = qv_Nav_SegmentCrossesEdge(start, d, v[i], v[(i + 1) % 3], v[(i + 2) % 3], &outside);
        anyOutside = anyOutside || outside;
    }
    if (!anyOutside) return Entry::kInside;
    if (t[0] >= 1.0f || t[1] >= 1.0f || t[2] >= 1.0f) return Entry::kLeaves;
    const float largest = std::max({t[0], t[1], t[2]});
    if (largest < 0.0f) return Entry::kMisses;
    *entry = largest;
    return Entry::kEnters;
}

// Where the segment S + s * D crosses the segment from e0 to e1 (a node's start and end): s, or a negative
// value when it does not.
float CrossSegment(const qvV3& e0, const qvV3& e1, const qvV3& s, const qvV3& d) {
    const float denominator = (e0.z - e1.z) * d.x - (e0.x - e1.x) * d.z;
    if (denominator == 0.0f) return -1.0f;  // parallel
    const float w = ((e1.x - s.x) * d.z - (e1.z - s.z) * d.x) / denominator;
    if (!(w >= 0.0f && w <= 1.0f)) return -1.0f;
    const qvV3 x = {e1.x + w * (e0.x - e1.x), 0.0f, e1.z + w * (e0.z - e1.z)};
    const float along = std::fabs(d.z) < std::fabs(d.x) ? (x.x - s.x) / d.x : (x.z - s.z) / d.z;
    if (!(along >= 0.0f && along <= 1.0f)) return -1.0f;
    return along;
}

bool TargetsItself(std::int32_t region, std::int32_t face, std::int32_t triangle, const TracePlace& p) {
    return region == p.region && face == p.face && triangle == p.triangle;
}

// The triangle a straight trace just left, whose edge it cannot cross again.
struct LeftTriangle {
    std::int32_t region = -1, face = -1, triangle = -1;
    bool Targeted(std::int32_t toRegion, std::int32_t toFace, std::int32_t toTriangle) const {
        return triangle >= 0 && toRegion == region && toFace == face && toTriangle == triangle;
    }
};

// The first edge node of the place, in list order, that neither leads back into the place itself nor into
// the triangle just left and that the segment start + [0, 1] * d crosses: true, the node and its crossing
// parameter written. A shared edge's node is made only once the segment proves to cross it.
bool FindCrossing(const TracePlace& p, const LeftTriangle& left, const qvV3& start, const qvV3& d, qvNavEdge* crossing,
                  float* s) {
    const auto test = [&](const qvNavEdge& node) {
        if (TargetsItself(node.targetRegion, node.targetFace, node.targetTriangle, p) ||
            left.Targeted(node.targetRegion, node.targetFace, node.targetTriangle)) {
            return true;
        }
        const float at = CrossSegment(node.start, node.end, start, d);
        if (at < 0.0f) return true;
        if (&node != crossing) *crossing = node;
        *s = at;
        return false;  // found: stop
    };
    if (!p.record) {
        for (const qvNavEdge* e = p.list; e; e = e->next) {
            if (!test(*e)) return true;
        }
        return false;
    }
    // The nodes are made in the crossing's own record: the one found is then already in place.
    const auto slot = [crossing] { return crossing; };
    const qvV3* v = p.corners;
    // A shared edge leads to a triangle of the record's own face: whether that is the place's face, and
    // the left triangle's, is asked once for all three edges, leaving one index test per edge.
    const bool onOwnFace = (p.recordRegion == p.region) & (p.recordFace == p.face);
    const bool leftOwnFace = (left.triangle >= 0) & (left.region == p.recordRegion) & (left.face == p.recordFace);
    for (int i = 0; i < 3; ++i) {
        const std::uint32_t code = p.record->edges[i];
        const qvV3& a = v[i];
        const qvV3& b = v[i == 2 ? 0 : i + 1];
        if (code < kQvNavEdge_PrecipiceBase) {
            const auto to = static_cast<std::int32_t>(code);
            if ((onOwnFace & (to == p.triangle)) | (leftOwnFace & (to == left.triangle))) continue;
            const float at = CrossSegment(a, b, start, d);
            if (at < 0.0f) continue;
            qv_Nav_EmitEdgeNodesOf(*p.regionRecord, p.recordRegion, p.recordFace, code, a, b, slot,
                                   [](const qvNavEdge&) { return false; });
            *s = at;
            return true;
        }
        if (!qv_Nav_EmitEdgeNodesOf(*p.regionRecord, p.recordRegion, p.recordFace, code, a, b, slot, test)) return true;
    }
    return false;
}

// Steps 6 of a move: the sweeps over the caller's position.
int TestObstacles(int r, const qvNavPosition* position, float radius, const qvV3& start, const qvV3& displacement,
                  const QV::Lump* excludeBody, qvNavMoveInfo* info, int detailMode) {
    if (qv_Nav_SweepObstacles(start, displacement, position, radius, info, detailMode)) return kQvNavMove_Obstacle;
    if (qv_Nav_SweepBodies(start, displacement, radius, excludeBody, info)) return kQvNavMove_Body;
    return r;
}

// Step 4: the walk over the triangles on a copy of the position. r on return.
int Trace(const qvNavMap* map, const qvNavPosition* position, float radius, const qvV3& initialStart,
          const qvV3& initialDisplacement, qvNavMoveResult* result, qvNavMoveInfo* info, int detailMode) {
    // Most moves end in the triangle they start from: that costs one test, and no copy of the place.
    {
        const qvV3* v = position->vertices;
        if (qv_Nav_PointInTriangleXZ(v[0], v[1], v[2], Add(initialStart, initialDisplacement))) return kQvNavMove_Stayed;
    }
    TracePlace& current = t_tracePlace;
    current.Start(map, *position);
    const std::uint32_t avoidMask = position->avoidMask;
    qvV3 start = initialStart;
    qvV3 d = initialDisplacement;
    int r = kQvNavMove_Stayed;
    int crossings = 0;
    // The 1.0001 stretch past a crossed edge is relative to the remaining move: far from the origin it can
    // be below a float's resolution and leave the start on the edge just crossed, where the edge back to
    // the triangle left reads as crossed at s = 0 and the trace would swing between the two until it gives
    // up. A straight segment meets the edge's line once, so that edge is not taken again until the trace
    // bends (the closest-point pull below).
    LeftTriangle left;
    // The end was tested against the start triangle above.
    bool endTested = true;
    while (r < kQvNavMove_Precipice) {
        const qvV3 end = Add(start, d);
        const qvV3* v = current.corners;
        if (!endTested && qv_Nav_PointInTriangleXZ(v[0], v[1], v[2], end)) break;
        endTested = false;
        if (!qv_Nav_PointInTriangleXZ(v[0], v[1], v[2], start)) {
            float t = 0.0f;
            const Entry entry = ClassifySegment(v, start, d, &t);
            if (entry == Entry::kLeaves) break;
            if (entry == Entry::kEnters) {
                const float m = std::min(1.0f, t * kEntryStretch);
                start = Add(start, Scale(d, m * kEntryStretch));
                d = Scale(d, 1.0f - m);
            } else if (entry == Entry::kMisses) {
                const qvV3 closest = ClosestPoint(v, start);
                const qvV3 centroid = {(v[0].x + v[1].x + v[2].x) / 3.0f, (v[0].y + v[1].y + v[2].y) / 3.0f,
                                       (v[0].z + v[1].z + v[2].z) / 3.0f};
                start = Add(Scale(closest, 1.0f - kCentroidPull), Scale(centroid, kCentroidPull));
                d = Sub(end, start);
                left = {};
            }
        }
        ++crossings;
        qvNavEdge crossing;
        float s = -1.0f;
        if (!FindCrossing(current, left, start, d, &crossing, &s)) return kQvNavMove_Bar;
        const qvNavEdge* crossed = &crossing;
        if (result) {
            result->region = crossed->targetRegion;
            result->face = crossed->targetFace;
            result->triangle = crossed->targetTriangle;
        }
        if (info) {
            info->direction = qv_Nav_EdgeVector(crossed->end, crossed->start);
            info->direction.Normalise();
        }
        switch (crossed->type) {
        case QV_NAV_JOIN_SAME_REGION:
            r = std::max(r, static_cast<int>(kQvNavMove_SameRegion));
            break;
        case QV_NAV_JOIN_NEW_REGION:
            r = std::max(r, static_cast<int>(kQvNavMove_NewRegion));
            if ((qv_Nav_GetRegionFlags(map, crossed->targetRegion) & avoidMask) != 0 &&
                crossed->targetRegion != current.region) {
                r = kQvNavMove_Avoided;
            }
            break;
        case QV_NAV_JOIN_PRECIPICE:
            r = kQvNavMove_Precipice;
            break;
        default:
            r = kQvNavMove_Bar;
            break;
        }
        if (crossed->type == QV_NAV_JOIN_SAME_REGION || crossed->type == QV_NAV_JOIN_NEW_REGION) {
            s *= kCrossingStretch;
            start = Add(start, Scale(d, s));
            d = Scale(d, 1.0f - s);
            const qvNavEdge& target = crossing;
            left = {current.region, current.face, current.triangle};
            QV::Lump* lump = nullptr;
            current.MoveTo(map, target.targetRegion, target.targetFace, target.targetTriangle, &lump);
            if (result) result->sourceLump = lump;
            if (current.SweepObstacles(initialStart, initialDisplacement, radius, info, detailMode)) {
                r = kQvNavMove_Obstacle;
            }
        } else if (result) {
            result->region = current.region;
            result->face = current.face;
            result->triangle = current.triangle;
            result->sourceLump = qv_Nav_GetFaceLump(map, current.region, current.face);
        }
        if (crossings >= kQvNavMaxCrossings && r < kQvNavMove_Precipice) return kQvNavMove_Failed;
    }
    return r;
}

}  // namespace

int qv_Nav_Move(const qvNavMap* map, qvNavPosition* position, float radius, const qvV3& start, const qvV3& displacement,
                bool testObstacles, qvNavMoveResult* result, const QV::Lump* excludeBody, qvNavMoveInfo* info,
                int detailMode) {
    if (!map) return kQvNavMove_Failed;
    if (result) *result = {position->region, position->face, position->triangle, position->sourceLump};
    if (info) {
        info->velocity = {0.0f, 0.0f, 0.0f};
        info->body = nullptr;
    }
    int r = kQvNavMove_Stayed;
    if (!position->valid) {
        if (!qv_Nav_PlacePosition(position, map, start, displacement, result)) return kQvNavMove_NotPlaced;
    } else if (displacement.x != 0.0f || displacement.z != 0.0f) {
        r = Trace(map, position, radius, start, displacement, result, info, detailMode);
        if (r >= kQvNavMove_NewRegion || r < kQvNavMove_Stayed) return r;
    }
    if (testObstacles) r = TestObstacles(r, position, radius, start, displacement, excludeBody, info, detailMode);
    return r;
}

int qv_Nav_MoveIfNeeded(const qvNavMap* map, qvNavPosition* position, float radius, const qvV3& start,
                        const qvV3& displacement, bool testObstacles, qvNavMoveResult* result,
                        const QV::Lump* excludeBody, qvNavMoveInfo* info, int detailMode) {
    QV_ASSERT_MSG(position, "qv_Nav_MoveIfNeeded needs its position");
    if (position->valid && std::sqrt(displacement.x * displacement.x + displacement.z * displacement.z) < kQvNavMinMove) {
        return kQvNavMove_Stayed;
    }
    return qv_Nav_Move(map, position, radius, start, displacement, testObstacles, result, excludeBody, info, detailMode);
}
