// Overlap queries at the current poses: edge cuts between forms, body pairs and hierarchies, and the
// box-only crossing queries.
#include "engine/physics/collision/qv_OverlapQueries.h"

#include "engine/content/lump/qv_Lump.h"
#include "engine/maths/geometry/qv_Box.h"
#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_MatrixInvert.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/collision/qv_DynCollisions.h"
#include "engine/physics/collision/qv_LevelSweep.h"
#include "engine/physics/collision/qv_PhysicsContact.h"
#include "engine/physics/collision/qv_SegmentCast.h"
#include "engine/physics/collision/qv_WorldCollide.h"
#include "engine/physics/core/qv_BodyStateFlags.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/core/qv_StepRecords.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Debug.h"

#include <cmath>
#include <cstddef>
#include <vector>

namespace {

// Only the form being cut is grown, by this much on every side, so edges that stop just short of a
// surface still count. qv_Collide_BoxesOverlapAtStart uses the bounds as they are.
constexpr float kQvOverlapGrowth = 0.01f;
constexpr float kQvCrossDistance = 0.01f;
// Compared with the length of the cross product of the two segments, which is the product of their
// lengths and the sine of the angle between them. A segment of zero length therefore fails the
// test as well.
constexpr float kQvCrossParallel = 1e-7f;
constexpr int kQvOverlapStackPoints = 256;
// The world pass keeps at most 4 contacts and marks the record behind them.
constexpr int kQvOverlapProbeRows = 8;
// stateFlags: the body is held where it is (its collision cache is refreshed as held).

bool qvOverlapEdgeKind(int kind) { return kind >= QV_FORM_ALIGNED_CUBOID && kind <= QV_FORM_SPHERE; }
// These two kinds bring their own points and edge table and are cut as hulls. The other supported
// kinds are replaced by their bounding box on both sides of the test.
bool qvOverlapOwnEdges(int kind) { return kind == QV_FORM_POLYHEDRON || kind == QV_FORM_POLYGON; }

// Frame `from` into frame `to`: from · to⁻¹ (orthonormal poses).
void qvOverlapRelative(qvM34* out, const qvM34& from, const qvM34& to) {
    // Points are multiplied as rows, so the product reads left to right: out of `from` into the
    // world, then into `to`. The cheap inverse holds only for a pose without scale or shear.
    qvM34 inverse;
    qv_M34_InvertOrthonormal(&inverse, to);
    qv_M34_Mul(out, from, inverse);
}

// A body without a target matrix is taken to end the step where it stands now.
const qvM34& qvOverlapEndPose(const qvPhysicsObject* body) {
    return body->targetMatrix ? *body->targetMatrix : body->worldMatrix;
}

// The corner number is a bit code: bit 0 picks max x, bit 1 max y, bit 2 max z. Corner 5 (binary
// 101) is max x, min y, max z. The pairs in qv_BoxEdges index this order, so the two must change
// together.
void qvOverlapCorners(qvV3* out, const qvBox& b, const qvM34& m) {
    for (int i = 0; i < 8; ++i) {
        const qvV3 corner{(i & 1) ? b.max.x : b.min.x, (i & 2) ? b.max.y : b.min.y, (i & 4) ? b.max.z : b.min.z};
        qv_V3_MulM34To(&out[i], corner, m);
    }
}

qvBox qvOverlapGrown(const qvBox& b, float by) {
    return {{b.min.x - by, b.min.y - by, b.min.z - by}, {b.max.x + by, b.max.y + by, b.max.z + by}};
}

// The segment cuts (enters or starts inside) a box or a hull grown by `growth`.
bool qvOverlapCutsBox(const qvV3& s, const qvV3& e, const qvBox& box) {
    qvV3 point;
    float fraction = 0.0f;
    return qv_Segment_CastAlignedCuboid(s, e, box, &point, &fraction) != 0;
}
bool qvOverlapCutsHull(const qvV3& s, const qvV3& e, const qvForm& hull, float growth) {
    qvV3 point;
    float fraction = 0.0f;
    return qv_Segment_CastPolyhedron(s, e, hull, &point, growth, &fraction) != 0;
}

// The points of a form that its edges join, in the frame given by m, and its edge table.
struct qvOverlapEdges {
    // `points` normally refers to this array inside the object itself, so the object has to be
    // used where it was built; a copy would still point into the first one.
    qvV3 stack[kQvOverlapStackPoints];
    qvV3* points = stack;
    const qvHullEdge* edges = nullptr;
    int edgeCount = 0;

