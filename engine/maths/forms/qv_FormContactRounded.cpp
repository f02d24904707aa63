// Contact tests of rounded hulls (every point within a rounding radius of a convex hull) against boxes,
// hulls and each other.
//
// The test runs as a separating-axis search with cheap rejections first:
//   1. each point of one form gets the set of the other's faces it lies more than R outside of; a point
//      with none that is inside every face means contact, and a face in every point's set separates;
//   2. the same the other way round;
//   3. the edges whose two end sets share no face may come close: their pairwise cross products are
//      tried as separating axes;
//   4. contact when such an edge enters the other hull's faces pushed out by R over a face, or comes
//      within R of such an edge of the other.
// The face sets are bit masks as wide as the face count needs (whole 64-bit words), so hulls with any
// number of faces are tested; they live in the thread's scratch memory.
#include <cstdint>
#include <cstring>

#include "engine/maths/geometry/qv_Box.h"
#include "engine/maths/forms/qv_FormContact.h"
#include "engine/maths/forms/qv_FormQuery.h"
#include "engine/maths/geometry/qv_Plane.h"
#include "engine/maths/geometry/qv_Ray.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/system/memory/qv_ScratchBuffer.h"

namespace {

// Face masks of a point set: `words` 64-bit words per point.
struct qvRoundedMasks {
    std::uint64_t* bits;
    int words;
    const std::uint64_t* Of(int point) const { return bits + static_cast<std::size_t>(point) * words; }
    std::uint64_t* Of(int point) { return bits + static_cast<std::size_t>(point) * words; }
};

int qv_Rounded_Words(int faces) { return faces > 0 ? (faces + 63) / 64 : 1; }

bool qv_Rounded_Disjoint(const std::uint64_t* a, const std::uint64_t* b, int words) {
    for (int w = 0; w < words; ++w) {
        if ((a[w] & b[w]) != 0) return false;
    }
    return true;
}

// Step 1 for one point set against one hull's faces. Returns 1 for contact (a point inside the hull), −1
// when a face separates every point, 0 to go on. The masks are written, and `shared` used as work.
int qv_Rounded_PointMasks(qvRoundedMasks* masks, std::uint64_t* shared, const qvV3* points, int count, int stride,
                          const qvPolyhedron& hull, float reach) {
    for (int w = 0; w < masks->words; ++w) {
        shared[w] = ~std::uint64_t{0};
    }
    for (int i = 0; i < count; ++i) {
        const qvV3& p = points[static_cast<std::size_t>(i) * stride];
        std::uint64_t* mask = masks->Of(i);
        std::memset(mask, 0, sizeof(std::uint64_t) * masks->words);
        bool inside = true, empty = true;
        for (int f = 0; f < hull.num_planes; ++f) {
            const float distance = qv_Plane_SignedDistance(hull.planes[f], p);
            if (distance > reach) {
                mask[f >> 6] |= std::uint64_t{1} << (f & 63);
                empty = false;
            }
            inside = inside && !(distance > 0.0f);
        }
        if (empty && inside) {
            return 1;
        }
        for (int w = 0; w < masks->words; ++w) {
            shared[w] &= mask[w];
        }
    }
    if (count == 0) {
        return 0;
    }
    for (int w = 0; w < masks->words; ++w) {
        if (shared[w] != 0) return -1;
    }
    return 0;
}

// The edges whose end masks share no face.
int qv_Rounded_Candidates(int* out, const qvPolyhedron& hull, const qvRoundedMasks& masks) {
    int count = 0;
    for (int e = 0; e < hull.num_edges; ++e) {
        if (qv_Rounded_Disjoint(masks.Of(hull.edges[e].a), masks.Of(hull.edges[e].b), masks.words)) {
            out[count++] = e;
        }
    }
    return count;
}

void qv_Rounded_Project(const qvV3* points, int count, int stride, const qvV3& axis, float* lo, float* hi) {
    *lo = kQvFloatMax;
    *hi = -kQvFloatMax;
    for (int i = 0; i < count; ++i) {
        const float v = qv_V3_Dot(points[static_cast<std::size_t>(i) * stride], axis);
        *lo = v < *lo ? v : *lo;
        *hi = v > *hi ? v : *hi;
    }
}

// Two point sets in one frame, each with the candidate edges given as point pairs: some edge-pair axis
// separates them by more than reach.
struct qvRoundedEdgeSet {
    const qvV3* points;
    int count;
    int stride;
    const qvHullEdge* edges;
    const int* candidates;
    int candidateCount;
    qvV3 Point(int i) const { return points[static_cast<std::size_t>(i) * stride]; }
    qvV3 Start(int k) const { return Point(edges[candidates[k]].a); }
    qvV3 End(int k) const { return Point(edges[candidates[k]].b); }
};

bool qv_Rounded_EdgeAxesSeparate(const qvRoundedEdgeSet& a, const qvRoundedEdgeSet& b, float reach) {
    for (int i = 0; i < a.candidateCount; ++i) {
        const qvV3 a0 = a.Start(i), a1 = a.End(i);
        const qvV3 da = {a1.x - a0.x, a1.y - a0.y, a1.z - a0.z};
        for (int j = 0; j < b.candidateCount; ++j) {
            const qvV3 b0 = b.Start(j), b1 = b.End(j);
            const qvV3 axis = qv_V3_CrossOf(da, {b1.x - b0.x, b1.y - b0.y, b1.z - b0.z});
            const float length_squared = qv_V3_Dot(axis, axis);
            if (length_squared < kQvEpsilonSquared) {
                continue;
            }
            float alo, ahi, blo, bhi;
            qv_Rounded_Project(a.points, a.count, a.stride, axis, &alo, &ahi);
            qv_Rounded_Project(b.points, b.count, b.stride, axis, &blo, &bhi);
            const float gap = blo - ahi > alo - bhi ? blo - ahi : alo - bhi;
            if (gap > 0.0f && gap * gap > reach * reach * length_squared) {
                return true;
            }
        }
    }
    return false;
}

// Some candidate edge of a comes within reach of some candidate edge of b (both in one frame).
bool qv_Rounded_EdgesNear(const qvRoundedEdgeSet& a, const qvRoundedEdgeSet& b, float reach) {
    for (int i = 0; i < a.candidateCount; ++i) {
        const qvV3 a0 = a.Start(i), a1 = a.End(i);
        const qvV3 da = {a1.x - a0.x, a1.y - a0.y, a1.z - a0.z};
        for (int j = 0; j < b.candidateCount; ++j) {
            if (qv_Ray_IntersectCapsule(a0, da, b.Start(j), b.End(j), reach, nullptr, nullptr, nullptr) != 0) {
                return true;
            }
        }
    }
    return false;
}

// Working memory of one rounded test: two mask sets, a shared mask and two candidate lists.
struct qvRoundedWork {
    QV::CScratchBuffer buffer;
    qvRoundedMasks first{}, second{};
    std::uint64_t* shared = nullptr;
    int* firstCandidates = nullptr;
    int* secondCandidates = nullptr;

