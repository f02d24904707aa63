// qv_Shape: the collision geometry of one object, an ordered list of forms (qv_Form.h) with bounds and
// totals over the list.
//
// A shape holds one reference on every form of its list; a form belongs to at most one list at a time
// (its `next` field is the link). The totals tell physics how much working memory carrying the shape's
// forms into another frame takes (`scratch_size`: 28 bytes per vertex plus 32 per plane, for the
// largest form). Half-space forms make a shape unbounded: they set flag bit 0 and add nothing to the
// bounds. Used by one thread at a time.
#pragma once

#include <cstdint>

#include "engine/maths/forms/qv_Form.h"

// `flags` bits.
enum : std::int32_t {
    QV_SHAPE_HAS_HALF_SPACE = 1,  // an enabled half-space form: the shape is unbounded
    QV_SHAPE_HAS_CRUSHABLE = 2,   // an enabled CrushableCuboid
};

struct qvShape : public QV::ReferenceCount {
    std::int32_t label = 0;  // the dynamics label that names the shape in descriptions
    std::int32_t flags = 0;
    qvForm* forms = nullptr;  // the first form; the list continues through each form's next
    std::uint16_t substance = 0;
    std::uint16_t scratch_size = 0;  // at most 65535: a larger need saturates
    std::uint16_t num_vertices = 0;
    std::uint16_t num_forms = 0;
    float radius = 0.0f;             // of the sphere about the origin that encloses bounds
    qvBox bounds = {};               // over the enabled bounded forms

    qvShape() = default;
    // Releases the forms in list order.
    ~qvShape() override;

    // Links the form after the last one (its next cleared) and adds a reference; returns 0.
    int AppendForm(qvForm* form);
    // Links the form at the head and adds a reference; returns 0.
    int PushForm(qvForm* form);
    // Unlinks the form and clears its next; the caller releases the reference. 206 ("dynamics: Form
    // not in list") and nothing changed when the form is not in this list, else 0.
    int RemoveForm(qvForm* form);

    // Recomputes flags, bounds, totals and radius, first re-deriving every form when asked (its first
    // failure is returned at once, the shape then half updated). An empty shape gets all-zero bounds.
    // The plain form takes the global hull tolerance once for all forms.
    int UpdateBounds(bool rederive);
    int UpdateBounds(bool rederive, float hull_tolerance);
    int RefreshBounds() { return UpdateBounds(false); }
    int Rederive() { return UpdateBounds(true); }

    // The product of the two largest extents of the bounds.
    float GetLargestBoundsFaceArea() const;
};

// A new empty shape; when kind is not 0 its first form is qv_Form_Create(kind, the arguments), whose
// only reference the shape then holds.
qvShape* qv_Shape_Create(int kind, ...);
// A new shape whose only form is the given one (a reference is added).
qvShape* qv_Shape_CreateFromForm(qvForm* form);
// qv_Form_Transform on every form, then the bounds again.
void qv_Shape_Transform(qvShape* shape, const qvM34& m);
// A deep copy: bounds and flags copied, every form copied in order (forms that cannot be copied raise
// the clone error and are left out); radius and totals stay zero until the next UpdateBounds.
qvShape* qv_Shape_Clone(const qvShape* shape);
// Adds a copy of the form placed by m (when given). Polyhedral forms merge their points into the first
// form of the shape of the same kind (Polyhedron and Polygon count as one) when there is one; the
// caller rebuilds the merged hulls and the bounds afterwards. -1 for a null form, 30 when a merge is
// refused, else 0.
int qv_Shape_AddFormTransformed(qvShape* shape, const qvForm* form, const qvM34* m, qvFormScratch* scratch);