    qvOverlapEdges(const qvForm& form, const qvM34& m) {
        if (qvOverlapOwnEdges(form.type)) {
            const int n = form.poly.num_points;
            if (n > kQvOverlapStackPoints) {
                // One buffer per thread, shared by every large form: a second large form loaded
                // while the first is still in use would overwrite its points. qvOverlapFormCuts
                // keeps only one of these objects alive at a time.
                static thread_local std::vector<qvV3> more;
                if (static_cast<int>(more.size()) < n) more.resize(static_cast<std::size_t>(n));
                // Read after the resize, since growing the vector can move its storage.
                points = more.data();
            }
            for (int i = 0; i < n; ++i) qv_V3_MulM34To(&points[i], form.poly.points[i], m);
            edges = form.poly.edges;
            edgeCount = form.poly.num_edges;
            return;
        }
        // Spheres and wire frames take this path too: the eight corners of their bounds and the
        // twelve box edges stand in for their real outline.
        const qvBox* bounds = form.Bounds();
        qvOverlapCorners(points, bounds ? *bounds : qvBox{}, m);
        edges = qv_BoxEdges;
        edgeCount = 12;
    }
};

// First forms of both bodies are boxes: their bounds.
bool qvOverlapFirstBoxes(const qvPhysicsObject* p, const qvPhysicsObject* q, const qvForm** fp, const qvForm** fq) {
    // Only the first form of each list is looked at, so further forms of a compound body play no
    // part in the box queries. The out pointers are usable only when the result is true.
    if (!p->shape || !q->shape) return false;
    *fp = p->shape->forms;
    *fq = q->shape->forms;
    return *fp && *fq && (*fp)->type == QV_FORM_ALIGNED_CUBOID && (*fq)->type == QV_FORM_ALIGNED_CUBOID;
}

// Some box edge of `edges` (a box's corners in the other box's frame) cuts the box.
bool qvOverlapBoxEdgesCut(const qvV3* corners, const qvBox& box) {
    for (const qvHullEdge& edge : qv_BoxEdges) {
        if (qvOverlapCutsBox(corners[edge.a], corners[edge.b], box)) return true;
    }
    return false;
}

}  // namespace

namespace {

// An edge of form_y (posed at y_pose) cuts form_x (posed at x_pose) grown by 0.01; both kinds supported.
int qvOverlapFormCuts(const qvM34& x_pose, const qvM34& y_pose, const qvForm& form_y, const qvForm& form_x);

}  // namespace

// The bodies come in the order x, y but the forms in the order y, x: form_y supplies the edges and
// form_x is the target. Swapping one pair without the other poses each form with the wrong body.
int TestShapeEdgeIntersection(const qvPhysicsObject* x, const qvPhysicsObject* y, const qvForm& form_y,
                              const qvForm& form_x) {
    QV_ASSERT_MSG(x && y, "TestShapeEdgeIntersection needs its physics object x and physics object y");
    if (!qvOverlapEdgeKind(form_y.type)) {
        qv_FatalError("TestShapeEdgeIntersection", "Unsupported shape");
        return 0;
    }
    if (!qvOverlapEdgeKind(form_x.type)) return 0;
    return qvOverlapFormCuts(x->worldMatrix, y->worldMatrix, form_y, form_x);
}

namespace {

// Carries the edges into form_x's frame, where its box stays axis-aligned and its hull needs no
// transform. The answer is one-sided: when form_y encloses form_x, none of its edges need touch
// it, but form_x's edges start inside form_y. That is why callers also ask with the roles swapped.
int qvOverlapFormCuts(const qvM34& x_pose, const qvM34& y_pose, const qvForm& form_y, const qvForm& form_x) {
    qvM34 y_in_x;
    qvOverlapRelative(&y_in_x, y_pose, x_pose);
    const qvOverlapEdges from(form_y, y_in_x);
    if (qvOverlapOwnEdges(form_x.type)) {
        for (int e = 0; e < from.edgeCount; ++e) {
            const qvHullEdge& edge = from.edges[e];
            if (qvOverlapCutsHull(from.points[edge.a], from.points[edge.b], form_x, kQvOverlapGrowth)) {
                return 1;
            }
        }
        return 0;
    }
    const qvBox* bounds = form_x.Bounds();
    // The box is grown once before the loop, while the hull cast takes the growth as an argument.
    // Bounds of -1 to 1 on an axis become -1.01 to 1.01.
    const qvBox box = qvOverlapGrown(bounds ? *bounds : qvBox{}, kQvOverlapGrowth);
    for (int e = 0; e < from.edgeCount; ++e) {
        const qvHullEdge& edge = from.edges[e];
        if (qvOverlapCutsBox(from.points[edge.a], from.points[edge.b], box)) return 1;
    }
    return 0;
}

}  // namespace

