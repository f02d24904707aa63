// Collision forms: placing, copying, merging and resizing, and the box-shaped forms made in one call.
#include <cstring>

#include "engine/system/diag/qv_Debug.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/maths/geometry/qv_Box.h"
#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/geometry/qv_Plane.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/system/diag/qv_Error.h"
#include "engine/system/memory/qv_Memory.h"

namespace {

// Gives a zero-filled block of count records, or null for a count of zero or less. No constructor
// runs, so T has to be a type for which all-zero bytes are a usable value.
template <class T>
T* qv_FormEdit_Block(int count) {
    return count <= 0 ? nullptr : static_cast<T*>(qv_Mem_Alloc(sizeof(T) * static_cast<std::size_t>(count), QV_MEM_ZERO));
}

// Bounds of the points, grown by the rounding when there is one.
void qv_FormEdit_PointBounds(qvFormPoly* poly) {
    // With no points the old bounds stay as they are, because there is nothing to take a minimum
    // or maximum from.
    if (poly->num_points <= 0) {
        return;
    }
    qv_Box_FromPoints(&poly->bounds, poly->points, poly->num_points);
    if (poly->rounding != 0.0f) {
        qv_Box_Grow(&poly->bounds, poly->rounding);
    }
}

// Carries over the fields outside the geometry. The link to the next form is left out, so the copy
// does not take a place in the source's list.
void qv_FormEdit_CopyCommon(qvForm* copy, const qvForm& source) {
    copy->substance = source.substance;
    copy->collision_member_flags = source.collision_member_flags;
    copy->collision_exclusion_flags = source.collision_exclusion_flags;
    copy->disabled = source.disabled;
    copy->label = source.label;
    copy->SetName(source.name);
}

// Kinds 1, 2, 3, 4, 10: a form of the same kind with the source's points (placed by m when given).
qvForm* qv_FormEdit_ClonePolyhedral(const qvForm& source, const qvM34* m) {
    const qvFormPoly& src = source.poly;
    const int n = src.num_points;
    qvForm* copy;
    if (source.type == QV_FORM_ALIGNED_CUBOID) {
        copy = qv_Form_Create(QV_FORM_ALIGNED_CUBOID, nullptr);
    } else if (m == nullptr) {
        // Blocks large enough for the counts copied and for any later hull of the same points.
        const int args[3] = {n, src.num_edges > qv_Hull_EdgeCapacity(n) ? src.num_edges : qv_Hull_EdgeCapacity(n),
                             src.num_planes > qv_Hull_PlaneCapacity(n) ? src.num_planes : qv_Hull_PlaneCapacity(n)};
        copy = qv_Form_Create(source.type, args);
    } else {
        // A placed copy gets its points and rounding here, but not the source's edges, planes or
        // bounds, since those describe the unplaced hull. Until the form is derived, they do not
        // match the moved points.
        const int args[3] = {n, 0, 0};
        copy = qv_Form_Create(source.type, args);
    }
    if (copy == nullptr) {
        return nullptr;
    }
    qvFormPoly& dst = copy->poly;
    for (int i = 0; i < n; ++i) {
        if (m != nullptr) {
            qv_V3_MulM34To(&dst.points[i], src.points[i], *m);
        } else {
            dst.points[i] = src.points[i];
        }
    }
    dst.rounding = src.rounding;
    if (m == nullptr) {
        dst.bounds = src.bounds;
        if (source.type != QV_FORM_ALIGNED_CUBOID) {
            dst.num_edges = src.num_edges;
            // A wireframe is copied without planes, whatever count the source carries. The counts
            // copied here fit the new blocks because args took the larger of the source's count
            // and the hull capacity.
            dst.num_planes = source.type == QV_FORM_WIREFRAME ? 0 : src.num_planes;
            std::memcpy(dst.edges, src.edges, sizeof(qvHullEdge) * static_cast<std::size_t>(src.num_edges));
            if (dst.num_planes > 0) {
                std::memcpy(dst.planes, src.planes, sizeof(qvPlane) * static_cast<std::size_t>(dst.num_planes));
            }
        }
    } else if (source.type == QV_FORM_ALIGNED_CUBOID) {
        // The box is taken from the eight moved corners, so under a rotation it grows to enclose
        // them: a unit square turned by 45 degrees in its plane gets sides of about 1.414.
        qv_Box_FromPoints(&dst.bounds, dst.points, 8);
    }
    return copy;
}

// Frees a block (unless it was lent) and puts in its place the lent block when that holds count records
// (setting mark in *borrowed), else a new zero-filled one.
template <class T>
void qv_FormEdit_Replace(T** block, int count, std::uint8_t was_borrowed, std::uint8_t mark,
                         const qvFormScratch::Block* lent, std::uint8_t* borrowed) {
    // The mark is tested in the flags as they were before the merge, since *borrowed is being
    // built anew for the blocks taken now. Freeing a lent block would give back memory that
    // belongs to its lender. The old records are not carried over.
    if (!(was_borrowed & mark)) {
        qv_Mem_Free(*block);
    }
    if (lent != nullptr && lent->data != nullptr && lent->size >= sizeof(T) * static_cast<std::size_t>(count)) {
        *block = static_cast<T*>(lent->data);
        *borrowed |= mark;
    } else {
        *block = qv_FormEdit_Block<T>(count);
    }
}

// The merge of points shared by both entry points.
int qv_FormEdit_Merge(qvForm* target, const qvForm* source, const qvM34* m, qvFormScratch* scratch) {
    // A null source, or one without a polyhedron, is refused. This check and the size check come
    // before the first change, so a refused merge leaves the target as it was.
    const qvPolyhedron* from = source != nullptr ? source->Polyhedron() : nullptr;
    if (from == nullptr || !qv_Form_IsPolyhedral(target->type)) {
        return QV_ERR_INVALID_PARAMETER;
    }
    qvFormPoly& t = target->poly;
    const int source_count = from->num_points;
    const int n = t.num_points + source_count;
    if (n > kQvHullMaxCount) {
        qv_Log("qv_Form_MergePoints: %d points do not fit one form; merge refused", n);
        return QV_ERR_INVALID_PARAMETER;
    }
    // Kept aside because t.borrowed has to go on describing the old blocks until each has been
    // freed or replaced. The new flags are gathered in borrowed and stored at the end.
    const std::uint8_t was_borrowed = t.borrowed;
    std::uint8_t borrowed = 0;

    // Points: the target's first, then the source's.
    qvV3* points;
    // A lent block is taken when it holds n points of 12 bytes each: 10 target points and 8 source
    // points need 216 bytes. The capacity is then that of the whole lent block, not just n.
    if (scratch != nullptr && scratch->points.data != nullptr && scratch->points.size >= 12 * static_cast<std::size_t>(n)) {
        points = static_cast<qvV3*>(scratch->points.data);
        borrowed |= QV_FORM_BORROWED_POINTS;
        t.capacity.points = static_cast<std::int32_t>(scratch->points.size / sizeof(qvV3));
    } else {
        points = qv_FormEdit_Block<qvV3>(n);
        t.capacity.points = n;
    }
    // The target's points may already sit in the lent block, and then they are in place. Otherwise
    // memmove allows for the two ranges overlapping.
    if (points != t.points) {
        std::memmove(points, t.points, sizeof(qvV3) * static_cast<std::size_t>(t.num_points));
    }
    for (int i = 0; i < source_count; ++i) {
        if (m != nullptr) {
            qv_V3_MulM34To(&points[t.num_points + i], from->points[i], *m);
        } else {
            points[t.num_points + i] = from->points[i];
        }
    }
    // Freed after the source's points have been read: source may be the target itself, and
    // from->points is then this very block.
    if (t.points != points && !(was_borrowed & QV_FORM_BORROWED_POINTS)) {
        qv_Mem_Free(t.points);
    }
    t.points = points;
    t.num_points = static_cast<std::int16_t>(n);

    // Planes and edges: capacities for the merged points.
    const int planes = qv_Hull_PlaneCapacity(n);
    qv_FormEdit_Replace(&t.planes, planes, was_borrowed, QV_FORM_BORROWED_PLANES, scratch ? &scratch->planes : nullptr,
                        &borrowed);
    // The plane count, like the edge count below, is set to the full capacity and not to a number
    // of faces that exist. The blocks hold no hull of the merged points until the form is derived
    // again.
    t.num_planes = static_cast<std::int16_t>(planes);
    t.capacity.planes = planes;
    const int edges = qv_Hull_EdgeCapacity(n);
    qv_FormEdit_Replace(&t.edges, edges, was_borrowed, QV_FORM_BORROWED_EDGES, scratch ? &scratch->edges : nullptr,
                        &borrowed);
    t.num_edges = static_cast<std::int16_t>(edges);
    t.capacity.edges = edges;

    // This block is freed without a look at the borrowed flags, so it must belong to the form. It
    // went with the old edges and has no meaning for the merged points.
    qv_Mem_Free(t.edge_data);
    t.edge_data = nullptr;
    t.borrowed = borrowed;
    return 0;
}

}  // namespace

