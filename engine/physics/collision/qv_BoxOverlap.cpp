// Two boxes overlapping at the start pose: the separating-axis test and the contacts of its axis.
#include "engine/physics/collision/qv_BoxOverlap.h"

#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/collision/qv_Contacts.h"
#include "engine/physics/collision/qv_PhysicsContact.h"
#include "engine/physics/core/qv_PhysicsObject.h"

#include <algorithm>
#include <cmath>

namespace {

// Edge axes whose two edges lie this close to parallel (the length of the cross product of the unit edge
// directions) are skipped: their axis is ill-defined, and the face axes already cover them.
constexpr float kQvBoxOverlapParallel = 1e-3f;
// An edge axis is taken over the best face axis only when it overlaps clearly less (by this share, and a
// tenth of a millimetre): face contacts hold a pair squarely, and the two kinds of axis must not take turns
// from one step to the next over rounding.
constexpr float kQvBoxOverlapFaceBias = 0.95f;
constexpr float kQvBoxOverlapFaceSlack = 1e-4f;

// A box form placed in the world at its body's start pose: centre, unit axes (the pose's rows) and half sizes.
struct qvPlacedBox {
    qvV3 centre;
    qvV3 axis[3];
    float half[3];
};

qvPlacedBox qvBoxPlaced(const qvPhysicsObject* body, const qvForm& form) {
    const qvBox& bounds = form.poly.bounds;
    const qvM34& m = body->worldMatrix;
    qvPlacedBox box{};
    const qvV3 middle{0.5f * (bounds.min.x + bounds.max.x), 0.5f * (bounds.min.y + bounds.max.y),
                      0.5f * (bounds.min.z + bounds.max.z)};
    qv_V3_MulM34To(&box.centre, middle, m);
    for (int r = 0; r < 3; ++r) box.axis[r] = {m.m[r][0], m.m[r][1], m.m[r][2]};
    box.half[0] = 0.5f * (bounds.max.x - bounds.min.x);
    box.half[1] = 0.5f * (bounds.max.y - bounds.min.y);
    box.half[2] = 0.5f * (bounds.max.z - bounds.min.z);
    return box;
}

// The box's reach from its centre along the unit direction.
float qvBoxReach(const qvPlacedBox& box, const qvV3& l) {
    return box.half[0] * std::fabs(qv_V3_Dot(box.axis[0], l)) + box.half[1] * std::fabs(qv_V3_Dot(box.axis[1], l)) +
           box.half[2] * std::fabs(qv_V3_Dot(box.axis[2], l));
}

// The corner of the box that lies farthest along the direction (each half size taken towards it).
qvV3 qvBoxSupport(const qvPlacedBox& box, const qvV3& d) {
    qvV3 p = box.centre;
    for (int k = 0; k < 3; ++k) {
        qv_V3_AddScaledTo(&p, p, box.axis[k], qv_V3_Dot(box.axis[k], d) >= 0.0f ? box.half[k] : -box.half[k]);
    }
    return p;
}

qvV3 qvBoxCorner(const qvPlacedBox& box, int c) {
    qvV3 p = box.centre;
    for (int k = 0; k < 3; ++k) qv_V3_AddScaledTo(&p, p, box.axis[k], (c >> k) & 1 ? box.half[k] : -box.half[k]);
    return p;
}

// The axis of least overlap. face: 0 an edge axis (edges edge_a of A and edge_b of B), 1 a face of A
// (index edge_a), 2 a face of B (index edge_b). axis points from B towards A.
struct qvBoxAxis {
    float depth;
    qvV3 axis;
    int face;
    int edgeA, edgeB;
};

qvBoxAxis qvBoxLeastAxis(const qvPlacedBox& a, const qvPlacedBox& b) {
    qvV3 d;
    qv_V3_SubTo(&d, a.centre, b.centre);
    qvBoxAxis best{3.4028235e38f, {0.0f, 1.0f, 0.0f}, 1, 0, 0};
    const auto overlap = [&](const qvV3& l) {
        return qvBoxReach(a, l) + qvBoxReach(b, l) - std::fabs(qv_V3_Dot(d, l));
    };
    for (int i = 0; i < 3; ++i) {
        for (int which = 1; which <= 2; ++which) {
            const qvV3& l = which == 1 ? a.axis[i] : b.axis[i];
            const float o = overlap(l);
            if (o < best.depth) best = {o, l, which, i, i};
            if (o < 0.0f) return best;
        }
    }
    const float face_depth = best.depth;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            qvV3 l;
            qv_V3_CrossTo(&l, a.axis[i], b.axis[j]);
            const float length = qv_V3_Length(l);
            if (!(length > kQvBoxOverlapParallel)) continue;
            qv_V3_Scale(&l, 1.0f / length);
            const float o = overlap(l);
            if (o < 0.0f) return {o, l, 0, i, j};
            const bool clearly_less = o < kQvBoxOverlapFaceBias * face_depth - kQvBoxOverlapFaceSlack;
            if (clearly_less && o < best.depth) best = {o, l, 0, i, j};
        }
    }
    if (qv_V3_Dot(best.axis, d) < 0.0f) qv_V3_Negate(&best.axis);
    return best;
}

