// The world pass of a body: candidate marking, the world table, the world contact list and the point
// sweeps through faces.
#include "engine/physics/collision/qv_WorldCollide.h"

#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_MatrixInvert.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/collision/qv_Contacts.h"
#include "engine/physics/collision/qv_DynFaceCaches.h"
#include "engine/physics/collision/qv_LevelSweep.h"
#include "engine/physics/collision/qv_PhysicsContact.h"
#include "engine/physics/collision/qv_SegmentCast.h"
#include "engine/physics/collision/qv_WorldContacts.h"
#include "engine/physics/core/qv_PhysicsIntegrate.h"
#include "engine/physics/core/qv_PhysicsJoint.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/core/qv_PhysicsRest.h"
#include "engine/physics/core/qv_PhysicsState.h"
#include "engine/physics/core/qv_StepRecords.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Debug.h"

#include <cmath>
#include <vector>

namespace {

constexpr const char* kQvWorldSource = "qv_PhysWorldColl";

// The point scratch of the world pass (grown to the largest form met; never shrunk).
struct qvWorldScratch {
    std::vector<qvV3> start;
    std::vector<qvV3> end;
    std::vector<std::int32_t> marks;
};
thread_local qvWorldScratch t_qvWorldScratch;

void qvWorldFatal(const char* title, const char* text) {
    qv_SetErrorLocation(kQvWorldSource, 0);
    qv_FatalError(title, "%s", text);
}

void qvWorldNullForm() { qvWorldFatal("Physics", "Null form"); }
void qvWorldUnsupportedTest() { qvWorldFatal("Physics Intersection", "Unsupported form"); }
void qvWorldUnsupportedCollision() { qvWorldFatal("Physics Collision", "Unsupported form"); }
void qvWorldNothing() {}

// Rows: resolve, intersection, swept collision; the vertex-form, sphere, capsule and rounded slots are the
// level sweeps' handlers.
constexpr qvWorldEntry kQvWorldTable[3][kQvFormKinds] = {
    {qvWorldNullForm, qv_World_ResolveVertexForm, qv_World_ResolveVertexForm, qv_World_ResolveVertexForm,
     qv_World_ResolveVertexForm, qvWorldNothing, qvWorldNothing, qvWorldUnsupportedCollision,
     qvWorldUnsupportedCollision, qvWorldUnsupportedCollision, qv_World_ResolveVertexForm, qv_World_ResolveVertexForm},
    {qvWorldNullForm, qv_World_TestVertexForm, qv_World_TestVertexForm, qv_World_TestVertexForm,
     qv_World_TestVertexForm, qv_World_TestSphere, qv_World_TestCapsule, qvWorldUnsupportedTest,
     qvWorldUnsupportedTest, qvWorldUnsupportedTest, qv_World_TestRounded, qv_World_TestVertexForm},
    {qvWorldNullForm, qv_World_SweepVertexForm, qv_World_SweepVertexForm, qv_World_SweepVertexForm,
     qv_World_SweepVertexForm, qv_World_SweepSphere, qv_World_SweepCapsule, qvWorldUnsupportedCollision,
     qvWorldUnsupportedCollision, qvWorldUnsupportedCollision, qv_World_SweepRounded, qv_World_SweepVertexForm},
};

const qvM34& qvWorldEndPose(const qvPhysicsObject* body) {
    return body->targetMatrix ? *body->targetMatrix : body->worldMatrix;
}

float qvWorldAxis(const qvV3& v, int axis) { return axis == 0 ? v.x : (axis == 1 ? v.y : v.z); }

int qvWorldFormPoints(const qvForm& form) {
    switch (form.type) {
        case QV_FORM_ALIGNED_CUBOID:
        case QV_FORM_CRUSHABLE_CUBOID:
            return 8;
        case QV_FORM_SPHERE:
            return 1;
        case QV_FORM_TICTAC:
            return 2;
        case QV_FORM_POLYHEDRON:
        case QV_FORM_WIREFRAME:
        case QV_FORM_POLYGON:
        case QV_FORM_ROUNDED_POLYHEDRON:
            return form.poly.num_points > 0 ? form.poly.num_points : 0;
        default:
            return 0;
    }
}

// Room in the point scratch for the largest form of the shape.
void qvWorldReservePoints(const qvShape* shape, qvWorldPointSet* points) {
    int most = 8;
    for (const qvForm* f = shape ? shape->forms : nullptr; f; f = f->next) {
        const int n = qvWorldFormPoints(*f);
        if (n > most) most = n;
    }
    qvWorldScratch& s = t_qvWorldScratch;
    if (static_cast<int>(s.start.size()) < most) {
        s.start.resize(most);
        s.end.resize(most);
        s.marks.resize(most);
    }
    *points = qvWorldPointSet{};
    points->startPoints = s.start.data();
    points->endPoints = s.end.data();
    points->pointMarks = s.marks.data();
    points->capacity = static_cast<std::int32_t>(s.start.size());
}

// The box carried through a placement: the minimum corner exactly, each extent to the side its matrix
// entry's sign says.
qvBox qvWorldCarryBox(const qvBox& box, const qvM34& m) {
    qvBox out;
    qv_V3_MulM34To(&out.min, box.min, m);
    out.max = out.min;
    const qvV3 extent{box.max.x - box.min.x, box.max.y - box.min.y, box.max.z - box.min.z};
    for (int i = 0; i < 3; ++i) {
        const float e = qvWorldAxis(extent, i);
        for (int j = 0; j < 3; ++j) {
            const float v = e * m.m[i][j];
            if (m.m[i][j] > 0.0f) {
                qv_V3_ComponentRef(out.max, j) += v;
            } else {
                qv_V3_ComponentRef(out.min, j) += v;
            }
        }
    }
    return out;
}

bool qvWorldAllBeyond(const qvV3* v, int axis, float limit, bool above) {
    for (int i = 0; i < 3; ++i) {
        const float c = qvWorldAxis(v[i], axis);
        if (above ? !(c > limit) : !(c < limit)) return false;
    }
    return true;
}

bool qvWorldFaceLive(const qvFace& face, std::uint32_t excluded, const qvBox& world_box, const qvBox& box,
                     const qvM34& end_pose, const qvM34& end_inverse) {
    if (face.flags & excluded) return false;
    const qvV3* v = face.vertices;
    if (qvWorldAllBeyond(v, 1, world_box.min.y, false)) return false;
    if (qvWorldAllBeyond(v, 0, world_box.min.x, false) || qvWorldAllBeyond(v, 0, world_box.max.x, true)) return false;
    if (qvWorldAllBeyond(v, 2, world_box.min.z, false) || qvWorldAllBeyond(v, 2, world_box.max.z, true)) return false;
    // The face's plane must cross the point set's box placed by the end pose.
    bool all_above = true, all_below = true;
    for (int i = 0; i < 8; ++i) {
        const qvV3 corner{(i & 1) ? box.max.x : box.min.x, (i & 2) ? box.max.y : box.min.y,
                          (i & 4) ? box.max.z : box.min.z};
        qvV3 world;
        qv_V3_MulM34To(&world, corner, end_pose);
        const float value = qv_V3_Dot(face.normal, world) - face.planeDistance;
        if (!(value > 0.0f)) all_above = false;
        if (!(value < 0.0f)) all_below = false;
    }
    if (all_above || all_below) return false;
    // In the body's frame at the end pose, the vertices must not all lie beyond one side of the box.
    qvV3 local[3];
    for (int i = 0; i < 3; ++i) qv_V3_MulM34To(&local[i], v[i], end_inverse);
    for (int axis = 0; axis < 3; ++axis) {
        if (qvWorldAllBeyond(local, axis, qvWorldAxis(box.min, axis), false)) return false;
        if (qvWorldAllBeyond(local, axis, qvWorldAxis(box.max, axis), true)) return false;
    }
    return true;
}

bool qvWorldFormTested(const qvForm& form) {
    return !form.disabled && !(form.collision_exclusion_flags & qv_Physics_GetWorldCollisionMask());
}

// ---- Contact list ------------------------------------------------------------------------------------------

std::int32_t qvWorldPriority(const qvFace* face) { return face->triangle; }

// The new contact (fraction, face) ranks before the entry: a greater fraction, or an equal one from two
// faces where the new face's priority word is smaller.
bool qvWorldRanksBefore(float fraction, const qvFace* face, const qvPhysicsContact& entry) {
    if (entry.fraction > fraction) return true;
    return entry.fraction == fraction && face && entry.worldItem && qvWorldPriority(face) < entry.worldPriority;
}

void qvWorldFill(qvPhysicsContact* row, float fraction, qvPhysicsObject* body, std::int32_t kind, qvFace* face,
                 const qvV3& p, const qvV3& normal, const qvV3* second_point) {
    qvWorldCollisionState& worldState = qv_Physics_State().session.collision.world;
    *row = qvPhysicsContact{};
    row->fraction = fraction;
    row->bodyA = body;
    row->bodyB = nullptr;
    row->worldItem = face;
    row->kind = kind;
    row->formA = worldState.form;
    row->formB = nullptr;
    row->pointA = p;
    row->normalA = normal;
    if (second_point) row->pointB = *second_point;
    row->worldTag = worldState.faceEdge;
    // The start-pose distance from the level: to the second point where the maker gave one (a point of the
    // face), else to the face's plane.
    if (second_point || face) {
        qvV3 at, n, gap;
        qvV3 local;
        qv_V3_AddTo(&local, p, body->centreOfMass);
        qv_V3_MulM34To(&at, local, body->worldMatrix);
        qv_V3_MulM34RotationTo(&n, normal, body->worldMatrix);
        qv_V3_SubTo(&gap, at, second_point ? *second_point : face->vertices[0]);
        row->separation = qv_V3_Dot(gap, n);
        row->separationKnown = 1;
    }
    if (face) {
        row->worldPriority = qvWorldPriority(face);
        row->worldSurface = face->surface;
        row->worldOwner = face->owner;
        row->worldItemWord = face->flags;
    }
}

// ---- Point sweep -------------------------------------------------------------------------------------------

// One face against the path; true with the fraction, normal and point of a hit.
bool qvWorldSweepFace(const qvFace& face, const qvV3& s, const qvV3& d, float* t_out, qvV3* n_out, qvV3* h_out) {
    const qvV3& n = face.normal;
    float nd = qv_V3_Dot(n, d);
    const bool behind = nd > 0.0f;
    if (behind && !(face.flags & kQvFace_DoubleSided)) return false;
    float h = qv_V3_Dot(n, s) - face.planeDistance;
    if (behind) {
        nd = -nd;
        h = -h;
    }
    // A start on the plane within the touch tolerance behind it lies on it (a body placed exactly on the
    // level, its corners a rounding error either side of the face). Written so that a value that is not a
    // number gives no hit.
    if (!(h >= -kQvTouchTolerance) || !(h <= 0.01f - nd) || nd == 0.0f) return false;
    if (h < 0.0f) h = 0.0f;
    float t = -h / nd;
    if (t > 1.0f) t = 1.0f;
    qvV3 hit;
    qv_V3_AddScaledTo(&hit, s, d, t);
    // Containment in the two coordinates left when the normal's largest axis is dropped.
    const float ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
    const int drop = (ax >= ay && ax >= az) ? 0 : (ay >= az ? 1 : 2);
    const int i0 = drop == 0 ? 1 : 0;
    const int i1 = drop == 2 ? 1 : 2;
    const qvV3* v = face.vertices;
    const float e1x = qvWorldAxis(v[1], i0) - qvWorldAxis(v[0], i0), e1y = qvWorldAxis(v[1], i1) - qvWorldAxis(v[0], i1);
    const float e2x = qvWorldAxis(v[2], i0) - qvWorldAxis(v[0], i0), e2y = qvWorldAxis(v[2], i1) - qvWorldAxis(v[0], i1);
    const float wx = qvWorldAxis(hit, i0) - qvWorldAxis(v[0], i0), wy = qvWorldAxis(hit, i1) - qvWorldAxis(v[0], i1);
    float area = e1x * e2y - e1y * e2x;
    float u = wx * e2y - wy * e2x;
    float w = e1x * wy - e1y * wx;
    if (area < 0.0f) {
        area = -area;
        u = -u;
        w = -w;
    }
    const float slack = 1e-4f * area;
    if (!(area != 0.0f && u >= -slack && u <= area + slack && w >= -slack && w <= area + slack &&
          u + w <= area + slack)) {
        return false;
    }
    *t_out = t;
    *n_out = behind ? qvV3{-n.x, -n.y, -n.z} : n;
    *h_out = hit;
    return true;
}

template <class FaceAt>
qvFace* qvWorldSweep(const qvV3& s, const qvV3& d, qvV3* out_normal, float* out_fraction, qvV3* out_point, int count,
                     bool skip_off, bool priority_ties, FaceAt face_at) {
    float best = 2.0f;
    qvFace* best_face = nullptr;
    qvV3 best_normal{0.0f, 0.0f, 0.0f}, best_point{0.0f, 0.0f, 0.0f};
    for (int i = 0; i < count; ++i) {
        qvFace* face = face_at(i);
        if (skip_off && (face->flags & kQvFace_Off)) continue;
        float t;
        qvV3 n, h;
        if (!qvWorldSweepFace(*face, s, d, &t, &n, &h)) continue;
        const bool better = t < best || (priority_ties && t == best && best_face &&
                                         !(qvWorldPriority(best_face) < qvWorldPriority(face)));
        if (!better) continue;
        best = t;
        best_face = face;
        best_normal = n;
        best_point = h;
    }
    *out_fraction = best;
    if (best_face) {
        *out_normal = best_normal;
        *out_point = best_point;
    }
    return best_face;
}

// The resolve row's point sweep of a form that a pre-test found touching, when the pre-test made contacts
// already: against every live face, the touched ones too, so that a face the body reaches within the step is
// met while it rests against another, and so is a point that the body's turn carries into the face it rests
// on (a plate that lands on one corner and tips over onto another). Kinds without a point sweep keep to their
// resting contacts.
void qvWorldSweepWhileTouching(int kind) {
    if (qv_World_TableEntry(0, kind) != qv_World_ResolveVertexForm) return;
    qvWorldCollisionState& st = qv_Physics_State().session.collision.world;
    st.count = qv_World_SweepPoints();
}

// How far behind the plane of the contact's face the body's planned motion carries the contact's point at
// the end pose (negative: in front of it). A double-sided face is measured from the side the point starts
// on; a contact without a face, along its own normal from its distance at the start.
float qvWorldDepthAtEnd(const qvPhysicsObject* body, const qvPhysicsContact& c) {
    qvV3 local, start, end;
    qv_V3_AddTo(&local, c.pointA, body->centreOfMass);
    qv_V3_MulM34To(&start, local, body->worldMatrix);
    qv_V3_MulM34To(&end, local, qvWorldEndPose(body));
    const qvFace* face = static_cast<const qvFace*>(c.worldItem);
    if (!face) {
        qvV3 motion, n;
        qv_V3_SubTo(&motion, end, start);
        qv_V3_MulM34RotationTo(&n, c.normalA, body->worldMatrix);
        return -(c.separation + qv_V3_Dot(motion, n));
    }
    const float at_end = qv_V3_Dot(face->normal, end) - face->planeDistance;
    const bool from_back =
        (face->flags & kQvFace_DoubleSided) && qv_V3_Dot(face->normal, start) - face->planeDistance < 0.0f;
    return from_back ? at_end : -at_end;
}

// Whether the contact pushes the body out along its face's normal, as the face holds a point (either way for
// a double-sided face); always for a contact without a face.
bool qvWorldHoldsAlongFace(const qvPhysicsObject* body, const qvPhysicsContact& c) {
    const qvFace* face = static_cast<const qvFace*>(c.worldItem);
    if (!face) return true;
    qvV3 n;
    qv_V3_MulM34RotationTo(&n, c.normalA, body->worldMatrix);
    float along = qv_V3_Dot(n, face->normal);
    if (face->flags & kQvFace_DoubleSided) along = std::fabs(along);
    return along > kQvWorldAgreeingNormals;
}

}  // namespace

