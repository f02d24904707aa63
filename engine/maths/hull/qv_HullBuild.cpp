// The incremental three-dimensional hull: starting tetrahedron, point insertion, compaction, and the
// vertex-limited variant.
//
// Insertion is transactional: every decision is made into working lists first and the block is written
// only when the whole step has succeeded and fits the capacities, so a failed insertion leaves the hull
// as it was (the plain build then empties it; the limited build passes the point over).
#if defined(__SSE2__)
#include <immintrin.h>
#endif
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "engine/maths/geometry/qv_Box.h"
#include "engine/maths/hull/qv_HullInternal.h"
#include "engine/maths/geometry/qv_Plane.h"
#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/memory/qv_ScratchBuffer.h"

namespace qv_hull_internal {

namespace {

enum : std::int8_t { kBehind = 0, kSeeing = 1, kContaining = 2 };

// Face numbers at or above this stand for the planes an insertion is about to add (kNewFace + i: its
// i-th new plane).
struct qvHullNewEdge {
    int vertex;
    int plane[2];
    int met;
};

// A face's edge as the face is about to be removed: the rim of the pyramid that the inserted point
// raises over it. `face` is the removed face's place among the faces that see the point.
struct qvHullRimEdge {
    int face;
    std::uint16_t a, b;
};

// What an insertion does to an edge it meets: keeps it, keeps it with one face replaced, or removes it
// (removed outright, or on two faces the new point extends and taken out once the new edges are moved).
constexpr std::uint8_t kEdgeKept = 0, kEdgeNewFace0 = 1, kEdgeNewFace1 = 2, kEdgeRemoved = 3, kEdgeExtended = 4;

inline constexpr std::uint32_t kDeadSlot = 0xFFFFFFFFu;

struct qvHullOutsideLists;

// The builder's view of the block and its working lists (all carved from one scratch buffer).
//
// While it builds, faces and edges live in slots that keep their number for as long as the face or edge
// lives, each with its creation number; an insertion touches only the faces that see or hold the new
// point, the edges on them and what it adds. The hull's numbering (faces and edges in the order they
// were made, which is the order a build that renumbers after every insertion ends with) is written once,
// at the end. Each face keeps a list of its edges (both halves of an edge: one in each of its two
// faces' lists), so the faces that see a point are found by walking out from one that does.
struct qvHullBuilder {
    qvPolyhedron* hull;
    qvV3* p;
    int total;  // candidate points on entry
    int k;      // hull vertices so far (slots 0 .. k − 1)
    int ne;     // live edges
    int nf;     // live faces
    int edgeCap;
    int planeCap;
    qvHullEdgePlanes* ep;  // the edge-plane table the result is written to

    int faceCap;  // face slots: plane_cap + edge_cap (an insertion adds its faces before it frees any)
    int kNewFace;
    qvPlane* plane;              // [face_cap]
    float* faceNx;               // [face_cap rounded up to 4]: the planes again, one array per component,
    float* faceNy;               // for the scan over every face (a free slot never has a point outside)
    float* faceNz;
    float* faceD;
    std::uint32_t* faceSeq;      // [face_cap]: creation number, kDeadSlot for a free slot
    int* faceEdges;              // [face_cap]: the first half-edge in the face's list, or −1
    int* faceMark;               // [face_cap]: the classification pass that last met the face
    std::int8_t* status;         // [face_cap]: its status in that pass
    int* faceLocal;              // [face_cap]: place among the faces that see the point being inserted
    int* freeFaces;              // [face_cap]
    int freeFaceCount;
    int faceHigh;
    std::uint32_t nextFaceSeq;
    int pass;

    qvHullEdge* edge;            // [edge_cap]
    qvHullEdgePlanes* edgeFaces; // [edge_cap]: face slots on either side
    std::uint32_t* edgeSeq;      // [edge_cap]
    int* edgeMark;               // [edge_cap]
    int* halfNext;               // [2 · edge_cap]: half 2e + s is edge e in the list of its face s
    int* halfPrev;               // [2 · edge_cap]
    int* freeEdges;              // [edge_cap]
    int freeEdgeCount;
    int edgeHigh;
    std::uint32_t nextEdgeSeq;
    int stamp;

    int* visited;                // [face_cap]: faces classified in this pass, in the order met
    int visitedCount;
    int* seeds;                  // [face_cap]
    int* seeingFaces;            // [face_cap]: in creation order
    int seeingCount;
    int* containingFaces;        // [face_cap]: in creation order
    int containingCount;
    int* walk;                   // [edge_cap]: the edges met, in creation order
    std::uint8_t* walkFate;      // [edge_cap]
    int* walkFace;               // [edge_cap]: the new face of a kept edge whose face is replaced
    int* listed;                 // [edge_cap]: the edges on two faces the new point extends
    qvPlane* newPlanes;          // [edge_cap]
    int* newFaceSlot;            // [edge_cap]
    int* newFaceHead;            // [edge_cap]
    qvHullNewEdge* newEdges;     // [edge_cap]
    int* vertexNewEdge;          // [total]