// A world point in the body's own frame (its start pose).
qvV3 qvBoxToBody(const qvV3& w, const qvPhysicsObject* body) {
    const qvM34& m = body->worldMatrix;
    const qvV3 r{w.x - m.m[3][0], w.y - m.m[3][1], w.z - m.m[3][2]};
    return {r.x * m.m[0][0] + r.y * m.m[0][1] + r.z * m.m[0][2], r.x * m.m[1][0] + r.y * m.m[1][1] + r.z * m.m[1][2],
            r.x * m.m[2][0] + r.y * m.m[2][1] + r.z * m.m[2][2]};
}

// The closest points of the edge of A along axis i through pa and the edge of B along axis j through pb,
// each kept within its edge.
void qvBoxEdgeClosest(const qvPlacedBox& a, int i, const qvV3& pa, const qvPlacedBox& b, int j, const qvV3& pb,
                      qvV3* on_a, qvV3* on_b) {
    const qvV3& u = a.axis[i];
    const qvV3& v = b.axis[j];
    qvV3 w;
    qv_V3_SubTo(&w, pa, pb);
    const float uv = qv_V3_Dot(u, v), uw = qv_V3_Dot(u, w), vw = qv_V3_Dot(v, w);
    const float den = 1.0f - uv * uv;
    float s = 0.0f, t = 0.0f;
    if (den > 1e-6f) {
        s = (uv * vw - uw) / den;
        t = (vw - uv * uw) / den;
    }
    s = std::clamp(s, -a.half[i], a.half[i]);
    t = std::clamp(t, -b.half[j], b.half[j]);
    qv_V3_AddScaledTo(on_a, pa, u, s);
    qv_V3_AddScaledTo(on_b, pb, v, t);
}

}  // namespace

bool qv_Collide_IsBoxForm(const qvForm& form) {
    return form.type == QV_FORM_ALIGNED_CUBOID || form.type == QV_FORM_CRUSHABLE_CUBOID;
}

int qv_Collide_BoxOverlapContacts(qvPhysicsObject* a, const qvForm& form_a, qvPhysicsObject* b, const qvForm& form_b,
                                  qvPhysicsContact* list) {
    const qvPlacedBox box_a = qvBoxPlaced(a, form_a);
    const qvPlacedBox box_b = qvBoxPlaced(b, form_b);
    const qvBoxAxis least = qvBoxLeastAxis(box_a, box_b);
    if (!(least.depth > kQvBoxOverlapDepth)) return 0;
    const qvV3& n = least.axis;  // from B towards A
    int count = 0;
    const auto add = [&](const qvV3& on_a, const qvV3& on_b, std::int32_t kind) {
        count = qv_Contact_Insert(list, count, qvBoxToBody(on_a, a), 0.0f, qvBoxToBody(on_b, b), n, a, b, kind);
    };
    if (least.face == 0) {
        // The edge of A farthest towards B and the edge of B farthest towards A, along the two edge axes.
        const qvV3 towards_b{-n.x, -n.y, -n.z};
        qvV3 pa = qvBoxSupport(box_a, towards_b), pb = qvBoxSupport(box_b, n);
        // Back to the middle of each edge: the support corner moved along its own edge axis to the centre line.
        qv_V3_AddScaledTo(&pa, pa, box_a.axis[least.edgeA], -qv_V3_Dot(box_a.axis[least.edgeA], pa) +
                                                                qv_V3_Dot(box_a.axis[least.edgeA], box_a.centre));
        qv_V3_AddScaledTo(&pb, pb, box_b.axis[least.edgeB], -qv_V3_Dot(box_b.axis[least.edgeB], pb) +
                                                                qv_V3_Dot(box_b.axis[least.edgeB], box_b.centre));
        qvV3 on_a, on_b;
        qvBoxEdgeClosest(box_a, least.edgeA, pa, box_b, least.edgeB, pb, &on_a, &on_b);
        add(on_a, on_b, kQvContactEdgeEdge);
        return count;
    }
    // A face: the reference box's face that faces the other box, and the other's corners beyond its plane,
    // the deepest first.
    const bool reference_b = least.face == 2;
    const qvPlacedBox& reference = reference_b ? box_b : box_a;
    const qvPlacedBox& incident = reference_b ? box_a : box_b;
    // The normal out of the reference face, towards the incident box.
    const qvV3 out = reference_b ? n : qvV3{-n.x, -n.y, -n.z};
    const float plane = qv_V3_Dot(out, reference.centre) + qvBoxReach(reference, out);
    struct Corner {
        float depth;
        qvV3 at;
    };
    Corner corners[8];
    int beyond = 0;
    for (int c = 0; c < 8; ++c) {
        const qvV3 p = qvBoxCorner(incident, c);
        const float depth = plane - qv_V3_Dot(out, p);
        if (depth > 0.0f) corners[beyond++] = {depth, p};
    }
    std::stable_sort(corners, corners + beyond, [](const Corner& x, const Corner& y) { return x.depth > y.depth; });
    for (int k = 0; k < beyond && k < kQvPairContacts; ++k) {
        qvV3 on_face;
        qv_V3_AddScaledTo(&on_face, corners[k].at, out, corners[k].depth);
        if (reference_b) {
            add(corners[k].at, on_face, kQvContactVertexFace);
        } else {
            add(on_face, corners[k].at, kQvContactVertexFace);
        }
    }
    return count;
}
