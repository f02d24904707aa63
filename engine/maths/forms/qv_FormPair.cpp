// The form-pair table and the shape, form and box contact queries that dispatch through it.
#include "engine/maths/forms/qv_FormPair.h"

#include "engine/maths/geometry/qv_Box.h"
#include "engine/maths/forms/qv_FormContact.h"
#include "engine/maths/vector/qv_MatrixInvert.h"

namespace {

// Rows: the higher kind; columns: the lower kind. Only entries with row ≥ column are used.
struct qvFormPairTableBuilder {
    // Zero-initialised, so a pair that is never Set stays null and qv_FormPair_Test answers false
    // for it.
    qvFormPairTest t[kQvFormKinds][kQvFormKinds] = {};

    constexpr void Set(int higher, int lower, qvFormPairTest test) { t[higher][lower] = test; }
    // Fills the columns from POLYHEDRON to POLYGON, which must therefore stay numbered
    // consecutively in the kind enumeration. The lower <= higher bound stops at the diagonal when
    // the row is itself a hull kind, so the POLYHEDRON row gets one entry here and the half above
    // the diagonal stays null.
    constexpr void SetHulls(int higher, qvFormPairTest test) {
        for (int lower = QV_FORM_POLYHEDRON; lower <= QV_FORM_POLYGON && lower <= higher; ++lower) {
            t[higher][lower] = test;
        }
    }
};

constexpr qvFormPairTableBuilder qv_FormPairTable_Build() {
    qvFormPairTableBuilder b;
    b.Set(QV_FORM_ALIGNED_CUBOID, QV_FORM_ALIGNED_CUBOID, qv_Contact_BoxBox);
    for (int hull = QV_FORM_POLYHEDRON; hull <= QV_FORM_POLYGON; ++hull) {
        b.Set(hull, QV_FORM_ALIGNED_CUBOID, qv_Contact_EdgesCross);
        b.SetHulls(hull, qv_Contact_EdgesCross);
    }
    b.Set(QV_FORM_SPHERE, QV_FORM_ALIGNED_CUBOID, qv_Contact_SphereBox);
    b.SetHulls(QV_FORM_SPHERE, qv_Contact_SphereHull);
    b.Set(QV_FORM_SPHERE, QV_FORM_SPHERE, qv_Contact_SphereSphere);

    b.Set(QV_FORM_TICTAC, QV_FORM_ALIGNED_CUBOID, qv_Contact_CapsuleBox);
    b.SetHulls(QV_FORM_TICTAC, qv_Contact_CapsuleHull);
    b.Set(QV_FORM_TICTAC, QV_FORM_SPHERE, qv_Contact_CapsuleSphere);
    b.Set(QV_FORM_TICTAC, QV_FORM_TICTAC, qv_Contact_CapsuleCapsule);

    // A Cuboid against a hull goes through the same edge test as two hulls, while its pairs with
    // the bounded non-hull kinds have tests of their own.
    b.Set(QV_FORM_CUBOID, QV_FORM_ALIGNED_CUBOID, qv_Contact_CuboidBox);
    b.SetHulls(QV_FORM_CUBOID, qv_Contact_EdgesCross);
    b.Set(QV_FORM_CUBOID, QV_FORM_SPHERE, qv_Contact_CuboidSphere);
    b.Set(QV_FORM_CUBOID, QV_FORM_TICTAC, qv_Contact_CuboidCapsule);
    b.Set(QV_FORM_CUBOID, QV_FORM_CUBOID, qv_Contact_CuboidCuboid);

    b.Set(QV_FORM_ALIGNED_HALF_SPACE, QV_FORM_ALIGNED_CUBOID, qv_Contact_AlignedPlaneBox);
    b.SetHulls(QV_FORM_ALIGNED_HALF_SPACE, qv_Contact_AlignedPlanePoints);
    b.Set(QV_FORM_ALIGNED_HALF_SPACE, QV_FORM_SPHERE, qv_Contact_AlignedPlaneSphere);
    b.Set(QV_FORM_ALIGNED_HALF_SPACE, QV_FORM_TICTAC, qv_Contact_AlignedPlaneCapsule);
    b.Set(QV_FORM_ALIGNED_HALF_SPACE, QV_FORM_CUBOID, qv_Contact_AlignedPlanePoints);
    b.Set(QV_FORM_ALIGNED_HALF_SPACE, QV_FORM_ALIGNED_HALF_SPACE, qv_Contact_AlignedPlanes);

    b.Set(QV_FORM_HALF_SPACE, QV_FORM_ALIGNED_CUBOID, qv_Contact_PlaneBox);
    b.SetHulls(QV_FORM_HALF_SPACE, qv_Contact_PlanePoints);
    b.Set(QV_FORM_HALF_SPACE, QV_FORM_SPHERE, qv_Contact_PlaneSphere);
    b.Set(QV_FORM_HALF_SPACE, QV_FORM_TICTAC, qv_Contact_PlaneCapsule);
    b.Set(QV_FORM_HALF_SPACE, QV_FORM_CUBOID, qv_Contact_PlanePoints);
    b.Set(QV_FORM_HALF_SPACE, QV_FORM_ALIGNED_HALF_SPACE, qv_Contact_PlaneAlignedPlane);
    b.Set(QV_FORM_HALF_SPACE, QV_FORM_HALF_SPACE, qv_Contact_Planes);

    // The hull columns are set one by one because SetHulls would also fill the WireFrame column,
    // and that pair has to stay empty.
    b.Set(QV_FORM_ROUNDED_POLYHEDRON, QV_FORM_ALIGNED_CUBOID, qv_Contact_RoundedBox);
    b.Set(QV_FORM_ROUNDED_POLYHEDRON, QV_FORM_POLYHEDRON, qv_Contact_RoundedHull);
    b.Set(QV_FORM_ROUNDED_POLYHEDRON, QV_FORM_POLYGON, qv_Contact_RoundedHull);
    b.Set(QV_FORM_ROUNDED_POLYHEDRON, QV_FORM_SPHERE, qv_Contact_RoundedSphere);
    b.Set(QV_FORM_ROUNDED_POLYHEDRON, QV_FORM_TICTAC, qv_Contact_RoundedCapsule);
    b.Set(QV_FORM_ROUNDED_POLYHEDRON, QV_FORM_ROUNDED_POLYHEDRON, qv_Contact_RoundedRounded);
    return b;
}

constexpr qvFormPairTableBuilder kQvFormPairTable = qv_FormPairTable_Build();

bool qv_FormPair_ValidKind(int kind) { return kind >= 0 && kind < kQvFormKinds; }

// The record for a and b with a's placement in b's frame and b's in a's; a comes first unless its kind is
// above b's.
qvFormPair qv_FormPair_Make(const qvForm& a, const qvForm& b, const qvM34& a_in_b, const qvM34& b_in_a) {
    // The placements swap together with the forms. With a as L, "L in H" is a_in_b; with b as L it
    // is b_in_a. Swapping only one of the two would hand the pair test the inverse motion.
    if (a.type <= b.type) {
        return {&a, &b, a_in_b, b_in_a};
    }
    return {&b, &a, b_in_a, a_in_b};
}

}  // namespace