qvWorldCollisionState& qv_World_GetState() { return qv_Physics_State().session.collision.world; }

void qv_World_SetHeightCut(float height, bool all_below) {
    qvCollisionState& collision = qv_Physics_State().session.collision;
    collision.cutHeight = height;
    collision.allBelow = all_below;
}
float qv_World_GetCutHeight() { return qv_Physics_State().session.collision.cutHeight; }
bool qv_World_GetAllFacesBelow() { return qv_Physics_State().session.collision.allBelow; }

qvWorldEntry qv_World_TableEntry(int row, int kind) {
    if (row < 0 || row > 2) return nullptr;
    if (kind < 0 || kind >= kQvFormKinds) return qvWorldNullForm;
    return kQvWorldTable[row][kind];
}

void qv_World_RunEntry(int row, int kind) {
    if (qvWorldEntry entry = qv_World_TableEntry(row, kind)) entry();
}

// ---- The world pass ----------------------------------------------------------------------------------------

int qv_Body_CullCachedFaces(qvPhysicsObject* body, const qvM34& start_to_end) {
    QV_ASSERT_MSG(body, "qv_Body_CullCachedFaces needs its body");
    qvCollisionState& collision = qv_Physics_State().session.collision;
    qvWorldCollisionState& st = qv_Physics_State().session.collision.world;
    const qvForm& form = *st.form;
    const qvBox& world_box = body->worldBounds;
    std::uint32_t excluded = kQvFace_Special;
    if (collision.cutHeight != 0.0f && collision.cutHeight < world_box.min.y && collision.allBelow) {
        excluded |= kQvFace_BelowCut;
    }
    qvBox box;
    const qvBox* bounds = form.Bounds();
    if (bounds) {
        box = qvWorldCarryBox(*bounds, start_to_end);
        for (int a = 0; a < 3; ++a) {
            float& lo = qv_V3_ComponentRef(box.min, a);
            float& hi = qv_V3_ComponentRef(box.max, a);
            lo = std::fmin(lo, qvWorldAxis(bounds->min, a)) - 0.01f;
            hi = std::fmax(hi, qvWorldAxis(bounds->max, a)) + 0.01f;
        }
    } else {
        // An unbounded kind: every face may touch it (its table entries report it).
        box = {{-3.4028235e38f, -3.4028235e38f, -3.4028235e38f}, {3.4028235e38f, 3.4028235e38f, 3.4028235e38f}};
    }
    st.points.box = box;
    const qvM34& end_pose = qvWorldEndPose(body);
    qvDynCache* cache = static_cast<qvDynCache*>(body->collisionCache);
    qvFaceList* list = cache ? cache->faces : nullptr;
    int live = 0;
    for (int i = 0; list && i < list->count; ++i) {
        qvFace* face = qv_FaceList_At(list, i);
        if (bounds ? qvWorldFaceLive(*face, excluded, world_box, box, end_pose, st.endInverse)
                   : !(face->flags & excluded)) {
            face->flags &= ~kQvFace_Off;
            ++live;
        } else {
            face->flags |= kQvFace_Off;
        }
    }
    st.points.liveFaces = live;
    return live;
}

