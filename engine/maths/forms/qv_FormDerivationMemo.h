// qvFormDerivationMemo: the last derivation of one hull form, kept so that the same input derived again
// takes the kept result instead of building the hull again. A vehicle's collision shape is made afresh
// from its reference every step (the points moved to where the parts carry them, then every form
// re-derived), and most of its forms come out with the points they had the step before.
//
// The input is everything the derivation reads: the kind, the hull tolerance, the rounding, the counts
// and block sizes and the points, compared bit for bit. The result is everything it writes: the kind, the
// counts, the bounds and the whole of the point, edge, plane and edge-data blocks (the build may move and
// drop points). A hit therefore leaves the form exactly as the build would have. Only polyhedra, polygons
// and rounded polyhedra that own their blocks are remembered; other forms are derived as usual, and so is
// any derivation that fails.
//
// Cost: a hit is a comparison and a copy of the form's blocks; a miss is the build and the same copies.
// Threads: one memo per form slot, used by the thread that derives that form.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/maths/forms/qv_Form.h"

struct qvShape;

struct qvFormDerivationMemo {
    bool valid = false;
    // Input.
    std::int32_t kind = 0;
    float tolerance = 0.0f;
    float rounding = 0.0f;
    std::int16_t numPoints = 0, numEdges = 0, numPlanes = 0;
    qvFormCapacity capacity{};
    std::vector<qvV3> input;
    // Result.
    std::int32_t derivedKind = 0;
    qvBox bounds{};
    std::int16_t derivedPoints = 0, derivedEdges = 0, derivedPlanes = 0;
    std::vector<qvV3> points;
    std::vector<qvHullEdge> edges;
    std::vector<qvPlane> planes;
    std::vector<qvHullEdgePlanes> edgePlanes;
};

// qv_Form_UpdateDerivedWith(form, hull_tolerance), taking the memo's result when the form's input is the
// one it remembers, and remembering this derivation otherwise. A null memo derives as usual.
int qv_Form_UpdateDerivedRemembered(qvForm* form, float hull_tolerance, qvFormDerivationMemo* memo);

// qvShape::UpdateBounds(true, hull_tolerance) with memos[i] for the i-th form (count entries; a form
// past them, or a null entry, is derived as usual): the same flags, bounds, totals and radius, or the same
// first failure (after which the shape is not to be used, as after UpdateBounds).
int qv_Shape_RederiveRemembered(qvShape* shape, float hull_tolerance, qvFormDerivationMemo* const* memos, int count);
