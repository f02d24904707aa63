// The world table's handlers: gathering, resting pre-tests and swept tests of forms against level faces.
#include "engine/physics/collision/qv_LevelSweep.h"

#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/forms/qv_FormQuery.h"
#include "engine/physics/collision/qv_DynFaceCaches.h"
#include "engine/physics/collision/qv_EdgeSweep.h"
#include "engine/physics/collision/qv_LevelSweepEdge.h"
#include "engine/physics/collision/qv_LevelSweepMaths.h"
#include "engine/physics/collision/qv_LevelSweepSphere.h"
#include "engine/physics/collision/qv_PhysicsContact.h"
#include "engine/physics/collision/qv_SegmentCast.h"
#include "engine/physics/collision/qv_WorldCollide.h"
#include "engine/physics/core/qv_BodyStateFlags.h"
#include "engine/physics/core/qv_PhysError.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/core/qv_PhysicsState.h"
#include "engine/system/diag/qv_Assert.h"

#include <cmath>
#include <vector>

using namespace qv_lsm;

namespace {

// Collides the current form of a body with the level faces cached for that body, and collects
// contacts in the list of the shared world collision state. Gathering turns the form into start
// points, end points and edges; the handlers read these, so it must run before them for each form.
// Resting tests look at the start pose and add contacts at fraction 0, while swept tests follow
// the form to its end pose. The running contact count, the point marks and the form's box live in
// that state, so one pass changes what the next one sees.
constexpr int kQvLswKindEdge = 0;
constexpr int kQvLswKindPoint = 1;
constexpr int kQvLswKindFaceVertex = 2;
constexpr int kQvLswKindSphere = 3;
constexpr int kQvLswKindFaceEdge = 4;
// Indexed by face edge: edge k runs from vertex k to vertex (k + 1) % 3, so this order has to
// match the vertex bits below.
constexpr std::uint32_t kQvLswEdgeOff[3] = {kQvFace_Edge0Off, kQvFace_Edge1Off, kQvFace_Edge2Off};
// One bit for each face vertex, kept in a word that starts as a copy of the face's flags. A vertex
// whose bit is already set in the flags therefore counts as done and is not tested against the
// form.
constexpr std::uint32_t kQvLswVertexBit[3] = {512, 1024, 2048};
// Bit of stateFlags2: a face vertex swept into the form counts without ending inside it.
constexpr float kQvLswFar = 2.0f;
// An edge contact whose normal lies this close to its face's plane (the sine of the angle) runs along the face
// rather than behind it: the normal of a form edge crossing a face edge in the face's own plane has rounding's
// sign across it.
constexpr float kQvLswAlongFace = 0.01f;

// Per-edge boxes and vertex codes, sized by the form (reused from call to call).
thread_local std::vector<qvBox> t_qvLswEdgeBoxes;
// Holds one code per form point for the face in hand only: the rounded sweep rewrites the codes
// for each face before its edge tests read them.
thread_local std::vector<std::uint8_t> t_qvLswCodes;

qvWorldCollisionState& qvLswState() { return qv_World_GetState(); }
const qvM34& qvLswStart(const qvPhysicsObject* body) { return body->worldMatrix; }
// A body without a target matrix ends where it starts, so its sweeps run with zero motion rather
// than reading a null pose.
const qvM34& qvLswEnd(const qvPhysicsObject* body) { return body->targetMatrix ? *body->targetMatrix : body->worldMatrix; }

// The body's faces for this step (a contiguous list of entries).
qvFace* qvLswFaces(int* count) {
    // With no cache, no face list or an indirect one, the count is 0 and the pointer null, so the
    // callers' loops simply do not run. An indirect list is refused because the cast below reads
    // the entries as face objects laid end to end.
    const auto* cache = static_cast<const qvDynCache*>(qvLswState().body->collisionCache);
    if (!cache || !cache->faces || cache->faces->indirect) {
        *count = 0;
        return nullptr;
    }
    *count = cache->faces->count;
    return static_cast<qvFace*>(cache->faces->entries);
}

bool qvLswFaceOff(const qvFace& face) { return (face.flags & kQvFace_Off) != 0; }

// Point and normal are expected in the body's frame, not in world space. The insert call returns
// the new length of the list, which must go back into the state: later passes append from that
// count.
int qvLswInsert(const qvV3& point, float fraction, const qvV3& normal, int kind, qvFace* face,
                const qvV3* second = nullptr) {
    qvWorldCollisionState& st = qvLswState();
    st.count = qv_WorldContact_Insert(st.list, st.count, point, fraction, normal, st.body, kind, face, second);
    return st.count;
}

// The middle of a form's bounds in the body's frame (the origin for a form without bounds).
qvV3 qvLswFormCentre(const qvForm& form) {
    const qvBox* b = form.Bounds();
    if (!b) return {0.0f, 0.0f, 0.0f};
    return {0.5f * (b->min.x + b->max.x), 0.5f * (b->min.y + b->max.y), 0.5f * (b->min.z + b->max.z)};
}

// The velocity, in the body's axes, of the body's point p (body frame).
qvV3 qvLswPointVelocity(const qvPhysicsObject* body, const qvV3& p) {
    // Linear velocity is turned into the start pose's axes, then the spin about the centre of mass
    // is added. The angular velocity is used as it stands, so it has to be in body axes already.
    return Add(DirToFrame(body->velocity, qvLswStart(body)), Cross(body->omega, Sub(p, body->centreOfMass)));
}

// Where a world vertex lies against the point set's box along the end-pose axes: false when both lie
// beyond one side; in0/in1 tell which lie inside on every axis.
bool qvLswFaceEdgeNearBox(const qvV3& v0, const qvV3& v1, bool* in0, bool* in1) {
    const qvWorldCollisionState& st = qvLswState();
    const qvM34& end = qvLswEnd(st.body);
    *in0 = *in1 = true;
    // Only the box's own axes are tried, so true means "may touch". With a box from -1 to 1, an
    // edge from (-3,0,0) to (0,-3,0) passes, although it misses the box: on x only the first end
    // is outside, on y only the second. On false the two flags may be half filled and must not be
    // used.
    for (int k = 0; k < 3; ++k) {
        const qvV3 axis = {end.m[k][0], end.m[k][1], end.m[k][2]};
        const float p0 = Dot(v0, axis), p1 = Dot(v1, axis);
        const float lo = Comp(st.points.box.min, k), hi = Comp(st.points.box.max, k);
        if ((p0 < lo && p1 < lo) || (p0 > hi && p1 > hi)) return false;
        if (p0 < lo || p0 > hi) *in0 = false;
        if (p1 < lo || p1 > hi) *in1 = false;
    }
    return true;
}

// Both face edge ends lie beyond one side of the form edge's box.
bool qvLswEdgeBoxMisses(int edge, const qvV3& v0, const qvV3& v1) {
    const qvWorldCollisionState& st = qvLswState();
    // The boxes only save time. Without them no pair is ruled out here, and the full edge sweep
    // decides.
    if (!st.points.edgeBoxes) return false;
    const qvBox& b = st.points.edgeBoxes[edge];
    // Every comparison made and their bits joined: the answers are data, and the test runs for every edge of
    // the form against every face edge.
    const auto both = [](bool x, bool y) { return static_cast<unsigned>(x) & static_cast<unsigned>(y); };
    unsigned beyond = 0;
    for (int k = 0; k < 3; ++k) {
        const float a = Comp(v0, k), c = Comp(v1, k);
        beyond |= both(a < Comp(b.min, k), c < Comp(b.min, k)) | both(a > Comp(b.max, k), c > Comp(b.max, k));
    }
    return beyond != 0;
}

// The box is in the body's frame at the end pose; the face edge tests compare world vertices projected
// on the end axes without translation, so it moves by the end pose's translation in those axes.
void qvLswShiftBox() {
    qvWorldCollisionState& st = qvLswState();
    // A world vertex on the end axes equals its body-frame position minus the inverse pose's
    // translation. For an unturned body ending at x = 5 that translation is -5, so a box from -1
    // to 1 becomes 4 to 6. The box is changed in place: shifting the same box twice would put it
    // in the wrong spot.
    for (int k = 0; k < 3; ++k) {
        CompRef(st.points.box.min, k) -= st.endInverse.m[3][k];
        CompRef(st.points.box.max, k) -= st.endInverse.m[3][k];
    }
}

// The pointer leads into scratch that the next form overwrites or resizes, so it is cleared as
// soon as a sweep ends. Left set, it would let another form's edges be ruled out by boxes that are
// not theirs.
void qvLswDropEdgeBoxes() { qvLswState().points.edgeBoxes = nullptr; }

// World displacement of form point i over the step. In probe mode it runs from the centre of mass
// to the point instead, since gathering places the start there.
qvV3 qvLswMotion(int i) {
    const qvWorldPointSet& ps = qvLswState().points;
    return Sub(ps.endPoints[i], ps.startPoints[i]);
}

// The ends of a face edge that lie in the form's box are tested as vertices inside the form (with the
// form's rounding), each vertex of the face once however many of its edges reach it: vertex_bits holds
// the face's vertices done so far. A body that touched the level in the last step leaves them alone.
void qvLswMarkEdgeVertices(const qvV3& v0, const qvV3& v1, bool in0, bool in1, qvFace* face, float radius,
                           std::uint32_t* vertex_bits, std::uint32_t bit0, std::uint32_t bit1) {
    if (qvLswState().body->touched) return;
    // The bit is set before the test, so a vertex shared by two edges of the face is not tested
    // again through the second edge, which would add the same contact twice.
    if (in0 && !(*vertex_bits & bit0)) {
        *vertex_bits |= bit0;
        qv_World_FaceVertexInForm(v0, face, radius);
    }
    if (in1 && !(*vertex_bits & bit1)) {
        *vertex_bits |= bit1;
        qv_World_FaceVertexInForm(v1, face, radius);
    }
}

// The three edges of a face that are not switched off, each made the current face edge in turn, with
// the bits of its two vertices: sweep(k, v0, v1, bit0, bit1).
template <typename Sweep>
void qvLswForEachFaceEdge(qvFace& face, Sweep&& sweep) {
    qvWorldCollisionState& st = qvLswState();
    // For k = 2 the edge runs from vertex 2 back to vertex 0 with bits 2048 and 512, closing the
    // triangle. The current edge index is stored in the state before the callback runs.
    for (int k = 0; k < 3; ++k) {
        if (face.flags & kQvLswEdgeOff[k]) continue;
        st.faceEdge = k;
        sweep(face.vertices[k], face.vertices[(k + 1) % 3], kQvLswVertexBit[k], kQvLswVertexBit[(k + 1) % 3]);
    }
}

}  // namespace