int qv_Body_WorldContactPass(qvPhysicsObject* body, qvPhysicsContact* contacts, int used) {
    qvCollisionState& collision = qv_Physics_State().session.collision;
    if (!body) return 0;
    qvDynCache* cache = static_cast<qvDynCache*>(body->collisionCache);
    if (!cache || !cache->faces || cache->faces->count <= 0) {
        body->touched = 0;
        return 0;
    }
    if (collision.cutHeight != 0.0f && body->worldBounds.min.y > collision.cutHeight && collision.allBelow) {
        body->touched = 0;
        return 0;
    }
    if (used > kQvWorldRowLimit) return 0;

    qvWorldCollisionState& st = qv_Physics_State().session.collision.world;
    qv_M34_InvertOrthonormal(&st.endInverse, qvWorldEndPose(body));
    qv_M34_Mul(&st.startToEnd, body->worldMatrix, st.endInverse);
    st.list = contacts + used;
    st.count = 0;
    st.body = body;
    st.face = nullptr;
    st.faceEdge = 0;
    st.touching = 0;
    st.form = body->shape ? body->shape->forms : nullptr;
    qvWorldReservePoints(body->shape, &st.points);

    bool touched = false;
    for (qvForm* form = st.form; form; form = form->next) {
        st.form = form;
        if (!qvWorldFormTested(*form)) continue;
        if (qv_Body_CullCachedFaces(body, st.startToEnd) == 0) continue;
        qv_World_GatherForm(body);
        if (body->touched) {
            st.touching = 0;
            qv_World_RunEntry(1, form->type);
            if (st.touching) {
                touched = true;
                if (st.count == 0) {
                    qv_World_RunEntry(0, form->type);
                } else {
                    qvWorldSweepWhileTouching(form->type);
                }
                continue;
            }
        }
        qv_World_RunEntry(2, form->type);
    }
    body->touched = touched ? 1 : 0;
    const int count = st.count;
    if (count == 0) return 0;
    qvPhysicsContact* list = st.list;
    if (list[0].fraction == 0.0f) body->touched = 1;

    // An opposing contact may mean the body straddles the first face: it touches when a form crosses that
    // face at the start pose.
    bool opposed = false;
    const int run = qv_WorldContacts_LeadingRun(list, count, &opposed);
    const int kept = qv_WorldContacts_KeepPassedThrough(body, list, run, count);
    if (opposed && !body->touched && list[0].worldItem &&
        qv_Body_FormsMeetFace(body, *static_cast<const qvFace*>(list[0].worldItem))) {
        body->touched = 1;
    }
    body->omega = body->omegaBefore;
    return kept;
}

