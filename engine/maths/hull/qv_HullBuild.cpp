// The incremental three-dimensional hull: starting tetrahedron, point insertion, compaction, and the
// vertex-limited variant.
//
// Insertion is transactional: every decision is made into working lists first and the block is written
// only when the whole step has succeeded and fits the capacities, so a failed insertion leaves the hull
// as it was (the plain build then empties it; the limited build passes the point over).
#include <cmath>
#include <cstring>

#include "engine/maths/geometry/qv_Box.h"
#include "engine/maths/hull/qv_HullInternal.h"
#include "engine/maths/geometry/qv_Plane.h"
#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/system/memory/qv_ScratchBuffer.h"

namespace qv_hull_internal {

namespace {

enum : std::int8_t { kBehind = 0, kSeeing = 1, kContaining = 2 };

// A new edge from a horizon vertex to the inserted point.
struct qvHullNewEdge {
    std::uint16_t vertex;
    std::uint16_t plane[2];
    std::uint8_t met;
};

// A face's edge as the face is about to be removed: the rim of the pyramid that the inserted point
// raises over it.
struct qvHullRimEdge {
    std::uint16_t plane;
    std::uint16_t a, b;
};

struct qvHullOutsideLists;

// The builder's view of the block and its working lists (all carved from one scratch buffer).
struct qvHullBuilder {
    qvPolyhedron* hull;
    qvV3* p;
    int total;  // candidate points on entry
    int k;      // hull vertices so far (slots 0 .. k − 1)
    int ne;
    int nf;
    int edgeCap;
    int planeCap;
    qvHullEdgePlanes* ep;

    std::int8_t* status;        // [plane_cap]
    std::uint16_t* remap;       // [plane_cap + edge_cap]
    qvPlane* newPlanes;        // [edge_cap]
    qvHullNewEdge* newEdges;   // [edge_cap]
    int* vertexNewEdge;       // [total]
    int* listed;                // [edge_cap]
    qvHullEdge* outEdges;      // [edge_cap]
    qvHullEdgePlanes* outEp;   // [edge_cap]