// The switch belongs to the physics session and stays as set until changed. While it is on,
// gathering sweeps from the centre of mass out to the form's points at the start pose, so a hit
// means a face lies between the two, not that the body moved into it.
void qv_World_SetProbeMode(bool on) { qv_Physics_State().session.collision.levelSweepProbe = on; }
bool qv_World_GetProbeMode() { return qv_Physics_State().session.collision.levelSweepProbe; }

// ---- Gathering -----------------------------------------------------------------------------------------------

void qv_World_GatherForm(qvPhysicsObject* body) {
    QV_ASSERT_MSG(body, "qv_World_GatherForm needs its body");
    qvCollisionState& collision = qv_Physics_State().session.collision;
    qvWorldCollisionState& st = qvLswState();
    qvWorldPointSet& ps = st.points;
    const qvForm& form = *st.form;
    qvV3 corners[8];
    const qvV3* points = nullptr;
    int count = 0;
    // Cleared first because spheres and capsules set no edges. Their edge count of 0 keeps the
    // edge loops empty, and the edges of the form gathered before cannot leak in.
    ps.edges = nullptr;
    ps.edgeCount = 0;
    ps.edgeBoxes = nullptr;
    switch (form.type) {
        case QV_FORM_ALIGNED_CUBOID: {
            const qvBox& b = form.poly.bounds;
            // The bits of i choose the side: bit 0 for x, bit 1 for y, bit 2 for z, so corner 5 is
            // (max, min, max). The shared box edge table refers to corners by these numbers, so
            // the two must agree.
            for (int i = 0; i < 8; ++i)
                corners[i] = {(i & 1) ? b.max.x : b.min.x, (i & 2) ? b.max.y : b.min.y, (i & 4) ? b.max.z : b.min.z};
            points = corners;
            count = 8;
            ps.edges = qv_BoxEdges;
            ps.edgeCount = 12;
            break;
        }
        case QV_FORM_POLYHEDRON:
        case QV_FORM_WIREFRAME:
        case QV_FORM_POLYGON:
        case QV_FORM_ROUNDED_POLYHEDRON:
            points = form.poly.points;
            count = form.poly.num_points;
            ps.edges = form.poly.edges;
            ps.edgeCount = static_cast<std::uint16_t>(form.poly.num_edges);
            break;
        case QV_FORM_SPHERE:
            points = &form.sphere.centre;
            count = 1;
            break;
        case QV_FORM_TICTAC:
            // The capsule is gathered as the two ends of its axis, end0 first. The capsule
            // handlers rely on that order to pair world points with body-frame ends.
            corners[0] = form.tictac.end0;
            corners[1] = form.tictac.end1;
            points = corners;
            count = 2;
            break;
        default:
            ps.pointCount = 0;
            qv_Physics_Error(kQvPhysErrFormKind, "");
            return;
    }
    // Checked before the first write, as the point arrays hold no more than this capacity. A
    // refused form leaves zero points and zero edges, so loops over them do nothing.
    if (count > ps.capacity) {
        // The world pass sizes the scratch for the body's largest form; a form that outgrew it is refused.
        ps.pointCount = 0;
        ps.edgeCount = 0;
        qv_Physics_Error(kQvPhysErrScratch, "");
        return;
    }
    const qvM34& start = qvLswStart(body);
    // In probe mode the end points are the form's points at the start pose, so the body's target
    // plays no part.
    const qvM34& end = collision.levelSweepProbe ? start : qvLswEnd(body);
    const qvV3 centre = ToWorld(body->centreOfMass, start);
    for (int i = 0; i < count; ++i) {
        // Clears marks left by the form before. The edge crossing test sets them and the point
        // sweep skips marked points, so a stale mark would hide a point from its sweep.
        ps.pointMarks[i] = 0;
        ps.startPoints[i] = collision.levelSweepProbe ? centre : ToWorld(points[i], start);
        ps.endPoints[i] = ToWorld(points[i], end);
    }
    ps.pointCount = static_cast<std::uint16_t>(count);
}

