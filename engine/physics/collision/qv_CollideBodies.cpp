// Object collision: the pair entry, the gather and pair tables, the resting link.
#include "engine/physics/collision/qv_CollideBodies.h"

#include "engine/maths/forms/qv_FormPair.h"
#include "engine/maths/forms/qv_FormQuery.h"
#include "engine/maths/geometry/qv_Ray.h"
#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_MatrixInvert.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/collision/qv_BoxOverlap.h"
#include "engine/physics/collision/qv_Contacts.h"
#include "engine/physics/collision/qv_PairHandlers.h"
#include "engine/physics/collision/qv_PhysicsContact.h"
#include "engine/physics/collision/qv_SegmentCast.h"
#include "engine/physics/core/qv_PhysicsJoint.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/core/qv_PhysicsRest.h"
#include "engine/physics/core/qv_StepRecords.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Debug.h"

#include <cmath>
#include <vector>

namespace {

constexpr const char* kQvCollideSource = "qv_PhysObjectColl";
// Compared with squared lengths, so no square root is needed before deciding that two points are
// too close together to give a direction.
constexpr float kQvCollideCoincide = kQvEpsilonSquared;
// The smallest cosine between a contact normal and the first row's: 0.95 allows about 18 degrees
// of spread.
constexpr float kQvCollideCoherence = 0.95f;
// Paths of both bodies that fit on the stack; larger shapes use a per-thread buffer.
constexpr int kQvCollideStackPaths = 512;
constexpr int kQvCollideStackForms = 64;

void qvCollideFatal(const char* text) {
    qv_SetErrorLocation(kQvCollideSource, 0);
    qv_FatalError("Physics", "%s", text);
}

// Carries one point of a form through both placements. The path's ends are therefore the same body
// point seen from the other body's frame at the start and at the end of the step, and the handlers
// work on that relative motion alone.
void qvCollideCarry(qvVertexPath* out, const qvV3& p, const qvM34& start, const qvM34& end) {
    qv_V3_MulM34To(&out->start, p, start);
    qv_V3_MulM34To(&out->end, p, end);
}

}  // namespace

// ---- Form vertex builders ----------------------------------------------------------------------------------

int qv_PhysColl_BoxCorners(const qvForm& form, qvVertexPath* out, const qvM34& start, const qvM34& end) {
    const qvBox& b = form.poly.bounds;
    for (int i = 0; i < 8; ++i) {
        // Bits 0, 1 and 2 of the corner number choose max over min on x, y and z: corner 5 (binary
        // 101) is max x, min y, max z.
        const qvV3 corner{(i & 1) ? b.max.x : b.min.x, (i & 2) ? b.max.y : b.min.y, (i & 4) ? b.max.z : b.min.z};
        qvCollideCarry(&out[i], corner, start, end);
    }
    return 8;
}

// Must write as many paths as qv_Collide_GatherCount reports for the form, since the path buffer
// is sized from that count before any builder runs.
int qv_PhysColl_PolyVertices(const qvForm& form, qvVertexPath* out, const qvM34& start, const qvM34& end) {
    const int n = form.poly.num_points;
    for (int i = 0; i < n; ++i) qvCollideCarry(&out[i], form.poly.points[i], start, end);
    return n;
}

// A crushable box's eight corners, in the box corner order (its own corners when it holds them).
static int qvCollideGatherCrushable(const qvForm& form, qvVertexPath* out, const qvM34& start, const qvM34& end) {
    // Both branches write eight paths, the number qv_Collide_GatherCount gives for this kind. A
    // form holding another number of points, or none, falls back to the corners of its bounds.
    if (form.poly.num_points == 8 && form.poly.points) return qv_PhysColl_PolyVertices(form, out, start, end);
    return qv_PhysColl_BoxCorners(form, out, start, end);
}

// The path carries the centre alone; the radius has to be read from the form itself.
int qv_PhysColl_SphereCentre(const qvForm& form, qvVertexPath* out, const qvM34& start, const qvM34& end) {
    QV_ASSERT_MSG(out, "qv_PhysColl_SphereCentre needs its vertex path");
    qvCollideCarry(&out[0], form.sphere.centre, start, end);
    return 1;
}

// The order end0, end1 matters: qv_Collide_CapsuleAgainstHull pairs records[0] with end0 and
// records[1] with end1 when it turns a cast fraction back into a point of the capsule.
int qv_PhysColl_CapsuleEnds(const qvForm& form, qvVertexPath* out, const qvM34& start, const qvM34& end) {
    QV_ASSERT_MSG(out, "qv_PhysColl_CapsuleEnds needs its vertex path");
    qvCollideCarry(&out[0], form.tictac.end0, start, end);
    qvCollideCarry(&out[1], form.tictac.end1, start, end);
    return 2;
}

int qv_PhysColl_NullForm(const qvForm&, qvVertexPath*, const qvM34&, const qvM34&) {
    qvCollideFatal("Null form");
    return 0;
}

int qv_PhysColl_UnsupportedForm(const qvForm&, qvVertexPath*, const qvM34&, const qvM34&) {
    qvCollideFatal("Unsupported form");
    return 0;
}

