// Derivations of hull forms remembered from one call to the next.
#include "engine/maths/forms/qv_FormDerivationMemo.h"

#include <cstring>

#include "engine/maths/forms/qv_Shape.h"
#include "engine/system/diag/qv_Assert.h"

namespace {

// The zero-byte case returns before memcmp, so an empty block or an empty vector's pointer, which
// may be null, is not handed to it.
bool SameBits(const void* a, const void* b, std::size_t bytes) { return bytes == 0 || std::memcmp(a, b, bytes) == 0; }

// Compares bits, not values: 0.0 and -0.0 count as different, while a NaN matches the same NaN. A
// replay therefore needs exactly the input that was recorded.
bool SameFloat(float a, float b) { return SameBits(&a, &b, sizeof a); }

// A form whose derivation the memo may stand in for: a hull kind that owns its blocks, with its edge data
// exactly when it is rounded.
bool Remembers(const qvForm* form) {
    const int kind = form->type;
    if (kind != QV_FORM_POLYHEDRON && kind != QV_FORM_POLYGON && kind != QV_FORM_ROUNDED_POLYHEDRON) return false;
    const qvFormPoly& poly = form->poly;
    // The count must fit the capacity, because the point block is read for that many elements when
    // it is compared and recorded.
    if (poly.borrowed != 0 || poly.num_points < 0 || poly.num_points > poly.capacity.points) return false;
    return (kind == QV_FORM_ROUNDED_POLYHEDRON) == (poly.edge_data != nullptr);
}

// Points are matched by content, edges and planes by count and capacity. The counts are tested
// before the point bytes, so memcmp finds that many points on both sides.
bool SameInput(const qvFormDerivationMemo& memo, const qvForm* form, float tolerance) {
    const qvFormPoly& poly = form->poly;
    return memo.valid && memo.kind == form->type && SameFloat(memo.tolerance, tolerance) && SameFloat(memo.rounding, poly.rounding) &&
           memo.numPoints == poly.num_points && memo.numEdges == poly.num_edges && memo.numPlanes == poly.num_planes &&
           memo.capacity.points == poly.capacity.points && memo.capacity.edges == poly.capacity.edges &&
           memo.capacity.planes == poly.capacity.planes &&
           SameBits(memo.input.data(), poly.points, sizeof(qvV3) * static_cast<std::size_t>(poly.num_points));
}

template <class T>
void CopyOut(std::vector<T>& out, const T* block, int count) {
    out.assign(block, block + (count > 0 ? count : 0));
}

// The block must have room for every kept element; on a replay the capacity match in SameInput
// ensures it.
template <class T>
void CopyIn(T* block, const std::vector<T>& kept) {
    if (!kept.empty()) std::memcpy(block, kept.data(), sizeof(T) * kept.size());
}

}  // namespace

int qv_Form_UpdateDerivedRemembered(qvForm* form, float hull_tolerance, qvFormDerivationMemo* memo) {
    if (!memo || !Remembers(form)) return qv_Form_UpdateDerivedWith(form, hull_tolerance);
    qvFormPoly& poly = form->poly;
    if (SameInput(*memo, form, hull_tolerance)) {
        // Derivation may change the kind, so the memo keeps the kind it was given, which is its
        // key, apart from the kind that came out.
        form->type = memo->derivedKind;
        poly.bounds = memo->bounds;
        poly.num_points = memo->derivedPoints;
        poly.num_edges = memo->derivedEdges;
        poly.num_planes = memo->derivedPlanes;
        // Whole blocks up to capacity are restored, not just the derived count: with room for 12
        // points and 8 derived, all 12 are written, as the derivation left them.
        CopyIn(poly.points, memo->points);
        CopyIn(poly.edges, memo->edges);
        CopyIn(poly.planes, memo->planes);
        if (poly.edge_data) CopyIn(poly.edge_data, memo->edgePlanes);
        return 0;
    }
    // Cleared before the key is overwritten, so an early return below can't leave a new key paired
    // with old results.
    memo->valid = false;
    memo->kind = form->type;
    memo->tolerance = hull_tolerance;
    memo->rounding = poly.rounding;
    memo->numPoints = poly.num_points;
    memo->numEdges = poly.num_edges;
    memo->numPlanes = poly.num_planes;
    memo->capacity = poly.capacity;
    // Taken before the derivation, which may rewrite the points in place.
    CopyOut(memo->input, poly.points, poly.num_points);
    const int code = qv_Form_UpdateDerivedWith(form, hull_tolerance);
    // A failed build, or one that left the blocks it was given, is not remembered.
    if (code != 0 || !(poly.capacity.points == memo->capacity.points && poly.capacity.edges == memo->capacity.edges &&
                       poly.capacity.planes == memo->capacity.planes && poly.borrowed == 0)) {
        // The code can be 0 here: the form is derived, but its memo stays invalid and the next
        // call derives again.
        return code;
    }
    memo->derivedKind = form->type;
    memo->bounds = poly.bounds;
    memo->derivedPoints = poly.num_points;
    memo->derivedEdges = poly.num_edges;
    memo->derivedPlanes = poly.num_planes;
    CopyOut(memo->points, poly.points, poly.capacity.points);
    CopyOut(memo->edges, poly.edges, poly.capacity.edges);
    CopyOut(memo->planes, poly.planes, poly.capacity.planes);
    if (poly.edge_data) {
        CopyOut(memo->edgePlanes, poly.edge_data, poly.capacity.edges);
    } else {
        memo->edgePlanes.clear();
    }
    memo->valid = true;
    return 0;
}

int qv_Shape_RederiveRemembered(qvShape* shape, float hull_tolerance, qvFormDerivationMemo* const* memos, int count) {
    QV_ASSERT_MSG(shape, "qv_Shape_RederiveRemembered needs its shape");
    // Deriving a form reads and writes that form alone, so deriving them all before the bounds pass gives
    // what UpdateBounds(true) gives deriving each before adding it in.
    int index = 0;
    // Memos pair with forms by list position; forms past count get none and are derived directly.
    for (qvForm* form = shape->forms; form != nullptr; form = form->next, ++index) {
        qvFormDerivationMemo* memo = index < count ? memos[index] : nullptr;
        const int code = qv_Form_UpdateDerivedRemembered(form, hull_tolerance, memo);
        if (code != 0) {
            // Stops at the first failure: earlier forms stay derived, later ones are untouched,
            // and the bounds pass is skipped.
            shape->flags = 0;
            return code;
        }
    }
    return shape->UpdateBounds(false, hull_tolerance);
}