    qvHullOutsideLists* lists;  // the plain build's outside lists, kept up to date by each insertion; or null
};

// Outside lists: which candidates still to come an insertion can skip without classifying them against
// every face. They decide nothing themselves; they only know ahead of time what the classification would
// find, so the hull is exactly the one that classifying every candidate against every face builds.
//
// A candidate still to come is in one of three states:
//   listed     on the list of a face whose plane has it outside (n·p − d above both the plane margin and
//              the skip tolerance): the classification will not skip it, so it is inserted as usual, and
//              the faces that see it are found by walking out from that face (the faces that see a point
//              form one connected patch);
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
    int* face;           // [total]: the face a listed candidate is on
    int* head;           // [face_cap]: each face's first listed candidate, or −1
    int* rimStart;       // [face_cap + 1]: where each removed face's edges start in `rimSorted`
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
    b->faceCap = b->planeCap + b->edgeCap;
    b->kNewFace = b->faceCap;
    const std::size_t ec = static_cast<std::size_t>(b->edgeCap);
    const std::size_t fc = static_cast<std::size_t>(b->faceCap);
    const std::size_t tc = static_cast<std::size_t>(b->total);
    const std::size_t ints_f = qv_HullBuild_Round(sizeof(int) * fc);
    const std::size_t ints_e = qv_HullBuild_Round(sizeof(int) * ec);
    // Faces: the planes twice over, creation numbers, eight int arrays and the statuses.
    const std::size_t faces = qv_HullBuild_Round(sizeof(qvPlane) * fc) +
                              4 * qv_HullBuild_Round(sizeof(float) * (fc + 3)) +
                              qv_HullBuild_Round(sizeof(std::uint32_t) * fc) + 8 * ints_f + qv_HullBuild_Round(fc);
    const std::size_t size = faces + qv_HullBuild_Round(sizeof(qvHullEdge) * ec) +
                             qv_HullBuild_Round(sizeof(qvHullEdgePlanes) * ec) * (need_table ? 2 : 1) +
                             qv_HullBuild_Round(sizeof(std::uint32_t) * ec) +
                             2 * qv_HullBuild_Round(sizeof(int) * 2 * ec) +
                             7 * ints_e + qv_HullBuild_Round(ec) + qv_HullBuild_Round(sizeof(qvPlane) * ec) +
                             qv_HullBuild_Round(sizeof(qvHullNewEdge) * ec) + qv_HullBuild_Round(sizeof(int) * tc);
    *work = QV::CScratchBuffer(size);
    if (work->Data() == nullptr) {
        return false;
    }
    const auto ints = [work](std::size_t count) {
        return static_cast<int*>(work->Take(qv_HullBuild_Round(sizeof(int) * count)));
    };
    b->plane = static_cast<qvPlane*>(work->Take(qv_HullBuild_Round(sizeof(qvPlane) * fc)));
    float** components[4] = {&b->faceNx, &b->faceNy, &b->faceNz, &b->faceD};
    for (float** component : components) {
        *component = static_cast<float*>(work->Take(qv_HullBuild_Round(sizeof(float) * (fc + 3))));
    }
    b->faceSeq = static_cast<std::uint32_t*>(work->Take(qv_HullBuild_Round(sizeof(std::uint32_t) * fc)));
    b->faceEdges = ints(fc);
    b->faceMark = ints(fc);
    b->status = static_cast<std::int8_t*>(work->Take(qv_HullBuild_Round(fc)));
    b->faceLocal = ints(fc);
    b->freeFaces = ints(fc);
    b->visited = ints(fc);
    b->seeds = ints(fc);
    b->seeingFaces = ints(fc);
    b->containingFaces = ints(fc);
    b->edge = static_cast<qvHullEdge*>(work->Take(qv_HullBuild_Round(sizeof(qvHullEdge) * ec)));
    b->edgeFaces = static_cast<qvHullEdgePlanes*>(work->Take(qv_HullBuild_Round(sizeof(qvHullEdgePlanes) * ec)));
    b->edgeSeq = static_cast<std::uint32_t*>(work->Take(qv_HullBuild_Round(sizeof(std::uint32_t) * ec)));
    b->edgeMark = ints(ec);
    b->halfNext = ints(2 * ec);
    b->halfPrev = ints(2 * ec);
    b->freeEdges = ints(ec);
    b->walk = ints(ec);
    b->walkFate = static_cast<std::uint8_t*>(work->Take(qv_HullBuild_Round(ec)));
    b->walkFace = ints(ec);
    b->listed = ints(ec);
    b->newPlanes = static_cast<qvPlane*>(work->Take(qv_HullBuild_Round(sizeof(qvPlane) * ec)));
    b->newFaceSlot = ints(ec);
    b->newFaceHead = ints(ec);
    b->newEdges = static_cast<qvHullNewEdge*>(work->Take(qv_HullBuild_Round(sizeof(qvHullNewEdge) * ec)));
    b->vertexNewEdge = ints(tc);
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

// Puts half h (edge h / 2, side h % 2) at the front of face f's list.
void qv_HullBuild_Link(qvHullBuilder* b, int h, int f) {
    const int first = b->faceEdges[f];
    b->halfPrev[h] = -1;
    b->halfNext[h] = first;
    if (first >= 0) {
        b->halfPrev[first] = h;
    }
    b->faceEdges[f] = h;
}

void qv_HullBuild_Unlink(qvHullBuilder* b, int h, int f) {
    const int prev = b->halfPrev[h], next = b->halfNext[h];
    if (prev >= 0) {
        b->halfNext[prev] = next;
    } else {
        b->faceEdges[f] = next;
    }
    if (next >= 0) {
        b->halfPrev[next] = prev;
    }
}

void qv_HullBuild_SetPlane(qvHullBuilder* b, int f, const qvPlane& plane) {
    b->plane[f] = plane;
    b->faceNx[f] = plane.n.x;
    b->faceNy[f] = plane.n.y;
    b->faceNz[f] = plane.n.z;
    b->faceD[f] = plane.d;
}

// A free slot: every point is infinitely far behind it.
void qv_HullBuild_ClearPlane(qvHullBuilder* b, int f) {
    b->faceNx[f] = 0.0f;
    b->faceNy[f] = 0.0f;
    b->faceNz[f] = 0.0f;
    b->faceD[f] = std::numeric_limits<float>::infinity();
}

// Takes the starting tetrahedron's faces and edges (written to the block and the table) into slots.
void qv_HullBuild_LoadSlots(qvHullBuilder* b) {
    for (int f = 0; f < b->faceCap; ++f) {
        b->faceSeq[f] = kDeadSlot;
    }
    for (int f = 0; f < ((b->faceCap + 3) & ~3); ++f) {
        qv_HullBuild_ClearPlane(b, f);
    }
    for (int f = 0; f < b->nf; ++f) {
        qv_HullBuild_SetPlane(b, f, b->hull->planes[f]);
        b->faceSeq[f] = static_cast<std::uint32_t>(f);
        b->faceEdges[f] = -1;
        b->faceMark[f] = 0;
    }
    b->faceHigh = b->nf;
    b->nextFaceSeq = static_cast<std::uint32_t>(b->nf);
    b->freeFaceCount = 0;
    b->pass = 0;
    for (int e = 0; e < b->ne; ++e) {
        b->edge[e] = b->hull->edges[e];
        b->edgeFaces[e] = b->ep[e];
        b->edgeSeq[e] = static_cast<std::uint32_t>(e);
        b->edgeMark[e] = 0;
        qv_HullBuild_Link(b, 2 * e, b->ep[e].plane[0]);
        qv_HullBuild_Link(b, 2 * e + 1, b->ep[e].plane[1]);
    }
    b->edgeHigh = b->ne;
    b->nextEdgeSeq = static_cast<std::uint32_t>(b->ne);
    b->freeEdgeCount = 0;
    b->stamp = 0;
}

// What one classification pass found.
struct qvHullClassification {
    int seeing;
    int containing;
    int lastContaining;  // the containing face made last (its number in the renumbered hull is the highest)
    float maxW;
    float containedW;
};

std::int8_t qv_HullBuild_Status(const qvHullBuilder& b, int f) {
    return b.faceMark[f] == b.pass ? b.status[f] : static_cast<std::int8_t>(kBehind);
}

// Classifies p against face f for this pass.
void qv_HullBuild_ClassifyFace(qvHullBuilder* b, int f, const qvV3& p, qvHullClassification* c) {
    b->faceMark[f] = b->pass;
    b->visited[b->visitedCount++] = f;
    const float w = qv_Plane_SignedDistance(b->plane[f], p);
    c->maxW = w > c->maxW ? w : c->maxW;
    if (w > kPlaneMargin) {
        b->status[f] = kSeeing;
        ++c->seeing;
    } else if (std::fabs(w) < kPlaneMargin) {
        b->status[f] = kContaining;
        ++c->containing;
        if (c->lastContaining < 0 || b->faceSeq[f] > b->faceSeq[c->lastContaining]) {
            c->lastContaining = f;
            c->containedW = w;
        }
    } else {
        b->status[f] = kBehind;
    }
}

void qv_HullBuild_StartPass(qvHullBuilder* b, qvHullClassification* c) {
    ++b->pass;
    b->visitedCount = 0;
    *c = {0, 0, -1, -kQvFloatMax, 0.0f};
}

// The largest n·p − d over the hull's faces, and in *near the number of faces with n·p − d above −margin
// (every face a classification finds seeing or holding p, and any with w exactly the margin): the same
// sums, in the same order, as the classification's, four faces at a time.
float qv_HullBuild_Scan(const qvHullBuilder& b, const qvV3& p, int* near) {
    const int end = (b.faceHigh + 3) & ~3;
    int count = 0;
#if defined(__SSE2__)
    const __m128 px = _mm_set1_ps(p.x), py = _mm_set1_ps(p.y), pz = _mm_set1_ps(p.z);
    const __m128 floor = _mm_set1_ps(-kPlaneMargin);
    // Bits set in each four-bit mask (without a population-count instruction in the base instruction set).
    static constexpr std::int8_t kBitsSet[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};
    __m128 best = _mm_set1_ps(-kQvFloatMax);
    for (int f = 0; f < end; f += 4) {
        const __m128 w = _mm_sub_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_loadu_ps(b.faceNx + f), px),
                                                          _mm_mul_ps(_mm_loadu_ps(b.faceNy + f), py)),
                                               _mm_mul_ps(_mm_loadu_ps(b.faceNz + f), pz)),
                                    _mm_loadu_ps(b.faceD + f));
        best = _mm_max_ps(w, best);  // w > best ? w : best, as the scalar form: a NaN w is passed over
        count += kBitsSet[_mm_movemask_ps(_mm_cmpgt_ps(w, floor))];
    }
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, best);
    float w = lanes[0];
    for (int i = 1; i < 4; ++i) {
        w = lanes[i] > w ? lanes[i] : w;
    }
