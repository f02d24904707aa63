// Collision shapes: the form list, bounds and totals, placing, copying and adding placed forms.
#include "engine/maths/forms/qv_Shape.h"

#include <cmath>
#include <cstdarg>

#include "engine/maths/geometry/qv_Box.h"
#include "engine/system/diag/qv_Assert.h"

namespace {

// Clamps at the top of 16 bits instead of wrapping: 70000 is stored as 65535.
std::uint16_t qv_Shape_Saturate(int value) { return static_cast<std::uint16_t>(value > 0xFFFF ? 0xFFFF : value); }

// What a form adds to the totals: vertices and its working size.
void qv_Shape_FormTotals(const qvForm& form, int* vertices, int* working) {
    // The working size is 28 per vertex plus 32 per plane. The fixed figures follow the same rule:
    // a box is 8 · 28 + 6 · 32 = 416, a sphere counts as one vertex and a TicTac as two.
    switch (form.type) {
        case QV_FORM_ALIGNED_CUBOID:
        case QV_FORM_CRUSHABLE_CUBOID:
            *vertices = 8;
            *working = 416;
            break;
        case QV_FORM_POLYHEDRON:
        case QV_FORM_WIREFRAME:
        case QV_FORM_POLYGON:
        case QV_FORM_ROUNDED_POLYHEDRON:
            *vertices = form.poly.num_points;
            *working = 28 * form.poly.num_points + 32 * form.poly.num_planes;
            break;
        case QV_FORM_SPHERE:
            *vertices = 1;
            *working = 28;
            break;
        case QV_FORM_TICTAC:
            *vertices = 2;
            *working = 56;
            break;
        // Kinds without a case of their own, such as the half-spaces, add nothing to either total.
        default:
            *vertices = 0;
            *working = 0;
            break;
    }
}

}  // namespace

qvShape::~qvShape() {
    qvForm* form = forms;
    while (form != nullptr) {
        // Read before Release, which may destroy the form along with its link.
        qvForm* next = form->next;
        form->Release();
        form = next;
    }
}

// Walks the links themselves rather than the forms, so an empty list needs no special case. The
// bounds and totals stay as they were until UpdateBounds is called.
int qvShape::AppendForm(qvForm* form) {
    QV_ASSERT_MSG(form, "AppendForm needs its form");
    // The link lives in the form, so a form can be in just one list at a time; any former link is
    // lost here.
    form->next = nullptr;
    qvForm** link = &forms;
    while (*link != nullptr) {
        link = &(*link)->next;
    }
    *link = form;
    // The shape takes a reference of its own. The caller keeps the one it had and must still
    // release it.
    form->AddRef();
    return 0;
}

// Puts the form at the head instead of the tail. Order matters to ray queries, where the first of
// equally near forms wins.
int qvShape::PushForm(qvForm* form) {
    QV_ASSERT_MSG(form, "PushForm needs its form");
    form->next = forms;
    forms = form;
    form->AddRef();
    return 0;
}

// Unlinks the form without releasing it, so the reference counted when it was added outlives the
// removal. The bounds still include the form until the next UpdateBounds.
int qvShape::RemoveForm(qvForm* form) {
    for (qvForm** link = &forms; *link != nullptr; link = &(*link)->next) {
        if (*link == form) {
            *link = form->next;
            form->next = nullptr;
            return 0;
        }
    }
    return QV_ERR_FORM_NOT_IN_LIST;
}

int qvShape::UpdateBounds(bool rederive) { return UpdateBounds(rederive, qv_Form_GetHullTolerance()); }