void qv_Plane_FromAligned(qvPlane* out, int axis, float offset) {
    QV_ASSERT_MSG(out, "qv_Plane_FromAligned needs its plane");
    qvV3 n = {0.0f, 0.0f, 0.0f};
    // Bit 0 of the axis code is the sign and the bits above it pick the component: 0 is +x, 1 is
    // -x, 4 is +z and 5 is -z. Codes 0 to 5 name a component. The offset is measured along the
    // signed normal.
    qv_V3_ComponentRef(n, (axis >> 1) & 3) = (axis & 1) ? -1.0f : 1.0f;
    *out = {n, offset};
}

// ---- Placing --------------------------------------------------------------------------------------

void qv_Form_Transform(qvForm* form, const qvM34& m) {
    QV_ASSERT_MSG(form, "qv_Form_Transform needs its form");
    // Radii and roundings are left as they are, so m should be a rigid placement. A kind without a
    // case here stays where it is.
    switch (form->type) {
        case QV_FORM_ALIGNED_CUBOID: {
            qvFormPoly& box = form->poly;
            // The form keeps its kind, so the result is again an aligned box, whatever rotation m
            // holds. The corner points are then rebuilt from that box instead of being moved one
            // by one.
            qv_Box_Transform(&box.bounds, box.bounds, m);
            qv_Form_UpdateDerivedWith(form, 0.0f);  // the corners again
            break;
        }
        case QV_FORM_SPHERE:
            qv_V3_MulM34(&form->sphere.centre, m);
            qv_Form_UpdateDerivedWith(form, 0.0f);  // the bounds again
            break;
        case QV_FORM_TICTAC:
            qv_V3_MulM34(&form->tictac.end0, m);
            qv_V3_MulM34(&form->tictac.end1, m);
            qv_Form_UpdateDerivedWith(form, 0.0f);
            break;
        case QV_FORM_CUBOID: {
            qvFormCuboid& c = form->cuboid;
            for (int i = 0; i < 8; ++i) {
                qv_V3_MulM34(&c.points[i], m);
            }
            qv_M34_PostMul(&c.matrix, m);
            // Taken from the unplaced local_box and the accumulated matrix, not from the previous
            // bounds, which would grow with repeated rotations. The matrix has to be updated
            // first.
            qv_Box_Transform(&c.bounds, c.local_box, c.matrix);
            break;
        }
        case QV_FORM_ALIGNED_HALF_SPACE: {
            qvPlane plane;
            // A turned half-space need not face along an axis, so the form changes to the general
            // kind. Axis and offset are read into a local plane before the type and the new plane
            // are written.
            qv_Plane_FromAligned(&plane, form->aligned.axis, form->aligned.offset);
            form->type = QV_FORM_HALF_SPACE;
            form->half.plane = plane;
            qv_Plane_Transform(&form->half.plane, m);
            break;
        }
        case QV_FORM_HALF_SPACE:
            qv_Plane_Transform(&form->half.plane, m);
            break;
        case QV_FORM_POLYHEDRON:
        case QV_FORM_WIREFRAME:
        case QV_FORM_POLYGON:
        case QV_FORM_ROUNDED_POLYHEDRON: {
            qvFormPoly& poly = form->poly;
            for (int i = 0; i < poly.num_points; ++i) {
                qv_V3_MulM34(&poly.points[i], m);
            }
            // The planes are moved along with the points instead of being derived again, so the
            // edges and counts stay valid as they stand. The bounds come last because they are
            // read from the moved points.
            for (int f = 0; f < poly.num_planes; ++f) {
                qv_Plane_Transform(&poly.planes[f], m);
            }
            qv_M34_PostMul(&poly.transform, m);
            qv_FormEdit_PointBounds(&poly);
            break;
        }
        default:
            break;
    }
}