int qv_WorldContacts_LeadingRun(const qvPhysicsContact* list, int count, bool* opposed) {
    if (opposed) *opposed = false;
    if (count <= 0) return 0;
    int kept = 1;
    for (; kept < count; ++kept) {
        const qvPhysicsContact& c = list[kept];
        if (c.kind != list[0].kind && list[0].fraction < c.fraction - 0.1f) break;
        const float dot = qv_V3_Dot(c.normalA, list[0].normalA);
        if (dot > kQvWorldAgreeingNormals) continue;
        if (opposed) *opposed = dot < -0.5f;
        break;
    }
    return kept;
}

int qv_WorldContacts_KeepPassedThrough(const qvPhysicsObject* body, qvPhysicsContact* list, int kept, int count) {
    for (int k = kept; k < count; ++k) {
        const qvPhysicsContact& c = list[k];
        // Contacts within the step only (a face vertex found inside the form sorts behind them).
        if (!c.separationKnown || !(c.fraction <= 1.0f)) continue;
        if (!qvWorldHoldsAlongFace(body, c)) continue;
        if (!(qvWorldDepthAtEnd(body, c) > kQvTouchTolerance)) continue;
        if (k != kept) {
            const qvPhysicsContact rescued = c;
            for (int m = k; m > kept; --m) list[m] = list[m - 1];
            list[kept] = rescued;
        }
        ++kept;
    }
    return kept;
}