#else
    float w = -kQvFloatMax;
    for (int f = 0; f < end; ++f) {
        const float v = b.faceNx[f] * p.x + b.faceNy[f] * p.y + b.faceNz[f] * p.z - b.faceD[f];
        w = v > w ? v : w;
        count += v > -kPlaneMargin ? 1 : 0;
    }
#endif
    if (near != nullptr) {
        *near = count;
    }
    return w;
}

float qv_HullBuild_Outside(const qvHullBuilder& b, const qvV3& p) { return qv_HullBuild_Scan(b, p, nullptr); }

// Classifies p against every face; returns the number that see it.
int qv_HullBuild_ClassifyAll(qvHullBuilder* b, const qvV3& p, qvHullClassification* c) {
    qv_HullBuild_StartPass(b, c);
    for (int f = 0; f < b->faceHigh; ++f) {
        if (b->faceSeq[f] != kDeadSlot) {
            qv_HullBuild_ClassifyFace(b, f, p, c);
        }
    }
    return c->seeing;
}

// Classifies p against the seed faces and, from those that see or hold it, outwards over their edges
// to every face that sees or holds it (the others behind it). The faces that see a point form one
// connected patch, with the faces that hold it round it; where rounding or the margins break that (a
// face that sees or holds p beyond the patch, which the scan over every face counts), p is classified
// against every face instead, so the result is always that of the classification against all faces.
// *all tells which was done.
int qv_HullBuild_ClassifyFrom(qvHullBuilder* b, const qvV3& p, const int* seeds, int seed_count,
                              qvHullClassification* c, bool* all) {
    qv_HullBuild_StartPass(b, c);
    for (int s = 0; s < seed_count; ++s) {
        if (b->faceMark[seeds[s]] != b->pass) {
            qv_HullBuild_ClassifyFace(b, seeds[s], p, c);
        }
    }
    for (int q = 0; q < b->visitedCount; ++q) {
        const int f = b->visited[q];
        if (b->status[f] == kBehind) {
            continue;
        }
        for (int h = b->faceEdges[f]; h >= 0; h = b->halfNext[h]) {
            const int other = b->edgeFaces[h >> 1].plane[1 - (h & 1)];
            if (b->faceMark[other] != b->pass) {
                qv_HullBuild_ClassifyFace(b, other, p, c);
            }
        }
    }
    int near = 0;
    qv_HullBuild_Scan(*b, p, &near);
    *all = near != c->seeing + c->containing;
    return *all ? qv_HullBuild_ClassifyAll(b, p, c) : c->seeing;
}