// Indexed directly by form kind in qv_Collide_GatherEntry, so the rows must stay in the order of
// the kind numbers. The crushable box has no row here; that function picks its builder before the
// lookup.
const qvCollideGather qv_PhysColl_FormVertexBuilders[kQvFormVertexBuilders] = {
    qv_PhysColl_NullForm,     qv_PhysColl_BoxCorners,      qv_PhysColl_PolyVertices,    qv_PhysColl_PolyVertices,
    qv_PhysColl_PolyVertices, qv_PhysColl_SphereCentre,    qv_PhysColl_CapsuleEnds,     qv_PhysColl_UnsupportedForm,
    qv_PhysColl_UnsupportedForm, qv_PhysColl_UnsupportedForm, qv_PhysColl_PolyVertices,
};

namespace {

// Relies on the kinds from aligned cuboid to polygon being numbered without a gap. The rounded
// polyhedron does not count as a vertex kind, although it gathers its points like one, because it
// has pair entries of its own.
bool qvCollideIsVertexKind(int kind) {
    return (kind >= QV_FORM_ALIGNED_CUBOID && kind <= QV_FORM_POLYGON) || kind == QV_FORM_CRUSHABLE_CUBOID;
}

bool qvCollideIsUnsupported(int kind) { return kind >= QV_FORM_CUBOID && kind <= QV_FORM_HALF_SPACE; }

// A body cannot translate when its state flag says so or when the low byte of its stored joint's
// type has both low bits set: type 0x0003 is fixed, 0x0001 is not.
bool qvCollideTranslationFixed(const qvPhysicsObject* body) {
    if (body->stateFlags & kQvStateLockTranslation) return true;
    return body->storedJoint && ((body->storedJoint->type & 0xFF) & 3) == 3;
}

// The same test on the second byte of the joint type, which holds the rotation part: 0x0300 fixes
// rotation and leaves translation free.
bool qvCollideRotationFixed(const qvPhysicsObject* body) {
    if (body->stateFlags & kQvStateLockRotation) return true;
    return body->storedJoint && (((body->storedJoint->type >> 8) & 0xFF) & 3) == 3;
}

// Unlike the two tests above, this reads the joint in use rather than the stored one, and asks for
// an active parent as well.
bool qvCollideLinearRigidJoint(const qvPhysicsObject* body) {
    return body->activeParent && body->joint && ((body->joint->type & 0xFF) & 3) == 3;
}

// Records the support on the body and, by recursion, on its active descendants, so a jointed
// assembly rests on the other body as one. ObjectPair later compares a body's support with its
// parent's, which depends on this.
void qvCollideSetSupportTree(qvPhysicsObject* body, qvPhysicsObject* support) {
    body->support = support;
    for (qvPhysicsObject* child = body->activeFirstChild; child; child = child->activeNext) {
        qvCollideSetSupportTree(child, support);
    }
}

// Without a target matrix the body ends the step where it starts, so both ends of its own motion
// use the same pose.
const qvM34& qvCollideEndPose(const qvPhysicsObject* body) {
    return body->targetMatrix ? *body->targetMatrix : body->worldMatrix;
}

qvV3 qvCollideBoundsCentre(const qvShape* shape) {
    if (!shape) return {0.0f, 0.0f, 0.0f};
    const qvBox& b = shape->bounds;
    return {(b.min.x + b.max.x) * 0.5f, (b.min.y + b.max.y) * 0.5f, (b.min.z + b.max.z) * 0.5f};
}

}  // namespace

// Box kinds share one table of twelve edges and need none stored in the form; the other kinds
// return the form's own list, which the form keeps owning. The count is written in both cases.
const qvHullEdge* qv_Collide_FormEdges(const qvForm& form, std::int32_t* count) {
    QV_ASSERT_MSG(count, "qv_Collide_FormEdges needs its count");
    if (form.type == QV_FORM_ALIGNED_CUBOID || form.type == QV_FORM_CRUSHABLE_CUBOID) {
        *count = 12;
        return qv_BoxEdges;
    }
    *count = form.poly.num_edges;
    return form.poly.edges;
}

// ---- Entries ------------------------------------------------------------------------------------------------

void qv_Collide_NullForm(const qvVertexPath*, const qvVertexPath*, int, int) { qvCollideFatal("Null form"); }
void qv_Collide_UnsupportedForm(const qvVertexPath*, const qvVertexPath*, int, int) { qvCollideFatal("Unsupported form"); }
void qv_Collide_UnsupportedFormTest(const qvVertexPath*, const qvVertexPath*, int, int) {
    qvCollideFatal("Unsupported form");
}
// For kind pairs without an intersection test: it leaves intersectionFound as it was, so another
// pair of forms can still set it.
void qv_Collide_Nothing(const qvVertexPath*, const qvVertexPath*, int, int) {}

// Ignores the gathered paths and tests the two forms themselves. startInverse carries the first
// body's frame into the second's, which is why the second form is passed ahead of the first. The
// flag is set and not cleared here, so one overlapping pair of forms is enough for the two bodies.
void qv_Collide_FormOverlap(const qvVertexPath*, const qvVertexPath*, int, int) {
    qvCollisionPair& pair = qv_Collide_GetPair();
    if (pair.firstForm && pair.secondForm && pair.startInverse &&
        qv_Form_Intersects(*pair.secondForm, *pair.firstForm, *pair.startInverse)) {
        pair.intersectionFound = 1;
    }
}