    bool Prepare(int first_points, int first_faces_of_other, int first_edges, int second_points,
                 int second_faces_of_other, int second_edges) {
        first.words = qv_Rounded_Words(first_faces_of_other);
        second.words = qv_Rounded_Words(second_faces_of_other);
        const std::size_t first_bits = sizeof(std::uint64_t) * first.words * static_cast<std::size_t>(first_points);
        const std::size_t second_bits = sizeof(std::uint64_t) * second.words * static_cast<std::size_t>(second_points);
        const int widest = first.words > second.words ? first.words : second.words;
        const std::size_t shared_bits = sizeof(std::uint64_t) * static_cast<std::size_t>(widest);
        const std::size_t lists = sizeof(int) * static_cast<std::size_t>(first_edges + second_edges);
        buffer = QV::CScratchBuffer(first_bits + second_bits + shared_bits + lists + 16);
        auto* base = static_cast<unsigned char*>(buffer.Data());
        if (base == nullptr) {
            return false;
        }
        first.bits = reinterpret_cast<std::uint64_t*>(base);
        second.bits = reinterpret_cast<std::uint64_t*>(base + first_bits);
        shared = reinterpret_cast<std::uint64_t*>(base + first_bits + second_bits);
        firstCandidates = reinterpret_cast<int*>(base + first_bits + second_bits + shared_bits);
        secondCandidates = firstCandidates + first_edges;
        return true;
    }
};

// The box's points seen as a hull without faces, for the edge helpers.
qvPolyhedron qv_Rounded_BoxEdges(const qvV3* corners) {
    qvPolyhedron box = {};
    box.num_points = 8;
    box.num_edges = 12;
    box.points = const_cast<qvV3*>(corners);
    box.edges = const_cast<qvHullEdge*>(qv_BoxEdges);
    return box;
}

}  // namespace