int qv_Collide_BodiesOverlap(const qvPhysicsObject* p, const qvPhysicsObject* q) {
    if (!qv_Physics_CanCollide(p, q)) return 0;
    // Relies on worldBounds matching the current poses; a stale box can drop a pair before its
    // forms are compared.
    if (!qv_Box_OverlapsBox(p->worldBounds, q->worldBounds)) return 0;
    if (!p->shape || !q->shape) return 0;
    for (const qvForm* f = p->shape->forms; f; f = f->next) {
        for (const qvForm* g = q->shape->forms; g; g = g->next) {
            // The first call tests p's edges on q's form, the second q's edges on p's. Form kinds
            // are not filtered here, so an unsupported kind on either body reaches the fatal
            // error, whereas qvOverlapShapesAt passes it over.
            if (TestShapeEdgeIntersection(q, p, *f, *g) || TestShapeEdgeIntersection(p, q, *g, *f)) return 1;
        }
    }
    return 0;
}

int qv_Collide_BodyOverlapsPair(const qvPhysicsObject* p, const qvPhysicsObject* q) {
    // Only the direct link is excluded: siblings, or a body and its grandparent, are still tested.
    if (p == q || p->activeParent == q || q->activeParent == p) return 0;
    return qv_Collide_BodiesOverlap(p, q);
}

// Walks q's children depth first and stops at the first hit. Children of p are not visited, so a
// caller that wants them tested has to ask for each.
int qv_Collide_BodyOverlapsHierarchy(const qvPhysicsObject* p, const qvPhysicsObject* q) {
    if (qv_Collide_BodyOverlapsPair(p, q)) return 1;
    for (const qvPhysicsObject* child = q->activeFirstChild; child; child = child->activeNext) {
        if (qv_Collide_BodyOverlapsHierarchy(p, child)) return 1;
    }
    return 0;
}

bool qv_Collide_SegmentsCross(const qvV3& p0, const qvV3& p1, const qvV3& q0, const qvV3& q1) {
    const qvV3 dp{p1.x - p0.x, p1.y - p0.y, p1.z - p0.z};
    const qvV3 dq{q1.x - q0.x, q1.y - q0.y, q1.z - q0.z};
    // c is perpendicular to both segments, so projecting the offset between their start points on
    // it gives the distance between the two lines.
    const qvV3 c = qv_V3_CrossOf(dp, dq);
    const float c2 = qv_V3_LengthSquared(c);
    const float length = std::sqrt(c2);
    // Written as a negated comparison so that a NaN length is rejected too. It also guards the
    // divisions by length and c2 below.
    if (!(length > kQvCrossParallel)) return false;
    const qvV3 w{q0.x - p0.x, q0.y - p0.y, q0.z - p0.z};
    if (!(std::fabs(qv_V3_Dot(w, c)) / length < kQvCrossDistance)) return false;
    // Closest points: p0 + s·dp and q0 + u·dq, where (w + u·dq − s·dp) is perpendicular to both.
    const qvV3 wq = qv_V3_CrossOf(w, dq);
    const qvV3 wp = qv_V3_CrossOf(w, dp);
    // Example: p from (0,0,0) to (2,0,0) and q from (1,-1,0.005) to (1,1,0.005) give c = (0,0,4),
    // c2 = 16 and a line distance of 0.02 / 4 = 0.005. Then wp·c = 8 and wq·c = 8, so u = s = 0.5:
    // both midpoints, a crossing.
    const float u = qv_V3_Dot(wp, c) / c2;
    if (u < 0.0f || u > 1.0f) return false;
    const float s = qv_V3_Dot(wq, c) / c2;
    return s >= 0.0f && s <= 1.0f;
}