void qv_Collide_RoundedOverlap(const qvVertexPath* first, const qvVertexPath* second, int count_first, int count_second) {
    // A box against a rounded hull at the start pose: the same overlap as two forms. Not the test of the box's
    // corners against the rounded form's faces pushed out by its rounding (the rounded-hull point overlap):
    // that one never sees a rounded form poking through a box face between its corners, or lying wholly
    // inside a larger box, so such a pair would never count as overlapping.
    qv_Collide_FormOverlap(first, second, count_first, count_second);
}

void qv_Collide_StaticEdgesEntry(const qvVertexPath* first, const qvVertexPath* second, int count_first,
                                 int count_second) {
    // The edge lists travel through the shared pair record and not through the arguments, so both
    // must be filled in before the two-way edge test is called.
    qvCollisionPair& pair = qv_Collide_GetPair();
    pair.edgesFirst = qv_Collide_FormEdges(*pair.firstForm, &pair.edgeCountFirst);
    pair.edgesSecond = qv_Collide_FormEdges(*pair.secondForm, &pair.edgeCountSecond);
    qv_Collide_StaticEdgesBothWays(first, second, count_first, count_second);
}

// Three tests at the start pose, each reached when the one before finds nothing: the capsule's
// axis through the hull, an end near the hull, then a hull edge passing through the capsule. The
// records must be the capsule's end paths in the hull body's frame, and the end poses are not
// looked at.
void qv_Collide_CapsuleAgainstHull(qvPhysicsObject* capsule_body, qvPhysicsObject* hull_body, const qvForm& capsule,
                                   const qvForm& hull, const qvVertexPath* records) {
    QV_ASSERT_MSG(records, "qv_Collide_CapsuleAgainstHull needs its records");
    qvCollisionPair& pair = qv_Collide_GetPair();
    const qvV3& p0 = records[0].start;
    const qvV3& p1 = records[1].start;
    // The capsule's axis cast against the hull's face planes, one way and back.
    float f0 = 0.0f;
    qvV3 entry0;
    if (qv_Segment_CastPolyhedron(p0, p1, hull, &entry0, 0.0f, &f0) != 0) {
        pair.intersectionFound = 1;
        // An overlap is already reported at this point; what follows just adds contacts. They are
        // wanted when the two bodies can be linked as each other's support, so a body already
        // resting on something else gets none.
        if (!qv_Collide_RestingLink(capsule_body, hull_body)) return;
        float f1 = 0.0f;
        qvV3 entry1;
        // The cast back from the other end finds where the axis leaves the hull. Without that
        // second point no resting contact is added.
        if (qv_Segment_CastPolyhedron(p1, p0, hull, &entry1, 0.0f, &f1) == 0) return;
        const qvV3& a = capsule.tictac.end0;
        const qvV3& b = capsule.tictac.end1;
        // The fractions are applied to the capsule's own ends because the contact needs this point
        // in the capsule body's frame, while the entry points are in the hull's. With ends at x =
        // 0 and x = 2 and both fractions 0.25, point0 lies at x = 0.5 and point1, measured from
        // the far end, at x = 1.5.
        const qvV3 point0{a.x + f0 * (b.x - a.x), a.y + f0 * (b.y - a.y), a.z + f0 * (b.z - a.z)};
        qv_Collide_AddRestingContact(capsule_body, hull_body, point0, entry0);
        const qvV3 point1{b.x + f1 * (a.x - b.x), b.y + f1 * (a.y - b.y), b.z + f1 * (a.z - b.z)};
        qv_Collide_AddRestingContact(capsule_body, hull_body, point1, entry1);
        return;
    }
    // An end within the capsule's radius of the hull: the exact distance test (qv_Hull_PointWithin), not the
    // faces pushed out by the radius alone, which counts an end beyond a corner of the hull, farther than
    // the radius from it, as touching.
    const float r = capsule.tictac.radius;
    if (qv_Hull_PointWithin(hull.poly, p0, r, nullptr) || qv_Hull_PointWithin(hull.poly, p1, r, nullptr)) {
        pair.intersectionFound = 1;
        return;
    }
    std::int32_t edge_count = 0;
    const qvHullEdge* edges = qv_Collide_FormEdges(hull, &edge_count);
    const qvV3* points = hull.poly.points;
    // Covers the capsule's side touching a hull edge while its axis misses the hull and both ends
    // are farther away than the radius. The edges index into the form's points, so a hull without
    // a point array skips this pass.
    for (int e = 0; e < edge_count && points; ++e) {
        const qvV3& s = points[edges[e].a];
        const qvV3& t = points[edges[e].b];
        const qvV3 d{t.x - s.x, t.y - s.y, t.z - s.z};
        if (qv_Ray_IntersectCapsule(s, d, p0, p1, r, nullptr, nullptr, nullptr) != 0) {
            pair.intersectionFound = 1;
            return;
        }
    }
}