int qv_Segment_HitsExpandedBox(const qvV3& start, const qvV3& end, float r, const qvBox& box) {
    qvBox grown = box;
    qv_Box_Grow(&grown, r);
    const qvRay ray = {start, {end.x - start.x, end.y - start.y, end.z - start.z}, false};
    qvV3 at;
    const int code = qv_Ray_IntersectBox(grown, ray, nullptr, &at, nullptr);
    if (code == 0) {
        return 0;
    }
    const qvV3& p = code == 7 ? start : at;
    // Over a face of the box itself: off the box on at most the one axis of that face.
    int off = 0;
    for (int axis = 0; axis < 3; ++axis) {
        const float v = qv_V3_Component(p, axis);
        if (code != 7 && axis == (code - 1) % 3) {
            continue;
        }
        off += (v < qv_V3_Component(box.min, axis) || v > qv_V3_Component(box.max, axis)) ? 1 : 0;
    }
    if (code == 7) {
        return off <= 1 ? -1 : 0;
    }
    return off == 0 ? code : 0;
}

bool qv_RoundedHulls_Touch(const qvV3* l_in_h, const qvV3* h_in_l, float r_lower, float r_higher, int stride,
                           const qvFormPair& pair) {
    const qvPolyhedron& l = *pair.lower->Polyhedron();
    const qvPolyhedron& h = *pair.higher->Polyhedron();
    const float reach = r_lower + r_higher;
    qvRoundedWork work;
    if (!work.Prepare(l.num_points, h.num_planes, l.num_edges, h.num_points, l.num_planes, h.num_edges)) {
        return false;
    }
    // 1, 2. Points against the other's faces.
    int code = qv_Rounded_PointMasks(&work.first, work.shared, l_in_h, l.num_points, stride, h, reach);
    if (code != 0) {
        return code > 0;
    }
    code = qv_Rounded_PointMasks(&work.second, work.shared, h_in_l, h.num_points, stride, l, reach);
    if (code != 0) {
        return code > 0;
    }
    // 3. Candidate edges and their axes, in H's frame.
    const qvRoundedEdgeSet l_edges = {l_in_h, l.num_points, stride, l.edges, work.firstCandidates,
                                      qv_Rounded_Candidates(work.firstCandidates, l, work.first)};
    const qvRoundedEdgeSet h_edges = {h.points, h.num_points, 1, h.edges, work.secondCandidates,
                                      qv_Rounded_Candidates(work.secondCandidates, h, work.second)};
    if (qv_Rounded_EdgeAxesSeparate(l_edges, h_edges, reach)) {
        return false;
    }
    // 4. Edges into the other's pushed faces, then edges near edges.
    for (int k = 0; k < l_edges.candidateCount; ++k) {
        if (qv_Segment_HitsExpandedHull(l_edges.Start(k), l_edges.End(k), reach, h) != 0) return true;
    }
    const qvRoundedEdgeSet h_in_l_edges = {h_in_l, h.num_points, stride, h.edges, work.secondCandidates,
                                           h_edges.candidateCount};
    for (int k = 0; k < h_in_l_edges.candidateCount; ++k) {
        if (qv_Segment_HitsExpandedHull(h_in_l_edges.Start(k), h_in_l_edges.End(k), reach, l) != 0) return true;
    }
    return qv_Rounded_EdgesNear(l_edges, h_edges, reach);
}