// Compares edges with edges only, so a box lying wholly inside the other, or a corner poking
// through the middle of a face, gives false.
bool qv_Collide_BoxesCrossAtEnd(const qvPhysicsObject* p, const qvPhysicsObject* q) {
    const qvForm* fp = nullptr;
    const qvForm* fq = nullptr;
    if (!qvOverlapFirstBoxes(p, q, &fp, &fq)) return false;
    // The stored world boxes have to cover the end poses used below, or a crossing pair is dropped
    // here.
    if (!qv_Box_OverlapsBox(p->worldBounds, q->worldBounds)) return false;
    qvM34 q_in_p;
    qvOverlapRelative(&q_in_p, qvOverlapEndPose(q), qvOverlapEndPose(p));
    qvV3 own[8], other[8];
    qvM34 identity;
    qv_M34_SetIdentity(&identity);
    // The identity leaves p's corners in p's own frame, the frame q's corners are carried into, so
    // both sets can be compared directly.
    qvOverlapCorners(own, fp->poly.bounds, identity);
    qvOverlapCorners(other, fq->poly.bounds, q_in_p);
    for (const qvHullEdge& a : qv_BoxEdges) {
        for (const qvHullEdge& b : qv_BoxEdges) {
            if (qv_Collide_SegmentsCross(own[a.a], own[a.b], other[b.a], other[b.b])) return true;
        }
    }
    return false;
}

bool qv_Collide_BoxListCrossAtEnd(const qvPhysicsObject* const* bodies, int count) {
    for (int i = 0; i < count; ++i) {
        // Starting at i + 1 visits each pair once and never pairs a body with itself: 4 bodies
        // give 6 tests, and a list of 0 or 1 gives false.
        for (int j = i + 1; j < count; ++j) {
            if (qv_Collide_BoxesCrossAtEnd(bodies[i], bodies[j])) return true;
        }
    }
    return false;
}

bool qv_Collide_BoxesOverlapAtStart(const qvPhysicsObject* p, const qvPhysicsObject* q) {
    const qvForm* fp = nullptr;
    const qvForm* fq = nullptr;
    if (!qvOverlapFirstBoxes(p, q, &fp, &fq)) return false;
    qvM34 q_in_p, p_in_q;
    qvOverlapRelative(&q_in_p, q->worldMatrix, p->worldMatrix);
    qvOverlapRelative(&p_in_q, p->worldMatrix, q->worldMatrix);
    qvV3 corners[8];
    qvOverlapCorners(corners, fp->poly.bounds, p_in_q);
    // Each direction catches the case the other misses: a small box inside a large one is found
    // only by the small box's edges. There is no world box cull here, so worldBounds need not be
    // current.
    if (qvOverlapBoxEdgesCut(corners, fq->poly.bounds)) return true;
    qvOverlapCorners(corners, fq->poly.bounds, q_in_p);
    return qvOverlapBoxEdgesCut(corners, fp->poly.bounds);
}

void qv_Collide_RefreshWorldBox(qvPhysicsObject* body) {
    QV_ASSERT_MSG(body, "qv_Collide_RefreshWorldBox needs its body");
    const qvBox local = body->shape ? body->shape->bounds : qvBox{};
    const qvM34& m = body->worldMatrix;
    qvV3 corner;
    // Starts from the transformed minimum corner and grows the box from there, which gives the
    // exact bounds without transforming all eight corners.
    qv_V3_MulM34To(&corner, local.min, m);
    qvBox world{corner, corner};
    const float extent[3] = {local.max.x - local.min.x, local.max.y - local.min.y, local.max.z - local.min.z};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            // Row i of the matrix is the image of local axis i. With an extent of 2, an entry of
            // 0.6 adds 1.2 to the maximum and an entry of -0.8 adds -1.6 to the minimum. This
            // needs extents that are not negative.
            const float term = m.m[i][j] * extent[i];
            if (term > 0.0f) {
                qv_V3_ComponentRef(world.max, j) += term;
            } else {
                qv_V3_ComponentRef(world.min, j) += term;
            }
        }
    }
    // Stored before the cache refresh, which is meant to work from the new box.
    body->worldBounds = world;
    qv_Physics_RefreshCollisionCache(body, (body->stateFlags & kQvStateHeldByCache) != 0);
}