// ---- Resting pre-tests -------------------------------------------------------------------------------------

void qv_World_PointToCentre(const qvV3& point, qvV3* out) {
    QV_ASSERT_MSG(out, "qv_World_PointToCentre needs its vector");
    *out = Unit(Sub(qvLswState().body->centreOfMass, point));
}

// Casts each edge of the form at the start pose through the faces in both directions, because a
// one-sided face answers only to a cast that meets its front. It finds faces already cutting the
// form, marks the points beyond them and adds contacts at fraction 0. Spheres have no edges and
// return at once.
int qv_World_EdgesCrossFaces() {
    qvWorldCollisionState& st = qvLswState();
    if (st.form->type == QV_FORM_SPHERE) return st.count;
    qvWorldPointSet& ps = st.points;
    qvPhysicsObject* body = st.body;
    int face_count;
    qvFace* faces = qvLswFaces(&face_count);
    const qvV3 c = ToWorld(body->centreOfMass, qvLswStart(body));
    for (int e = 0; e < ps.edgeCount; ++e) {
        const int i = ps.edges[e].a, j = ps.edges[e].b;
        const qvV3& pi = ps.startPoints[i];
        const qvV3& pj = ps.startPoints[j];
        qvV3 nf, hf, nb, hb;
        float tf, tb;
        qvFace* ff = qv_WorldFaces_SweepPoint(pi, Sub(pj, pi), &nf, &tf, &hf, faces, face_count);
        qvFace* fb = qv_WorldFaces_SweepPoint(pj, Sub(pi, pj), &nb, &tb, &hb, faces, face_count);
        if (!ff && !fb) continue;
        // The cosine between the face normal and the direction from the hit to the centre of mass.
        // It is positive when the body's middle is on the front side, which is the side the
        // contact can push towards.
        const float a = ff ? Dot(nf, Unit(Sub(c, hf))) : 0.0f;
        const float b = fb ? Dot(nb, Unit(Sub(c, hb))) : 0.0f;
        bool forward;
        // With hits both ways, the one whose normal points more towards the centre of mass wins:
        // for a = 0.3 and b = 0.6 the backward hit is used. If both are below 0.05 the edge is
        // passed over, as neither normal gives a usable push.
        if (ff && fb) {
            if (a < 0.05f && b < 0.05f) continue;
            forward = !(a < b);
        } else if (ff) {
            if (!(a > 0.01f)) continue;
            forward = true;
        } else {
            if (!(b >= 0.01f)) continue;
            forward = false;
        }
        const qvV3& hit = forward ? hf : hb;
        const qvV3& n = forward ? nf : nb;
        qvFace* face = ff ? ff : fb;
        // A forward cast goes from i to j, so j is the end past the face; a backward one leaves i
        // there. The mark keeps the point sweep from starting at a point that is already through.
        ps.pointMarks[forward ? j : i] = 1;
        // Set even if no contact follows below: a body may touch a face while moving away from it.
        st.touching = 1;
        // Only where the body's material point moves into the face over the step.
        const qvV3 local = ToFrame(hit, qvLswStart(body));
        const qvV3 later = ToWorld(local, qvLswEnd(body));
        // Positive when the body's point ends behind the place where it was hit. With normal
        // (0,0,1), a hit at z = 0 and a later position at z = -0.1 the result is 0.1, so a contact
        // is added; a point at rest gives 0 and adds none.
        if (Dot(Sub(hit, later), n) > 0.0f)
            qvLswInsert(local, 0.0f, DirToFrame(n, qvLswStart(body)), kQvLswKindPoint, face);
    }
    return st.count;
}

int qv_World_AddRestingPoint(const qvV3& centre_in_body, const qvV3& touch, qvFace* face) {
    // Adds a contact at fraction 0 for a touch already found by the caller, who also sets the
    // touching flag. The normal points from the touch to the centre of mass, not along the face
    // normal, since the touch may lie on an edge or a vertex.
    qvWorldCollisionState& st = qvLswState();
    const qvPhysicsObject* body = st.body;
    const qvV3 local = ToFrame(touch, qvLswStart(body));
    const qvV3 u = qvLswPointVelocity(body, local);
    // Velocity towards the sphere's centre means the surface point is drawing back from the face.
    // The margin of 0.01 lets a resting or barely moving body keep its contact.
    if (Dot(Sub(centre_in_body, local), u) > 0.01f) return st.count;  // the point leaves the face
    qvV3 n;
    qv_World_PointToCentre(local, &n);
    // The same check along the direction to the centre of mass, which becomes the contact normal
    // and can differ from the direction to the sphere's centre.
    if (Dot(n, u) > 0.01f) return st.count;
    return qvLswInsert(local, 0.0f, n, kQvLswKindPoint, face, &touch);
}

int qv_World_SphereOnVertex(const qvV3& centre_in_body, const qvV3& vertex, float radius, qvFace* face) {
    qvWorldCollisionState& st = qvLswState();
    const qvV3 local = ToFrame(vertex, qvLswStart(st.body));
    // Compares squared lengths, so no root is taken. A vertex exactly one radius away still counts
    // as touching.
    if (Len2(Sub(local, centre_in_body)) > radius * radius) return st.count;
    st.touching = 1;
    return qv_World_AddRestingPoint(centre_in_body, vertex, face);
}