// ---- Copying ---------------------------------------------------------------------------------------

qvForm* qv_Form_CloneTransformed(const qvForm* form, const qvM34* m) {
    QV_ASSERT_MSG(form, "qv_Form_CloneTransformed needs its form");
    qvForm* copy = nullptr;
    switch (form->type) {
        case QV_FORM_ALIGNED_CUBOID:
        case QV_FORM_POLYHEDRON:
        case QV_FORM_WIREFRAME:
        case QV_FORM_POLYGON:
        case QV_FORM_ROUNDED_POLYHEDRON:
            copy = qv_FormEdit_ClonePolyhedral(*form, m);
            break;
        case QV_FORM_SPHERE:
            copy = qv_Form_Create(QV_FORM_SPHERE, nullptr);
            copy->sphere = form->sphere;
            if (m != nullptr) {
                qv_V3_MulM34(&copy->sphere.centre, *m);
            }
            break;
        case QV_FORM_TICTAC:
            copy = qv_Form_Create(QV_FORM_TICTAC, nullptr);
            copy->tictac = form->tictac;
            if (m != nullptr) {
                qv_V3_MulM34(&copy->tictac.end0, *m);
                qv_V3_MulM34(&copy->tictac.end1, *m);
            }
            break;
        default:
            // Cuboids and half-spaces end here, as there is no copy for them. Null is returned
            // should the error call come back.
            qv_SetErrorLocation(kQvShapesSourceFile, __LINE__);
            qv_FatalError("Clone form", "Can't clone this form type yet");
            return nullptr;
    }
    if (copy != nullptr) {
        qv_FormEdit_CopyCommon(copy, *form);
    }
    return copy;
}