// ---- Contact list ------------------------------------------------------------------------------------------

int qv_WorldContact_Insert(qvPhysicsContact* list, int count, const qvV3& point, float fraction, const qvV3& normal,
                           qvPhysicsObject* body, std::int32_t kind, qvFace* face, const qvV3* second_point) {
    QV_ASSERT_MSG(body, "qv_WorldContact_Insert needs its body");
    // Contacts near the anchor of a joint that holds the body would fight the joint.
    const qvPhysicsJoint* joint = body->storedJoint;
    if (!joint && (body->stateFlags & kQvStatePlacedByLocal) && body->jointedParent) {
        joint = body->jointedParent->storedJoint;
    }
    if (joint && !(body->stateFlags2 & kQvState2FreeOfStoredJoint)) {
        const int type = joint->type & 0xFF;
        bool anchor_test = type == 3;
        if (type == 2) {
            qvV3 world;
            qv_V3_MulM34RotationTo(&world, normal, body->worldMatrix);
            anchor_test = !(std::fabs(qv_V3_Dot(world, joint->thirdAxisA)) > 0.5f);
        }
        if (anchor_test &&
            ((body->stateFlags & kQvStatePlacedByLocal) || qv_Body_PointNearAnchor(body, point, joint->anchorA))) {
            return count;
        }
    }
    if ((body->stateFlags & kQvStateLockTranslation) && qv_Body_PointNearAnchor(body, point, body->centreOfMass)) {
        return count;
    }

    qvV3 p;
    qv_V3_SubTo(&p, point, body->centreOfMass);
    for (int k = 0; k < count; ++k) {
        qvPhysicsContact& entry = list[k];
        const float d2 = qv_V3_DistanceSquared(entry.pointA, p);
        const float dot = qv_V3_Dot(entry.normalA, normal);
        if (!(d2 < 0.0045f && ((dot > 0.95f && d2 < 0.0005f) || dot < -0.95f))) continue;
        // A duplicate: the earlier of the two stays; equal fractions favour the smaller priority word.
        if (entry.fraction == fraction && face && entry.worldItem && qvWorldPriority(face) < entry.worldPriority) {
            entry.fraction += 0.01f;
        }
        if (entry.fraction > fraction) {
            int at = k;
            for (int j = 0; j < k; ++j) {
                if (qvWorldRanksBefore(fraction, face, list[j])) {
                    at = j;
                    break;
                }
            }
            for (int m = k; m > at; --m) list[m] = list[m - 1];
            qvWorldFill(&list[at], fraction, body, kind, face, p, normal, second_point);
        }
        return count;
    }

    int c = count;
    if (count < kQvWorldContacts) {
        list[count].fraction = kQvWorldContactSentinel;
        c = count + 1;
    }
    int at = -1;
    for (int i = 0; i < c; ++i) {
        const qvPhysicsContact& entry = list[i];
        if (entry.fraction > fraction) {
            at = i;
            break;
        }
        // The sentinel ranks after every fraction below it, and is never matched by an equal one.
        if (i == count) continue;
        if (entry.fraction == fraction &&
            (!face || !entry.worldItem || qvWorldPriority(face) < entry.worldPriority)) {
            at = i;
            break;
        }
    }
    if (at < 0) {
        if (list[c - 1].fraction == kQvWorldContactSentinel && c > count) {
            qv_WorldContact_ReportBadFraction(1, body, nullptr, kind, fraction);
            return c - 1;
        }
        return count;
    }
    const int last = c < kQvWorldContacts - 1 ? c : kQvWorldContacts - 1;
    for (int m = last; m > at; --m) list[m] = list[m - 1];
    qvWorldFill(&list[at], fraction, body, kind, face, p, normal, second_point);
    return c;
}