bool qv_RoundedBox_TouchPoints(const qvV3* corners_in_rounded, const qvV3* rounded_in_box, int stride,
                               const qvFormPair& pair) {
    const qvBox& box = pair.lower->poly.bounds;
    const qvFormPoly& rounded = pair.higher->poly;
    const float r = rounded.rounding;
    qvRoundedWork work;
    if (!work.Prepare(8, rounded.num_planes, 12, 0, 0, rounded.num_edges)) {
        return false;
    }
    // The box's corners against the rounded form's faces.
    const int code = qv_Rounded_PointMasks(&work.first, work.shared, corners_in_rounded, 8, stride, rounded, r);
    if (code != 0) {
        return code > 0;
    }
    // The rounded form's points against the box grown by r.
    qvBox grown = box;
    qv_Box_Grow(&grown, r);
    unsigned shared = 0x3F;
    QV::CScratchBuffer code_buffer(static_cast<std::size_t>(rounded.num_points) + 1);
    auto* codes = static_cast<unsigned char*>(code_buffer.Data());
    if (codes == nullptr) {
        return false;
    }
    for (int i = 0; i < rounded.num_points; ++i) {
        const qvV3& p = rounded_in_box[static_cast<std::size_t>(i) * stride];
        codes[i] = static_cast<unsigned char>(qv_Box_Outcode(grown, p));
        if (codes[i] == 0 && qv_Box_ContainsPoint(box, p)) {
            return true;
        }
        shared &= codes[i];
    }
    if (shared != 0 && rounded.num_points > 0) {
        return false;
    }
    // Candidate edges: the box's by corner masks, the rounded form's by outcodes.
    const qvPolyhedron box_hull = qv_Rounded_BoxEdges(corners_in_rounded);
    int box_candidates[12];
    int box_count = 0;
    for (int e = 0; e < 12; ++e) {
        if (qv_Rounded_Disjoint(work.first.Of(qv_BoxEdges[e].a), work.first.Of(qv_BoxEdges[e].b), work.first.words)) {
            box_candidates[box_count++] = e;
        }
    }
    int rounded_count = 0;
    for (int e = 0; e < rounded.num_edges; ++e) {
        if ((codes[rounded.edges[e].a] & codes[rounded.edges[e].b]) == 0) {
            work.secondCandidates[rounded_count++] = e;
        }
    }
    const qvRoundedEdgeSet box_edges = {corners_in_rounded, 8, stride, box_hull.edges, box_candidates, box_count};
    const qvRoundedEdgeSet rounded_edges = {rounded.points, rounded.num_points, 1, rounded.edges,
                                            work.secondCandidates, rounded_count};
    if (qv_Rounded_EdgeAxesSeparate(box_edges, rounded_edges, r)) {
        return false;
    }
    const qvRoundedEdgeSet rounded_in_box_edges = {rounded_in_box, rounded.num_points, stride, rounded.edges,
                                                   work.secondCandidates, rounded_count};
    for (int k = 0; k < rounded_count; ++k) {
        if (qv_Segment_HitsExpandedBox(rounded_in_box_edges.Start(k), rounded_in_box_edges.End(k), r, box) != 0) {
            return true;
        }
    }
    for (int k = 0; k < box_count; ++k) {
        if (qv_Segment_HitsExpandedHull(box_edges.Start(k), box_edges.End(k), r, rounded) != 0) return true;
    }
    return qv_Rounded_EdgesNear(box_edges, rounded_edges, r);
}

bool qv_RoundedBox_Touch(const qvFormPair& pair) {
    const qvFormPoly& rounded = pair.higher->poly;
    qvV3 corners[8];
    qv_Box_Corners(corners, pair.lower_in_higher, pair.lower->poly.bounds);
    QV::CScratchBuffer placed_buffer(sizeof(qvV3) * static_cast<std::size_t>(rounded.num_points > 0 ? rounded.num_points : 1));
    auto* placed = static_cast<qvV3*>(placed_buffer.Data());
    if (placed == nullptr) {
        return false;
    }
    qv_Points_Transform(placed, rounded, pair.higher_in_lower);
    return qv_RoundedBox_TouchPoints(corners, placed, 1, pair);
}

bool qv_Contact_RoundedBox(const qvFormPair& pair) { return qv_RoundedBox_Touch(pair); }

bool qv_Contact_RoundedHull(const qvFormPair& pair) {
    const qvPolyhedron& l = *pair.lower->Polyhedron();
    const qvPolyhedron& h = *pair.higher->Polyhedron();
    QV::CScratchBuffer buffer(sizeof(qvV3) * static_cast<std::size_t>(l.num_points + h.num_points + 1));
    auto* l_in_h = static_cast<qvV3*>(buffer.Data());
    if (l_in_h == nullptr) {
        return false;
    }
    qvV3* h_in_l = l_in_h + l.num_points;
    qv_Points_Transform(l_in_h, l, pair.lower_in_higher);
    qv_Points_Transform(h_in_l, h, pair.higher_in_lower);
    const float r_lower = pair.lower->type == QV_FORM_ROUNDED_POLYHEDRON ? pair.lower->poly.rounding : 0.0f;
    return qv_RoundedHulls_Touch(l_in_h, h_in_l, r_lower, pair.higher->poly.rounding, 1, pair);
}

bool qv_Contact_RoundedRounded(const qvFormPair& pair) { return qv_Contact_RoundedHull(pair); }