// Sorts slots by creation number.
void qv_HullBuild_SortBySeq(int* slots, int count, const std::uint32_t* seq) {
    if (count > 24) {
        std::sort(slots, slots + count, [seq](int x, int y) { return seq[x] < seq[y]; });
        return;
    }
    for (int i = 1; i < count; ++i) {
        const int v = slots[i];
        int j = i;
        for (; j > 0 && seq[slots[j - 1]] > seq[v]; --j) {
            slots[j] = slots[j - 1];
        }
        slots[j] = v;
    }
}

// The faces of this pass that see and that hold p, each in creation order.
void qv_HullBuild_GatherFaces(qvHullBuilder* b) {
    b->seeingCount = 0;
    b->containingCount = 0;
    for (int q = 0; q < b->visitedCount; ++q) {
        const int f = b->visited[q];
        if (b->status[f] == kSeeing) {
            b->seeingFaces[b->seeingCount++] = f;
        } else if (b->status[f] == kContaining) {
            b->containingFaces[b->containingCount++] = f;
        }
    }
    qv_HullBuild_SortBySeq(b->seeingFaces, b->seeingCount, b->faceSeq);
    qv_HullBuild_SortBySeq(b->containingFaces, b->containingCount, b->faceSeq);
}

// The edges on the listed faces (each once), in creation order, into `walk`; with both_containing only
// those whose two faces hold p.
int qv_HullBuild_GatherEdges(qvHullBuilder* b, const int* faces, int face_count, bool both_containing) {
    ++b->stamp;
    int count = 0;
    for (int i = 0; i < face_count; ++i) {
        for (int h = faces[i] >= 0 ? b->faceEdges[faces[i]] : -1; h >= 0; h = b->halfNext[h]) {
            const int e = h >> 1;
            if (b->edgeMark[e] == b->stamp) {
                continue;
            }
            if (both_containing && qv_HullBuild_Status(*b, b->edgeFaces[e].plane[1 - (h & 1)]) != kContaining) {
                continue;
            }
            b->edgeMark[e] = b->stamp;
            b->walk[count++] = e;
        }
    }
    qv_HullBuild_SortBySeq(b->walk, count, b->edgeSeq);
    return count;
}

// Step 3: where p lies on two planes but off their common edge's line, the planes are told apart by
// the sign of w alone.
void qv_HullBuild_SplitContaining(qvHullBuilder* b, const qvV3& p) {
    const int count = qv_HullBuild_GatherEdges(b, b->containingFaces, b->containingCount, true);
    for (int i = 0; i < count; ++i) {
        const int e = b->walk[i];
        const std::uint16_t pa = b->edgeFaces[e].plane[0], pb = b->edgeFaces[e].plane[1];
        if (b->status[pa] != kContaining || b->status[pb] != kContaining) {
            continue;
        }
        const qvV3& a = b->p[b->edge[e].a];
        const qvV3& c = b->p[b->edge[e].b];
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
            b->status[pa] = qv_Plane_SignedDistance(b->plane[pa], p) > 0.0f ? kSeeing : kBehind;
            b->status[pb] = qv_Plane_SignedDistance(b->plane[pb], p) > 0.0f ? kSeeing : kBehind;
        }
    }
}

