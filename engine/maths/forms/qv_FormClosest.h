// qv_FormClosest: the nearest point of a solid collision form to a given point (the point itself when it
// lies inside), one function per form kind, and the nearest point of a whole shape.
//
// The per-kind functions share one signature (out, point) and read the form they work on from the
// calling thread's closest-point context, which a qvFormClosestPointScope sets for its lifetime (scopes
// nest: the previous context comes back when one ends). The polyhedral kinds also want the faces on
// either side of each edge: from the scope when the caller has them, else from the form (a rounded
// polyhedron keeps them), else built on demand into the scope the first time a search needs them
// (qv_Hull_BuildEdgeFaces) and reused for every later point of the scope.
//
//   kind  function                        solid read
//    1    qv_Form_ClosestPointBox         bounds
//    2    qv_Form_ClosestPointHull        face planes (n·p − d ≤ 0 inside), vertices, edges
//    3    (none; the dents use qv_Form_ClosestPointSegment with two vertices, else ...Vertex)
//    4    qv_Form_ClosestPointPolygon     plane 0, one side plane per edge from plane 2 on, vertices
//    5    qv_Form_ClosestPointSphere      centre, radius
//    6    qv_Form_ClosestPointCapsule     the segment's two ends, radius
//    7    qv_Form_ClosestPointOrientedBox the box in its own frame and the matrix placing it
//    8    qv_Form_ClosestPointAxisPlane   selector 0..5 and value: the selector's coordinate clamped to at
//                                         most (even selector) or at least (odd) the value
//    9    qv_Form_ClosestPointPlane       unit normal and d (solid where n·p ≤ d)
//   10    qv_Form_ClosestPointRoundedHull as kind 2, then within the rounding radius
//    0, 11 (none)
//
// Threads: the context is the calling thread's own, so searches on several threads do not meet.
// Nothing here allocates except the on-demand edge table (once per scope).
#pragma once

#include <vector>

#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/maths/hull/qv_Hull.h"

// Per-face lists of edge indices: face f's edges are edges[first[f]] .. edges[first[f + 1] − 1].
struct qvHullFaceEdges {
    const std::int32_t* first;
    const std::uint16_t* edges;
};

// Sets the calling thread's closest-point context to a form (and its adjacency tables, either may be
// null) while it lives.
class qvFormClosestPointScope {
public:
    explicit qvFormClosestPointScope(const qvForm* form, const qvHullEdgePlanes* edgeFaces = nullptr,
                                     const qvHullFaceEdges* faceEdges = nullptr);
    ~qvFormClosestPointScope();
    qvFormClosestPointScope(const qvFormClosestPointScope&) = delete;
    qvFormClosestPointScope& operator=(const qvFormClosestPointScope&) = delete;

    const qvForm* Form() const { return m_form; }
    // The edge table of the form: given, the form's own, or built here on first use (null for a form
    // without a polyhedral block).
    const qvHullEdgePlanes* EdgeFaces();
    const qvHullFaceEdges* FaceEdges() const { return m_faceEdges; }

private:
    const qvForm* m_form;
    const qvHullEdgePlanes* m_edgeFaces;
    const qvHullFaceEdges* m_faceEdges;
    std::vector<qvHullEdgePlanes> m_built;
    qvFormClosestPointScope* m_previous;
};

using qvFormClosestPointFn = void (*)(qvV3* out, const qvV3& point);
// Indexed by form kind; null for the kinds without a function (0, 3, 11).
extern const qvFormClosestPointFn qv_FormClosestPointTable[kQvFormKinds];

void qv_Form_ClosestPointBox(qvV3* out, const qvV3& point);
void qv_Form_ClosestPointHull(qvV3* out, const qvV3& point);
void qv_Form_ClosestPointPolygon(qvV3* out, const qvV3& point);
void qv_Form_ClosestPointSphere(qvV3* out, const qvV3& point);
void qv_Form_ClosestPointCapsule(qvV3* out, const qvV3& point);
void qv_Form_ClosestPointOrientedBox(qvV3* out, const qvV3& point);
void qv_Form_ClosestPointAxisPlane(qvV3* out, const qvV3& point);
void qv_Form_ClosestPointPlane(qvV3* out, const qvV3& point);
void qv_Form_ClosestPointRoundedHull(qvV3* out, const qvV3& point);
// Kind 3: the segment of its first two vertices, or its first vertex.
void qv_Form_ClosestPointSegment(qvV3* out, const qvV3& point);
void qv_Form_ClosestPointVertex(qvV3* out, const qvV3& point);

// The explicit forms: a ball (the point itself inside), a box (each coordinate clamped), a segment
// (parameter clamped to 0..1; a degenerate segment gives its first end).
void qv_Ball_ClosestPoint(qvV3* out, const qvV3& point, const qvV3& centre, float radius);
void qv_Box_ClosestPoint(const qvV3& point, qvV3* out, const qvBox& box);
void qv_Segment_ClosestPoint(const qvV3& point, qvV3* out, const qvV3& a, const qvV3& b);

// The nearest of the closest points of the shape's forms (forms without a table entry are passed over):
// true with out written, false (out untouched) when no form answered.
bool qv_Shape_ClosestPoint(qvV3* out, const qvV3& point, const qvShape& shape);