// ---- Merging and resizing ----------------------------------------------------------------------------

int qv_Form_MergePoints(qvForm* target, const qvForm* source, const qvM34* m, qvFormScratch* scratch) {
    return qv_FormEdit_Merge(target, source, m, scratch);
}

// Does the same work as qv_Form_MergePoints. Neither entry point reads the source's rounding or
// changes the target's, so the merged points take the target's radius.
int qv_Form_MergeRounded(qvForm* target, const qvForm* source, const qvM34* m, qvFormScratch* scratch) {
    return qv_FormEdit_Merge(target, source, m, scratch);
}

void qv_Form_SetPointCount(qvForm* form, int n) {
    QV_ASSERT_MSG(form, "a form to resize");
    // A form of another kind, a negative count or a count past the limit is ignored without
    // notice, and the form stays unchanged.
    if (!qv_Form_IsPolyhedral(form->type) || n < 0 || n > kQvHullMaxCount) {
        return;
    }
    qvFormPoly& poly = form->poly;
    // Growing from 8 to 12 points keeps the 8 and leaves the last 4 at the origin, from the
    // zero-filled block; shrinking from 8 to 5 drops the last 3. The copy is made before the old
    // block is freed.
    const int keep = poly.num_points < n ? poly.num_points : n;
    qvV3* points = qv_FormEdit_Block<qvV3>(n);
    if (keep > 0) {
        std::memcpy(points, poly.points, sizeof(qvV3) * static_cast<std::size_t>(keep));
    }
    const int planes = qv_Hull_PlaneCapacity(n);
    const int edges = qv_Hull_EdgeCapacity(n);
    // Freeing after the memory manager has shut down is ignored by the manager itself.
    if (!(poly.borrowed & QV_FORM_BORROWED_POINTS)) qv_Mem_Free(poly.points);
    if (!(poly.borrowed & QV_FORM_BORROWED_PLANES)) qv_Mem_Free(poly.planes);
    if (!(poly.borrowed & QV_FORM_BORROWED_EDGES)) qv_Mem_Free(poly.edges);
    qv_Mem_Free(poly.edge_data);
    poly.points = points;
    poly.planes = qv_FormEdit_Block<qvPlane>(planes);
    poly.edges = qv_FormEdit_Block<qvHullEdge>(edges);
    poly.edge_data = nullptr;
    poly.num_points = static_cast<std::int16_t>(n);
    // As after a merge, these counts are capacities over zeroed records, so the form needs its
    // points set and a derivation before its faces mean anything. The borrowed flags are cleared
    // below because the three new blocks are the form's own.
    poly.num_planes = static_cast<std::int16_t>(planes);
    poly.num_edges = static_cast<std::int16_t>(edges);
    poly.capacity = {n, edges, planes, {}};
    poly.borrowed = 0;
}