int qv_World_SphereOnFace(qvFace* face, const qvV3& centre, float radius, const qvV3& centre_in_body) {
    QV_ASSERT_MSG(face, "qv_World_SphereOnFace needs its face");
    qvWorldCollisionState& st = qvLswState();
    const qvPhysicsObject* body = st.body;
    const qvV3& n = face->normal;
    // Signed distance of the centre from the face's plane. The plane is checked first, then the
    // triangle's inside, then the nearest edge or vertex, and the first of these that fits settles
    // the result.
    const float g = Dot(n, centre) - face->planeDistance;
    // Strict on both sides, which also keeps the value under the square root further down above
    // zero.
    if (!(g > -radius && g < radius)) return st.count;
    const qvV3& q0 = face->vertices[0];
    const qvV3& q1 = face->vertices[1];
    const qvV3& q2 = face->vertices[2];
    const qvV3 e1 = Sub(q1, q0), e2 = Sub(q2, q0), e3 = Sub(q2, q1);
    const qvV3 foot = AddScaled(centre, n, -g);
    const qvV3 q = Sub(foot, q0);
    const float d11 = Len2(e1), d12 = Dot(e1, e2), d22 = Len2(e2);
    const float den = d11 * d22 - d12 * d12;
    // This is the squared length of the cross product of e1 and e2, zero for a triangle without
    // area. Returning here guards the division for s and t and the later ones by edge lengths.
    if (den == 0.0f) return st.count;
    // Weights of the foot along Q0Q1 and Q0Q2. With Q0 at the origin, Q1 = (4,0,0), Q2 = (0,2,0)
    // and the foot at (1,1,0), den is 64, s = 4 * 4 / 64 = 0.25 and t = 16 * 2 / 64 = 0.5. The sum
    // of 0.75 puts the foot inside the triangle.
    const float s = (d22 * Dot(q, e1) - d12 * Dot(q, e2)) / den;
    const float t = (d11 * Dot(q, e2) - d12 * Dot(q, e1)) / den;

    if (s >= 0.0f && t >= 0.0f && s + t <= 1.0f) {
        st.touching = 1;
        const qvV3 local = ToFrame(foot, qvLswStart(body));
        const qvV3 nl = DirToFrame(n, qvLswStart(body));
        const qvV3 u = qvLswPointVelocity(body, local);
        // A contact needs a point that is not leaving the face and a centre of mass in front of
        // it. Otherwise the touching flag set above is the only trace.
        if (Dot(u, nl) <= 0.0f && Dot(nl, Sub(local, body->centreOfMass)) < 0.0f)
            qvLswInsert(local, 0.0f, nl, kQvLswKindPoint, face);
        return st.count;
    }
    // The circle in which the sphere cuts the plane must reach the triangle.
    const float reach = std::sqrt(radius * radius - g * g);
    const float h1 = std::sqrt(Len2(Cross(e1, e2)) / d11);  // Q2 from the line Q0Q1
    const float h2 = std::sqrt(Len2(Cross(e1, e2)) / d22);  // Q1 from the line Q0Q2
    const float h3 = std::sqrt(Len2(Cross(e3, Sub(q0, q1))) / Len2(e3));
    // A weight times the matching height is a distance from that edge's line, so each limit is the
    // reach in weight units. For h1 = 2 and a reach of 1, t may go down to -0.5, one unit outside
    // edge Q0Q1.
    if (!(t > -reach / h1 && s > -reach / h2 && s + t < 1.0f + reach / h3)) return st.count;
    // Where the centre projects along each edge, from 0 at its first vertex to 1 at its second.
    // The centre can stand in for the foot because they differ only along the normal, which is
    // square to the edges.
    const float a = Dot(Sub(centre, q0), e1) / d11;
    const float b = Dot(Sub(centre, q0), e2) / d22;
    const float c = Dot(Sub(centre, q1), e3) / Len2(e3);
    qvV3 nearest;
    // The foot is outside this edge but level with its length, so the nearest point is on the edge
    // itself. No further distance check is needed: the limits above already hold the foot within
    // reach of the edge's line.
    if (t < 0.0f && a >= 0.0f && a <= 1.0f) {
        nearest = AddScaled(q0, e1, a);
    } else if (s < 0.0f && b >= 0.0f && b <= 1.0f) {
        nearest = AddScaled(q0, e2, b);
    } else if (s + t > 1.0f && c >= 0.0f && c <= 1.0f) {
        nearest = AddScaled(q1, e3, c);
    } else {
        // Past the ends of two edges that share a vertex, that vertex is nearest. It gets its own
        // distance check, because the limits above are straight bands and let through corners that
        // the circle does not reach.
        if (a < 0.0f && b < 0.0f) return qv_World_SphereOnVertex(centre_in_body, q0, radius, face);
        if (a > 1.0f && c < 0.0f) return qv_World_SphereOnVertex(centre_in_body, q1, radius, face);
        if (c > 1.0f && b > 1.0f) return qv_World_SphereOnVertex(centre_in_body, q2, radius, face);
        return st.count;
    }
    st.touching = 1;
    return qv_World_AddRestingPoint(centre_in_body, nearest, face);
}

void qv_World_TestVertexForm() { qvLswState().count = qv_World_EdgesCrossFaces(); }

// The centre is passed twice: in world space for the distance to the plane, and in the body's
// frame for the velocity test. Contacts go into the list inside the call, so its result is not
// needed here.
void qv_World_TestSphere() {
    qvWorldCollisionState& st = qvLswState();
    int count;
    qvFace* faces = qvLswFaces(&count);
    for (int f = 0; f < count; ++f) {
        if (!qvLswFaceOff(faces[f]))
            qv_World_SphereOnFace(&faces[f], st.points.startPoints[0], st.form->sphere.radius, st.form->sphere.centre);
    }
}

void qv_World_TestRounded() {
    qvWorldCollisionState& st = qvLswState();
    const int before = st.count;
    // Faces cutting the unrounded edges come first. If they gave contacts, the rounding is left
    // out; if they gave none, a sphere of the rounding radius is tested at each point.
    if (qv_World_EdgesCrossFaces() != before) return;
    int count;
    qvFace* faces = qvLswFaces(&count);
    const qvForm& form = *st.form;
    // World points and form points share one index, since gathering copies them in order.
    for (int v = 0; v < st.points.pointCount; ++v) {
        for (int f = 0; f < count; ++f) {
            if (!qvLswFaceOff(faces[f]))
                qv_World_SphereOnFace(&faces[f], st.points.startPoints[v], form.poly.rounding, form.poly.points[v]);
        }
    }
}

