// Pair handlers of the swept pass in which a Sphere or a capsule takes part: against each other and against
// the vertex forms (boxes, polyhedra, wireframes, polygons, crushable boxes).
//
// A capsule sweep first tries the segment itself; an end code (-1 beyond the first end, -2 beyond the
// second) sends it to the sphere at that end. A capsule whose open end is set carries no sphere at its
// second end, except where both capsules hang from different parents.
#include "engine/physics/collision/qv_PairHandlers.h"

#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/collision/qv_CollisionPair.h"
#include "engine/physics/collision/qv_Contacts.h"
#include "engine/physics/collision/qv_LevelSweepEdge.h"
#include "engine/physics/collision/qv_LevelSweepSphere.h"
#include "engine/physics/collision/qv_EdgeSweep.h"
#include "engine/physics/collision/qv_SegmentCast.h"
#include "engine/physics/core/qv_PhysicsJoint.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/core/qv_PhysicsRest.h"

namespace {

// Sweeps one round form against another form over a step and adds the contacts to the list of the
// one shared collision pair. The table entries at the end receive both path arrays, order the
// bodies as a handler expects and, for vertex forms, first store the form's edges in the pair,
// where the handlers read them. The capsule pair and the vertex form handlers drop distant pairs
// by outcodes before any costly sweep. A fraction up to 1 lies within the step. Insertion returns
// the new contact count, which must go back into pair.count or the next insertion would start from
// an old count.
constexpr int kQvBeyondFirstEnd = -1;
constexpr int kQvBeyondSecondEnd = -2;

qvV3 qvRoundSub(const qvV3& a, const qvV3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

// A moving segment from the paths of its two ends: its start, its vector at the start pose, the motion
// of its start and the change of its vector over the step.
struct qvRoundMovingAxis {
    qvV3 start;
    qvV3 vector;
    qvV3 motion;
    qvV3 change;

    // The change is taken from the vector member, so vector must stay declared before change:
    // members are initialised in order of declaration. Example: end a goes from (0,0,0) to (1,0,0)
    // and end b from (0,2,0) to (1,3,0). The vector is (0,2,0), the motion (1,0,0), the vector at
    // the end (0,3,0) and the change (0,1,0).
    qvRoundMovingAxis(const qvVertexPath& a, const qvVertexPath& b)
        : start(a.start), vector(qvRoundSub(b.start, a.start)), motion(qvRoundSub(a.end, a.start)),
          change(qvRoundSub(qvRoundSub(b.end, a.end), vector)) {}
};

// The fraction must not stay at the zero that the braces give it, since zero would read as a
// contact at the very start of the step. Sweeps that may run after another one take a new record,
// so nothing is carried over.
qvPhysicsContact qvRoundRecord() {
    qvPhysicsContact record{};
    record.fraction = kQvContactSentinel;
    return record;
}

// Bodies a and b must be passed in the same order as to the sweep that filled the record, because
// pointA and normalA belong to a. The kind is edge-edge even when the sweep moved an end sphere
// against an axis.
int qvRoundInsert(const qvPhysicsContact& record, qvPhysicsObject* a, qvPhysicsObject* b, int count) {
    return qv_Contact_Insert(qv_Collide_GetPair().list, count, record.pointA, record.fraction, record.pointB,
                             record.normalA, a, b, kQvContactEdgeEdge);
}

bool qvRoundIsBox(int kind) { return kind == QV_FORM_ALIGNED_CUBOID || kind == QV_FORM_CRUSHABLE_CUBOID; }
bool qvRoundIsHull(int kind) { return kind == QV_FORM_POLYHEDRON || kind == QV_FORM_POLYGON; }

// A sphere of `radius` along s → e against the faces of a box or hull form; the fraction stays above 1
// when nothing is met (and for other kinds).
float qvRoundCastFaces(const qvForm& form, const qvV3& s, const qvV3& e, float radius, qvV3* point, qvV3* normal) {
    // Starting from the sentinel lets a form with neither box nor hull faces, such as a wireframe,
    // fall through as a miss.
    float t = kQvSweepNothing;
    if (qvRoundIsBox(form.type)) {
        // A box cast that returns anything but 1 has its fraction overwritten with the sentinel,
        // so callers need to test the fraction alone. The hull cast below has its return value
        // ignored and is judged by the fraction it leaves.
        if (qv_Sphere_CastAlignedCuboidFaces(form, s, radius, e, point, normal, &t) != 1) t = kQvSweepNothing;
    } else if (qvRoundIsHull(form.type)) {
        qv_Sphere_CastPolyhedronFaces(form, s, radius, e, point, normal, &t);
    }
    return t;
}

// The capsule's (first) and sphere's bodies; the sphere's centre path in the capsule's frame.
void qvRoundCapsuleSphere(qvPhysicsObject* capsule_body, qvPhysicsObject* sphere_body, const qvForm& capsule,
                          const qvForm& sphere, const qvVertexPath& centre) {
    qvCollisionPair& pair = qv_Collide_GetPair();
    const float rc = capsule.tictac.radius;
    const float rs = sphere.sphere.radius;
    const qvV3& e0 = capsule.tictac.end0;
    const qvV3& e1 = capsule.tictac.end1;
    qvPhysicsContact record = qvRoundRecord();
    // The capsule stays at rest in its own frame and the sphere's centre moves. The last argument
    // is the centre in the sphere's own frame, since each body's contact point is kept in that
    // body's frame.
    const int code = qv_Sphere_SweepAxis(capsule_body, sphere_body, rc, rs, e0, qvRoundSub(e1, e0), centre.start,
                                         centre.end, &record, sphere.sphere.centre);
    if (code > 0) pair.count = qvRoundInsert(record, capsule_body, sphere_body, pair.count);
    // A contact only resting at the end of the step may follow a pass through an end sphere earlier in the
    // step (the path left the side's reach beyond an end, then came back within the skin): both end
    // spheres are tried then too. Trying the ends only on an end code would miss that earlier contact and
    // let the sphere pass through the end; this extra try mends that fault and adds nothing otherwise.
    const bool resting = code > 0 && record.fraction >= 1.0f;
    for (int end = 0; end < 2; ++end) {
        const int beyond = end == 0 ? kQvBeyondFirstEnd : kQvBeyondSecondEnd;
        // Code -1 lets through end 0 and code -2 end 1, while a resting contact lets through both.
        // With code 0, or a hit before the end of the step, neither end is tried.
        if (code != beyond && !resting) continue;
        const qvV3& at = end == 0 ? e0 : e1;
        qvV3 n{};
        float t = kQvSweepNothing;
        qv_Sphere_CastPoint(at, centre.start, rc + rs, centre.end, &n, &t);
        // After an end code a touch at exactly 1 counts, as no side contact was recorded. After a
        // resting side contact the end must be met strictly earlier: t = 0.4 adds a contact, while
        // t = 1 would only repeat the resting one at the same moment.
        if (t < 1.0f || (t <= 1.0f && !resting)) {
            pair.count = qv_Contact_AddSpheres(capsule_body, pair.count, sphere_body, at, sphere.sphere.centre, n, t,
                                               rc, rs);
        }
    }
}

bool qvRoundJoinedNear(const qvPhysicsObject* body, const qvV3& point, float radius) {
    // Both sides are squared, which avoids a root, and the comparison is strict: an end exactly
    // one radius from the anchor does not count as joined.
    return qv_V3_DistanceSquared(point, body->joint->anchorA) < radius * radius;
}

// The spheres at two joined ends of sibling limbs do not collide.
bool qvRoundJoinedEnds(const qvPhysicsObject* q_body, const qvV3& q_end, float rq, const qvPhysicsObject* p_body,
                       const qvV3& p_end, float rp) {
    // A null parent must be ruled out first, or two bodies without parents would compare equal and
    // pass for siblings. The joint pointers are likewise tested before their types are read.
    if (!q_body->activeParent || q_body->activeParent != p_body->activeParent) return false;
    if (!q_body->joint || !p_body->joint || q_body->joint->type == 0 || p_body->joint->type == 0) return false;
    // Each end is measured against anchorA of its own body's joint, so both limbs must be touching
    // with the ends by which they are jointed. A free end of either limb still collides with its
    // sibling.
    return qvRoundJoinedNear(q_body, q_end, rq) && qvRoundJoinedNear(p_body, p_end, rp);
}

}  // namespace

// ---- Spheres and capsules against each other ------------------------------------------------------------

void qv_Collide_SphereSphere(const qvVertexPath*, const qvVertexPath* second, int, int count_second) {
    qvCollisionPair& pair = qv_Collide_GetPair();
    if (count_second < 1) return;
    const qvFormSphere& s1 = pair.firstForm->sphere;
    const qvFormSphere& s2 = pair.secondForm->sphere;
    qvV3 n{};
    float t = kQvSweepNothing;
    // The first sphere stands still in its own frame, so two moving spheres reduce to a point cast
    // against one sphere of the summed radii. With radii 1 and 0.5 the cast meets when the centres
    // are 1.5 apart.
    qv_Sphere_CastPoint(s1.centre, second[0].start, s1.radius + s2.radius, second[0].end, &n, &t);
    if (t <= 1.0f) {
        pair.count = qv_Contact_AddSpheres(pair.first, pair.count, pair.second, s1.centre, s2.centre, n, t, s1.radius,
                                           s2.radius);
    }
}

void qv_Collide_CapsuleSphere(const qvVertexPath*, const qvVertexPath* second, int, int count_second) {
    qvCollisionPair& pair = qv_Collide_GetPair();
    if (count_second < 1) return;
    qvRoundCapsuleSphere(pair.first, pair.second, *pair.firstForm, *pair.secondForm, second[0]);
}

void qv_Collide_SphereCapsule(const qvVertexPath* first, const qvVertexPath*, int count_first, int) {
    qvCollisionPair& pair = qv_Collide_GetPair();
    if (count_first < 1) return;
    // The capsule's body is A of the contacts: the roles are exchanged.
    qvRoundCapsuleSphere(pair.second, pair.first, *pair.secondForm, *pair.firstForm, first[0]);
}

void qv_Collide_CapsuleCapsule(const qvVertexPath* q_in_p, const qvVertexPath* p_in_q, int count_q, int count_p) {
    qvCollisionPair& pair = qv_Collide_GetPair();
    // Both ends of both capsules are read below, so a shorter path array means there is nothing to
    // sweep.
    if (count_q < 2 || count_p < 2) return;
    qvPhysicsObject* p_body = pair.first;
    qvPhysicsObject* q_body = pair.second;
    const qvFormTicTac& p = pair.firstForm->tictac;
    const qvFormTicTac& q = pair.secondForm->tictac;
    const float rp = p.radius;
    const float rq = q.radius;
    const float margin = qv_Physics_GetCollisionMargin();

    // Q is represented by the centres of its ends, so P's bounds must grow by Q's radius as well
    // as the margin. The test is then repeated with the roles exchanged, and either one can end
    // the handler.
    const qvBox p_box = qv_Collide_GrownBounds(*pair.firstForm, margin + rq);
    const std::uint8_t q_codes[2] = {qv_Collide_Outcode(q_in_p[0], p_box), qv_Collide_Outcode(q_in_p[1], p_box)};
    // A bit common to both codes means that both ends lie beyond the same side of the box, so the
    // segment between them cannot enter it. Codes 0x01 and 0x03 share 0x01 and are rejected; 0x01
    // and 0x02 share nothing and go on.
    if (q_codes[0] & q_codes[1]) return;
    const qvBox q_box = qv_Collide_GrownBounds(*pair.secondForm, margin + rp);
    const std::uint8_t p_codes[2] = {qv_Collide_Outcode(p_in_q[0], q_box), qv_Collide_Outcode(p_in_q[1], q_box)};
    if (p_codes[0] & p_codes[1]) return;

    // Q's segment stays in its own frame; P's moves.
    const qvRoundMovingAxis moving(p_in_q[0], p_in_q[1]);
    const qvV3 q_axis = qvRoundSub(q.end1, q.end0);
    qvPhysicsContact record = qvRoundRecord();
    const int axes = qv_Axis_SweepMovingAxis(q.end0, q_axis, rq, rp, moving.start, moving.vector, moving.motion,
                                             moving.change, &record, q_body, p_body);
    // A positive code is a contact between the two sides, which settles the pair, and zero means
    // no contact is possible. Only a negative code, where the nearest place lies beyond an end,
    // leads on to the end tests below.
    if (axes > 0) {
        pair.count = qvRoundInsert(record, q_body, p_body, pair.count);
        return;
    }
    if (axes == 0) return;

    // Two capsules without any parent hold equal null pointers and therefore count as not apart.
    const bool apart = p_body->activeParent != q_body->activeParent;
    const qvV3* p_ends[2] = {&p.end0, &p.end1};
    const qvV3* q_ends[2] = {&q.end0, &q.end1};
    int p_result[2] = {0, 0};
    int q_result[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
        // A non-zero code puts the end outside the other capsule's grown box. An open second end
        // is left out only when the parents differ; under one parent it is still swept against the
        // axis here. A skipped end keeps result 0, which the pairing below treats as no objection.
        if (p_codes[k] != 0 || (k == 1 && p.flag_ds && apart)) continue;
        record = qvRoundRecord();
        p_result[k] = qv_Sphere_SweepAxis(q_body, p_body, rq, rp, q.end0, q_axis, p_in_q[k].start, p_in_q[k].end,
                                          &record, *p_ends[k]);
        if (p_result[k] > 0) pair.count = qvRoundInsert(record, q_body, p_body, pair.count);
    }
    for (int k = 0; k < 2; ++k) {
        if (q_codes[k] != 0 || (k == 1 && q.flag_ds && apart)) continue;
        // Q's end, fixed in Q's frame, against P's moving axis.
        record = qvRoundRecord();
        // Here the moving axis is P's, so P takes the place of A in both the sweep and the
        // insertion, the reverse of the loop above.
        q_result[k] = qv_Point_SweepMovingAxis(p_body, q_body, rp, rq, *q_ends[k], moving.start, moving.motion,
                                               moving.vector, moving.change, &record);
        if (q_result[k] > 0) pair.count = qvRoundInsert(record, p_body, q_body, pair.count);
    }

    // End spheres, paired by the codes of Q's end tests.
    for (int k = 0; k < 2; ++k) {
        int pe;
        if (q_result[k] == kQvBeyondFirstEnd) {
            pe = 0;
        } else if (q_result[k] == kQvBeyondSecondEnd) {
            pe = 1;
        } else {
            continue;
        }
        const int c = p_result[pe];
        // The two tests must not contradict each other. Example: Q's first end (k = 0) reports -2,
        // which picks P's second end. If that end reported -2 in turn, it lies beyond Q's second
        // end and not its first, so the pair is dropped. A result of -1 or 0 lets it pass.
        if ((c == kQvBeyondSecondEnd && k == 0) || (c == kQvBeyondFirstEnd && k == 1)) continue;
        // Unlike the loops above, an open second end is refused here whatever the parents are, so
        // it takes no part in a sphere against sphere contact.
        if ((k == 1 && q.flag_ds) || (pe == 1 && p.flag_ds)) continue;
        qvV3 n{};
        float t = kQvSweepNothing;
        qv_Sphere_CastPoint(*q_ends[k], p_in_q[pe].start, rp + rq, p_in_q[pe].end, &n, &t);
        if (t > 1.0f) continue;
        // This check comes after the cast, so the joint data is looked at only for end spheres
        // that really meet within the step.
        if (qvRoundJoinedEnds(q_body, *q_ends[k], rq, p_body, *p_ends[pe], rp)) continue;
        pair.count = qv_Contact_AddSpheres(q_body, pair.count, p_body, *q_ends[k], *p_ends[pe], n, t, rq, rp);
    }
}

// ---- Spheres and capsules against vertex forms ------------------------------------------------------------

int qv_Collide_SphereVertexForm(qvPhysicsObject* sphere_body, qvPhysicsObject* form_body, const qvForm& sphere,
                                const qvForm& form, const qvVertexPath& centre, const qvVertexPath* records,
                                int count) {
    qvCollisionPair& pair = qv_Collide_GetPair();
    qvPairBytes codes(count);
    const float r = sphere.sphere.radius;
    const qvBox s_box = qv_Collide_GrownBounds(sphere, qv_Physics_GetCollisionMargin());
    // All six side bits are set at first and each vertex can only clear some. What is left at the
    // end is a side beyond which every vertex lies, and then the form cannot reach the sphere.
    std::uint8_t shared = 0x3F;
    for (int i = 0; i < count; ++i) {
        codes.data[i] = qv_Collide_Outcode(records[i], s_box);
        shared &= codes.data[i];
    }
    if (count < 1 || shared) return pair.count;

    qvV3 point{}, normal{};
    const float t = qvRoundCastFaces(form, centre.start, centre.end, r, &point, &normal);
    // A face contact does not end the handler: the edges are still swept and may add contacts of
    // their own.
    if (t <= 1.0f) {
        pair.count = qv_Contact_AddSphereOnForm(sphere_body, form_body, point, normal, t, sphere.sphere.centre, r);
    }

    // The pair holds one edge list for each form and the caller may pass the form as either, so
    // the list is chosen by comparing bodies. Whoever calls this must have filled that list and
    // its count for the current form.
    const bool form_is_first = form_body == pair.first;
    const qvHullEdge* edges = form_is_first ? pair.edgesFirst : pair.edgesSecond;
    const int edge_count = form_is_first ? pair.edgeCountFirst : pair.edgeCountSecond;
    for (int e = 0; e < edge_count; ++e) {
        const int i = edges[e].a;
        const int j = edges[e].b;
        if (codes.data[i] & codes.data[j]) continue;
        qvV3 p0{}, p1{};
        qv_Form_FeaturePoint(&p0, form, i);
        qv_Form_FeaturePoint(&p1, form, j);
        float u = kQvSweepNothing;
        // The edge points stay in the form's frame, the same frame as the centre's path. The
        // vertices' outcodes go along with them. The point and normal are shared with the face
        // cast, which is possible because its contact has already been inserted.
        qv_Sphere_CastEdge(p0, p1, centre.start, centre.end, sphere, &point, &normal, &u, codes.data[i],
                           codes.data[j]);
        if (u <= 1.0f) {
            pair.count = qv_Contact_AddSphereOnForm(sphere_body, form_body, point, normal, u, sphere.sphere.centre, r);
        }
    }
    return pair.count;
}

int qv_Collide_CapsuleVertexForm(qvPhysicsObject* capsule_body, qvPhysicsObject* form_body, const qvForm& capsule,
                                 const qvForm& form, const qvVertexPath* ends, const qvVertexPath* records,
                                 int end_count, int count) {
    qvCollisionPair& pair = qv_Collide_GetPair();
    if (end_count < 2 || count < 1) return pair.count;
    const float rc = capsule.tictac.radius;
    const float margin = qv_Physics_GetCollisionMargin();
    // The growth includes the capsule's radius, because only the centres of its ends are tested
    // against this box.
    const qvBox v_box = qv_Collide_GrownBounds(form, margin + rc);
    const std::uint8_t end_codes[2] = {qv_Collide_Outcode(ends[0], v_box), qv_Collide_Outcode(ends[1], v_box)};
    if (end_codes[0] & end_codes[1]) return pair.count;
    qvPairBytes codes(count);
    const qvBox c_box = qv_Collide_GrownBounds(capsule, margin);
    std::uint8_t shared = 0x3F;
    for (int i = 0; i < count; ++i) {
        codes.data[i] = qv_Collide_Outcode(records[i], c_box);
        shared &= codes.data[i];
    }
    if (shared) return pair.count;

    // End spheres on faces; a capsule whose axis already cuts the form started inside it.
    const qvV3* own_ends[2] = {&capsule.tictac.end0, &capsule.tictac.end1};
    for (int k = 0; k < 2; ++k) {
        if (end_codes[k] != 0) continue;
        qvV3 point{}, normal{};
        const float t = qvRoundCastFaces(form, ends[k].start, ends[k].end, rc, &point, &normal);
        if (t > 1.0f) continue;
        qvV3 cut{};
        float along = 0.0f;
        // The cut is tested only after an end sphere has met a face, and on the axis at its start
        // pose. Wireframes do not get this far, since their face cast reports nothing, so the
        // branch for other forms sees hulls alone.
        const int axis_cut = qvRoundIsBox(form.type)
                                 ? qv_Segment_CastAlignedCuboid(ends[0].start, ends[1].start, form.poly.bounds, &cut,
                                                                &along)
                                 : qv_Segment_CastPolyhedron(ends[0].start, ends[1].start, form, &cut, 0.0f, &along);
        if (axis_cut != 0) {
            // The end sphere's contact is dropped and the pair is flagged instead. The loop goes
            // on rather than returning, so the other end and the sweeps of vertices and edges
            // still run.
            pair.startedInside = 1;
            continue;
        }
        pair.count = qv_Contact_AddSphereOnForm(capsule_body, form_body, point, normal, t, *own_ends[k], rc);
    }

    // The form's vertices against the capsule's moving axis, in the form's frame.
    const qvRoundMovingAxis axis(ends[0], ends[1]);
    const qvFormPoints points(form);
    // The form's body is A and the capsule's body is B here, the reverse of the face contacts
    // above. The worker takes the current count and returns the new one.
    pair.count = qv_Vertices_SweepMovingEdge(points.data, count, codes.data, axis.start, axis.vector, axis.motion,
                                             axis.change, rc, form_body, capsule_body, pair.count);

    // The form's edges (radius 0) against the capsule's axis, then against its end spheres.
    const bool form_is_first = form_body == pair.first;
    const qvHullEdge* edges = form_is_first ? pair.edgesFirst : pair.edgesSecond;
    const int edge_count = form_is_first ? pair.edgeCountFirst : pair.edgeCountSecond;
    for (int e = 0; e < edge_count; ++e) {
        const int i = edges[e].a;
        const int j = edges[e].b;
        if (codes.data[i] & codes.data[j]) continue;
        const qvV3& vi = points.data[i];
        const qvV3 edge = qvRoundSub(points.data[j], vi);
        qvPhysicsContact record = qvRoundRecord();
        const int code = qv_Axis_SweepMovingAxis(vi, edge, 0.0f, rc, axis.start, axis.vector, axis.motion,
                                                 axis.change, &record, form_body, capsule_body);
        if (code > 0) {
            pair.count = qvRoundInsert(record, form_body, capsule_body, pair.count);
            continue;
        }
        if (code == 0) continue;
        // Both end spheres are tried whichever negative code came back, so one edge can give two
        // contacts here.
        for (int k = 0; k < 2; ++k) {
            record = qvRoundRecord();
            if (qv_Sphere_SweepEdge(vi, edge, rc, ends[k].start, qvRoundSub(ends[k].end, ends[k].start), &record,
                                    form_body, capsule_body) > 0) {
                pair.count = qvRoundInsert(record, form_body, capsule_body, pair.count);
            }
        }
    }
    return pair.count;
}

// ---- Table entries --------------------------------------------------------------------------------------

void qv_Collide_SphereSphereEntry(const qvVertexPath* first, const qvVertexPath* second, int count_first,
                                  int count_second) {
    qv_Collide_SphereSphere(first, second, count_first, count_second);
}
void qv_Collide_CapsuleSphereEntry(const qvVertexPath* first, const qvVertexPath* second, int count_first,
                                   int count_second) {
    qv_Collide_CapsuleSphere(first, second, count_first, count_second);
}
void qv_Collide_SphereCapsuleEntry(const qvVertexPath* first, const qvVertexPath* second, int count_first,
                                   int count_second) {
    qv_Collide_SphereCapsule(first, second, count_first, count_second);
}
void qv_Collide_CapsulePairEntry(const qvVertexPath* first, const qvVertexPath* second, int count_first,
                                 int count_second) {
    // The handler wants the path of the second capsule in the first one's frame as its first
    // argument, so the paths and their counts are exchanged together. Exchanging only one of them
    // would pair a path with the wrong count.
    qv_Collide_CapsuleCapsule(second, first, count_second, count_first);
}

void qv_Collide_SphereVertexEntry(const qvVertexPath* first, const qvVertexPath* second, int count_first,
                                  int count_second) {
    qvCollisionPair& pair = qv_Collide_GetPair();
    if (count_first < 1) return;
    // The edges must be in the pair before the handler runs, and on the side of the vertex form,
    // because the handler looks them up by body. The missing-path test stands above since first[0]
    // is read in the call.
    pair.edgesSecond = qv_Collide_FormEdges(*pair.secondForm, &pair.edgeCountSecond);
    qv_Collide_SphereVertexForm(pair.first, pair.second, *pair.firstForm, *pair.secondForm, first[0], second,
                                count_second);
}
void qv_Collide_VertexSphereEntry(const qvVertexPath* first, const qvVertexPath* second, int count_first,
                                  int count_second) {
    qvCollisionPair& pair = qv_Collide_GetPair();
    if (count_second < 1) return;
    pair.edgesFirst = qv_Collide_FormEdges(*pair.firstForm, &pair.edgeCountFirst);
    qv_Collide_SphereVertexForm(pair.second, pair.first, *pair.secondForm, *pair.firstForm, second[0], first,
                                count_first);
}
void qv_Collide_CapsuleVertexEntry(const qvVertexPath* first, const qvVertexPath* second, int count_first,
                                   int count_second) {
    qvCollisionPair& pair = qv_Collide_GetPair();
    // No count is tested here: the handler itself returns when the capsule has fewer than two ends
    // or the form has no vertices.
    pair.edgesSecond = qv_Collide_FormEdges(*pair.secondForm, &pair.edgeCountSecond);
    qv_Collide_CapsuleVertexForm(pair.first, pair.second, *pair.firstForm, *pair.secondForm, first, second,
                                 count_first, count_second);
}
void qv_Collide_VertexCapsuleEntry(const qvVertexPath* first, const qvVertexPath* second, int count_first,
                                   int count_second) {
    qvCollisionPair& pair = qv_Collide_GetPair();
    pair.edgesFirst = qv_Collide_FormEdges(*pair.firstForm, &pair.edgeCountFirst);
    qv_Collide_CapsuleVertexForm(pair.second, pair.first, *pair.secondForm, *pair.firstForm, second, first,
                                 count_second, count_first);
}
