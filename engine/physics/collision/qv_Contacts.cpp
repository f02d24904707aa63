/*
 * Turns the results of collision tests into contact records for the current body pair. Each
 * builder works out a point on both bodies and a world normal, and all of them end in
 * qv_Contact_Insert, which keeps the list sorted by fraction and fills in the stored record. The
 * pair's list, forms and bodies are read from the shared physics state, so the pair has to be set
 * up before a builder runs. Nothing here stores the new count: it is returned, and the caller must
 * keep it for the next insertion.
 */
#include "engine/physics/collision/qv_Contacts.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/collision/qv_CollisionPair.h"
#include "engine/physics/core/qv_PhysError.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/core/qv_PhysicsState.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Log.h"

#include <atomic>
#include <cmath>

namespace {

const char* qvContactLumpName(const qvPhysicsObject* body) {
    if (!body) return "world";
    return (body->lump && body->lump->name) ? body->lump->name : "?";
}

// The world vector expressed in the body's start axes.
qvV3 qvContactInStartAxes(const qvV3& v, const qvPhysicsObject* body) {
    qvV3 out;
    qv_V3_MulM34RotationTransposedTo(&out, v, body->worldMatrix);
    return out;
}

// A body without a target matrix ends the step where it starts, so blending its two rotations
// gives the start rotation for every t.
const qvM34& qvContactEndPose(const qvPhysicsObject* body) {
    return body->targetMatrix ? *body->targetMatrix : body->worldMatrix;
}

qvV3 qvContactBlendToBody(const qvV3& w, const qvPhysicsObject* body, float t) {
    qvV3 a, b;
    qv_V3_MulM34RotationTransposedTo(&a, w, body->worldMatrix);
    qv_V3_MulM34RotationTransposedTo(&b, w, qvContactEndPose(body));
    return {(1.0f - t) * a.x + t * b.x, (1.0f - t) * a.y + t * b.y, (1.0f - t) * a.z + t * b.z};
}

// A zero vector comes back as it is, which avoids a division by zero.
qvV3 qvContactUnit(const qvV3& v) {
    const float length = qv_V3_Length(v);
    return length > 0.0f ? qvV3{v.x / length, v.y / length, v.z / length} : v;
}

}  // namespace

qvCollisionPair& qv_Collide_GetPair() { return qv_Physics_State().session.collision.pair; }

qvV3 qv_Body_BlendToWorld(const qvV3& v, const qvPhysicsObject* body, float t) {
    QV_ASSERT_MSG(body, "qv_Body_BlendToWorld needs its body");
    qvV3 a, b;
    qv_V3_MulM34RotationTo(&a, v, body->worldMatrix);
    qv_V3_MulM34RotationTo(&b, v, qvContactEndPose(body));
    return {(1.0f - t) * a.x + t * b.x, (1.0f - t) * a.y + t * b.y, (1.0f - t) * a.z + t * b.z};
}

void qv_Contact_ResetBadFractionLog() { qv_Physics_State().session.collision.contactLogged = false; }

void qv_Contact_LogBadFraction(int code, const qvPhysicsObject* body_a, const qvPhysicsObject* body_b, float fraction,
                               std::int32_t kind) {
    // The exchange tests and sets the flag in one atomic step, so two threads that report together
    // still write a single set of lines.
    if (qv_Physics_State().session.collision.contactLogged.exchange(true)) return;
    qv_Log("Maths Error %d\n", code);
    qv_Log("o1=%s o2=%s\n", qvContactLumpName(body_a), qvContactLumpName(body_b));
    qv_Log("Fraction %f Type %d\n", static_cast<double>(fraction), kind);
}

void qv_Contact_ReportBadFraction(const qvPhysicsObject* body_a, const qvPhysicsObject* body_b, float fraction,
                                  std::int32_t kind) {
    qv_Contact_LogBadFraction(2, body_a, body_b, fraction, kind);
    qv_Physics_Error(kQvPhysErrNotANumber, "Nan in physics(2)");
}

