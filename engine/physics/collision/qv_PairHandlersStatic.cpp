// Pair handlers: outcodes, and the edge test of the intersection pass (edges already cutting the partner
// at the start pose become resting links and contacts of fraction 0).
#include "engine/physics/collision/qv_PairHandlers.h"

#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/collision/qv_CollisionPair.h"
#include "engine/physics/collision/qv_Contacts.h"
#include "engine/physics/collision/qv_SegmentCast.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/core/qv_PhysicsRest.h"
#include "engine/system/diag/qv_Assert.h"

namespace {

// A face must turn towards the edge's body: its outward normal against the direction to the form's body.
constexpr float kQvStaticFacing = -0.2f;

// The whole tree of active children takes the same support as its root, so bodies joined together
// never rest on different things after a link is made.
void qvStaticSetSupportTree(qvPhysicsObject* body, qvPhysicsObject* support) {
    body->support = support;
    for (qvPhysicsObject* child = body->activeFirstChild; child; child = child->activeNext) {
        qvStaticSetSupportTree(child, support);
    }
}

// A point of body `from`'s frame in body `to`'s frame, at the start pose.
qvV3 qvStaticCarry(const qvV3& p, const qvPhysicsObject* from, const qvPhysicsObject* to) {
    qvV3 world, local;
    qv_V3_MulM34To(&world, p, from->worldMatrix);
    const qvM34& m = to->worldMatrix;
    // Undoes the pose without a general inverse: subtract the translation row, then apply the
    // transposed rotation. This holds only while the matrix's rotation part is orthonormal.
    const qvV3 offset{world.x - m.m[3][0], world.y - m.m[3][1], world.z - m.m[3][2]};
    qv_V3_MulM34RotationTransposedTo(&local, offset, m);
    return local;
}

}  // namespace

// ---- Outcodes ------------------------------------------------------------------------------------------

std::uint8_t qv_Collide_Outcode(const qvVertexPath& path, const qvBox& box) {
    const qvV3& s = path.start;
    const qvV3& e = path.end;
    // Without branches: a pile's pair tests code every corner of both boxes, and the answers are data.
    const auto both = [](bool a, bool b) { return static_cast<unsigned>(a) & static_cast<unsigned>(b); };
    // Bits 0 to 2 mean below min in x, y, z, and bits 3 to 5 above max. A bit is set only if both
    // ends of the path lie beyond that face: with min.x = -1, a path from x = -3 to -2 sets bit 0,
    // while one from -3 to 0 may enter and leaves it clear. A point exactly on a face is not
    // beyond it.
    const unsigned code = both(s.x < box.min.x, e.x < box.min.x) | both(s.y < box.min.y, e.y < box.min.y) << 1 |
                          both(s.z < box.min.z, e.z < box.min.z) << 2 | both(s.x > box.max.x, e.x > box.max.x) << 3 |
                          both(s.y > box.max.y, e.y > box.max.y) << 4 | both(s.z > box.max.z, e.z > box.max.z) << 5;
    return static_cast<std::uint8_t>(code);
}

qvBox qv_Collide_GrownBounds(const qvForm& form, float by) {
    const qvBox* bounds = form.Bounds();
    qvBox b = bounds ? *bounds : qvBox{};
    b.min = {b.min.x - by, b.min.y - by, b.min.z - by};
    b.max = {b.max.x + by, b.max.y + by, b.max.z + by};
    return b;
}

namespace {

// Codes of every record; false when they all share a bit.
bool qvPairCodes(const qvVertexPath* records, int count, const qvBox& box, std::uint8_t* codes) {
    // Starts with all six face bits, and each code clears those it lacks. Codes 1, 5, 1 leave 1,
    // so every path stays beyond the min x face and the answer is false; codes 1 and 8 leave 0.
    // The loop has no early exit, because callers go on to use the single codes.
    std::uint8_t shared = 0x3F;
    for (int i = 0; i < count; ++i) {
        codes[i] = qv_Collide_Outcode(records[i], box);
        shared &= codes[i];
    }
    return shared == 0;
}

}  // namespace

