// qv_FormPair: whether two collision forms or shapes touch, through a 12 x 12 table of pair tests.
//
// Each pair test takes one record: the form of lower kind L, the form of higher kind H (equal kinds keep
// the caller's order), the placement of L in H's frame and the placement of H in L's frame. The table is
// indexed [higher kind][lower kind]; an empty entry means the pair never touches (the null kind, the
// CrushableCuboid, and RoundedPolyhedron against WireFrame, Cuboid and the half-spaces).
//
// Threads: the capsule-box tests write the calling thread's segment-box hit parameter (qv_Ray.h);
// nothing else is written.
#pragma once

#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/forms/qv_Shape.h"

struct qvFormPair {
    const qvForm* lower;    // L
    const qvForm* higher;   // H
    qvM34 lower_in_higher;  // P_LH: L placed in H's frame
    qvM34 higher_in_lower;  // P_HL: H placed in L's frame
};

using qvFormPairTest = bool (*)(const qvFormPair& pair);
extern const qvFormPairTest qv_FormPairTable[kQvFormKinds][kQvFormKinds];

// Calls the table entry for the record (false for an empty entry).
bool qv_FormPair_Test(const qvFormPair& pair);

// The shapes touch, placed in the world by placement_a and placement_b (null: identity). Unless either
// has a half-space, their bounds must overlap first; disabled forms are skipped, and so are pairs where
// one form's exclusion groups share a bit with the other's member groups.
bool qv_Shape_Intersects(const qvShape& a, const qvShape& b, const qvM34* placement_a, const qvM34* placement_b);
// The forms touch, b placed in a's frame by b_in_a (groups, disabled flags and bounds not consulted).
bool qv_Form_Intersects(const qvForm& a, const qvForm& b, const qvM34& b_in_a);
// The same with both placements given; for equal kinds b is taken as the first form of the record.
bool qv_Form_IntersectsPlaced(const qvForm& a, const qvForm& b, const qvM34& b_in_a, const qvM34& a_in_b);
// The box touches the form placed in the box's frame (the box taken as an AlignedCuboid).
bool qv_Box_IntersectsForm(const qvBox& box, const qvForm& form, const qvM34& form_in_box);
// The box, placed in the world by box_placement, touches a form of the shape placed by shape_placement.
bool qv_Box_IntersectsShape(const qvBox& box, const qvShape& shape, const qvM34* box_placement,
                            const qvM34* shape_placement);