// The first body's paths are gathered in the second body's frame, which is the frame the capsule
// test expects of its records. The entry below swaps the roles and passes the second body's paths
// for the same reason.
void qv_Collide_CapsuleHullEntry(const qvVertexPath* first, const qvVertexPath*, int, int) {
    qvCollisionPair& pair = qv_Collide_GetPair();
    qv_Collide_CapsuleAgainstHull(pair.first, pair.second, *pair.firstForm, *pair.secondForm, first);
}
void qv_Collide_HullCapsuleEntry(const qvVertexPath*, const qvVertexPath* second, int, int) {
    qvCollisionPair& pair = qv_Collide_GetPair();
    qv_Collide_CapsuleAgainstHull(pair.second, pair.first, *pair.secondForm, *pair.firstForm, second);
}

// ---- Tables ---------------------------------------------------------------------------------------------------

int qv_Collide_GatherCount(const qvForm& form) {
    // These numbers size the path buffer, so a case here must agree with the builder that
    // qv_Collide_GatherEntry returns for the kind. Kinds that report 0 get a builder that raises a
    // fatal error and writes no path.
    switch (form.type) {
    case QV_FORM_ALIGNED_CUBOID:
    case QV_FORM_CRUSHABLE_CUBOID: return 8;
    case QV_FORM_POLYHEDRON:
    case QV_FORM_WIREFRAME:
    case QV_FORM_POLYGON:
    case QV_FORM_ROUNDED_POLYHEDRON: return form.poly.num_points;
    case QV_FORM_SPHERE: return 1;
    case QV_FORM_TICTAC: return 2;
    default: return 0;
    }
}

qvCollideGather qv_Collide_GatherEntry(int kind) {
    // A crushable box gathers as a box (or its own eight corners); kinds past the table are null forms.
    if (kind == QV_FORM_CRUSHABLE_CUBOID) return qvCollideGatherCrushable;
    if (kind < 0 || kind >= kQvFormVertexBuilders) return qv_PhysColl_NullForm;
    return qv_PhysColl_FormVertexBuilders[kind];
}

qvCollidePairEntry qv_Collide_SweptEntry(int i, int j) {
    // Kind 0 and numbers outside the range of kinds end in the null-form error.
    if (i <= 0 || j <= 0 || i >= kQvFormKinds || j >= kQvFormKinds) return qv_Collide_NullForm;
    if (qvCollideIsUnsupported(i) || qvCollideIsUnsupported(j)) return qv_Collide_UnsupportedForm;
    // Must come before the sorting below: a rounded polyhedron is neither a vertex kind nor a
    // sphere, so it would otherwise be taken for a capsule.
    if (i == QV_FORM_ROUNDED_POLYHEDRON || j == QV_FORM_ROUNDED_POLYHEDRON) return qv_Collide_RoundedSweptEntry;
    const bool vi = qvCollideIsVertexKind(i), vj = qvCollideIsVertexKind(j);
    if (vi && vj) return qv_Collide_VertexFormsEntry;
    // With the unsupported, rounded and vertex kinds dealt with, a second form that is not a
    // sphere is taken as a capsule. The lines below rest on the same elimination.
    if (vi) return j == QV_FORM_SPHERE ? qv_Collide_VertexSphereEntry : qv_Collide_VertexCapsuleEntry;
    if (i == QV_FORM_SPHERE) {
        if (vj) return qv_Collide_SphereVertexEntry;
        return j == QV_FORM_SPHERE ? qv_Collide_SphereSphereEntry : qv_Collide_SphereCapsuleEntry;
    }
    if (vj) return qv_Collide_CapsuleVertexEntry;
    return j == QV_FORM_SPHERE ? qv_Collide_CapsuleSphereEntry : qv_Collide_CapsulePairEntry;
}

qvCollidePairEntry qv_Collide_IntersectionEntry(int i, int j) {
    if (i <= 0 || j <= 0 || i >= kQvFormKinds || j >= kQvFormKinds) return qv_Collide_NullForm;
    if (qvCollideIsUnsupported(i) || qvCollideIsUnsupported(j)) return qv_Collide_UnsupportedFormTest;
    constexpr int kRounded = QV_FORM_ROUNDED_POLYHEDRON;
    // A crushable box is a box, except against a rounded hull, where it is a polyhedron.
    if (i == QV_FORM_CRUSHABLE_CUBOID) i = (j == kRounded) ? QV_FORM_POLYHEDRON : QV_FORM_ALIGNED_CUBOID;
    // The first kind has already been replaced here, which does no harm: it becomes a box or a
    // polyhedron, never a rounded one, so the test on i still sees what was passed in. Two
    // crushable boxes are both treated as boxes; a crushable box against a rounded hull becomes
    // polyhedron against rounded.
    if (j == QV_FORM_CRUSHABLE_CUBOID) j = (i == kRounded) ? QV_FORM_POLYHEDRON : QV_FORM_ALIGNED_CUBOID;
    using E = qvCollidePairEntry;
    const E none = qv_Collide_Nothing, edges = qv_Collide_StaticEdgesEntry, overlap = qv_Collide_FormOverlap,
            rounded = qv_Collide_RoundedIntersectionEntry;
    switch (i) {
    case QV_FORM_ALIGNED_CUBOID:
        switch (j) {
        case 1: case 2: case 4: return edges;
        case 6: return overlap;
        case kRounded: return qv_Collide_RoundedOverlap;
        default: return none;
        }
    case QV_FORM_POLYHEDRON:
        switch (j) {
        case 1: case 2: case 4: return edges;
        case 6: return qv_Collide_HullCapsuleEntry;
        case kRounded: return rounded;
        default: return none;
        }
    case QV_FORM_WIREFRAME:
        return j == 6 ? qv_Collide_HullCapsuleEntry : (j == kRounded ? rounded : none);
    case QV_FORM_POLYGON:
        switch (j) {
        case 1: return edges;
        case 6: return qv_Collide_HullCapsuleEntry;
        case kRounded: return rounded;
        default: return none;
        }
    case QV_FORM_SPHERE: return j == kRounded ? overlap : none;
    case QV_FORM_TICTAC:
        if (j >= 2 && j <= 4) return qv_Collide_CapsuleHullEntry;
        return j == kRounded ? overlap : none;
    case kRounded:
        switch (j) {
        case 1: return qv_Collide_RoundedOverlap;
        case 2: case 3: case 4: case kRounded: return rounded;
        case 5: case 6: return overlap;
        default: return none;
        }
    default: return none;
    }
}