int qv_Collide_PushOutDirection(qvPhysicsObject* const* bodies, int count, qvPhysicsObject* body, qvV3* out) {
    qv_Collide_RefreshWorldBox(body);
    qvPhysicsContact contacts[kQvOverlapProbeRows] = {};
    // Probe mode is a global switch, so it is held on for this one pass only and cleared before
    // any return.
    qv_World_SetProbeMode(true);
    const int found = qv_Body_WorldContactPass(body, contacts, 0);
    qv_World_SetProbeMode(false);
    if (found > 0) {
        qvV3 sum{0.0f, 0.0f, 0.0f};
        for (int i = 0; i < found; ++i) qv_V3_Add(&sum, contacts[i].normalA);
        // A single contact normal is used as it stands; only a sum of several needs bringing back
        // to unit length.
        if (found > 1) sum.Normalise();
        // The contact normals are in the body's own frame, so the result is turned into world
        // space by the rotation alone.
        qv_V3_MulM34RotationTo(out, sum, body->worldMatrix);
        return 0;
    }
    for (int i = 0; i < count; ++i) {
        const qvPhysicsObject* other = bodies[i];
        // The order of the list decides: the first overlapping entry gives the direction and later
        // ones are not weighed.
        if (!qv_Collide_BodyOverlapsHierarchy(body, other)) continue;
        const qvBox& own = body->hierarchyBounds;
        const qvBox& theirs = other->hierarchyBounds;
        // Min plus max is twice the centre, and the factor drops out when normalised. On x, own 2
        // to 4 and theirs 0 to 2 give 6 - 2 = 4, pointing from theirs to own.
        qvV3 d{(own.min.x + own.max.x) - (theirs.min.x + theirs.max.x),
               (own.min.y + own.max.y) - (theirs.min.y + theirs.max.y),
               (own.min.z + own.max.z) - (theirs.min.z + theirs.max.z)};
        d.Normalise();
        *out = d;
        return 0;
    }
    // `out` is left untouched on this path.
    return -1;
}

namespace {

// Some form of one shape cuts a form of the other, both ways, at their poses.
bool qvOverlapShapesAt(const qvShape& a, const qvM34& a_pose, const qvShape& b, const qvM34& b_pose) {
    for (const qvForm* f = a.forms; f; f = f->next) {
        // Unsupported kinds are dropped before either direction is tried, because
        // qvOverlapFormCuts does not check them itself.
        if (!qvOverlapEdgeKind(f->type)) continue;
        for (const qvForm* g = b.forms; g; g = g->next) {
            if (!qvOverlapEdgeKind(g->type)) continue;
            if (qvOverlapFormCuts(a_pose, b_pose, *g, *f) || qvOverlapFormCuts(b_pose, a_pose, *f, *g)) return true;
        }
    }
    return false;
}

bool qvOverlapSameHierarchy(const qvPhysicsObject* a, const qvPhysicsObject* b) {
    // A null body belongs to no hierarchy, so a free probe excludes nobody here.
    if (!a || !b) return false;
    const qvPhysicsObject* top_a = a;
    while (top_a->activeParent) top_a = top_a->activeParent;
    const qvPhysicsObject* top_b = b;
    while (top_b->activeParent) top_b = top_b->activeParent;
    return top_a == top_b;
}

}  // namespace

bool qv_World_OverlapQuery(const qvPhysicsWorld* world, const qvShape& shape, const qvM34& pose,
                           qvWorldOverlapFilter filter, void* user, std::uint32_t mask, const qvPhysicsObject* body) {
    if (!world) return false;
    qvBox probe_box;
    qv_Box_Transform(&probe_box, shape.bounds, pose);
    for (const QV::Lump* lump = world->bodies; lump;) {
        const qvPhysicsObject* other = lump->physicsObject;
        if (!other) break;  // a lump without a body ends the list: it has no link on
        // A free body's lump matrix is its current pose (also before its first step).
        const qvM34& other_pose = lump->localMatrix;
        // Advanced before the checks below, since the loop header has no step: a `continue` ahead
        // of this line would visit the same lump forever.
        lump = other->nextLump;
        if (!other->shape || other == body || qvOverlapSameHierarchy(other, body)) continue;
        // The mask test is one-sided: only the other body's ignore word is read. A mask of 4
        // against an ignore word of 6 shares bit 4, so that body is skipped.
        if ((other->groupMasks[1] & mask) != 0 || (other->stateFlags & kQvStateNoCollide) != 0) continue;
        qvBox other_box;
        // Built from the lump matrix rather than read from worldBounds, so the cull and the edge
        // test use the same pose.
        qv_Box_Transform(&other_box, other->shape->bounds, other_pose);
        if (!qv_Box_OverlapsBox(probe_box, other_box)) continue;
        if (!qvOverlapShapesAt(shape, pose, *other->shape, other_pose)) continue;
        // Asked last, so the filter sees only bodies that really overlap. The query ends at the
        // first one it accepts; a filter that always returns false is shown every overlapping
        // body.
        if (filter && !filter(other, user)) continue;
        return true;
    }
    return false;
}