bool qv_Collide_Outcodes(const qvVertexPath* first, const qvVertexPath* second, int count_first, int count_second,
                         std::uint8_t* codes_first, std::uint8_t* codes_second, float radius_first,
                         float radius_second) {
    // False means the pair can be dropped. The second form's codes are not written when the first
    // test already fails, so callers must not read them after false.
    if (count_first <= 0 || count_second <= 0) return false;
    const qvCollisionPair& pair = qv_Collide_GetPair();
    const float margin = qv_Physics_GetCollisionMargin();
    // The records are bare points, so the radius around them is added to the other form's box
    // instead.
    const qvBox second_box = qv_Collide_GrownBounds(*pair.secondForm, margin + radius_first);
    if (!qvPairCodes(first, count_first, second_box, codes_first)) return false;
    const qvBox first_box = qv_Collide_GrownBounds(*pair.firstForm, margin + radius_second);
    return qvPairCodes(second, count_second, first_box, codes_second);
}

qvFormPoints::qvFormPoints(const qvForm& form) : corners{}, data(form.poly.points) {
    // Cuboids get their eight corners computed into this object; other forms lend their own point
    // array, so the form must outlive this object.
    if (form.type == QV_FORM_ALIGNED_CUBOID || form.type == QV_FORM_CRUSHABLE_CUBOID) {
        for (int i = 0; i < 8; ++i) qv_Form_FeaturePoint(&corners[i], form, i);
        data = corners;
    }
}

// ---- Resting links -------------------------------------------------------------------------------------

bool qv_Collide_LinkSupport(qvPhysicsObject* body, qvPhysicsObject* on) {
    QV_ASSERT_MSG(body, "qv_Collide_LinkSupport needs its body");
    qvPhysicsObject* old = body->support;
    if (old == on) return true;
    // A body already resting on something else keeps that support. It may change only between two
    // vehicles, and not when the old support has `on` as its step owner or is the active parent of
    // `on`.
    if (old) {
        const bool vehicles = (body->stateFlags & kQvStateVehicle) && (on->stateFlags & kQvStateVehicle);
        if (!vehicles || old->stepOwner == on || old == on->activeParent) return false;
    }
    qvStaticSetSupportTree(body, on);
    return true;
}

// ---- Static edges --------------------------------------------------------------------------------------