// ---- Immovable bodies and resting links -------------------------------------------------------------------------

bool qv_Collide_Immovable(const qvPhysicsObject* body) {
    return qvCollideTranslationFixed(body) && qvCollideRotationFixed(body);
}

bool qv_Collide_BothImmovable(const qvPhysicsObject* a, const qvPhysicsObject* b) {
    return qv_Collide_Immovable(a) && qv_Collide_Immovable(b);
}

// Makes the two bodies each other's support, spreading each link down the body's active children.
// It succeeds when the links already exist or the bodies have no support yet, and returns false
// when either is supported by a third. The link from a is set first and stays in place if b then
// refuses.
bool qv_Collide_RestingLink(qvPhysicsObject* a, qvPhysicsObject* b) {
    QV_ASSERT_MSG(a, "qv_Collide_RestingLink needs its physics object");
    if (a->support != b) {
        if (a->support) return false;
        qvCollideSetSupportTree(a, b);
    }
    if (b->support != a) {
        if (b->support) return false;
        qvCollideSetSupportTree(b, a);
    }
    return true;
}

// Adds a contact where a capsule's axis meets a hull, provided the point passes several filters.
// Each point is given in its own body's frame. No face normal is at hand, so the direction from
// b's centre of mass to the point serves as the normal, and a point exactly on that centre is
// dropped because it gives no direction.
void qv_Collide_AddRestingContact(qvPhysicsObject* a, qvPhysicsObject* b, const qvV3& point_a, const qvV3& point_b) {
    QV_ASSERT_MSG(b, "qv_Collide_AddRestingContact needs its physics object");
    qvCollisionPair& pair = qv_Collide_GetPair();
    qvV3 rb;
    qv_V3_SubTo(&rb, point_b, b->centreOfMass);
    const float length = qv_V3_Length(rb);
    if (length <= 0.0f) return;
    const qvV3 n{rb.x / length, rb.y / length, rb.z / length};
    // Each centre direction points from the other body towards its own, in its own frame. A dot
    // product below -0.1 therefore means that the contact point lies on the side of b that faces
    // a. With a at +x of b the direction for b is (-1, 0, 0), and a point on b's +x side gives -1
    // and passes.
    const qvV3& centre_dir = (b == pair.second) ? pair.centreDirSecond : pair.centreDirFirst;
    if (!(qv_V3_Dot(centre_dir, n) < -0.1f)) return;

    qvV3 w, na;
    // The normal is needed in three frames: n in b's for b's velocity, w in the world for the
    // contact row, and na in a's for a's velocity. The transposed rotation serves as the inverse
    // because the poses are orthonormal.
    qv_V3_MulM34RotationTo(&w, n, b->worldMatrix);
    qv_V3_MulM34RotationTransposedTo(&na, w, a->worldMatrix);

    qvV3 ra;
    qv_V3_SubTo(&ra, point_a, a->centreOfMass);
    qvV3 spin_b, spin_a, vb, va;
    qv_V3_CrossTo(&spin_b, b->omegaBefore, rb);
    qv_V3_AddTo(&vb, b->bodyVelocity, spin_b);
    qv_V3_CrossTo(&spin_a, a->omegaBefore, ra);
    qv_V3_AddTo(&va, a->bodyVelocity, spin_a);
    // Compares the speeds of the two contact points along the normal, each in its own body's
    // frame, and goes on only if they are closing. If b's point moves at 2 towards a and a's point
    // moves away at 0.5, the closing speed is 1.5 and the contact stays; points at rest or parting
    // add none.
    if (!(qv_V3_Dot(vb, n) - qv_V3_Dot(va, na) > 0.0f)) return;

    // The unit direction from the body's centre of mass to its stored joint's anchor, or the x
    // axis when the two coincide. It reads the joint without a check, so the caller tests
    // storedJoint first.
    auto anchor_dir = [](const qvPhysicsObject* body) {
        qvV3 d;
        qv_V3_SubTo(&d, body->storedJoint->anchorA, body->centreOfMass);
        const float d2 = qv_V3_LengthSquared(d);
        if (d2 <= kQvCollideCoincide) return qvV3{1.0f, 0.0f, 0.0f};
        const float l = std::sqrt(d2);
        return qvV3{d.x / l, d.y / l, d.z / l};
    };
    // A body held by a joint on the side facing b gets no resting contact there: na points away
    // from b, so a value below -0.7 puts the anchor within about 46 degrees of the direction
    // towards b.
    if (a->storedJoint && a->storedJoint->type != 0 && qv_V3_Dot(anchor_dir(a), na) < -0.7f) return;
    if (b->storedJoint && b->storedJoint->type != 0 && qv_V3_Dot(anchor_dir(b), na) > 0.7f) return;
    pair.count = qv_Contact_Insert(pair.list, pair.count, point_a, 0.0f, point_b, w, a, b, kQvContactEdgeEdge);
}