    qvHullOutsideLists* lists;  // the plain build's outside lists, kept up to date by each insertion; or null
};

// Outside lists: which candidates still to come an insertion can skip without classifying them against
// every face. They decide nothing themselves; they only know ahead of time what the classification would
// find, so the hull is exactly the one that classifying every candidate against every face builds.
//
// A candidate still to come is in one of three states:
//   listed     on the list of a face whose plane has it outside (n·p − d above both the plane margin and
//              the skip tolerance): the classification will not skip it, so it is inserted as usual;
//   inside     proven inside the hull with room to spare (`depth`): deep inside the first tetrahedron
//              or inside the pyramid of hull vertices that an insertion raised over its old face, or
//              above a removed face yet below every face raised round the new point; every later hull
//              holds the hull of now, so no later face can have it outside and the classification would
//              skip it;
//   unknown    neither proven: it is classified against every face when its turn comes, as before.
// When an insertion removes the faces that see the new point, their listed candidates are tried against
// the new faces (and the faces the new point lies in), then proven inside, or left unknown.
enum : std::int8_t { kHullUnknown = 0, kHullListed = 1, kHullInside = 2 };

struct qvHullOutsideLists {
    float tolerance;     // the skip tolerance of the build
    float depth;         // the room to spare a candidate proven inside must have
    std::int8_t* state;  // [total]
    int* next;           // [total]: the next candidate on the same face's list, or −1
    int* head;           // [plane_cap]: each face's first listed candidate, or −1
    int* newHead;       // [plane_cap]: the heads as they will be numbered after the insertion
    int* containing;     // [plane_cap]: the faces the new point lies in
    int* rimStart;      // [plane_cap + 1]: where each removed face's edges start in `rim`
    qvHullRimEdge* rim;  // [2 · edge_cap]: the edges of the faces that see the new point
    qvHullRimEdge* rimSorted;  // [2 · edge_cap]
    int rimCount;
};

// What the classification tests per face: the candidate is outside the plane by more than the plane
// margin and at least the skip tolerance (NaN is never outside).
inline bool qv_HullBuild_IsOutside(float w, float tolerance) { return w > kPlaneMargin && w >= tolerance; }

std::size_t qv_HullBuild_Round(std::size_t n) { return (n + 15) & ~static_cast<std::size_t>(15); }

// Carves the working lists (and an edge-plane table when the caller gave none) from scratch memory.
bool qv_HullBuild_Prepare(qvHullBuilder* b, QV::CScratchBuffer* work, bool need_table) {
    const std::size_t ec = static_cast<std::size_t>(b->edgeCap);
    const std::size_t pc = static_cast<std::size_t>(b->planeCap);
    const std::size_t tc = static_cast<std::size_t>(b->total);
    const std::size_t size = qv_HullBuild_Round(pc) + qv_HullBuild_Round(2 * (pc + ec)) +
                             qv_HullBuild_Round(sizeof(qvPlane) * ec) + qv_HullBuild_Round(sizeof(qvHullNewEdge) * ec) +
                             qv_HullBuild_Round(sizeof(int) * tc) + qv_HullBuild_Round(sizeof(int) * ec) +
                             qv_HullBuild_Round(sizeof(qvHullEdge) * ec) +
                             qv_HullBuild_Round(sizeof(qvHullEdgePlanes) * ec) * (need_table ? 2 : 1);
    *work = QV::CScratchBuffer(size);
    if (work->Data() == nullptr) {
        return false;
    }
    b->status = static_cast<std::int8_t*>(work->Take(qv_HullBuild_Round(pc)));
    b->remap = static_cast<std::uint16_t*>(work->Take(qv_HullBuild_Round(2 * (pc + ec))));
    b->newPlanes = static_cast<qvPlane*>(work->Take(qv_HullBuild_Round(sizeof(qvPlane) * ec)));
    b->newEdges = static_cast<qvHullNewEdge*>(work->Take(qv_HullBuild_Round(sizeof(qvHullNewEdge) * ec)));
    b->vertexNewEdge = static_cast<int*>(work->Take(qv_HullBuild_Round(sizeof(int) * tc)));
    b->listed = static_cast<int*>(work->Take(qv_HullBuild_Round(sizeof(int) * ec)));
    b->outEdges = static_cast<qvHullEdge*>(work->Take(qv_HullBuild_Round(sizeof(qvHullEdge) * ec)));
    b->outEp = static_cast<qvHullEdgePlanes*>(work->Take(qv_HullBuild_Round(sizeof(qvHullEdgePlanes) * ec)));
    if (need_table) {
        b->ep = static_cast<qvHullEdgePlanes*>(work->Take(qv_HullBuild_Round(sizeof(qvHullEdgePlanes) * ec)));
    }
    for (int i = 0; i < b->total; ++i) {
        b->vertexNewEdge[i] = -1;
    }
    return true;
}

void qv_HullBuild_Swap(qvV3* p, int i, int j) {
    const qvV3 t = p[i];
    p[i] = p[j];
    p[j] = t;
}

// Unit normal of (b − a) × (c − a); false when the cross product is too short to normalise.
bool qv_HullBuild_Normal(qvV3* out, const qvV3& a, const qvV3& b, const qvV3& c) {
    const qvV3 cross = qv_V3_CrossOf({b.x - a.x, b.y - a.y, b.z - a.z}, {c.x - a.x, c.y - a.y, c.z - a.z});
    const float len2 = qv_V3_Dot(cross, cross);
    if (!(len2 > 0.0f)) {
        return false;
    }
    qv_V3_ScaleTo(out, cross, 1.0f / std::sqrt(len2));
    return true;
}

void qv_HullBuild_NegatePlane(qvPlane* plane) {
    plane->n = {-plane->n.x, -plane->n.y, -plane->n.z};
    plane->d = -plane->d;
}

// Moves the points extreme along four spread directions to positions 0 to 3 (more than ten points).
void qv_HullBuild_ExtremeDirections(qvV3* p, int n) {
    static const qvV3 kDirections[4] = {
        {0.0f, 1.0f, 0.0f},
        {0.942809f, -0.33333f, 0.0f},
        {-0.471405f, -0.33333f, 0.816497f},
        {-0.471405f, -0.33333f, -0.816497f},
    };
    float best[4] = {-kQvFloatMax, -kQvFloatMax, -kQvFloatMax, -kQvFloatMax};
    int chosen[4] = {-1, -1, -1, -1};
    for (int i = 0; i < n; ++i) {
        int taken = -1;
        float taken_value = 0.0f;
        for (int k = 0; k < 4; ++k) {
            const float v = qv_V3_Dot(p[i], kDirections[k]);
            if (v > best[k] && (taken < 0 || v > taken_value)) {
                taken = k;
                taken_value = v;
            }
        }
        if (taken >= 0) {
            best[taken] = taken_value;
            chosen[taken] = i;
        }
    }
    for (int k = 0; k < 4; ++k) {
        if (chosen[k] < 0) {
            return;
        }
    }
    for (int k = 0; k < 4; ++k) {
        const int from = chosen[k];
        qv_HullBuild_Swap(p, k, from);
        for (int j = k + 1; j < 4; ++j) {
            if (chosen[j] == k) {
                chosen[j] = from;
            }
        }
    }
}

// The starting tetrahedron: 0 solid, 2 no non-degenerate triple, 3 all points within the simplex
// tolerance of the first triangle's plane, 8 when the blocks cannot hold four faces and six edges.
int qv_HullBuild_Tetrahedron(qvHullBuilder* b, float simplex_tolerance, bool extreme_directions) {
    qvV3* p = b->p;
    const int n = b->total;
    if (extreme_directions && n > 10) {
        qv_HullBuild_ExtremeDirections(p, n);
    }
    if (TriangleDegenerate(p[0], p[1], p[2])) {
        int found = -1;
        for (int i = 1; i + 2 < n; ++i) {
            if (!TriangleDegenerate(p[i], p[i + 1], p[i + 2])) {
                found = i;
                break;
            }
        }
        if (found < 0) {
            return QV_HULL_COLLINEAR;
        }
        qv_HullBuild_Swap(p, 0, found);
        qv_HullBuild_Swap(p, 1, found + 1);
        qv_HullBuild_Swap(p, 2, found + 2);
    }
    if (b->edgeCap < 6 || b->planeCap < 4) {
        return QV_HULL_INSERT_FAILED;
    }
    qvPlane* planes = b->hull->planes;
    qvHullEdge* edges = b->hull->edges;
    qvV3 normal;
    if (!qv_HullBuild_Normal(&normal, p[0], p[1], p[2])) {
        return QV_HULL_COLLINEAR;
    }
    qvPlane base = {normal, qv_V3_Dot(normal, p[0])};
    int apex = -1;
    for (int i = 3; i < n; ++i) {
        if (std::fabs(qv_Plane_SignedDistance(base, p[i])) > simplex_tolerance) {
            apex = i;
            break;
        }
    }
    if (apex < 0) {
        return QV_HULL_FLAT;
    }
    qv_HullBuild_Swap(p, 3, apex);
    if (!(qv_Plane_SignedDistance(base, p[3]) <= -kPlaneMargin)) {
        qv_HullBuild_NegatePlane(&base);
    }
    planes[0] = base;
    edges[0] = {0, 1};
    edges[1] = {1, 2};
    edges[2] = {0, 2};
    for (int j = 0; j < 3; ++j) {
        const int next = (j + 1) % 3;
        qvV3 side;
        if (!qv_HullBuild_Normal(&side, p[j], p[next], p[3])) {
            return QV_HULL_COLLINEAR;
        }
        planes[j + 1] = {side, qv_V3_Dot(side, p[3])};
        edges[3 + j] = {static_cast<std::uint16_t>(j), 3};
        b->ep[j] = {{0, static_cast<std::uint16_t>(j + 1)}};
        b->ep[3 + j] = {{static_cast<std::uint16_t>(j + 1), static_cast<std::uint16_t>((j + 2) % 3 + 1)}};
    }
    // Each side plane faces away from the base vertex it does not hold.
    for (int j = 0; j < 3; ++j) {
        const int opposite = (j + 2) % 3;
        if (!(qv_Plane_SignedDistance(planes[j + 1], p[opposite]) <= -kPlaneMargin)) {
            qv_HullBuild_NegatePlane(&planes[j + 1]);
        }
    }
    b->k = 4;
    b->ne = 6;
    b->nf = 4;
    return QV_HULL_SOLID;
}

// Classifies p against every plane; returns the number that see it and writes the containing count
// and the largest w.
int qv_HullBuild_Classify(qvHullBuilder* b, const qvV3& p, int* containing, int* last_containing, float* max_w,
                          float* contained_w) {
    int seeing = 0;
    *containing = 0;
    *max_w = -kQvFloatMax;
    const qvPlane* planes = b->hull->planes;
    for (int f = 0; f < b->nf; ++f) {
        const float w = qv_Plane_SignedDistance(planes[f], p);
        *max_w = w > *max_w ? w : *max_w;
        if (w > kPlaneMargin) {
            b->status[f] = kSeeing;
            ++seeing;
        } else if (std::fabs(w) < kPlaneMargin) {
            b->status[f] = kContaining;
            ++*containing;
            *last_containing = f;
            *contained_w = w;
        } else {
            b->status[f] = kBehind;
        }
    }
    return seeing;
}

// Step 3: where p lies on two planes but off their common edge's line, the planes are told apart by
// the sign of w alone.
bool qv_HullBuild_SplitContaining(qvHullBuilder* b, const qvV3& p) {
    const qvPlane* planes = b->hull->planes;
    for (int e = 0; e < b->ne; ++e) {
        const std::uint16_t pa = b->ep[e].plane[0], pb = b->ep[e].plane[1];
        if (pa == kQvHullPlaneUnset || pb == kQvHullPlaneUnset) {
            return false;
        }
        if (b->status[pa] != kContaining || b->status[pb] != kContaining) {
            continue;
        }
        const qvV3& a = b->p[b->hull->edges[e].a];
        const qvV3& c = b->p[b->hull->edges[e].b];
        const qvV3 sides[3] = {{c.x - a.x, c.y - a.y, c.z - a.z},
                               {p.x - a.x, p.y - a.y, p.z - a.z},
                               {p.x - c.x, p.y - c.y, p.z - c.z}};
        int longest = 0;
        float longest_len = qv_V3_Dot(sides[0], sides[0]);
        for (int s = 1; s < 3; ++s) {
            const float len = qv_V3_Dot(sides[s], sides[s]);
            if (len > longest_len) {
                longest_len = len;
                longest = s;
            }
        }
        if (!(longest_len > 0.0f)) {
            continue;
        }
        const qvV3& base = sides[longest];
        const qvV3& other = sides[longest == 0 ? 1 : 0];
        qvV3 perpendicular;
        qv_V3_RemoveComponentAnyLength(&perpendicular, other, base);
        if (qv_V3_Dot(perpendicular, perpendicular) >= kQvHullDegenerate) {
            b->status[pa] = qv_Plane_SignedDistance(planes[pa], p) > 0.0f ? kSeeing : kBehind;
            b->status[pb] = qv_Plane_SignedDistance(planes[pb], p) > 0.0f ? kSeeing : kBehind;
        }
    }
    return true;
}

// Records the new edge from vertex v to the new point on the given plane; false on a third meeting.
bool qv_HullBuild_MeetNewEdge(qvHullBuilder* b, int* count, int v, std::uint16_t plane) {
    int slot = b->vertexNewEdge[v];
    if (slot < 0) {
        if (*count >= b->edgeCap) {
            return false;
        }
        slot = (*count)++;
        b->vertexNewEdge[v] = slot;
        b->newEdges[slot] = {static_cast<std::uint16_t>(v), {plane, kQvHullPlaneUnset}, 1};
        return true;
    }
    qvHullNewEdge& edge = b->newEdges[slot];
    if (edge.met != 1) {
        return false;
    }
    edge.plane[1] = plane;
    edge.met = 2;
    return true;
}

// Puts candidate j on the list of face f (numbered as after the insertion).
void qv_HullBuild_ListOn(qvHullOutsideLists* lists, int* heads, int f, int j) {
    lists->state[j] = kHullListed;
    lists->next[j] = heads[f];
    heads[f] = j;
}

// Groups the rim edges by the removed face they belong to (counting sort over the old face numbers).
void qv_HullBuild_SortRim(qvHullOutsideLists* lists, int nf) {
    int* start = lists->rimStart;
    for (int f = 0; f <= nf; ++f) {
        start[f] = 0;
    }
    for (int r = 0; r < lists->rimCount; ++r) {
        ++start[lists->rim[r].plane + 1];
    }
    for (int f = 0; f < nf; ++f) {
        start[f + 1] += start[f];
    }
    for (int r = 0; r < lists->rimCount; ++r) {
        lists->rimSorted[start[lists->rim[r].plane]++] = lists->rim[r];
    }
    // start[f] now ends face f's run: shift back so that it starts it.
    for (int f = nf; f > 0; --f) {
        start[f] = start[f - 1];
    }
    start[0] = 0;
}

// The sides of the pyramid from apex over a removed face (its rim edges), each facing out of the
// pyramid; false when the pyramid is too flat to tell a side's inside from its outside.
bool qv_HullBuild_PyramidSides(const qvHullBuilder& b, const qvHullRimEdge* rim, int count, const qvV3& apex,
                               qvPlane* sides) {
    qvV3 centre = {0.0f, 0.0f, 0.0f};
    for (int r = 0; r < count; ++r) {
        qv_V3_Add(&centre, b.p[rim[r].a]);
        qv_V3_Add(&centre, b.p[rim[r].b]);
    }
    qv_V3_Scale(&centre, 0.5f / static_cast<float>(count));
    for (int r = 0; r < count; ++r) {
        qvV3 normal;
        if (!qv_HullBuild_Normal(&normal, b.p[rim[r].a], b.p[rim[r].b], apex)) {
            return false;
        }
        qvPlane side = {normal, qv_V3_Dot(normal, apex)};
        const float w = qv_Plane_SignedDistance(side, centre);
        if (std::fabs(w) < kPlaneMargin) {
            return false;
        }
        if (w > 0.0f) {
            qv_HullBuild_NegatePlane(&side);
        }
        sides[r] = side;
    }
    return true;
}

// Called by an insertion once it is decided (before the block is written): the candidates listed on the
// faces that see the new point p go to a new face that has them outside, or are proven inside, or
// become unknown. new_head receives every list numbered as after
// the insertion.
void qv_HullBuild_UpdateLists(qvHullBuilder* b, int idx, const qvV3& p, int new_planes) {
    qvHullOutsideLists* lists = b->lists;
    int* heads = lists->newHead;
    const int plane_count = b->nf;
    for (int f = 0; f < plane_count; ++f) {
        if (b->remap[f] != kQvHullPlaneUnset) {
            heads[b->remap[f]] = lists->head[f];
        }
    }
    for (int i = 0; i < new_planes; ++i) {
        heads[b->remap[b->nf + i]] = -1;
    }
    qv_HullBuild_SortRim(lists, plane_count);
    const qvPlane* planes = b->hull->planes;
    int containing = 0;
    for (int g = 0; g < plane_count; ++g) {
        if (b->status[g] == kContaining) {
            lists->containing[containing++] = g;
        }
    }
    for (int f = 0; f < plane_count; ++f) {
        if (b->status[f] != kSeeing || lists->head[f] < 0) {
            continue;
        }
        const qvHullRimEdge* rim = lists->rimSorted + lists->rimStart[f];
        const int rim_count = lists->rimStart[f + 1] - lists->rimStart[f];
        // The pyramid's sides go where the new planes will be written; they are built only when some
        // candidate needs them.
        qvPlane* sides = b->newPlanes + new_planes;
        int sides_state = -1;  // −1 not built, 0 unusable, 1 built
        for (int j = lists->head[f], next; j >= 0; j = next) {
            next = lists->next[j];
            if (j <= idx) {
                continue;  // already taken in turn
            }
            const qvV3& q = b->p[j];
            int to = -1;
            for (int i = 0; i < new_planes && to < 0; ++i) {
                if (qv_HullBuild_IsOutside(qv_Plane_SignedDistance(b->newPlanes[i], q), lists->tolerance)) {
                    to = b->remap[b->nf + i];
                }
            }
            for (int c = 0; c < containing && to < 0; ++c) {
                const int g = lists->containing[c];
                if (qv_HullBuild_IsOutside(qv_Plane_SignedDistance(planes[g], q), lists->tolerance)) {
                    to = b->remap[g];
                }
            }
            if (to >= 0) {
                qv_HullBuild_ListOn(lists, heads, to, j);
                continue;
            }
            // Below every face that the new point raised (new planes and the planes it extends) by the
            // depth: a candidate above a removed face and above no face round the new point is above no
            // face at all, since the faces that see a point form one connected patch, and where that patch
            // crossed the rim the face raised there would see it too.
            bool below = true;
            for (int i = 0; i < new_planes && below; ++i) {
                below = qv_Plane_SignedDistance(b->newPlanes[i], q) <= -lists->depth;
            }
            for (int c = 0; c < containing && below; ++c) {
                below = qv_Plane_SignedDistance(planes[lists->containing[c]], q) <= -lists->depth;
            }
            if (below) {
                lists->state[j] = kHullInside;
                continue;
            }
            if (sides_state < 0) {
                sides_state = rim_count >= 3 && new_planes + rim_count <= b->edgeCap &&
                              qv_HullBuild_PyramidSides(*b, rim, rim_count, p, sides);
            }
            bool inside = sides_state > 0 && qv_Plane_SignedDistance(planes[f], q) >= lists->depth;
            for (int r = 0; r < rim_count && inside; ++r) {
                inside = qv_Plane_SignedDistance(sides[r], q) <= -lists->depth;
            }
            lists->state[j] = inside ? kHullInside : kHullUnknown;
        }
    }
}

// Inserts the candidate at index idx with tolerance tol. Returns false when the insertion fails (the
// block is then unchanged); *added tells whether the hull took the point.
bool qv_HullBuild_Insert(qvHullBuilder* b, int idx, float tol, bool* added) {
    *added = false;
    qvV3 p = b->p[idx];
    const qvPlane* planes = b->hull->planes;
    int containing = 0, last_containing = -1;
    float max_w = 0.0f, contained_w = 0.0f;
    // 1.
    int seeing = qv_HullBuild_Classify(b, p, &containing, &last_containing, &max_w, &contained_w);
    if (seeing == 0 || max_w < tol) {
        return true;
    }
    // 2.
    if (containing >= 1) {
        if (containing == 1) {
            qv_V3_SubScaled(&p, planes[last_containing].n, contained_w);
        }
        seeing = qv_HullBuild_Classify(b, p, &containing, &last_containing, &max_w, &contained_w);
        if (seeing == 0) {
            return true;
        }
    }
    // 3.
    if (containing > 1 && !qv_HullBuild_SplitContaining(b, p)) {
        return false;
    }
    // 4. Walk the edges: survivors, horizon edges with their new planes and new edges, listed edges.
    int kept = 0, new_planes = 0, new_edges = 0, listed = 0;
    bool ok = true;
    if (b->lists != nullptr) {
        b->lists->rimCount = 0;
    }
    for (int e = 0; e < b->ne && ok; ++e) {
        qvHullEdgePlanes pair = b->ep[e];
        if (pair.plane[0] == kQvHullPlaneUnset || pair.plane[1] == kQvHullPlaneUnset) {
            ok = false;
            break;
        }
        const std::int8_t s0 = b->status[pair.plane[0]], s1 = b->status[pair.plane[1]];
        if (b->lists != nullptr) {
            const qvHullEdge& edge = b->hull->edges[e];
            for (int side = 0; side < 2; ++side) {
                if ((side == 0 ? s0 : s1) == kSeeing) {
                    b->lists->rim[b->lists->rimCount++] = {pair.plane[side], edge.a, edge.b};
                }
            }
        }
        const bool both_containing = s0 == kContaining && s1 == kContaining;
        const bool removed = s0 != kBehind && s1 != kBehind && !both_containing;
        if (both_containing) {
            b->listed[listed++] = kept;  // its position among the survivors
        }
        if ((s0 == kSeeing) != (s1 == kSeeing)) {
            const int seeing_side = s0 == kSeeing ? 0 : 1;
            const std::uint16_t other = pair.plane[1 - seeing_side];
            const qvHullEdge& edge = b->hull->edges[e];
            std::uint16_t given;
            if (b->status[other] == kContaining) {
                given = other;
            } else {
                const qvV3& a = b->p[edge.a];
                const qvV3& c = b->p[edge.b];
                qvV3 normal;
                if (!qv_HullBuild_Normal(&normal, a, c, p) || new_planes >= b->edgeCap) {
                    ok = false;
                    break;
                }
                qvV3 sum;
                qv_V3_AddTo(&sum, planes[pair.plane[0]].n, planes[pair.plane[1]].n);
                if (qv_V3_Dot(normal, sum) < 0.0f) {
                    qv_V3_Negate(&normal);
                }
                b->newPlanes[new_planes] = {normal, qv_V3_Dot(normal, p)};
                given = static_cast<std::uint16_t>(b->nf + new_planes);
                ++new_planes;
                pair.plane[seeing_side] = given;
            }
            ok = qv_HullBuild_MeetNewEdge(b, &new_edges, edge.a, given) &&
                 qv_HullBuild_MeetNewEdge(b, &new_edges, edge.b, given);
        }
        if (!removed && ok) {
            b->outEdges[kept] = b->hull->edges[e];
            b->outEp[kept] = pair;
            ++kept;
        }
    }
    // 5. New edges whose two planes are the same face lie inside it. An edge met once leaves the hull
    //    open, which no later step could repair.
    int new_kept = 0;
    for (int i = 0; i < new_edges && ok; ++i) {
        const qvHullNewEdge& edge = b->newEdges[i];
        b->vertexNewEdge[edge.vertex] = -1;
        if (edge.met != 2) {
            ok = false;
        } else if (edge.plane[0] != edge.plane[1]) {
            b->newEdges[new_kept++] = edge;
        }
    }
    for (int i = 0; i < new_edges; ++i) {
        b->vertexNewEdge[b->newEdges[i].vertex] = -1;
    }
    if (!ok) {
        return false;
    }
    // 6. An edge on both containing planes: p extends it, so the new edges at one end move to the other
    //    and the edge itself goes.
    for (int l = 0; l < listed; ++l) {
        const qvHullEdge edge = b->outEdges[b->listed[l]];
        for (int i = 0; i < new_kept; ++i) {
            if (b->newEdges[i].vertex == edge.a) {
                b->newEdges[i].vertex = edge.b;
            } else if (b->newEdges[i].vertex == edge.b) {
                b->newEdges[i].vertex = edge.a;
            }
        }
    }
    // 7. Plane numbering: kept planes in order, then the new ones.
    int plane_count = 0;
    for (int f = 0; f < b->nf; ++f) {
        b->remap[f] = b->status[f] == kSeeing ? kQvHullPlaneUnset : static_cast<std::uint16_t>(plane_count++);
    }
    for (int i = 0; i < new_planes; ++i) {
        b->remap[b->nf + i] = static_cast<std::uint16_t>(plane_count++);
    }
    const int edge_count = kept - listed + new_kept;
    if (plane_count > b->planeCap || edge_count > b->edgeCap || b->k >= kQvHullMaxCount) {
        return false;
    }
    if (b->lists != nullptr) {
        qv_HullBuild_UpdateLists(b, idx, p, new_planes);
    }
    // Commit.
    qvPlane* out_planes = b->hull->planes;
    for (int f = 0; f < b->nf; ++f) {
        if (b->remap[f] != kQvHullPlaneUnset) {
            out_planes[b->remap[f]] = out_planes[f];
        }
    }
    if (b->lists != nullptr) {
        int* const heads = b->lists->head;
        b->lists->head = b->lists->newHead;
        b->lists->newHead = heads;
    }
    for (int i = 0; i < new_planes; ++i) {
        out_planes[b->remap[b->nf + i]] = b->newPlanes[i];
    }
    int written = 0, next_listed = 0;
    for (int e = 0; e < kept; ++e) {
        if (next_listed < listed && b->listed[next_listed] == e) {
            ++next_listed;
            continue;
        }
        b->hull->edges[written] = b->outEdges[e];
        b->ep[written] = {{b->remap[b->outEp[e].plane[0]], b->remap[b->outEp[e].plane[1]]}};
        ++written;
    }
    const std::uint16_t apex = static_cast<std::uint16_t>(b->k);
    for (int i = 0; i < new_kept; ++i) {
        const qvHullNewEdge& edge = b->newEdges[i];
        b->hull->edges[written] = {edge.vertex, apex};
        b->ep[written] = {{b->remap[edge.plane[0]], b->remap[edge.plane[1]]}};
        ++written;
    }
    b->p[b->k] = p;
    ++b->k;
    b->ne = written;
    b->nf = plane_count;
    *added = true;
    return true;
}

// Keeps only the vertices some edge uses, in their order, and renumbers the edges; writes the counts.
void qv_HullBuild_Compact(qvHullBuilder* b) {
    int* map = b->vertexNewEdge;  // reused: -1 unused, else the new index
    for (int i = 0; i < b->k; ++i) {
        map[i] = -1;
    }
    for (int e = 0; e < b->ne; ++e) {
        map[b->hull->edges[e].a] = 0;
        map[b->hull->edges[e].b] = 0;
    }
    int count = 0;
    for (int i = 0; i < b->k; ++i) {
        if (map[i] == 0) {
            map[i] = count;
            b->p[count++] = b->p[i];
        }
    }
    for (int e = 0; e < b->ne; ++e) {
        b->hull->edges[e].a = static_cast<std::uint16_t>(map[b->hull->edges[e].a]);
        b->hull->edges[e].b = static_cast<std::uint16_t>(map[b->hull->edges[e].b]);
    }
    b->hull->num_points = static_cast<std::int16_t>(count);
    b->hull->num_edges = static_cast<std::int16_t>(b->ne);
    b->hull->num_planes = static_cast<std::int16_t>(b->nf);
}

void qv_HullBuild_CopyTable(const qvHullBuilder& b, qvHullEdgePlanes* caller_table) {
    if (caller_table != nullptr && caller_table != b.ep) {
        std::memcpy(caller_table, b.ep, sizeof(qvHullEdgePlanes) * static_cast<std::size_t>(b.ne));
    }
}

// Diagonal of the bounding box of the first n points.
float qv_HullBuild_Diagonal(const qvV3* p, int n) {
    qvBox box;
    qv_Box_FromPoints(&box, p, n);
    return qv_V3_Distance(box.min, box.max);
}

qvHullCapacity qv_HullBuild_Clamp(const qvHullCapacity& capacity) {
    qvHullCapacity c = capacity;
    c.edges = c.edges < 0 ? 0 : (c.edges > kQvHullMaxCount ? kQvHullMaxCount : c.edges);
    c.planes = c.planes < 0 ? 0 : (c.planes > kQvHullMaxCount ? kQvHullMaxCount : c.planes);
    return c;
}

bool qv_HullBuild_Start(qvHullBuilder* b, qvPolyhedron* hull, const qvHullCapacity& capacity,
                        qvHullEdgePlanes* edge_planes, QV::CScratchBuffer* work) {
    *b = {};
    b->hull = hull;
    b->p = hull->points;
    b->total = hull->num_points;
    b->edgeCap = capacity.edges;
    b->planeCap = capacity.planes;
    b->ep = edge_planes;
    return qv_HullBuild_Prepare(b, work, edge_planes == nullptr);
}

// Moves the points of smallest and largest x, y and z to the front, each point once; returns how many
// moved.
int qv_HullBuild_AxisExtremes(qvV3* p, int n) {
    int extreme[6] = {0, 0, 0, 0, 0, 0};
    for (int i = 1; i < n; ++i) {
        if (p[i].x < p[extreme[0]].x) extreme[0] = i;
        if (p[i].x > p[extreme[1]].x) extreme[1] = i;
        if (p[i].y < p[extreme[2]].y) extreme[2] = i;
        if (p[i].y > p[extreme[3]].y) extreme[3] = i;
        if (p[i].z <= p[extreme[4]].z) extreme[4] = i;
        if (p[i].z >= p[extreme[5]].z) extreme[5] = i;
    }
    // Slots 0 .. moved − 1 hold the extremes placed so far; every later reference is kept up to date.
    int moved = 0;
    for (int k = 0; k < 6; ++k) {
        const int from = extreme[k];
        if (from < moved) {
            continue;  // already placed for another axis
        }
        qv_HullBuild_Swap(p, moved, from);
        for (int j = k + 1; j < 6; ++j) {
            if (extreme[j] == moved) {
                extreme[j] = from;
            } else if (extreme[j] == from) {
                extreme[j] = moved;
            }
        }
        ++moved;
    }
    return moved;
}

// The largest n·p − d over the hull's planes.
float qv_HullBuild_Outside(const qvHullBuilder& b, const qvV3& p) {
    float w = -kQvFloatMax;
    for (int f = 0; f < b.nf; ++f) {
        const float v = qv_Plane_SignedDistance(b.hull->planes[f], p);
        w = v > w ? v : w;
    }
    return w;
}

// Carves the outside lists from their own scratch buffer; null (the build then classifies every
// candidate, with the same result) when the memory cannot be had.
qvHullOutsideLists* qv_HullBuild_StartLists(qvHullBuilder* b, QV::CScratchBuffer* work, qvHullOutsideLists* lists) {
    const std::size_t n = static_cast<std::size_t>(b->total);
    const std::size_t pc = static_cast<std::size_t>(b->planeCap);
    const std::size_t rim = 2 * static_cast<std::size_t>(b->edgeCap);
    const std::size_t size = qv_HullBuild_Round(n) + qv_HullBuild_Round(sizeof(int) * n) +
                             4 * qv_HullBuild_Round(sizeof(int) * (pc + 1)) +
                             2 * qv_HullBuild_Round(sizeof(qvHullRimEdge) * rim);
    *work = QV::CScratchBuffer(size);
    if (work->Data() == nullptr) {
        return nullptr;
    }
    lists->state = static_cast<std::int8_t*>(work->Take(qv_HullBuild_Round(n)));
    lists->next = static_cast<int*>(work->Take(qv_HullBuild_Round(sizeof(int) * n)));
    lists->head = static_cast<int*>(work->Take(qv_HullBuild_Round(sizeof(int) * (pc + 1))));
    lists->newHead = static_cast<int*>(work->Take(qv_HullBuild_Round(sizeof(int) * (pc + 1))));
    lists->containing = static_cast<int*>(work->Take(qv_HullBuild_Round(sizeof(int) * (pc + 1))));
    lists->rimStart = static_cast<int*>(work->Take(qv_HullBuild_Round(sizeof(int) * (pc + 1))));
    lists->rim = static_cast<qvHullRimEdge*>(work->Take(qv_HullBuild_Round(sizeof(qvHullRimEdge) * rim)));
    lists->rimSorted = static_cast<qvHullRimEdge*>(work->Take(qv_HullBuild_Round(sizeof(qvHullRimEdge) * rim)));
    lists->rimCount = 0;
    return lists;
}

// Sorts the candidates after the first tetrahedron: outside one of its faces (listed there), deep inside
// it (inside for good), or neither (unknown).
void qv_HullBuild_FirstLists(qvHullBuilder* b, qvHullOutsideLists* lists) {
    for (int f = 0; f < b->nf; ++f) {
        lists->head[f] = -1;
    }
    const qvPlane* planes = b->hull->planes;
    for (int j = b->total - 1; j >= 4; --j) {
        const qvV3& q = b->p[j];
        bool inside = true;
        int to = -1;
        for (int f = 0; f < b->nf && to < 0; ++f) {
            const float w = qv_Plane_SignedDistance(planes[f], q);
            if (qv_HullBuild_IsOutside(w, lists->tolerance)) {
                to = f;
            }
            inside = inside && w <= -lists->depth;
        }
        if (to >= 0) {
            qv_HullBuild_ListOn(lists, lists->head, to, j);
        } else {
            lists->state[j] = inside ? kHullInside : kHullUnknown;
        }
    }
}

// Points far from the origin are built relative to the centre of their bounding box: the plane margins
// are absolute, and float sums at large coordinates round by more than they allow. The result is moved
// back afterwards, so the same points build the same hull wherever they lie.
qvV3 qv_HullBuild_MoveToCentre(qvPolyhedron* hull) {
    const int n = hull->num_points;
    if (n <= 0) {
        return kQvV3Zero;
    }
    qvBox box;
    qv_Box_FromPoints(&box, hull->points, n);
    qvV3 centre = {(box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f, (box.min.z + box.max.z) * 0.5f};
    if (!std::isfinite(centre.x) || !std::isfinite(centre.y) || !std::isfinite(centre.z)) {
        return kQvV3Zero;  // nothing sensible to move by: build where the points are
    }
    for (int i = 0; i < n; ++i) {
        qv_V3_Sub(&hull->points[i], centre);
    }
    return centre;
}

// Moves the built hull back by centre: its vertices, and each plane's d by n·centre (summed in double
// and rounded once, the plane then as exact as a float plane at that distance can be).
void qv_HullBuild_MoveBack(qvPolyhedron* hull, const qvV3& centre) {
    if (centre.x == 0.0f && centre.y == 0.0f && centre.z == 0.0f) {
        return;
    }
    for (int i = 0; i < hull->num_points; ++i) {
        qv_V3_Add(&hull->points[i], centre);
    }
    for (int f = 0; f < hull->num_planes; ++f) {
        qvPlane& plane = hull->planes[f];
        const double shift = static_cast<double>(plane.n.x) * centre.x + static_cast<double>(plane.n.y) * centre.y +
                             static_cast<double>(plane.n.z) * centre.z;
        plane.d = static_cast<float>(static_cast<double>(plane.d) + shift);
    }
}

// The plain build in place, in the points' own frame.
int qv_HullBuild_Solid(qvPolyhedron* hull, const qvHullCapacity& capacity_in, qvHullEdgePlanes* edge_planes,
                       float tolerance) {
    const qvHullCapacity capacity = qv_HullBuild_Clamp(capacity_in);
    const int n = hull->num_points;
    if (n < 4) {
        const int code = BuildFlat(hull, capacity, edge_planes);
        return code != 0 ? code : QV_HULL_FLAT;
    }
    qvHullBuilder b;
    QV::CScratchBuffer work;
    if (!qv_HullBuild_Start(&b, hull, capacity, edge_planes, &work)) {
        EmptyHull(hull);
        return QV_HULL_OUT_OF_MEMORY;
    }
    const int start = qv_HullBuild_Tetrahedron(&b, tolerance, true);
    if (start == QV_HULL_INSERT_FAILED) {
        EmptyHull(hull);
        return start;
    }
    if (start != 0) {
        hull->num_points = static_cast<std::int16_t>(n);
        work.Release();
        const int code = BuildFlat(hull, capacity, edge_planes);
        return code != 0 ? code : QV_HULL_FLAT;
    }
    const float diagonal = qv_HullBuild_Diagonal(hull->points, n);
    const float u = 0.00019999999f * diagonal;
    // How far a candidate must lie inside a pyramid of hull vertices before no later face can have it
    // outside: well beyond how far the faces may stray from the vertices (margins, skipped points) and
    // beyond the rounding of the plane distances at this size.
    qvHullOutsideLists lists_storage = {u, 4.0f * u + 20.0f * kPlaneMargin + 32.0f * kQvEpsilon * diagonal, nullptr,
                                        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0};
    QV::CScratchBuffer list_work;
    b.lists = qv_HullBuild_StartLists(&b, &list_work, &lists_storage);
    if (b.lists != nullptr) {
        qv_HullBuild_FirstLists(&b, b.lists);
    }
    for (int i = 4; i < n; ++i) {
        if (b.lists != nullptr && b.lists->state[i] == kHullInside) {
            continue;  // the classification would skip it: no face can have it outside
        }
        bool added;
        if (!qv_HullBuild_Insert(&b, i, u, &added)) {
            EmptyHull(hull);
            return QV_HULL_INSERT_FAILED;
        }
    }
    qv_HullBuild_Compact(&b);
    qv_HullBuild_CopyTable(b, edge_planes);
    return QV_HULL_SOLID;
}

// The vertex-limited build in place, in the points' own frame.
int qv_HullBuild_Limited(qvPolyhedron* hull, const qvHullCapacity& capacity_in, qvHullEdgePlanes* edge_planes,
                         int soft_count, int max_vertices, float tolerance, float simplex_tolerance) {
    const qvHullCapacity capacity = qv_HullBuild_Clamp(capacity_in);
    const int n = hull->num_points;
    if (n < 7) {
        return qv_HullBuild_Solid(hull, capacity, edge_planes, simplex_tolerance);
    }
    qv_HullBuild_AxisExtremes(hull->points, n);
    qvHullBuilder b;
    QV::CScratchBuffer work;
    if (!qv_HullBuild_Start(&b, hull, capacity, edge_planes, &work)) {
        EmptyHull(hull);
        return QV_HULL_OUT_OF_MEMORY;
    }
    const int start = qv_HullBuild_Tetrahedron(&b, simplex_tolerance, false);
    if (start == QV_HULL_INSERT_FAILED) {
        EmptyHull(hull);
        return start;
    }
    if (start == QV_HULL_FLAT) {
        work.Release();
        const int code = BuildFlatLimited(hull, capacity, edge_planes, max_vertices, tolerance);
        return code != 0 ? code : QV_HULL_FLAT;
    }
    if (start != 0) {
        // Collinear: leave a consistent segment behind, as the plain build would.
        work.Release();
        const int code = BuildFlat(hull, capacity, edge_planes);
        return code != 0 ? code : start;
    }
    bool added;
    for (int i = 4; i < 6; ++i) {
        qv_HullBuild_Insert(&b, i, 0.0f, &added);
    }
    int first = 6, end = n;
    while (b.k < max_vertices) {
        const float t = b.k < soft_count ? kPlaneMargin : (tolerance > kPlaneMargin ? tolerance : kPlaneMargin);
        int best = -1;
        float best_w = 0.0f;
        for (int c = first; c < end;) {
            const float w = qv_HullBuild_Outside(b, hull->points[c]);
            if (!(w > t)) {
                hull->points[c] = hull->points[--end];
                continue;
            }
            if (best < 0 || w > best_w) {
                best = c;
                best_w = w;
            }
            ++c;
        }
        if (best < 0) {
            break;
        }
        qv_HullBuild_Swap(hull->points, best, first);
        qv_HullBuild_Insert(&b, first, 0.0f, &added);
        ++first;
    }
    qv_HullBuild_Compact(&b);
    qv_HullBuild_CopyTable(b, edge_planes);
    return QV_HULL_SOLID;
}

}  // namespace

}  // namespace qv_hull_internal

using namespace qv_hull_internal;

int qv_Hull_BuildInto(qvPolyhedron* hull, const qvHullCapacity& capacity, qvHullEdgePlanes* edge_planes,
                      float tolerance) {
    const qvV3 centre = qv_HullBuild_MoveToCentre(hull);
    const int code = qv_HullBuild_Solid(hull, capacity, edge_planes, tolerance);
    qv_HullBuild_MoveBack(hull, centre);
    return code;
}

int qv_Hull_Build(qvPolyhedron* hull, qvHullEdgePlanes* edge_planes, float tolerance) {
    const int n = hull->num_points;
    const qvHullCapacity capacity = {hull->num_edges != 0 ? hull->num_edges : qv_Hull_EdgeCapacity(n),
                                     hull->num_planes != 0 ? hull->num_planes : qv_Hull_PlaneCapacity(n)};
    return qv_Hull_BuildInto(hull, capacity, edge_planes, tolerance);
}

int qv_Hull_BuildLimitedInto(qvPolyhedron* hull, const qvHullCapacity& capacity, qvHullEdgePlanes* edge_planes,
                             int soft_count, int max_vertices, float tolerance, float simplex_tolerance) {
    const qvV3 centre = qv_HullBuild_MoveToCentre(hull);
    const int code = qv_HullBuild_Limited(hull, capacity, edge_planes, soft_count, max_vertices, tolerance,
                                          simplex_tolerance);
    qv_HullBuild_MoveBack(hull, centre);
    return code;
}

int qv_Hull_BuildLimited(qvPolyhedron* hull, qvHullEdgePlanes* edge_planes, int /*unused*/, int soft_count,
                         int max_vertices, float tolerance, float simplex_tolerance) {
    const int n = hull->num_points;
    const qvHullCapacity capacity = {hull->num_edges != 0 ? hull->num_edges : qv_Hull_EdgeCapacity(n),
                                     hull->num_planes != 0 ? hull->num_planes : qv_Hull_PlaneCapacity(n)};
    return qv_Hull_BuildLimitedInto(hull, capacity, edge_planes, soft_count, max_vertices, tolerance,
                                    simplex_tolerance);
}