int qvShape::UpdateBounds(bool rederive, float hull_tolerance) {
    flags = 0;
    if (forms == nullptr) {
        bounds = {};
        return 0;
    }
    // Starting from the empty box lets the first union give exactly that form's bounds.
    qv_Box_SetEmpty(&bounds);
    int working = 0, vertices = 0, count = 0;
    for (qvForm* form = forms; form != nullptr; form = form->next) {
        // Has to run before the form's bounds are read below. A failure returns its code at once,
        // before the totals and radius are written.
        if (rederive) {
            const int code = qv_Form_UpdateDerivedWith(form, hull_tolerance);
            if (code != 0) {
                return code;
            }
        }
        // A disabled form adds neither bounds nor flags, but it still counts in the totals below.
        if (!form->disabled) {
            // A half-space has no finite box, so it is recorded as a flag instead of widening the
            // bounds.
            if (qv_Form_IsHalfSpace(form->type)) {
                flags |= QV_SHAPE_HAS_HALF_SPACE;
            } else if (const qvBox* own = form->Bounds()) {
                qv_Box_Union(&bounds, *own);
            }
            if (form->type == QV_FORM_CRUSHABLE_CUBOID) {
                flags |= QV_SHAPE_HAS_CRUSHABLE;
            }
        }
        int form_vertices, form_working;
        qv_Shape_FormTotals(*form, &form_vertices, &form_working);
        ++count;
        vertices += form_vertices;
        // The largest single form, not the sum as for the vertices.
        working = form_working > working ? form_working : working;
    }
    scratch_size = qv_Shape_Saturate(working);
    num_vertices = qv_Shape_Saturate(vertices);
    num_forms = qv_Shape_Saturate(count);
    // The radius is measured from the frame's origin, not the box's centre, out to the farthest
    // possible corner. Bounds of −3 to 1 on x, 0 to 4 on y and 0 on z give √(9 + 16) = 5.
    const float a = std::fmax(std::fabs(bounds.min.x), std::fabs(bounds.max.x));
    const float b = std::fmax(std::fabs(bounds.min.y), std::fabs(bounds.max.y));
    const float c = std::fmax(std::fabs(bounds.min.z), std::fabs(bounds.max.z));
    radius = std::sqrt(a * a + b * b + c * c);
    return 0;
}

float qvShape::GetLargestBoundsFaceArea() const { return qv_Box_LargestFaceArea(bounds); }

// The arguments after kind are handed on unread, so they must be those qv_Form_CreateV expects for
// that kind. QV_FORM_NULL gives an empty shape.
qvShape* qv_Shape_Create(int kind, ...) {
    qvShape* shape = new qvShape();
    if (kind != QV_FORM_NULL) {
        va_list list;
        va_start(list, kind);
        qvForm* form = qv_Form_CreateV(kind, list);
        va_end(list);
        shape->forms = form;  // the shape holds the form's only reference
    }
    return shape;
}

qvShape* qv_Shape_CreateFromForm(qvForm* form) {
    qvShape* shape = new qvShape();
    // Adds a reference, so the caller still owns, and must release, the one it came with.
    shape->AppendForm(form);
    return shape;
}

void qv_Shape_Transform(qvShape* shape, const qvM34& m) {
    QV_ASSERT_MSG(shape, "qv_Shape_Transform needs its shape");
    for (qvForm* form = shape->forms; form != nullptr; form = form->next) {
        qv_Form_Transform(form, m);
    }
    // Runs after all forms are placed, since the union reads their new bounds; their derived data
    // is not rebuilt here.
    shape->UpdateBounds(false);
}

qvShape* qv_Shape_Clone(const qvShape* shape) {
    QV_ASSERT_MSG(shape, "qv_Shape_Clone needs its shape");
    qvShape* copy = new qvShape();
    copy->bounds = shape->bounds;
    copy->flags = shape->flags;
    // The tail link keeps the forms in source order without walking the list each time. Each
    // clone's creation reference becomes the shape's, so no AddRef is needed; a form that fails to
    // clone is left out.
    qvForm** tail = &copy->forms;
    for (const qvForm* form = shape->forms; form != nullptr; form = form->next) {
        qvForm* clone = qv_Form_CloneTransformed(form, nullptr);
        if (clone != nullptr) {
            *tail = clone;
            tail = &clone->next;
        }
    }
    return copy;
}

// Merges a hull form into the first form of the list that suits it, and otherwise adds a placed
// copy at the end. A merge returns the merge's own result.
int qv_Shape_AddFormTransformed(qvShape* shape, const qvForm* form, const qvM34* m, qvFormScratch* scratch) {
    if (form == nullptr) {
        return -1;
    }
    const int kind = form->type;
    if (kind == QV_FORM_POLYHEDRON || kind == QV_FORM_POLYGON || kind == QV_FORM_ROUNDED_POLYHEDRON) {
        for (qvForm* target = shape->forms; target != nullptr; target = target->next) {
            const bool same = target->type == kind;
            // Polyhedron and Polygon may take each other's points, while a RoundedPolyhedron
            // merges only with its own kind.
            const bool flat_or_solid = (target->type == QV_FORM_POLYHEDRON && kind == QV_FORM_POLYGON) ||
                                       (target->type == QV_FORM_POLYGON && kind == QV_FORM_POLYHEDRON);
            if (same || flat_or_solid) {
                return kind == QV_FORM_ROUNDED_POLYHEDRON ? qv_Form_MergeRounded(target, form, m, scratch)
                                                          : qv_Form_MergePoints(target, form, m, scratch);
            }
        }
    }
    qvForm* copy = qv_Form_CloneTransformed(form, m);
    if (copy != nullptr) {
        shape->AppendForm(copy);
        copy->Release();  // the creator's reference: the shape's is the only one left
    }
    return 0;
}