// Counts the leading rows whose normals agree with the first row's and stops at the first that
// does not, so later rows are cut even if they would agree. If rows 1, 2 and 3 give cosines 0.99,
// 0.90 and 1.0, two rows are kept.
int qv_Collide_CoherentCount(const qvPhysicsContact* list, int count) {
    if (count <= 0) return 0;
    int kept = 1;
    for (; kept < count; ++kept) {
        const qvPhysicsContact& c = list[kept];
        qvV3 reference = list[0].normalA;
        // A row listing the two bodies the other way round has its normal in the other frame and
        // the opposite sense, so it is compared with the first row's second normal, negated.
        if (c.bodyA != list[0].bodyA) reference = {-list[0].normalB.x, -list[0].normalB.y, -list[0].normalB.z};
        if (qv_V3_Dot(c.normalA, reference) < kQvCollideCoherence) break;
    }
    return kept;
}

// Drops the contacts that would push the body's centre of mass away from its joint anchor and
// moves the rest up in place, keeping their order. A body without a joint, or with joint type 0,
// keeps all its rows.
int qv_PhysColl_FilterJointContacts(const qvPhysicsObject* body, qvPhysicsContact* list, int count) {
    if (!body->joint || body->joint->type == 0) return count;
    qvV3 v;
    qv_V3_SubTo(&v, body->centreOfMass, body->joint->anchorA);
    int kept = 0;
    for (int i = 0; i < count; ++i) {
        const qvPhysicsContact& row = list[i];
        // The vector v runs from the anchor to the centre of mass. As bodyA the body is pushed
        // along the normal, as bodyB against it, hence the opposite signs; a push at right angles
        // to v passes either way. Rows that do not name the body are dropped.
        const bool keep = (row.bodyA == body && qv_V3_Dot(row.normalA, v) <= 0.0f) ||
                          (row.bodyB == body && qv_V3_Dot(row.normalB, v) >= 0.0f);
        if (keep) {
            if (kept != i) list[kept] = list[i];
            ++kept;
        }
    }
    return kept;
}

// ---- The pair entry -------------------------------------------------------------------------------------------

namespace {

// The placement carrying `from`'s frame into `to`'s: from · to⁻¹ (orthonormal poses).
void qvCollideRelative(qvM34* out, const qvM34& from, const qvM34& to) {
    qvM34 inverse;
    qv_M34_InvertOrthonormal(&inverse, to);
    qv_M34_Mul(out, from, inverse);
}

// Holds the paths and per-form counts of one pair of bodies. The pointers start at the arrays
// inside the object, so a copy would still point into the original; use it in place.
struct qvCollideScratch {
    qvVertexPath stackPaths[kQvCollideStackPaths];
    int stackCounts[kQvCollideStackForms];
    qvVertexPath* paths = stackPaths;
    int* counts = stackCounts;

