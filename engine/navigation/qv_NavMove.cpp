// qv_Nav_Move: tracing a horizontal move across the triangles of a navigation map, crossing the edges the
// edge lists describe and stopping at precipices and bars.
#include "engine/content/lump/qv_Lump.h"
#include "engine/navigation/qv_NavMap.h"
#include "engine/navigation/qv_NavQuery.h"
#include "engine/navigation/qv_NavSweep.h"

#include <algorithm>
#include <cmath>

namespace {

// Small pushes past an edge, so that the next test sees the point on the far side.
constexpr float kEntryStretch = 1.001f;
constexpr float kCrossingStretch = 1.0001f;
// How far a start beside the triangle is pulled toward its centroid.
constexpr float kCentroidPull = 0.01f;

qvV3 Add(const qvV3& a, const qvV3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
qvV3 Sub(const qvV3& a, const qvV3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
qvV3 Scale(const qvV3& a, float f) { return {a.x * f, a.y * f, a.z * f}; }

// A position whose lists are released when it goes.
struct ScratchPosition {
    qvNavPosition p;
    ScratchPosition() { qv_Nav_InitPosition(&p); }
    ~ScratchPosition() { qv_Nav_ReleasePosition(&p); }
    ScratchPosition(const ScratchPosition&) = delete;
    ScratchPosition& operator=(const ScratchPosition&) = delete;
};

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

// Where the segment S + s * D crosses the node's segment: s, or a negative value when it does not.
float CrossNode(const qvNavEdge& node, const qvV3& s, const qvV3& d) {
    const qvV3& e0 = node.start;
    const qvV3& e1 = node.end;
    const float denominator = (e0.z - e1.z) * d.x - (e0.x - e1.x) * d.z;
    if (denominator == 0.0f) return -1.0f;  // parallel
    const float w = ((e1.x - s.x) * d.z - (e1.z - s.z) * d.x) / denominator;
    if (!(w >= 0.0f && w <= 1.0f)) return -1.0f;
    const qvV3 x = {e1.x + w * (e0.x - e1.x), 0.0f, e1.z + w * (e0.z - e1.z)};
    const float along = std::fabs(d.z) < std::fabs(d.x) ? (x.x - s.x) / d.x : (x.z - s.z) / d.z;
    if (!(along >= 0.0f && along <= 1.0f)) return -1.0f;
    return along;
}

bool TargetsItself(const qvNavEdge& node, const qvNavPosition& p) {
    return node.targetRegion == p.region && node.targetFace == p.face && node.targetTriangle == p.triangle;
}

// The triangle a straight trace just left, whose edge it cannot cross again.
struct LeftTriangle {
    std::int32_t region = -1, face = -1, triangle = -1;
    bool Targeted(const qvNavEdge& node) const {
        return triangle >= 0 && node.targetRegion == region && node.targetFace == face && node.targetTriangle == triangle;
    }
};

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
    ScratchPosition scratch;
    qvNavPosition& current = scratch.p;
    qv_Nav_CopyPosition(&current, position);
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
    while (r < kQvNavMove_Precipice) {
        const qvV3 end = Add(start, d);
        const qvV3* v = current.vertices;
        if (qv_Nav_PointInTriangleXZ(v[0], v[1], v[2], end)) break;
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
        const qvNavEdge* crossed = nullptr;
        float s = -1.0f;
        for (const qvNavEdge* node = current.edges; node; node = node->next) {
            if (TargetsItself(*node, current) || left.Targeted(*node)) continue;
            s = CrossNode(*node, start, d);
            if (s >= 0.0f) {
                crossed = node;
                break;
            }
        }
        if (!crossed) return kQvNavMove_Bar;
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
            if ((qv_Nav_GetRegionFlags(map, crossed->targetRegion) & current.avoidMask) != 0 &&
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
            const qvNavEdge target = *crossed;  // the list is rebuilt below
            left = {current.region, current.face, current.triangle};
            if (result) result->sourceLump = qv_Nav_GetFaceLump(map, target.targetRegion, target.targetFace);
            current.region = target.targetRegion;
            current.face = target.targetFace;
            current.triangle = target.targetTriangle;
            qv_Nav_RefreshPosition(&current, map, true);
            if (qv_Nav_SweepObstacles(initialStart, initialDisplacement, &current, radius, info, detailMode)) {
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
    if (position->valid && std::sqrt(displacement.x * displacement.x + displacement.z * displacement.z) < kQvNavMinMove) {
        return kQvNavMove_Stayed;
    }
    return qv_Nav_Move(map, position, radius, start, displacement, testObstacles, result, excludeBody, info, detailMode);
}