void qv_World_TestCapsule() {
    qvWorldCollisionState& st = qvLswState();
    qvPhysicsObject* body = st.body;
    const qvForm& form = *st.form;
    const float r = form.tictac.radius;
    const qvV3& e0 = st.points.startPoints[0];
    const qvV3& e1 = st.points.startPoints[1];
    int count;
    qvFace* faces = qvLswFaces(&count);
    qvV3 n0, h0, n1, h1;
    float t0, t1;
    // The capsule's axis is cast both ways at the start pose, so a one-sided face is met from its
    // front in one of the two.
    qvFace* f0 = qv_WorldFaces_SweepPoint(e0, Sub(e1, e0), &n0, &t0, &h0, faces, count);
    qvFace* f1 = qv_WorldFaces_SweepPoint(e1, Sub(e0, e1), &n1, &t1, &h1, faces, count);
    // With hits in both directions there is no single near side to push from, so the body is only
    // flagged as touching and no contact is added.
    if (f0 && f1) {
        st.touching = 1;
        return;
    }
    if (f0 || f1) {
        // The axis crosses one face: a resting contact where it does (when moving into it), then the end
        // sphere on the near side against every face.
        qvFace* face = f0 ? f0 : f1;
        st.touching = 1;
        const qvV3 local = ToFrame(f0 ? h0 : h1, qvLswStart(body));
        // Built in world axes, unlike the velocity helper's result, because it is compared with
        // the face's world normal.
        const qvV3 velocity =
            Add(body->velocity, DirToWorld(Cross(body->omega, Sub(local, body->centreOfMass)), qvLswStart(body)));
        if (Dot(velocity, face->normal) < 0.0f)
            qvLswInsert(local, 0.0f, DirToFrame(face->normal, qvLswStart(body)), kQvLswKindPoint, face);
        // A hit by the cast from e0 means e0 was still in front of the face, so e0 is the near
        // end; the other end lies beyond the face and is not tested.
        const qvV3& end_world = f0 ? e0 : e1;
        const qvV3& end_local = f0 ? form.tictac.end0 : form.tictac.end1;
        for (int f = 0; f < count; ++f) {
            if (!qvLswFaceOff(faces[f])) qv_World_SphereOnFace(&faces[f], end_world, r, end_local);
        }
        return;
    }
    for (int f = 0; f < count; ++f) {
        if (qvLswFaceOff(faces[f])) continue;
        qv_World_SphereOnFace(&faces[f], e0, r, form.tictac.end0);
        qv_World_SphereOnFace(&faces[f], e1, r, form.tictac.end1);
    }
}

void qv_World_ResolveVertexForm() {
    qvWorldCollisionState& st = qvLswState();
    // The point sweep runs only when the list is empty, so a resting contact takes its place.
    // Points marked by the resting test are still skipped, as touching alone may have added
    // nothing.
    if (st.count == 0) st.count = qv_World_SweepPoints();
}

// ---- Vertex forms -----------------------------------------------------------------------------------------------

int qv_World_SweepPoints() {
    qvWorldCollisionState& st = qvLswState();
    const qvWorldPointSet& ps = st.points;
    int count;
    qvFace* faces = qvLswFaces(&count);
    for (int i = 0; i < ps.pointCount; ++i) {
        // Marked points already lie past a face at the start pose.
        if (ps.pointMarks[i]) continue;
        qvV3 n, hit;
        float t;
        // The point travels on the straight line between its two poses, even if the body turns.
        qvFace* face = qv_WorldFaces_SweepPoint(ps.startPoints[i], qvLswMotion(i), &n, &t, &hit, faces, count);
        if (!face) continue;
        // The contact stores the point in the body's frame at the start pose, with the moment of
        // the hit in the fraction.
        qvLswInsert(ToFrame(ps.startPoints[i], qvLswStart(st.body)), t, DirToFrame(n, qvLswStart(st.body)),
                    kQvLswKindPoint, face);
    }
    return st.count < kQvWorldContacts ? st.count : kQvWorldContacts;
}

void qv_World_EdgeBoxes(float margin) {
    qvWorldPointSet& ps = qvLswState().points;
    // The scratch only grows, so a small form after a large one reuses the same memory.
    if (t_qvLswEdgeBoxes.size() < ps.edgeCount) t_qvLswEdgeBoxes.resize(ps.edgeCount);
    const float grow = margin + kQvSweepSkin;
    for (int e = 0; e < ps.edgeCount; ++e) {
        const int i = ps.edges[e].a, j = ps.edges[e].b;
        // Both ends at both poses. The ends move in straight lines, so the moving edge stays
        // within the box of these four points: an edge from x = 0 to 1 that moves by 2 gets 0 to 3
        // before growth.
        const qvV3 p[4] = {ps.startPoints[i], ps.startPoints[j], ps.endPoints[i], ps.endPoints[j]};
        qvBox b = {p[0], p[0]};
        for (const qvV3& q : p) {
            for (int k = 0; k < 3; ++k) {
                CompRef(b.min, k) = std::fmin(Comp(b.min, k), Comp(q, k));
                CompRef(b.max, k) = std::fmax(Comp(b.max, k), Comp(q, k));
            }
        }
        b.min = {b.min.x - grow, b.min.y - grow, b.min.z - grow};
        b.max = {b.max.x + grow, b.max.y + grow, b.max.z + grow};
        t_qvLswEdgeBoxes[e] = b;
    }
    ps.edgeBoxes = t_qvLswEdgeBoxes.data();
}

int qv_World_FaceVertexInForm(const qvV3& vertex, qvFace* face, float radius) {
    qvWorldCollisionState& st = qvLswState();
    const qvPhysicsObject* body = st.body;
    const qvForm& form = *st.form;
    // The vertex stands still in the world, so the form's motion is turned round: seen from the
    // body, the vertex travels from its place in the start pose to its place in the end pose. The
    // casts can then treat the form as fixed.
    const qvV3 vs = ToFrame(vertex, qvLswStart(body));
    const qvV3 ve = ToFrame(vertex, qvLswEnd(body));
    qvV3 point{}, normal{};
    float t = 0.0f;
    int result;
    if (radius != 0.0f) {
        result = qv_Sphere_CastPolyhedron(vs, ve, radius, 0.0f, form, &point, &normal, &t, true, nullptr);
        normal = Neg(normal);
    } else {
        result = qv_Segment_CastFormOrTouch(vs, ve, form, &point, &normal, &t);
    }
    if (result <= 0) return st.count;
    // Unless the body's flag waives it, the vertex must be inside the form at the end pose. One
    // that only clips a corner and comes out again adds no contact.
    if (!(body->stateFlags2 & kQvState2VertexNeedNotEndInside) && !qv_Form_ContainsPoint(form, ve)) return st.count;
    float fraction = 11.1f;
    // These contacts use fractions from 10 up, clear of the 0 to 1 of the other sweeps. A hit at t
    // = 0.4 is stored as 10.4, larger times stop at 11.2, and results above 512 keep 11.1.
    if (result <= 512) fraction = std::fmin(10.0f + t, 11.2f);
    return qvLswInsert(point, fraction, normal, kQvLswKindFaceVertex, face);
}