// ---- Box-shaped forms ----------------------------------------------------------------------------------

qvForm* qv_Form_CreateBoxFromBounds(const qvBox& box) {
    qvForm* form = qv_Form_Create(QV_FORM_ALIGNED_CUBOID, nullptr);
    // The bounds are the input for this kind: the derivation works out the corners from them, so
    // they are set before the call.
    form->poly.bounds = box;
    qv_Form_UpdateDerived(form);
    return form;
}

qvForm* qv_Form_CreateRoundedBox(const qvBox& box, float r) {
    const int args[3] = {8, 0, 0};
    qvForm* form = qv_Form_Create(QV_FORM_ROUNDED_POLYHEDRON, args);
    // Each bit of c picks a side: bit 0 for x, bit 1 for y, bit 2 for z. c = 5 gives max x, min y,
    // max z, each drawn in by r so that the rounding reaches out to the box again. r should be at
    // most half the smallest side, or opposite corners change places.
    for (int c = 0; c < 8; ++c) {
        form->poly.points[c] = {(c & 1) ? box.max.x - r : box.min.x + r, (c & 2) ? box.max.y - r : box.min.y + r,
                                (c & 4) ? box.max.z - r : box.min.z + r};
    }
    form->poly.rounding = r;
    qv_Form_UpdateDerived(form);
    return form;
}

qvForm* qv_Form_CreateRoundedFromBox(const qvBox& box) {
    const float ex = box.max.x - box.min.x, ey = box.max.y - box.min.y, ez = box.max.z - box.min.z;
    float smallest = ex < ey ? ex : ey;
    smallest = smallest < ez ? smallest : ez;
    // Half the smallest side is the largest radius that fits. Along that side min + r and max - r
    // come to the same value, apart from float rounding, so the points lie in one plane at most.
    const float r = 0.5f * smallest;
    const int args[3] = {4, 0, 0};
    qvForm* form = qv_Form_Create(QV_FORM_ROUNDED_POLYHEDRON, args);
    qvV3* p = form->poly.points;
    // Four alternate corners are enough because the smallest side shrinks to nothing. A 2 by 4 by
    // 6 box gives r = 1 and the corners of a 2 by 4 rectangle; 2 by 2 by 6 leaves two distinct
    // points, 4 apart; 2 by 2 by 2 leaves one.
    p[0] = {box.min.x + r, box.min.y + r, box.max.z - r};
    p[1] = {box.min.x + r, box.max.y - r, box.min.z + r};
    p[2] = {box.max.x - r, box.min.y + r, box.min.z + r};
    p[3] = {box.max.x - r, box.max.y - r, box.max.z - r};
    form->poly.rounding = r;
    qv_Form_UpdateDerived(form);
    // The derivation can drop points that coincide, so the count left tells the shape: two points
    // make a capsule and one a sphere, with the same radius. Any other count stays a rounded
    // polyhedron.
    const int remaining = form->poly.num_points;
    if (remaining != 1 && remaining != 2) {
        return form;
    }
    qvForm* replacement;
    if (remaining == 2) {
        replacement = qv_Form_Create(QV_FORM_TICTAC, nullptr);
        replacement->tictac.radius = r;
        replacement->tictac.end0 = p[0];
        replacement->tictac.end1 = p[1];
    } else {
        replacement = qv_Form_Create(QV_FORM_SPHERE, nullptr);
        replacement->sphere.radius = r;
        replacement->sphere.centre = p[0];
    }
    qv_Form_UpdateDerived(replacement);
    // Released after p has been read, since p points into this form's block.
    form->Release();
    return replacement;
}