    // Call this before taking any address from paths or counts, since it may redirect them. The
    // two limits are checked separately: 600 paths in 2 forms use the thread's path buffer and the
    // stack counts. The thread buffers grow and are never shrunk here, and a later large pair on
    // the same thread overwrites them.
    void Reserve(int path_count, int form_count) {
        static thread_local std::vector<qvVertexPath> more_paths;
        static thread_local std::vector<int> more_counts;
        if (path_count > kQvCollideStackPaths) {
            if (static_cast<int>(more_paths.size()) < path_count) more_paths.resize(static_cast<std::size_t>(path_count));
            paths = more_paths.data();
        }
        if (form_count > kQvCollideStackForms) {
            if (static_cast<int>(more_counts.size()) < form_count) more_counts.resize(static_cast<std::size_t>(form_count));
            counts = more_counts.data();
        }
    }
};

// Adds to the totals without clearing them, so calling it for both shapes in turn gives the
// combined size. A body without a shape adds nothing.
void qvCollideCountShape(const qvShape* shape, int* paths, int* forms) {
    if (!shape) return;
    for (const qvForm* form = shape->forms; form; form = form->next) {
        *paths += qv_Collide_GatherCount(*form);
        ++*forms;
    }
}

// Gathers every form of the shape (disabled ones too); returns the number of paths written.
int qvCollideGatherShape(const qvShape* shape, qvVertexPath* out, int* counts, const qvM34& start, const qvM34& end) {
    int written = 0;
    int f = 0;
    if (!shape) return 0;
    for (const qvForm* form = shape->forms; form; form = form->next, ++f) {
        // Paths are packed one form after another, with the count of each form kept beside them;
        // qvCollidePairLoop finds a form's paths again by summing the counts before it.
        counts[f] = qv_Collide_GatherEntry(form->type)(*form, out + written, start, end);
        written += counts[f];
    }
    return written;
}

// Runs the entry for each allowed pair of forms, with the table chosen by the last argument.
// Results do not come back as return values: the entries add to the shared pair record, which the
// caller must reset beforehand.
void qvCollidePairLoop(const qvShape* first_shape, const qvVertexPath* first_paths, const int* first_counts,
                       const qvShape* second_shape, const qvVertexPath* second_paths, const int* second_counts,
                       bool intersection) {
    qvCollisionPair& pair = qv_Collide_GetPair();
    const qvVertexPath* fp = first_paths;
    int fi = 0;
    for (qvForm* f = first_shape ? first_shape->forms : nullptr; f; f = f->next, ++fi) {
        const qvVertexPath* sp = second_paths;
        int si = 0;
        for (qvForm* g = second_shape ? second_shape->forms : nullptr; g; g = g->next, ++si) {
            if (qv_Form_PairAllowed(*f, *g)) {
                // The entries take paths and counts as arguments but read the forms from the pair
                // record, so both must be set before the call.
                pair.firstForm = f;
                pair.secondForm = g;
                const qvCollidePairEntry entry = intersection ? qv_Collide_IntersectionEntry(f->type, g->type)
                                                              : qv_Collide_SweptEntry(f->type, g->type);
                entry(fp, sp, first_counts[fi], second_counts[si]);
            }
            // Advances even when the pair was filtered out, because paths were gathered for all
            // forms. If the second shape's forms have 8, 1 and 2 paths, the third form's start at
            // index 9.
            sp += second_counts[si];
        }
        fp += first_counts[fi];
    }
}

const qvPhysicsObject* qvCollideHierarchyTop(const qvPhysicsObject* body) {
    while (body->activeParent) body = body->activeParent;
    return body;
}

// Two bodies whose box forms already overlap at the start pose deeper than the swept handlers see: the
// contacts of the first such pair of forms, which part them (qv_BoxOverlap.h), else 0. Bodies of one
// hierarchy are left to their joints: their parts may overlap as they are built.
int qvCollideBoxOverlaps(qvPhysicsObject* first, qvPhysicsObject* second, qvPhysicsContact* list) {
    if (!first->shape || !second->shape) return 0;
    // Bodies without a parent are their own top, so two separate bodies pass this test.
    if (qvCollideHierarchyTop(first) == qvCollideHierarchyTop(second)) return 0;
    qvCollisionPair& pair = qv_Collide_GetPair();
    for (qvForm* f = first->shape->forms; f; f = f->next) {
        if (!qv_Collide_IsBoxForm(*f)) continue;
        for (qvForm* g = second->shape->forms; g; g = g->next) {
            if (!qv_Collide_IsBoxForm(*g) || !qv_Form_PairAllowed(*f, *g)) continue;
            pair.firstForm = f;
            pair.secondForm = g;
            const int count = qv_Collide_BoxOverlapContacts(first, *f, second, *g, list);
            if (count > 0) return count;
        }
    }
    return 0;
}

}  // namespace