int qv_World_SweepFaceEdge(const qvV3& v0, const qvV3& v1, qvFace* face, std::uint32_t* vertex_bits,
                           std::uint32_t bit0, std::uint32_t bit1) {
    qvWorldCollisionState& st = qvLswState();
    qvPhysicsObject* body = st.body;
    const qvWorldPointSet& ps = st.points;
    bool in0, in1;
    // This uses the shifted box, so the shift must come before the first face edge of the form is
    // tested.
    if (!qvLswFaceEdgeNearBox(v0, v1, &in0, &in1)) return st.count;
    qvLswMarkEdgeVertices(v0, v1, in0, in1, face, 0.0f, vertex_bits, bit0, bit1);
    qvPhysicsContact best[2];
    best[0] = best[1] = qvPhysicsContact{};
    // Starts beyond the end of the step, so an unused slot is told apart from a hit by its
    // fraction alone.
    best[0].fraction = best[1].fraction = kQvLswFar;
    const qvV3 face_dir = Sub(v1, v0);
    for (int e = 0; e < ps.edgeCount; ++e) {
        if (qvLswEdgeBoxMisses(e, v0, v1)) continue;
        const int i = ps.edges[e].a, j = ps.edges[e].b;
        // Nearly parallel edges have no well-defined crossing point or normal, so the pair is
        // passed over.
        if (qv_Edge_NearlyParallel(Sub(ps.startPoints[j], ps.startPoints[i]), face_dir)) continue;
        qvPhysicsContact record = qvPhysicsContact{};
        // Starting from the second-best time means a sweep that writes nothing fails the strict
        // comparison below and leaves both slots alone.
        record.fraction = best[1].fraction;
        qvEdgePair pair{};
        pair.edgeAStart = &v0;
        pair.edgeADir = &face_dir;
        pair.edgeBStart = &ps.startPoints[i];
        pair.edgeBDir = Sub(ps.startPoints[j], ps.startPoints[i]);
        pair.edgeBMotion = qvLswMotion(i);
        // The form edge turns as well as moves. If i moves by (0,0,-1) and j by (0,0,-3), the
        // change is (0,0,-2), and halfway through the step the edge's direction has tilted by
        // (0,0,-1).
        pair.edgeBDirChange = Sub(qvLswMotion(j), qvLswMotion(i));
        pair.contact = &record;
        pair.bodyOfB = body;
        pair.bodyOfA = nullptr;
        qv_Edge_SweepMovingEdge(&pair);
        if (!(record.fraction < best[1].fraction)) continue;
        // Keeps the two earliest hits in order. From 0.3 and 0.6, a new 0.4 gives 0.3 and 0.4, and
        // a new 0.2 after that gives 0.2 and 0.3. A tie with the second does not replace it.
        if (record.fraction < best[0].fraction) {
            best[1] = best[0];
            best[0] = record;
        } else {
            best[1] = record;
        }
    }
    if (!(best[0].fraction < kQvLswFar)) return st.count;
    // A hit facing the face's back may be the face edge already cutting the form: then nothing.
    if (Dot(face->normal, DirToWorld(best[0].normalA, qvLswStart(body))) < 0.0f) {
        qvV3 point;
        float t;
        if (qv_Segment_CastForm(ToFrame(v0, qvLswStart(body)), ToFrame(v1, qvLswStart(body)), *st.form, &point, &t,
                                nullptr) != 0)
            return st.count;
    }
    // The level edge and the form's edge meet on a plane that has the form on one side: the contact pushes
    // the form that way. Edges that start on one plane (a box set exactly on a face lies in it with every
    // bottom edge) give the crossing's side from rounding, and a contact turned into the level would hold
    // the body nowhere while the contacts of its corners, opposed to it, are dropped behind it.
    // A one-sided face holds nothing behind it (its points' sweeps meet it from the front only), so an edge
    // contact that would push the form behind the face is no contact of it: a car on its roof sliding over an
    // edge that two floor triangles share, its roof a few millimetres into the floor and its middle about the
    // floor's height, was pushed down through the floor by such contacts, and a car scraping along a barrier
    // into it.
    const qvV3 centre = qvLswFormCentre(*st.form);
    const bool one_sided = !(face->flags & kQvFace_DoubleSided);
    for (qvPhysicsContact& hit : best) {
        if (!(hit.fraction < kQvLswFar)) continue;
        if (Dot(hit.normalA, Sub(centre, hit.pointA)) < 0.0f) hit.normalA = Neg(hit.normalA);
        // Must follow the turn above, since it judges the final direction. A normal pointing 1
        // degree behind the face gives about -0.017 and is dropped, while -0.005 counts as running
        // along the face and is kept.
        if (one_sided && Dot(DirToWorld(hit.normalA, qvLswStart(body)), face->normal) < -kQvLswAlongFace) continue;
        qvLswInsert(hit.pointA, hit.fraction, hit.normalA, kQvLswKindEdge, face, &hit.pointB);
    }
    return st.count;
}

int qv_World_SweepEdges() {
    qvWorldCollisionState& st = qvLswState();
    qvLswShiftBox();
    // Built once for the form and shared by all its faces, as the boxes depend only on the form's
    // own motion.
    qv_World_EdgeBoxes(0.01f);
    int count;
    qvFace* faces = qvLswFaces(&count);
    for (int f = 0; f < count; ++f) {
        qvFace& face = faces[f];
        if (qvLswFaceOff(face)) continue;
        // A fresh copy for each face: the vertex bits gathered during its edges must not reach the
        // face's real flags or the next face.
        std::uint32_t bits = face.flags;
        st.face = &face;
        qvLswForEachFaceEdge(face, [&](const qvV3& v0, const qvV3& v1, std::uint32_t bit0, std::uint32_t bit1) {
            qv_World_SweepFaceEdge(v0, v1, &face, &bits, bit0, bit1);
        });
    }
    qvLswDropEdgeBoxes();
    return st.count;
}

void qv_World_SweepVertexForm() {
    qvWorldCollisionState& st = qvLswState();
    // Both passes add to one list: the points meet the faces first, then the edge sweeps append
    // from the count they left.
    st.count = qv_World_SweepPoints();
    st.count = qv_World_SweepEdges();
}

// ---- Spheres ---------------------------------------------------------------------------------------------------

int qv_World_SweepSphereFaces(const qvV3& centre, float radius, const qvV3& start, const qvV3& end) {
    qvWorldCollisionState& st = qvLswState();
    int count;
    qvFace* faces = qvLswFaces(&count);
    const float reach = radius + kQvSweepSkin;
    qvFace* best = nullptr;
    float best_t = kQvLswFar;
    qvV3 best_n{};
    for (int f = 0; f < count; ++f) {
        qvFace& face = faces[f];
        const float gs = Dot(face.normal, start) - face.planeDistance;
        const float ge = Dot(face.normal, end) - face.planeDistance;
        // Skipped only if the sphere stays clear on one side for the whole step. With a reach of
        // 0.5, distances 3 and 1 are skipped, but 3 and -3 are cast, since the sphere passes right
        // through the plane.
        if ((gs > reach && ge > reach) || (gs < -reach && ge < -reach)) continue;
        qvV3 point, n;
        float t;
        qv_Sphere_CastFaceAtDistances(face, start, radius, end, &point, &n, &t, gs, ge);
        if (t < best_t) {
            // Only the earliest face is kept. The starting value of 2 means that a time of 2 or
            // more counts as no hit.
            best_t = t;
            best = &face;
            best_n = n;
        }
    }
    if (!best) return st.count;
    const qvPhysicsObject* body = st.body;
    // The surface point is found with the normal in the end pose's axes, while the stored normal
    // uses the start pose's. For a turning body the two differ, so they should not be merged into
    // one value.
    return qvLswInsert(AddScaled(centre, DirToFrame(best_n, qvLswEnd(body)), -radius), best_t,
                       DirToFrame(best_n, qvLswStart(body)), kQvLswKindSphere, best);
}