// Spells out one row of twelve entries, since an array cannot be initialised from the builder's
// array member. If kQvFormKinds grows, this list and the rows below must grow with it, or the
// added entries are silently null.
#define QV_FORM_PAIR_ROW(r)                                                                                        \
    {kQvFormPairTable.t[r][0], kQvFormPairTable.t[r][1], kQvFormPairTable.t[r][2], kQvFormPairTable.t[r][3],       \
     kQvFormPairTable.t[r][4], kQvFormPairTable.t[r][5], kQvFormPairTable.t[r][6], kQvFormPairTable.t[r][7],       \
     kQvFormPairTable.t[r][8], kQvFormPairTable.t[r][9], kQvFormPairTable.t[r][10], kQvFormPairTable.t[r][11]}
// Each initialiser is a constant expression, so the table is filled before any dynamic
// initialisation runs and can be used from the constructors of global objects elsewhere.
const qvFormPairTest qv_FormPairTable[kQvFormKinds][kQvFormKinds] = {
    QV_FORM_PAIR_ROW(0), QV_FORM_PAIR_ROW(1), QV_FORM_PAIR_ROW(2), QV_FORM_PAIR_ROW(3),
    QV_FORM_PAIR_ROW(4), QV_FORM_PAIR_ROW(5), QV_FORM_PAIR_ROW(6), QV_FORM_PAIR_ROW(7),
    QV_FORM_PAIR_ROW(8), QV_FORM_PAIR_ROW(9), QV_FORM_PAIR_ROW(10), QV_FORM_PAIR_ROW(11),
};
#undef QV_FORM_PAIR_ROW

bool qv_FormPair_Test(const qvFormPair& pair) {
    const int higher = pair.higher->type, lower = pair.lower->type;
    // The kinds index the table directly, so a value outside 0..kQvFormKinds−1 has to be turned
    // away first.
    if (!qv_FormPair_ValidKind(higher) || !qv_FormPair_ValidKind(lower)) {
        return false;
    }
    // A record with its kinds the wrong way round lands in the unused half of the table, reads
    // null and gives false without any error. Records must therefore be put in order by the
    // caller, as the functions below do.
    const qvFormPairTest test = qv_FormPairTable[higher][lower];
    return test != nullptr && test(pair);
}

bool qv_Form_Intersects(const qvForm& a, const qvForm& b, const qvM34& b_in_a) {
    qvM34 a_in_b, same;
    // With a at the identity and b at b_in_a, the first result is a seen from b's frame. The
    // second only reproduces b_in_a and is dropped.
    qv_M34_RelativeTo(nullptr, &b_in_a, &a_in_b, &same);
    return qv_FormPair_Test(qv_FormPair_Make(a, b, a_in_b, b_in_a));
}