// Records the new edge from vertex v to the new point on the given face; false on a third meeting.
bool qv_HullBuild_MeetNewEdge(qvHullBuilder* b, int* count, int v, int face) {
    int slot = b->vertexNewEdge[v];
    if (slot < 0) {
        if (*count >= b->edgeCap) {
            return false;
        }
        slot = (*count)++;
        b->vertexNewEdge[v] = slot;
        b->newEdges[slot] = {v, {face, -1}, 1};
        return true;
    }
    qvHullNewEdge& edge = b->newEdges[slot];
    if (edge.met != 1) {
        return false;
    }
    edge.plane[1] = face;
    edge.met = 2;
    return true;
}

// Puts candidate j on the list whose head is *head, the list of face f.
void qv_HullBuild_ListOn(qvHullOutsideLists* lists, int* head, int f, int j) {
    lists->state[j] = kHullListed;
    lists->face[j] = f;
    lists->next[j] = *head;
    *head = j;
}

// Groups the rim edges by the removed face they belong to (counting sort, each face's edges in the
// order they were met).
void qv_HullBuild_SortRim(qvHullOutsideLists* lists, int faces) {
    int* start = lists->rimStart;
    for (int f = 0; f <= faces; ++f) {
        start[f] = 0;
    }
    for (int r = 0; r < lists->rimCount; ++r) {
        ++start[lists->rim[r].face + 1];
    }
    for (int f = 0; f < faces; ++f) {
        start[f + 1] += start[f];
    }
    for (int r = 0; r < lists->rimCount; ++r) {
        lists->rimSorted[start[lists->rim[r].face]++] = lists->rim[r];
    }
    // start[f] now ends face f's run: shift back so that it starts it.
    for (int f = faces; f > 0; --f) {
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

// Called by an insertion once it is decided (before the block is written, the new faces' slots chosen):
// the candidates listed on the faces that see the new point p go to a new face that has them outside,
// or to a face the new point lies in, or are proven inside, or become unknown.
void qv_HullBuild_UpdateLists(qvHullBuilder* b, int idx, const qvV3& p, int new_planes) {
    qvHullOutsideLists* lists = b->lists;
    for (int i = 0; i < new_planes; ++i) {
        b->newFaceHead[i] = -1;
    }
    qv_HullBuild_SortRim(lists, b->seeingCount);
    const int containing = b->containingCount;
    const int* containing_faces = b->containingFaces;
    for (int l = 0; l < b->seeingCount; ++l) {
        const int f = b->seeingFaces[l];
        if (lists->head[f] < 0) {
            continue;
        }
        const qvHullRimEdge* rim = lists->rimSorted + lists->rimStart[l];
        const int rim_count = lists->rimStart[l + 1] - lists->rimStart[l];
        // The pyramid's sides go after the new planes; they are built only when some candidate needs them.
        qvPlane* sides = b->newPlanes + new_planes;
        int sides_state = -1;  // −1 not built, 0 unusable, 1 built
        for (int j = lists->head[f], next; j >= 0; j = next) {
            next = lists->next[j];
            if (j <= idx) {
                continue;  // already taken in turn
            }
            const qvV3& q = b->p[j];
            bool moved = false;
            for (int i = 0; i < new_planes && !moved; ++i) {
                if (qv_HullBuild_IsOutside(qv_Plane_SignedDistance(b->newPlanes[i], q), lists->tolerance)) {
                    qv_HullBuild_ListOn(lists, &b->newFaceHead[i], b->newFaceSlot[i], j);
                    moved = true;
                }
            }
            for (int c = 0; c < containing && !moved; ++c) {
                const int g = containing_faces[c];
                if (qv_HullBuild_IsOutside(qv_Plane_SignedDistance(b->plane[g], q), lists->tolerance)) {
                    qv_HullBuild_ListOn(lists, &lists->head[g], g, j);
                    moved = true;
                }
            }
            if (moved) {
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
                below = qv_Plane_SignedDistance(b->plane[containing_faces[c]], q) <= -lists->depth;
            }
            if (below) {
                lists->state[j] = kHullInside;
                continue;
            }
            if (sides_state < 0) {
                sides_state = rim_count >= 3 && new_planes + rim_count <= b->edgeCap &&
                              qv_HullBuild_PyramidSides(*b, rim, rim_count, p, sides);
            }
            bool inside = sides_state > 0 && qv_Plane_SignedDistance(b->plane[f], q) >= lists->depth;
            for (int r = 0; r < rim_count && inside; ++r) {
                inside = qv_Plane_SignedDistance(sides[r], q) <= -lists->depth;
            }
            lists->state[j] = inside ? kHullInside : kHullUnknown;
        }
        lists->head[f] = -1;
    }
}

int qv_HullBuild_FaceOf(const qvHullBuilder& b, int face) {
    return face >= b.kNewFace ? b.newFaceSlot[face - b.kNewFace] : face;
}

// Writes a decided insertion into the slots: the edges it removes go, the horizon edges move onto the new
// faces, the faces that see the point go and the new faces and edges are made.
void qv_HullBuild_Commit(qvHullBuilder* b, const qvV3& p, int walk_count, int new_planes, int new_kept) {
    // Edges out of the lists of faces about to go or change, before any face slot is freed.
    for (int w = 0; w < walk_count; ++w) {
        const int e = b->walk[w];
        const std::uint8_t fate = b->walkFate[w];
        if (fate == kEdgeRemoved || fate == kEdgeExtended) {
            qv_HullBuild_Unlink(b, 2 * e, b->edgeFaces[e].plane[0]);
            qv_HullBuild_Unlink(b, 2 * e + 1, b->edgeFaces[e].plane[1]);
            b->edgeSeq[e] = kDeadSlot;
            b->freeEdges[b->freeEdgeCount++] = e;
        } else if (fate == kEdgeNewFace0 || fate == kEdgeNewFace1) {
            const int side = fate == kEdgeNewFace0 ? 0 : 1;
            qv_HullBuild_Unlink(b, 2 * e + side, b->edgeFaces[e].plane[side]);
        }
    }
    for (int l = 0; l < b->seeingCount; ++l) {
        const int f = b->seeingFaces[l];
        b->faceSeq[f] = kDeadSlot;
        qv_HullBuild_ClearPlane(b, f);
        b->freeFaces[b->freeFaceCount++] = f;
    }
    for (int i = 0; i < new_planes; ++i) {
        const int f = b->newFaceSlot[i];
        qv_HullBuild_SetPlane(b, f, b->newPlanes[i]);
        b->faceSeq[f] = b->nextFaceSeq++;
        b->faceEdges[f] = -1;
        b->faceMark[f] = 0;
        if (b->lists != nullptr) {
            b->lists->head[f] = b->newFaceHead[i];
        }
    }
    for (int w = 0; w < walk_count; ++w) {
        const std::uint8_t fate = b->walkFate[w];
        if (fate == kEdgeNewFace0 || fate == kEdgeNewFace1) {
            const int e = b->walk[w];
            const int side = fate == kEdgeNewFace0 ? 0 : 1;
            const int f = qv_HullBuild_FaceOf(*b, b->walkFace[w]);
            b->edgeFaces[e].plane[side] = static_cast<std::uint16_t>(f);
            qv_HullBuild_Link(b, 2 * e + side, f);
        }
    }
    const std::uint16_t apex = static_cast<std::uint16_t>(b->k);
    for (int i = 0; i < new_kept; ++i) {
        const qvHullNewEdge& made = b->newEdges[i];
        const int e = b->freeEdgeCount > 0 ? b->freeEdges[--b->freeEdgeCount] : b->edgeHigh++;
        const int f0 = qv_HullBuild_FaceOf(*b, made.plane[0]);
        const int f1 = qv_HullBuild_FaceOf(*b, made.plane[1]);
        b->edge[e] = {static_cast<std::uint16_t>(made.vertex), apex};
        b->edgeFaces[e] = {{static_cast<std::uint16_t>(f0), static_cast<std::uint16_t>(f1)}};
        b->edgeSeq[e] = b->nextEdgeSeq++;
        b->edgeMark[e] = 0;
        qv_HullBuild_Link(b, 2 * e, f0);
        qv_HullBuild_Link(b, 2 * e + 1, f1);
    }
    b->p[b->k] = p;
    ++b->k;
}

// Inserts the candidate at index idx with tolerance tol. Returns false when the insertion fails (the
// hull is then unchanged); *added tells whether the hull took the point.
bool qv_HullBuild_Insert(qvHullBuilder* b, int idx, float tol, bool* added) {
    *added = false;
    qvV3 p = b->p[idx];
    // A listed candidate is outside the face it is listed on: the faces that see it are found from there.
    bool all = b->lists == nullptr || b->lists->state[idx] != kHullListed;
    qvHullClassification c;
    // 1.
    // Any other is first tested against every face at once: most of them the classification skips.
    if (all && !qv_HullBuild_IsOutside(qv_HullBuild_Outside(*b, p), tol)) {
        return true;
    }
    int seeing = all ? qv_HullBuild_ClassifyAll(b, p, &c)
                     : qv_HullBuild_ClassifyFrom(b, p, &b->lists->face[idx], 1, &c, &all);
    if (seeing == 0 || c.maxW < tol) {
        return true;
    }
    // 2.
    if (c.containing >= 1) {
        if (c.containing == 1) {
            qv_V3_SubScaled(&p, b->plane[c.lastContaining].n, c.containedW);
        }
        if (all) {
            seeing = qv_HullBuild_ClassifyAll(b, p, &c);
        } else {
            std::memcpy(b->seeds, b->visited, sizeof(int) * static_cast<std::size_t>(b->visitedCount));
            seeing = qv_HullBuild_ClassifyFrom(b, p, b->seeds, b->visitedCount, &c, &all);
        }
        if (seeing == 0) {
            return true;
        }
    }
    qv_HullBuild_GatherFaces(b);
    // 3.
    if (b->containingCount > 1) {
        qv_HullBuild_SplitContaining(b, p);
        qv_HullBuild_GatherFaces(b);
    }
    // 4. Walk the edges on the faces that see or hold p (every other edge stays as it is): removed
    //    edges, horizon edges with their new planes and new edges, listed edges.
    for (int l = 0; l < b->seeingCount; ++l) {
        b->faceLocal[b->seeingFaces[l]] = l;
    }
    std::memcpy(b->seeds, b->seeingFaces, sizeof(int) * static_cast<std::size_t>(b->seeingCount));
    std::memcpy(b->seeds + b->seeingCount, b->containingFaces,
                sizeof(int) * static_cast<std::size_t>(b->containingCount));
    const int walk_count = qv_HullBuild_GatherEdges(b, b->seeds, b->seeingCount + b->containingCount, false);
    int removed_count = 0, new_planes = 0, new_edges = 0, listed = 0;
    bool ok = true;
    if (b->lists != nullptr) {
        b->lists->rimCount = 0;
    }
    for (int w = 0; w < walk_count && ok; ++w) {
        const int e = b->walk[w];
        const qvHullEdgePlanes pair = b->edgeFaces[e];
        if (pair.plane[0] == kQvHullPlaneUnset || pair.plane[1] == kQvHullPlaneUnset) {
            ok = false;
            break;
        }
        const std::int8_t s0 = qv_HullBuild_Status(*b, pair.plane[0]), s1 = qv_HullBuild_Status(*b, pair.plane[1]);
        const qvHullEdge& edge = b->edge[e];
        if (b->lists != nullptr) {
            for (int side = 0; side < 2; ++side) {
                if ((side == 0 ? s0 : s1) == kSeeing) {
                    b->lists->rim[b->lists->rimCount++] = {b->faceLocal[pair.plane[side]], edge.a, edge.b};
                }
            }
        }
        const bool both_containing = s0 == kContaining && s1 == kContaining;
        const bool removed = s0 != kBehind && s1 != kBehind && !both_containing;
        std::uint8_t fate = removed ? kEdgeRemoved : (both_containing ? kEdgeExtended : kEdgeKept);
        if (both_containing) {
            b->listed[listed++] = e;
        }
        if ((s0 == kSeeing) != (s1 == kSeeing)) {
            const int seeing_side = s0 == kSeeing ? 0 : 1;
            const std::uint16_t other = pair.plane[1 - seeing_side];
            int given;
            if (qv_HullBuild_Status(*b, other) == kContaining) {
                given = other;
            } else {
                const qvV3& a = b->p[edge.a];
                const qvV3& cv = b->p[edge.b];
                qvV3 normal;
                if (!qv_HullBuild_Normal(&normal, a, cv, p) || new_planes >= b->edgeCap) {
                    ok = false;
                    break;
                }
                qvV3 sum;
                qv_V3_AddTo(&sum, b->plane[pair.plane[0]].n, b->plane[pair.plane[1]].n);
                if (qv_V3_Dot(normal, sum) < 0.0f) {
                    qv_V3_Negate(&normal);
                }
                b->newPlanes[new_planes] = {normal, qv_V3_Dot(normal, p)};
                given = b->kNewFace + new_planes;
                ++new_planes;
                if (!removed) {
                    fate = seeing_side == 0 ? kEdgeNewFace0 : kEdgeNewFace1;
                    b->walkFace[w] = given;
                }
            }
            ok = qv_HullBuild_MeetNewEdge(b, &new_edges, edge.a, given) &&
                 qv_HullBuild_MeetNewEdge(b, &new_edges, edge.b, given);
        }
        removed_count += removed ? 1 : 0;
        b->walkFate[w] = fate;
    }
    // 5. New edges whose two planes are the same face lie inside it. An edge met once leaves the hull
    //    open, which no later step could repair.
    int new_kept = 0;
    for (int i = 0; i < new_edges && ok; ++i) {
        const qvHullNewEdge& made = b->newEdges[i];
        b->vertexNewEdge[made.vertex] = -1;
        if (made.met != 2) {
            ok = false;
        } else if (made.plane[0] != made.plane[1]) {
            b->newEdges[new_kept++] = made;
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
        const qvHullEdge edge = b->edge[b->listed[l]];
        for (int i = 0; i < new_kept; ++i) {
            if (b->newEdges[i].vertex == edge.a) {
                b->newEdges[i].vertex = edge.b;
            } else if (b->newEdges[i].vertex == edge.b) {
                b->newEdges[i].vertex = edge.a;
            }
        }
    }
    // 7. The counts after the insertion.
    const int plane_count = b->nf - b->seeingCount + new_planes;
    const int edge_count = b->ne - removed_count - listed + new_kept;
    if (plane_count > b->planeCap || edge_count > b->edgeCap || b->k >= kQvHullMaxCount) {
        return false;
    }
    // Decided: the new faces take free slots (never one of the faces going, which the lists still read).
    for (int i = 0; i < new_planes; ++i) {
        b->newFaceSlot[i] = b->freeFaceCount > 0 ? b->freeFaces[--b->freeFaceCount] : b->faceHigh++;
    }
    if (b->lists != nullptr) {
        qv_HullBuild_UpdateLists(b, idx, p, new_planes);
    }
    qv_HullBuild_Commit(b, p, walk_count, new_planes, new_kept);
    b->ne = edge_count;
    b->nf = plane_count;
    *added = true;
    return true;
}

// The live slots of the first `high` (creation number not kDeadSlot) into out, in creation order; their count.
int qv_HullBuild_LiveInOrder(const std::uint32_t* seq, int high, int* out) {
    int count = 0;
    for (int i = 0; i < high; ++i) {
        if (seq[i] != kDeadSlot) {
            out[count++] = i;
        }
    }
    qv_HullBuild_SortBySeq(out, count, seq);
    return count;
}

// Writes the faces and edges to the block in the order they were made (the order a build renumbering
// after every insertion keeps), then keeps only the vertices some edge uses, in their order, renumbers
// the edges and writes the counts.
void qv_HullBuild_Compact(qvHullBuilder* b) {
    int* faces = b->visited;
    const int count = qv_HullBuild_LiveInOrder(b->faceSeq, b->faceHigh, faces);
    int* face_out = b->faceLocal;
    for (int i = 0; i < count; ++i) {
        face_out[faces[i]] = i;
        b->hull->planes[i] = b->plane[faces[i]];
    }
    int* edges = b->walk;
    const int edge_count = qv_HullBuild_LiveInOrder(b->edgeSeq, b->edgeHigh, edges);
    for (int i = 0; i < edge_count; ++i) {
        const int e = edges[i];
        b->hull->edges[i] = b->edge[e];
        b->ep[i] = {{static_cast<std::uint16_t>(face_out[b->edgeFaces[e].plane[0]]),
                     static_cast<std::uint16_t>(face_out[b->edgeFaces[e].plane[1]])}};
    }
    int* map = b->vertexNewEdge;  // reused: -1 unused, else the new index
    for (int i = 0; i < b->k; ++i) {
        map[i] = -1;
    }
    for (int e = 0; e < b->ne; ++e) {
        map[b->hull->edges[e].a] = 0;
        map[b->hull->edges[e].b] = 0;
    }
    int vertices = 0;
    for (int i = 0; i < b->k; ++i) {
        if (map[i] == 0) {
            map[i] = vertices;
            b->p[vertices++] = b->p[i];
        }
    }
    for (int e = 0; e < b->ne; ++e) {
        b->hull->edges[e].a = static_cast<std::uint16_t>(map[b->hull->edges[e].a]);
        b->hull->edges[e].b = static_cast<std::uint16_t>(map[b->hull->edges[e].b]);
    }
    b->hull->num_points = static_cast<std::int16_t>(vertices);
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

// Carves the outside lists from their own scratch buffer; null (the build then classifies every
// candidate, with the same result) when the memory cannot be had.
qvHullOutsideLists* qv_HullBuild_StartLists(qvHullBuilder* b, QV::CScratchBuffer* work, qvHullOutsideLists* lists) {
    const std::size_t n = static_cast<std::size_t>(b->total);
    const std::size_t fc = static_cast<std::size_t>(b->faceCap);
    const std::size_t rim = 2 * static_cast<std::size_t>(b->edgeCap);
    const std::size_t size = qv_HullBuild_Round(n) + 2 * qv_HullBuild_Round(sizeof(int) * n) +
                             2 * qv_HullBuild_Round(sizeof(int) * (fc + 1)) +
                             2 * qv_HullBuild_Round(sizeof(qvHullRimEdge) * rim);
    *work = QV::CScratchBuffer(size);
    if (work->Data() == nullptr) {
        return nullptr;
    }
    lists->state = static_cast<std::int8_t*>(work->Take(qv_HullBuild_Round(n)));
    lists->next = static_cast<int*>(work->Take(qv_HullBuild_Round(sizeof(int) * n)));
    lists->face = static_cast<int*>(work->Take(qv_HullBuild_Round(sizeof(int) * n)));
    lists->head = static_cast<int*>(work->Take(qv_HullBuild_Round(sizeof(int) * (fc + 1))));
    lists->rimStart = static_cast<int*>(work->Take(qv_HullBuild_Round(sizeof(int) * (fc + 1))));
    lists->rim = static_cast<qvHullRimEdge*>(work->Take(qv_HullBuild_Round(sizeof(qvHullRimEdge) * rim)));
    lists->rimSorted = static_cast<qvHullRimEdge*>(work->Take(qv_HullBuild_Round(sizeof(qvHullRimEdge) * rim)));
    lists->rimCount = 0;
    return lists;
}

// Sorts the candidates after the first tetrahedron: outside one of its faces (listed there), deep inside
// it (inside for good), or neither (unknown).
void qv_HullBuild_FirstLists(qvHullBuilder* b, qvHullOutsideLists* lists) {
    for (int f = 0; f < b->faceCap; ++f) {
        lists->head[f] = -1;
    }
    for (int j = b->total - 1; j >= 4; --j) {
        const qvV3& q = b->p[j];
        bool inside = true;
        int to = -1;
        for (int f = 0; f < b->nf && to < 0; ++f) {
            const float w = qv_Plane_SignedDistance(b->plane[f], q);
            if (qv_HullBuild_IsOutside(w, lists->tolerance)) {
                to = f;
            }
            inside = inside && w <= -lists->depth;
        }
        if (to >= 0) {
            qv_HullBuild_ListOn(lists, &lists->head[to], to, j);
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
    qv_HullBuild_LoadSlots(&b);
    const float diagonal = qv_HullBuild_Diagonal(hull->points, n);
    const float u = 0.00019999999f * diagonal;
    // How far a candidate must lie inside a pyramid of hull vertices before no later face can have it
    // outside: well beyond how far the faces may stray from the vertices (margins, skipped points) and
    // beyond the rounding of the plane distances at this size.
    qvHullOutsideLists lists_storage = {u, 4.0f * u + 20.0f * kPlaneMargin + 32.0f * kQvEpsilon * diagonal,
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
    qv_HullBuild_LoadSlots(&b);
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
    QV_ASSERT_MSG(hull, "qv_Hull_Build needs its hull");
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
    QV_ASSERT_MSG(hull, "qv_Hull_BuildLimited needs its hull");
    const int n = hull->num_points;
    const qvHullCapacity capacity = {hull->num_edges != 0 ? hull->num_edges : qv_Hull_EdgeCapacity(n),
                                     hull->num_planes != 0 ? hull->num_planes : qv_Hull_PlaneCapacity(n)};
    return qv_Hull_BuildLimitedInto(hull, capacity, edge_planes, soft_count, max_vertices, tolerance,
                                    simplex_tolerance);
}