void qv_WorldContact_ReportBadFraction(int code, const qvPhysicsObject* body, const qvPhysicsObject* other,
                                       std::int32_t kind, float fraction) {
    qv_Contact_LogBadFraction(code, body, other, fraction, kind);
}

// ---- Point sweeps ------------------------------------------------------------------------------------------

qvFace* qv_WorldFaces_SweepPoint(const qvV3& start, const qvV3& motion, qvV3* out_normal, float* out_fraction,
                                 qvV3* out_point, qvFace* faces, int count) {
    return qvWorldSweep(start, motion, out_normal, out_fraction, out_point, count, true, true,
                        [faces](int i) { return &faces[i]; });
}

qvFace* qv_WorldFaces_SweepPointRefs(const qvV3& start, const qvV3& motion, qvV3* out_normal, float* out_fraction,
                                     qvV3* out_point, qvFace* const* faces, int count) {
    return qvWorldSweep(start, motion, out_normal, out_fraction, out_point, count, false, false,
                        [faces](int i) { return faces[i]; });
}

qvFace* qv_WorldFaces_SweepPointAll(const qvV3& start, const qvV3& motion, qvV3* out_normal, float* out_fraction,
                                    qvV3* out_point, qvFace* faces, int count) {
    return qvWorldSweep(start, motion, out_normal, out_fraction, out_point, count, false, false,
                        [faces](int i) { return &faces[i]; });
}

bool qv_Body_PointNearAnchor(const qvPhysicsObject* body, const qvV3& point, const qvV3& anchor) {
    if (!body->shape) return false;
    const qvBox& b = body->shape->bounds;
    float reach = 0.0f;
    for (int a = 0; a < 3; ++a) {
        const float c = qvWorldAxis(anchor, a);
        const float nearer = std::fmin(std::fabs(qvWorldAxis(b.max, a) - c), std::fabs(qvWorldAxis(b.min, a) - c));
        if (nearer > reach) reach = nearer;
    }
    reach += 0.099999994f;
    for (int a = 0; a < 3; ++a) {
        if (!(std::fabs(qvWorldAxis(point, a) - qvWorldAxis(anchor, a)) < reach)) return false;
    }
    return true;
}