int qv_Collide_EdgesOnFormStatic(qvPhysicsObject* body_a, qvPhysicsObject* body_b, const qvForm& form_a,
                                 const qvForm& form_b, const qvVertexPath* records_a, const std::uint8_t* codes_a) {
    QV_ASSERT_MSG(body_a, "qv_Collide_EdgesOnFormStatic needs its body a");
    qvCollisionPair& pair = qv_Collide_GetPair();
    // Contacts go straight into pair.list, but the new total is only returned; the caller must
    // store it in pair.count.
    int count = pair.count;
    std::int32_t edge_count = 0;
    const qvHullEdge* edges = qv_Collide_FormEdges(form_a, &edge_count);
    // The direction from A's shape centre to B's, in B's axes.
    const qvV3& towards_b = body_b == pair.second ? pair.centreDirSecond : pair.centreDirFirst;
    const qvV3 centre_a = qvStaticCarry(body_a->centreOfMass, body_a, body_b);

    for (int e = 0; e < edge_count; ++e) {
        const int i = edges[e].a;
        const int j = edges[e].b;
        // Ends that share a bit lie beyond the same face, and so does the whole edge between them.
        // Codes 1 and 9 are skipped; 1 and 8 lie on opposite sides and may pass through the box.
        if (codes_a[i] & codes_a[j]) continue;
        const qvV3& vi = records_a[i].start;
        const qvV3& vj = records_a[j].start;
        qvV3 point_in = vi, point_out = vj, into{};
        float along = 0.0f, back = 0.0f;
        if (qv_Segment_CastForm(vi, vj, form_b, &point_in, &along, nullptr) == 0) continue;
        // Set before the filters below, so the pair counts as intersecting even if no edge gives a
        // contact.
        pair.intersectionFound = 1;
        // Casting back from the other end finds where the edge leaves B. An edge from x = -2 to 2
        // through a box from -1 to 1 gives -1 and 1, with the middle at 0.
        if (qv_Segment_CastForm(vj, vi, form_b, &point_out, &back, nullptr) == 0) continue;
        // The middle of the cut lies inside B; the line from A's centre of mass to it names the face.
        const qvV3 middle{(point_in.x + point_out.x) * 0.5f, (point_in.y + point_out.y) * 0.5f,
                          (point_in.z + point_out.z) * 0.5f};
        qvV3 point_b;
        float unused = 0.0f;
        // A negative code means the cast started inside B: with A's centre of mass in there, no
        // entry face can be named.
        if (qv_Segment_CastForm(centre_a, middle, form_b, &point_b, &unused, &into) <= 0) continue;
        const qvV3 n{-into.x, -into.y, -into.z};  // B's outward normal where the line enters
        // With towards_b = (1, 0, 0), a face with normal (-1, 0, 0) gives -1 and is kept; a side
        // face with normal (0, 1, 0) gives 0 and is skipped.
        if (qv_V3_Dot(towards_b, n) > kQvStaticFacing) continue;

        // Both bodies are linked before the speed test below, so they can end up linked without a
        // contact. A refused link ends the pass but keeps the contacts found so far.
        if (!qv_Collide_LinkSupport(body_a, body_b)) return count;
        if (!qv_Collide_LinkSupport(body_b, body_a)) return count;

        qvV3 corner_i{}, corner_j{};
        qv_Form_FeaturePoint(&corner_i, form_a, i);
        qv_Form_FeaturePoint(&corner_j, form_a, j);
        qvV3 point_a;
        // The records are in B's frame, so A's own point is rebuilt from its corners at the same
        // fraction, counted from i as in the first cast.
        qv_V3_Lerp(&point_a, corner_i, corner_j, along);

        qvV3 world, n_a;
        qv_V3_MulM34RotationTo(&world, n, body_b->worldMatrix);
        qv_V3_MulM34RotationTransposedTo(&n_a, world, body_a->worldMatrix);
        qvV3 velocity_a, velocity_b;
        qv_V3_PointVelocity(&velocity_a, body_a->bodyVelocity, body_a->omegaBefore, point_a, body_a->centreOfMass);
        qv_V3_PointVelocity(&velocity_b, body_b->bodyVelocity, body_b->omegaBefore, point_b, body_b->centreOfMass);
        // Kept only while the points close in along B's normal: speeds of 2 for B and 0.5 for A
        // give 1.5, while equal speeds give 0 and no contact. Each dot product uses the normal in
        // that body's own axes.
        if (!(qv_V3_Dot(velocity_b, n) - qv_V3_Dot(velocity_a, n_a) > 0.0f)) continue;
        count = qv_Contact_Insert(pair.list, count, point_a, 0.0f, point_b, world, body_a, body_b,
                                  kQvContactEdgeEdge);
    }
    return count;
}

void qv_Collide_StaticEdgesBothWays(const qvVertexPath* first, const qvVertexPath* second, int count_first,
                                    int count_second) {
    qvCollisionPair& pair = qv_Collide_GetPair();
    qvPairBytes codes_first(count_first);
    qvPairBytes codes_second(count_second);
    if (!qv_Collide_Outcodes(first, second, count_first, count_second, codes_first.data, codes_second.data, 0.0f,
                             0.0f)) {
        return;
    }
    // The count must be stored before the second call, which reads it as its insertion start;
    // otherwise the first direction's contacts would be lost.
    pair.count = qv_Collide_EdgesOnFormStatic(pair.first, pair.second, *pair.firstForm, *pair.secondForm, first,
                                              codes_first.data);
    pair.count = qv_Collide_EdgesOnFormStatic(pair.second, pair.first, *pair.secondForm, *pair.firstForm, second,
                                              codes_second.data);
}