// Returns the new count, or the old one when nothing was added. With fractions 0.1 and 0.4 in the
// list, 0.2 lands at index 1, 0.4 moves to index 2, the sentinel to index 3, and 3 is returned.
// body_a is required; a null body_b means the world.
int qv_Contact_Insert(qvPhysicsContact* list, int count, const qvV3& point_a, float fraction, const qvV3& point_b,
                      const qvV3& normal, qvPhysicsObject* body_a, qvPhysicsObject* body_b, std::int32_t kind) {
    int c = count;
    if (count < kQvPairContacts) {
        // The sentinel gives a new fraction something to come before, even in an empty list: 0.3
        // against count 0 is found earlier than 2.0 at index 0.
        list[count].fraction = kQvContactSentinel;
        c = count + 1;
    }
    int at = -1;
    for (int i = 0; i < c; ++i) {
        if (list[i].fraction > fraction) {
            at = i;
            break;
        }
    }
    // A full list has no sentinel, so 0.5 against 0.1, 0.2, 0.3, 0.4 is simply dropped.
    if (at < 0) {
        if (list[c - 1].fraction == kQvContactSentinel) qv_Contact_ReportBadFraction(body_a, body_b, fraction, kind);
        return count;
    }
    // The entries from `at` on move one place back; a full list loses its last, otherwise the sentinel
    // ends up behind the new last entry.
    for (int k = c < kQvPairContacts ? c : kQvPairContacts - 1; k > at; --k) list[k] = list[k - 1];
    qvPhysicsContact& row = list[at];
    // The slot still holds the record that was shifted back. Clearing it keeps that record's
    // pointB, normalB and separation out of a world contact, which doesn't set them.
    row = qvPhysicsContact{};
    row.fraction = fraction;
    row.bodyA = body_a;
    row.bodyB = body_b;
    row.kind = kind;
    const qvCollisionPair& pair = qv_Physics_State().session.collision.pair;
    // body_a may be either side of the pair, so the forms are swapped to stay with their bodies.
    if (body_a == pair.first) {
        row.formA = pair.firstForm;
        row.formB = pair.secondForm;
    } else {
        row.formA = pair.secondForm;
        row.formB = pair.firstForm;
    }
    qv_V3_SubTo(&row.pointA, point_a, body_a->centreOfMass);
    row.normalA = qvContactInStartAxes(normal, body_a);
    if (body_b) {
        qv_V3_SubTo(&row.pointB, point_b, body_b->centreOfMass);
        row.normalB = qvContactInStartAxes(normal, body_b);
        // Both points are taken to world at the start pose. The normal points from B to A, so a
        // gap is positive: heights 2.0 for A and 1.5 for B along an upward normal give 0.5.
        qvV3 wa, wb, gap;
        qv_V3_MulM34To(&wa, point_a, body_a->worldMatrix);
        qv_V3_MulM34To(&wb, point_b, body_b->worldMatrix);
        qv_V3_SubTo(&gap, wa, wb);
        row.separation = qv_V3_Dot(gap, normal);
        row.separationKnown = 1;
    }
    return c;
}

// record.normalA is handed on as the world normal; the insertion then turns it into each body's
// axes.
int qv_Contact_InsertRecord(qvPhysicsObject* body_a, const qvPhysicsContact& record, qvPhysicsObject* body_b, int count) {
    return qv_Contact_Insert(qv_Physics_State().session.collision.pair.list, count, record.pointA, record.fraction,
                             record.pointB, record.normalA, body_a, body_b, kQvContactVertexFace);
}

int qv_Contact_AddSpheres(qvPhysicsObject* body_a, int count, qvPhysicsObject* body_b, const qvV3& centre_a,
                          const qvV3& centre_b, const qvV3& normal_a, float fraction, float radius_a, float radius_b) {
    const float t = fraction;
    qvV3 point_a;
    // A's surface point lies against the normal, towards B: centre 0, normal (0, 1, 0) and radius
    // 0.5 give (0, -0.5, 0). B's point below lies along it.
    qv_V3_SubScaledTo(&point_a, centre_a, normal_a, radius_a);
    const qvV3 n = qv_Body_BlendToWorld(normal_a, body_a, t);
    const qvV3 in_b = qvContactBlendToBody(n, body_b, t);
    qvV3 point_b;
    qv_V3_AddScaledTo(&point_b, centre_b, in_b, radius_b);
    return qv_Contact_Insert(qv_Physics_State().session.collision.pair.list, count, point_a, t, point_b, n, body_a,
                             body_b, kQvContactSpheres);
}

int qv_Contact_AddSphereOnForm(qvPhysicsObject* sphere_body, qvPhysicsObject* form_body, const qvV3& point_on_form,
                               const qvV3& normal_on_form, float fraction, const qvV3& sphere_centre, float radius) {
    const float t = fraction;
    // Blending can shorten a vector, and a short m would put the contact point inside the sphere
    // instead of on its surface.
    const qvV3 n = qvContactUnit(qv_Body_BlendToWorld(normal_on_form, form_body, t));
    const qvV3 m = qvContactUnit(qvContactBlendToBody(n, sphere_body, t));
    qvV3 sphere_point;
    qv_V3_AddScaledTo(&sphere_point, sphere_centre, m, radius);
    qvCollisionPair& pair = qv_Physics_State().session.collision.pair;
    return qv_Contact_Insert(pair.list, pair.count, point_on_form, t, sphere_point, n, form_body, sphere_body,
                             kQvContactSphereOnForm);
}

void qv_Form_FeaturePoint(qvV3* out, const qvForm& form, int index) {
    if (form.type == QV_FORM_CRUSHABLE_CUBOID && form.poly.num_points == 8 && form.poly.points) {
        // A crushed box holds its own corners, in the box corner order.
        if (index >= 0 && index < 8) *out = form.poly.points[index];
    } else if (form.type == QV_FORM_ALIGNED_CUBOID || form.type == QV_FORM_CRUSHABLE_CUBOID) {
        // Each of the low three bits picks max over min for one axis: index 5 is max x, min y, max
        // z. A crushable box without its eight points is answered here too.
        const qvBox& b = form.poly.bounds;
        *out = {(index & 1) ? b.max.x : b.min.x, (index & 2) ? b.max.y : b.min.y, (index & 4) ? b.max.z : b.min.z};
    } else if (form.type >= QV_FORM_POLYHEDRON && form.type <= QV_FORM_POLYGON) {
        if (index >= 0 && index < form.poly.num_points) *out = form.poly.points[index];
    }
}