// Collides two bodies and returns how many contact rows it leaves at contacts + used. Ghosts are
// first tested for overlap at the start pose, then deeply overlapping boxes are handled, then the
// swept pass runs and its rows are thinned. When it returns 0, rows may still have been written
// beyond used; the caller must go by the count.
int qv_PhysColl_ObjectPair(qvPhysicsObject* body_a, qvPhysicsObject* body_b, qvPhysicsContact* contacts, int used) {
    QV_ASSERT_MSG(body_a && body_b, "qv_PhysColl_ObjectPair needs its body a and body b");
    qvCollisionPair& pair = qv_Collide_GetPair();
    // The body with the larger inverse mass, the lighter one, becomes the first; on a tie body_a
    // does. With inverse masses 0 for body_a and 0.5 for body_b, body_b is first. Swapping the
    // arguments thus changes the roles for equal masses alone.
    qvPhysicsObject* first = body_b->inverseMass > body_a->inverseMass ? body_b : body_a;
    qvPhysicsObject* second = first == body_a ? body_b : body_a;
    pair.first = first;
    pair.second = second;
    if (used > kQvPairRowLimit) return 0;

    int path_count = 0, form_count = 0;
    qvCollideCountShape(first->shape, &path_count, &form_count);
    // Taken between the two counts, because the first shape's per-form counts fill the front of
    // the count array and the second shape's begin here.
    const int first_forms = form_count;
    qvCollideCountShape(second->shape, &path_count, &form_count);
    qvCollideScratch scratch;
    scratch.Reserve(path_count, form_count);

    qvM34 p0, p1, p0_inverse, p1_inverse;
    // p0 and p1 carry the second body's frame into the first's at the start and end of the step;
    // their inverses go the other way. Motion common to both bodies cancels out, so two bodies
    // moving together give paths of no length.
    qvCollideRelative(&p0, second->worldMatrix, first->worldMatrix);
    qvCollideRelative(&p1, qvCollideEndPose(second), qvCollideEndPose(first));
    qv_M34_InvertOrthonormal(&p0_inverse, p0);
    qv_M34_InvertOrthonormal(&p1_inverse, p1);
    // The pair record now points at locals of this call, so these placements must not be read
    // through it after the return.
    pair.startInverse = &p0_inverse;
    pair.endInverse = &p1_inverse;

    int* first_counts = scratch.counts;
    int* second_counts = scratch.counts + first_forms;
    qvVertexPath* second_paths = scratch.paths;
    // The second shape is gathered first, into the first body's frame; the number of paths written
    // tells where the first shape's paths begin in the same buffer. Those go through the inverses,
    // into the second body's frame.
    const int second_written = qvCollideGatherShape(second->shape, second_paths, second_counts, p0, p1);
    qvVertexPath* first_paths = scratch.paths + second_written;
    qvCollideGatherShape(first->shape, first_paths, first_counts, p0_inverse, p1_inverse);

    const bool both_immovable = qv_Collide_BothImmovable(first, second);
    if ((first->stateFlags | second->stateFlags) & kQvStateGhost) {
        pair.list = contacts + used;
        pair.count = 0;
        pair.intersectionFound = 0;
        // The centre directions of the two shapes at the start pose.
        qvV3 second_centre;
        qv_V3_MulM34To(&second_centre, qvCollideBoundsCentre(second->shape), p0);
        qvV3 d;
        qv_V3_SubTo(&d, qvCollideBoundsCentre(first->shape), second_centre);
        const float d2 = qv_V3_LengthSquared(d);
        // With both bounds centres in one place there is no direction to normalise, so the x axis
        // stands in and a division by zero is avoided.
        if (d2 <= kQvCollideCoincide) {
            d = {1.0f, 0.0f, 0.0f};
        } else {
            qv_V3_Scale(&d, 1.0f / std::sqrt(d2));
        }
        pair.centreDirFirst = d;
        qvV3 back;
        qv_V3_MulM34RotationTo(&back, d, p0_inverse);
        // Turned into the second body's frame and negated, so that for either body the stored
        // direction points from the other one towards it, as qv_Collide_AddRestingContact expects.
        pair.centreDirSecond = {-back.x, -back.y, -back.z};

        qvCollidePairLoop(first->shape, first_paths, first_counts, second->shape, second_paths, second_counts, true);
        // A ghost pair that overlaps ends here, with resting contacts or none. One that has come
        // clear falls through and is collided like any other pair in the same step.
        if (pair.intersectionFound) {
            if (both_immovable) return 0;
            // A body stays a ghost into the next step exactly while it is one now and still overlaps.
            for (qvPhysicsObject* body : {first, second}) {
                body->stateFlags = (body->stateFlags & ~kQvStateGhostNext) |
                                   ((body->stateFlags & kQvStateGhost) ? kQvStateGhostNext : 0u);
            }
            if (pair.count == 0) return 0;
            // Contacts between two children of one parent, or between two bodies each held rigidly
            // in translation by a joint, are not passed on; the ghost flags above have been
            // updated all the same.
            if (first->activeParent && first->activeParent == second->activeParent) return 0;
            if (qvCollideLinearRigidJoint(first) && qvCollideLinearRigidJoint(second)) return 0;
            return pair.count;
        }
    }

    // Boxes already inside one another are parted by the contacts of their overlap, whatever the swept pass
    // would find: edges that cross at the start pose give it no contact at all, and the two went on sinking
    // into each other.
    if (!both_immovable) {
        const int overlapping = qvCollideBoxOverlaps(first, second, contacts + used);
        // These rows go out as they are, without the normal check or the joint filter applied to
        // the swept ones. The swept pass is skipped, so it cannot mark either body as a ghost in
        // this call.
        if (overlapping > 0) {
            pair.list = contacts + used;
            pair.count = overlapping;
            return overlapping;
        }
    }

    pair.list = contacts + used;
    pair.count = 0;
    // Cleared just before the swept pass, whose entries report through it, so that a value from an
    // earlier pair cannot turn a body into a ghost.
    pair.startedInside = 0;
    qvCollidePairLoop(first->shape, first_paths, first_counts, second->shape, second_paths, second_counts, false);
    if (pair.startedInside && !both_immovable) {
        // The lighter body becomes the ghost. The comparison is strict, so with equal masses it is
        // the second. Both flags are set, for this step and the next, and this happens before the
        // early return below because a pair that started inside may have no contacts.
        qvPhysicsObject* ghost = first->inverseMass > second->inverseMass ? first : second;
        ghost->stateFlags |= kQvStateGhost | kQvStateGhostNext;
    }
    if (pair.count == 0 || both_immovable) return 0;

    qvPhysicsContact* list = pair.list;
    int kept = qv_Collide_CoherentCount(list, pair.count);
    // Applies when a jointed body and its parent both rest on the other body. Contacts pushing the
    // child away from its joint are then removed, on top of the cut by normals. The second test
    // does the same with the roles exchanged.
    if (first->support == second && first->activeParent && first->activeParent->support == second) {
        kept = qv_PhysColl_FilterJointContacts(first, list, kept);
    }
    if (second->support == first && second->activeParent && second->activeParent->support == first) {
        kept = qv_PhysColl_FilterJointContacts(second, list, kept);
    }
    return kept;
}