bool qv_Form_IntersectsPlaced(const qvForm& a, const qvForm& b, const qvM34& b_in_a, const qvM34& a_in_b) {
    // No matrix is derived here, so the two placements must be inverses of each other; nothing
    // checks it. The strict comparison is what puts b first for equal kinds, whereas
    // qv_FormPair_Make keeps a first.
    if (a.type < b.type) {
        return qv_FormPair_Test({&a, &b, a_in_b, b_in_a});
    }
    return qv_FormPair_Test({&b, &a, b_in_a, a_in_b});
}

bool qv_Shape_Intersects(const qvShape& a, const qvShape& b, const qvM34* placement_a, const qvM34* placement_b) {
    qvM34 b_in_a, a_in_b;
    qv_M34_RelativeTo(placement_b, placement_a, &b_in_a, &a_in_b);
    // A half-space has no finite extent, so one in either shape rules out rejection by bounds and
    // leaves the decision to the form pairs.
    if (!((a.flags | b.flags) & QV_SHAPE_HAS_HALF_SPACE)) {
        qvBox b_bounds;
        // Both boxes must be in one frame to be compared, so b's is carried into a's. The
        // comparison can only reject: overlapping bounds prove nothing and the forms still have to
        // be tested.
        qv_Box_Transform(&b_bounds, b.bounds, b_in_a);
        if (!qv_Box_OverlapsBox(a.bounds, b_bounds)) {
            return false;
        }
    }
    for (const qvForm* fa = a.forms; fa != nullptr; fa = fa->next) {
        if (fa->disabled) {
            continue;
        }
        for (const qvForm* fb = b.forms; fb != nullptr; fb = fb->next) {
            // An exclusion on either side is enough to skip the pair. With fa's member flags 0x2
            // and fb's exclusion flags 0x6, 0x6 & 0x2 = 0x2 and the pair is skipped, even if fa
            // excludes nothing. An exclusion mask of 0 excludes nobody.
            if (fb->disabled || (fb->collision_exclusion_flags & fa->collision_member_flags) != 0 ||
                (fb->collision_member_flags & fa->collision_exclusion_flags) != 0) {
                continue;
            }
            if (qv_FormPair_Test(qv_FormPair_Make(*fa, *fb, a_in_b, b_in_a))) {
                return true;
            }
        }
    }
    return false;
}

bool qv_Box_IntersectsForm(const qvBox& box, const qvForm& form, const qvM34& form_in_box) {
    // A temporary AlignedCuboid over a corner array of our own: nothing of it is freed.
    qvForm wrapper;
    qvV3 corners[8];
    for (int c = 0; c < 8; ++c) {
        // Bits 0, 1 and 2 of c choose max over min on x, y and z: c = 5 gives (max.x, min.y,
        // max.z). The edge list borrowed below refers to corners by this numbering, so the order
        // must not change.
        corners[c] = {(c & 1) ? box.max.x : box.min.x, (c & 2) ? box.max.y : box.min.y, (c & 4) ? box.max.z : box.min.z};
    }
    wrapper.type = QV_FORM_ALIGNED_CUBOID;
    wrapper.collision_member_flags = 1;
    wrapper.poly.bounds = box;
    wrapper.poly.num_points = 8;
    wrapper.poly.num_edges = 12;
    wrapper.poly.points = corners;
    // The edge list is shared and constant; the cast only fits it to the field's pointer type, so
    // nothing may write through the wrapper.
    wrapper.poly.edges = const_cast<qvHullEdge*>(qv_BoxEdges);
    // The result is kept in a local because the type has to be reset before the wrapper is
    // destroyed. A return placed before that reset would let the destructor treat the borrowed
    // arrays as its own.
    const bool touching = qv_Form_Intersects(wrapper, form, form_in_box);
    wrapper.type = QV_FORM_NULL;  // the destructor then leaves the borrowed arrays alone
    return touching;
}

bool qv_Box_IntersectsShape(const qvBox& box, const qvShape& shape, const qvM34* box_placement,
                            const qvM34* shape_placement) {
    qvM34 shape_in_box, box_in_shape;
    // The shape is passed first so that the first result is the shape in the box's frame, which is
    // what qv_Box_IntersectsForm expects.
    qv_M34_RelativeTo(shape_placement, box_placement, &shape_in_box, &box_in_shape);
    // Unlike qv_Shape_Intersects, this loop looks at neither disabled flags, groups nor the
    // shape's bounds, so disabled forms count too.
    for (const qvForm* form = shape.forms; form != nullptr; form = form->next) {
        if (qv_Box_IntersectsForm(box, *form, shape_in_box)) {
            return true;
        }
    }
    return false;
}