int qv_World_FaceEdgeOnSphere(const qvV3& w0, const qvV3& w1, qvFace* face) {
    qvWorldCollisionState& st = qvLswState();
    const qvForm& form = *st.form;
    const qvPhysicsObject* body = st.body;
    qvV3 point, m;
    float t;
    qv_Sphere_CastEdge(w0, w1, st.points.startPoints[0], st.points.endPoints[0], form, &point, &m, &t, 0, 0);
    // Times past the end of the step are no hit.
    if (!(t <= 1.0f)) return st.count;
    // The direction to the edge is blended between the axes of both poses by the hit time, to
    // follow the body's turn: at t = 0.25 it is three parts start and one part end, brought back
    // to unit length. The contact point lies that way from the centre, and the stored normal
    // points the opposite way.
    const qvV3 dir = Unit(Add(Scale(DirToFrame(m, qvLswStart(body)), 1.0f - t), Scale(DirToFrame(m, qvLswEnd(body)), t)));
    return qvLswInsert(AddScaled(form.sphere.centre, dir, form.sphere.radius), t, Neg(DirToFrame(m, qvLswStart(body))),
                       kQvLswKindFaceEdge, face);
}

int qv_World_SweepSphereEdges(int count) {
    qvWorldCollisionState& st = qvLswState();
    // Takes over the count left by the face pass, so that edge contacts are added after it rather
    // than over it.
    st.count = count;
    int face_count;
    qvFace* faces = qvLswFaces(&face_count);
    for (int f = 0; f < face_count; ++f) {
        qvFace& face = faces[f];
        if (qvLswFaceOff(face)) continue;
        st.face = &face;
        for (int k = 0; k < 3; ++k) {
            if (face.flags & kQvLswEdgeOff[k]) continue;
            st.faceEdge = k;
            qv_World_FaceEdgeOnSphere(face.vertices[k], face.vertices[(k + 1) % 3], &face);
        }
    }
    return st.count;
}

void qv_World_SweepSphere() {
    qvWorldCollisionState& st = qvLswState();
    // Contacts already in the list stay untouched. If 3 were there and this sphere adds 3 more,
    // the count is cut back from 6 to 4.
    const int before = st.count;
    const qvForm& form = *st.form;
    const int count1 = qv_World_SweepSphereFaces(form.sphere.centre, form.sphere.radius, st.points.startPoints[0],
                                                 st.points.endPoints[0]);
    const int count2 = qv_World_SweepSphereEdges(count1);
    // A sphere adds at most one contact per pass: of those it inserted, the one that sorts first.
    st.count = count2 > before ? before + 1 : before;
}

// ---- Capsules --------------------------------------------------------------------------------------------------

int qv_World_FaceEdgeOnCapsule(const qvV3& w0, const qvV3& w1, float radius, const qvV3& p0, const qvV3& p1,
                               const qvV3& m0, const qvV3& m1, qvFace* face, std::uint8_t* missed0,
                               std::uint8_t* missed1) {
    qvWorldCollisionState& st = qvLswState();
    qvPhysicsObject* body = st.body;
    const qvV3 dw = Sub(w1, w0);
    qvPhysicsContact record = qvPhysicsContact{};
    record.fraction = kQvLswFar;
    // Result 0 means the moving axis does not come near the face edge, 1 means a hit along the
    // shaft, and other values lead to the end spheres. The missed flags are set here but not
    // cleared, so the caller must start them at 0.
    const int result =
        qv_Axis_SweepMovingAxis(w0, dw, 0.0f, radius, p0, Sub(p1, p0), m0, Sub(m1, m0), &record, nullptr, body);
    if (result == 0) {
        *missed0 = *missed1 = 1;
        return st.count;
    }
    if (result == 1) return qvLswInsert(record.pointA, record.fraction, record.normalA, kQvLswKindFaceEdge, face);
    // Beyond an end of the capsule's axis: its end spheres against the face edge.
    for (int end = 0; end < 2; ++end) {
        // Reset for each end so the second sphere does not inherit the first one's hit. Both ends
        // can add a contact.
        record = qvPhysicsContact{};
        if (qv_Sphere_SweepWorldEdge(w0, dw, radius, end ? p1 : p0, end ? m1 : m0, &record, body))
            qvLswInsert(record.pointA, record.fraction, record.normalA, kQvLswKindFaceEdge, face);
    }
    return st.count;
}

int qv_World_SweepCapsuleFaces(const qvV3& end_a, float radius, const qvV3* starts, const qvV3* ends) {
    qvWorldCollisionState& st = qvLswState();
    qvPhysicsObject* body = st.body;
    // Body-frame ends in the same order as the world start and end points, so index k means one
    // end throughout.
    const qvV3 ends_local[2] = {end_a, st.form->tictac.end1};
    const float reach = radius + kQvSweepSkin;
    int count;
    qvFace* faces = qvLswFaces(&count);
    for (int f = 0; f < count; ++f) {
        qvFace& face = faces[f];
        if (qvLswFaceOff(face)) continue;
        st.face = &face;
        int codes[2];
        for (int k = 0; k < 2; ++k) {
            const float gs = Dot(face.normal, starts[k]) - face.planeDistance;
            const float ge = Dot(face.normal, ends[k]) - face.planeDistance;
            // 1 is in front for the whole step, -1 behind for the whole step, and 0 close enough
            // to need a cast.
            codes[k] = (gs > reach && ge > reach) ? 1 : ((gs < -reach && ge < -reach) ? -1 : 0);
            if (codes[k] != 0) continue;
            qvV3 point, n;
            float t;
            qv_Sphere_CastFaceAtDistances(face, starts[k], radius, ends[k], &point, &n, &t, gs, ge);
            if (t < kQvLswFar)
                qvLswInsert(AddScaled(ends_local[k], DirToFrame(n, qvLswEnd(body)), -radius), t,
                            DirToFrame(n, qvLswStart(body)), kQvLswKindSphere, &face);
        }
        // With both ends on the same side all step, so is the axis between them. Codes 1 and -1 do
        // not allow the skip: no end sphere reaches the plane, yet the shaft crosses it and may
        // meet an edge.
        if (codes[0] == codes[1] && codes[0] != 0) continue;
        const qvV3 m0 = Sub(ends[0], starts[0]), m1 = Sub(ends[1], starts[1]);
        // Shared by the three edges: a miss on edge 0 flags vertices 0 and 1, and one on edge 1
        // flags 1 and 2. A vertex is ruled out as soon as one of its edges is missed, since the
        // capsule cannot reach it without nearing that edge.
        std::uint8_t missed[3] = {0, 0, 0};
        for (int k = 0; k < 3; ++k) {
            if (face.flags & kQvLswEdgeOff[k]) continue;
            st.faceEdge = k;
            qv_World_FaceEdgeOnCapsule(face.vertices[k], face.vertices[(k + 1) % 3], radius, starts[0], starts[1], m0,
                                       m1, &face, &missed[k], &missed[(k + 1) % 3]);
        }
        if (!(missed[0] && missed[1] && missed[2])) {
            st.face = &face;
            // The call takes the current count and returns the new one, so its result has to
            // replace the state's count.
            st.count = qv_Vertices_SweepMovingEdge(face.vertices, 3, missed, starts[0], Sub(starts[1], starts[0]), m0,
                                                   Sub(m1, m0), radius, nullptr, body, st.count);
        }
    }
    return st.count;
}

void qv_World_SweepCapsule() {
    qvWorldCollisionState& st = qvLswState();
    st.count = qv_World_SweepCapsuleFaces(st.form->tictac.end0, st.form->tictac.radius, st.points.startPoints,
                                          st.points.endPoints);
}

// ---- Rounded polyhedra -----------------------------------------------------------------------------------------

int qv_World_SweepRoundedFaceEdge(const qvV3& v0, const qvV3& v1, qvFace* face, const std::uint8_t* codes, float radius,
                                  std::uint32_t* vertex_bits, std::uint32_t bit0, std::uint32_t bit1) {
    qvWorldCollisionState& st = qvLswState();
    qvPhysicsObject* body = st.body;
    const qvWorldPointSet& ps = st.points;
    bool in0, in1;
    if (!qvLswFaceEdgeNearBox(v0, v1, &in0, &in1)) return st.count;
    qvLswMarkEdgeVertices(v0, v1, in0, in1, face, radius, vertex_bits, bit0, bit1);
    st.face = face;
    for (int e = 0; e < ps.edgeCount; ++e) {
        const int i = ps.edges[e].a, j = ps.edges[e].b;
        // The codes are bits, 1 for behind and 2 for in front. The AND is nonzero only if both
        // ends stay on the same side; 1 and 2 give 0, so an edge that spans the plane is still
        // tested.
        if ((codes[i] & codes[j]) || qvLswEdgeBoxMisses(e, v0, v1)) continue;
        std::uint8_t missed0 = 0, missed1 = 0;
        const qvV3 mi = qvLswMotion(i), mj = qvLswMotion(j);
        // A rounded form's edge is swept as a capsule with the rounding as its radius.
        qv_World_FaceEdgeOnCapsule(v0, v1, radius, ps.startPoints[i], ps.startPoints[j], mi, mj, face, &missed0,
                                   &missed1);
        // One flag is enough, as the capsule test sets both together.
        if (missed0) continue;
        const qvV3 dir = Sub(ps.startPoints[j], ps.startPoints[i]);
        const qvV3 change = Sub(mj, mi);
        st.face = face;
        // A face vertex is tried against the moving edge only if it lies in the form's box at the
        // end pose.
        if (in0)
            st.count = qv_Vertices_SweepMovingEdge(&v0, 1, nullptr, ps.startPoints[i], dir, mi, change, radius, nullptr,
                                                   body, st.count);
        if (in1)
            st.count = qv_Vertices_SweepMovingEdge(&v1, 1, nullptr, ps.startPoints[i], dir, mi, change, radius, nullptr,
                                                   body, st.count);
    }
    return st.count;
}

void qv_World_SweepRounded() {
    qvWorldCollisionState& st = qvLswState();
    qvPhysicsObject* body = st.body;
    const qvForm& form = *st.form;
    const qvWorldPointSet& ps = st.points;
    const float r = form.poly.rounding;
    const float h = r + 0.02f;
    qvLswShiftBox();
    // Building boxes costs work per form edge, and they save work per face. With 12 edges they are
    // used only when there are more than 24 live faces; otherwise the pointer stays null and the
    // pairs go straight to the sweep.
    const bool boxes_pay = 2 * ps.edgeCount < ps.liveFaces;
    bool boxes_built = false;
    if (t_qvLswCodes.size() < ps.pointCount) t_qvLswCodes.resize(ps.pointCount);
    std::uint8_t* codes = t_qvLswCodes.data();
    int count;
    qvFace* faces = qvLswFaces(&count);
    for (int f = 0; f < count; ++f) {
        qvFace& face = faces[f];
        if (qvLswFaceOff(face)) continue;
        st.face = &face;
        int behind = 0, in_front = 0;
        for (int v = 0; v < ps.pointCount; ++v) {
            const float gs = Dot(face.normal, ps.startPoints[v]) - face.planeDistance;
            const float ge = Dot(face.normal, ps.endPoints[v]) - face.planeDistance;
            // The margin is a little wider than the rounding, so a point is set aside only when
            // its sphere stays clear of the plane at both poses.
            codes[v] = (gs < -h && ge < -h) ? 1 : ((gs > h && ge > h) ? 2 : 0);
            behind += codes[v] == 1;
            in_front += codes[v] == 2;
            if (codes[v]) continue;
            qvV3 point, n;
            float t;
            qv_Sphere_CastFaceAtDistances(face, ps.startPoints[v], r, ps.endPoints[v], &point, &n, &t, gs, ge);
            if (t < kQvLswFar)
                qvLswInsert(AddScaled(form.poly.points[v], DirToFrame(n, qvLswEnd(body)), -r), t,
                            DirToFrame(n, qvLswStart(body)), kQvLswKindSphere, &face, &point);
        }
        // If all points stay on one side, so does the whole form between them, and the face's
        // edges need no test.
        if (behind == ps.pointCount || in_front == ps.pointCount) continue;
        // Built at the first face that gets this far, so a form clear of all the planes pays
        // nothing. The rounding is the margin because the boxes themselves enclose only the bare
        // edges.
        if (boxes_pay && !boxes_built) {
            qv_World_EdgeBoxes(r);
            boxes_built = true;
        }
        std::uint32_t bits = face.flags;
        qvLswForEachFaceEdge(face, [&](const qvV3& v0, const qvV3& v1, std::uint32_t bit0, std::uint32_t bit1) {
            qv_World_SweepRoundedFaceEdge(v0, v1, &face, codes, r, &bits, bit0, bit1);
        });
    }
    qvLswDropEdgeBoxes();
}
