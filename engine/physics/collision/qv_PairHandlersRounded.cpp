// Pair handlers of the swept pass in which a rounded polyhedron takes part: its vertices carry spheres and
// its edges capsules of its rounding radius. The entries run outcodes with the two radii, then their
// workers in order, each worker's result becoming the pair's count.
//
// The rounded edge workers remember which vertices' spheres were already tested, one mark per vertex of
// each form, so that a vertex shared by many edges is swept once.
#include "engine/physics/collision/qv_PairHandlers.h"

#include "engine/maths/forms/qv_Form.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/physics/collision/qv_CollisionPair.h"
#include "engine/physics/collision/qv_Contacts.h"
#include "engine/physics/collision/qv_EdgeSweep.h"
#include "engine/physics/collision/qv_LevelSweepEdge.h"
#include "engine/physics/collision/qv_LevelSweepSphere.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/system/diag/qv_Assert.h"

#include <algorithm>

namespace {

// Finds the contacts of a pair with a rounded polyhedron by running a fixed series of workers
// chosen from the two forms' types. The entry at the end computes radii and outcodes once and
// passes them to each worker. Vertex workers sweep A's vertex spheres against B's faces; edge
// workers sweep moving edges against B's resting ones and fall back to vertex spheres when the
// nearest place lies beyond an end. The workers share the collision pair, adding to its list and
// count, so a later worker sees the contacts of the earlier ones.
constexpr float kQvRoundedResting = 1.05f;
constexpr int kQvRoundedBeyondFirst = -1;
constexpr int kQvRoundedBeyondSecond = -2;

qvV3 qvRoundedSub(const qvV3& a, const qvV3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
qvV3 qvRoundedAdd(const qvV3& a, const qvV3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }

// A body without a target pose is taken to end the step where it starts, so both poses used for
// its normal are then the same.
const qvM34& qvRoundedEndPose(const qvPhysicsObject* body) {
    return body->targetMatrix ? *body->targetMatrix : body->worldMatrix;
}

// The world normal of a contact at fraction t from a normal in B's frame: through B's end axes alone for a
// resting contact (t above 1, then 1.05), else blended between the start and end axes and renormalised.
qvV3 qvRoundedWorldNormal(const qvV3& n, const qvPhysicsObject* body_b, float* t) {
    qvV3 out;
    // The fraction is changed through the pointer, so the caller inserts the adjusted value. A
    // contact at 1.02 leaves as 1.05 with the end axes alone, which also keeps the blend below
    // from running past its end. A fraction of exactly 1 still takes the blend.
    if (*t > 1.0f) {
        *t = kQvRoundedResting;
        qv_V3_MulM34RotationTo(&out, n, qvRoundedEndPose(body_b));
        return out;
    }
    qvV3 at_start, at_end;
    qv_V3_MulM34RotationTo(&at_start, n, body_b->worldMatrix);
    qv_V3_MulM34RotationTo(&at_end, n, qvRoundedEndPose(body_b));
    // The mean of two unit vectors in different directions is shorter than one. Halfway between
    // (1,0,0) and (0,1,0) it is (0.5,0.5,0), with length about 0.71, so the result must be
    // normalised before it can serve as a normal.
    qv_V3_Lerp(&out, at_start, at_end, *t);
    out.Normalise();
    return out;
}

// The point of A's vertex sphere that touches: the centre moved back by the radius along the normal.
void qvRoundedInsertVertex(qvPhysicsObject* body_a, qvPhysicsObject* body_b, const qvV3& centre, float radius,
                           const qvV3& world, float t, const qvV3& point_b) {
    qvCollisionPair& pair = qv_Collide_GetPair();
    qvV3 in_a;
    // The centre is given in A's frame, so the world normal is turned into that frame first; for a
    // rotation the transpose is the inverse. Example: centre (0,0,2), radius 0.5 and a normal of
    // (0,0,1) in A's frame give the point (0,0,1.5).
    qv_V3_MulM34RotationTransposedTo(&in_a, world, body_a->worldMatrix);
    qvV3 point_a;
    qv_V3_SubScaledTo(&point_a, centre, in_a, radius);
    pair.count = qv_Contact_Insert(pair.list, pair.count, point_a, t, point_b, world, body_a, body_b,
                                   kQvContactVertexFace);
}

qvPhysicsContact qvRoundedRecord() {
    qvPhysicsContact record{};
    // The sentinel replaces the zero left by the braces, which would otherwise read as a contact
    // at the start of the step.
    record.fraction = kQvContactSentinel;
    return record;
}

// The bodies go in the order used for the sweep that filled the record. Where the moving axis is
// A's, the callers pass A first to both; where it is a resting candidate of B's, they pass B
// first.
void qvRoundedInsertEdge(const qvPhysicsContact& record, qvPhysicsObject* a, qvPhysicsObject* b) {
    qvCollisionPair& pair = qv_Collide_GetPair();
    pair.count = qv_Contact_Insert(pair.list, pair.count, record.pointA, record.fraction, record.pointB,
                                   record.normalA, a, b, kQvContactEdgeEdge);
}

struct qvRoundedAxis {
    qvV3 start;
    qvV3 vector;
    qvV3 motion;
    qvV3 change;

    // The vector must be declared before the change, which is computed from it. At fraction t the
    // edge starts at start + t * motion and spans vector + t * change. With vector (2,0,0) and
    // change (0,2,0) it spans (2,1,0) at t = 0.5.
    qvRoundedAxis(const qvVertexPath& a, const qvVertexPath& b)
        : start(a.start), vector(qvRoundedSub(b.start, a.start)), motion(qvRoundedSub(a.end, a.start)),
          change(qvRoundedSub(qvRoundedSub(b.end, a.end), vector)) {}
};

// One resting edge of B in B's own frame. The points are stored for the sweeps, while i and j are
// kept because the outcodes and the marks are looked up by vertex number.
struct qvRoundedCandidate {
    qvV3 start;
    qvV3 vector;
    std::uint16_t i;
    std::uint16_t j;
};

bool qvRoundedLive(const std::uint8_t* codes, int i, int j) {
    // An edge is dropped if either end carries the inside code or if both ends lie beyond a common
    // side. Codes 0x01 and 0x03 share 0x01, so that edge cannot cross the box. An end with code 0
    // shares no side with anything.
    return codes[i] != kQvOutcodeInside && codes[j] != kQvOutcodeInside && !(codes[i] & codes[j]);
}

// B's edges that can reach the other form, with full vertex numbers; returns how many.
int qvRoundedCandidates(const qvForm& form, const std::uint8_t* codes, const qvV3* points,
                        qvRoundedCandidate* out) {
    // The caller must provide room for as many candidates as the form has edges, since in the
    // worst case all of them are live.
    std::int32_t count = 0;
    const qvHullEdge* edges = qv_Collide_FormEdges(form, &count);
    int live = 0;
    for (int e = 0; e < count; ++e) {
        const int i = edges[e].a;
        const int j = edges[e].b;
        if (!qvRoundedLive(codes, i, j)) continue;
        out[live++] = {points[i], qvRoundedSub(points[j], points[i]), static_cast<std::uint16_t>(i),
                       static_cast<std::uint16_t>(j)};
    }
    return live;
}

// Boxes have their eight corners by type, so the point count is read only for the other forms. The
// mark arrays are sized from this and indexed by the edges' vertex numbers.
int qvRoundedVertexCount(const qvForm& form) {
    if (form.type == QV_FORM_ALIGNED_CUBOID || form.type == QV_FORM_CRUSHABLE_CUBOID) return 8;
    return form.poly.num_points;
}

float qvRoundedRadius(const qvForm& form) {
    switch (form.type) {
    case QV_FORM_ROUNDED_POLYHEDRON: return form.poly.rounding;
    case QV_FORM_SPHERE: return form.sphere.radius;
    case QV_FORM_TICTAC: return form.tictac.radius;
    // Any other form has sharp vertices and edges, and a radius of zero lets the same sweeps
    // handle it.
    default: return 0.0f;
    }
}

// Whether the end spheres named by the codes of a candidate vertex's test and of the moving edge's end
// test meet: the vertex pairs with the first end on -1 and the second on -2, and the end's own test must
// name this vertex in turn (-1 for the candidate's first vertex, -2 for its second).
int qvRoundedPairedEnd(int vertex_code, const int* end_codes, int vertex) {
    int end;
    if (vertex_code == kQvRoundedBeyondFirst) {
        end = 0;
    } else if (vertex_code == kQvRoundedBeyondSecond) {
        end = 1;
    } else {
        return -1;
    }
    // Example: the candidate's second vertex (vertex 1) has code -2, which picks end 1. If that
    // end's own test gave -1, it lies beyond the candidate's first vertex, so the two do not meet
    // and -1 is returned. A code of 0, left by a skipped or empty test, raises no objection here.
    const int c = end_codes[end];
    if ((c == kQvRoundedBeyondSecond && vertex == 0) || (c == kQvRoundedBeyondFirst && vertex == 1)) return -1;
    return end;
}

}  // namespace

// ---- Vertex workers -------------------------------------------------------------------------------------

int qv_Collide_RoundedVerticesOnBox(qvPhysicsObject* body_a, qvPhysicsObject* body_b, const qvForm& form_a,
                                    const qvForm& form_b, const qvVertexPath* records_a, int count,
                                    const std::uint8_t* codes_a) {
    qvCollisionPair& pair = qv_Collide_GetPair();
    const float r = qvRoundedRadius(form_a);
    const qvFormPoints own(form_a);
    for (int i = 0; i < count; ++i) {
        // Only vertices with code 0 are swept; a vertex beyond any side of the other form's box,
        // or one with a special code, is left out.
        if (codes_a[i] != 0) continue;
        qvV3 point{}, into{};
        float t = kQvSweepNothing;
        const int code = qv_Sphere_CastAlignedCuboidFaces(form_b, records_a[i].start, r, records_a[i].end, &point,
                                                         &into, &t);
        // A negative code means that the sphere did not enter through a face from outside. The
        // pair is flagged and no contact is made for this vertex, but the remaining vertices are
        // still swept.
        if (code < 0) {
            pair.startedInside = 1;
            continue;
        }
        if (code == 0) continue;
        // This cast gives a normal pointing into the box, so it is turned round before use. The
        // polyhedron cast in the next worker already gives the outward one and needs no such step.
        const qvV3 out{-into.x, -into.y, -into.z};
        const qvV3 world = qvRoundedWorldNormal(out, body_b, &t);
        qvRoundedInsertVertex(body_a, body_b, own.data[i], r, world, t, point);
    }
    return pair.count;
}

int qv_Collide_RoundedVerticesOnForm(qvPhysicsObject* body_a, qvPhysicsObject* body_b, const qvV3* centres_a,
                                     const qvForm& form_b, const qvVertexPath* records_a, int count,
                                     const std::uint8_t* codes_a, const std::uint8_t* codes_b, float radius_a,
                                     float radius_b, bool test_edges) {
    // The centres are passed in rather than read from a form, so the same worker serves the
    // vertices of a polyhedron, the single centre of a sphere and the ends of a capsule. They must
    // be in A's frame and match the paths by index.
    qvCollisionPair& pair = qv_Collide_GetPair();
    // A form without faces (a WireFrame) has no inside to sweep against.
    if (form_b.poly.num_planes <= 0) return pair.count;
    for (int i = 0; i < count; ++i) {
        if (codes_a[i] != 0) continue;
        qvV3 point{}, outward{};
        float t = kQvSweepNothing;
        // The radius of B comes before the radius of A in this call. The test_edges flag and B's
        // codes are handed on unchanged, so whether B's edges take part is decided by the entry.
        const int code = qv_Sphere_CastPolyhedron(records_a[i].start, records_a[i].end, radius_b, radius_a, form_b,
                                                  &point, &outward, &t, test_edges, codes_b);
        if (code == -1) {
            pair.startedInside = 1;
            continue;
        }
        if (code == 0) continue;
        const qvV3 world = qvRoundedWorldNormal(outward, body_b, &t);
        qvRoundedInsertVertex(body_a, body_b, centres_a[i], radius_a, world, t, point);
    }
    return pair.count;
}

// ---- Edge workers ---------------------------------------------------------------------------------------

int qv_Collide_RoundedEdges(qvPhysicsObject* body_a, qvPhysicsObject* body_b, const qvForm& form_a,
                            const qvForm& form_b, const qvVertexPath* records_a, const std::uint8_t* codes_a,
                            const std::uint8_t* codes_b, float radius_a, float radius_b) {
    qvCollisionPair& pair = qv_Collide_GetPair();
    std::int32_t count_b = 0;
    // This first call is made only for the number of edges, which sizes the scratch array before
    // the candidates are gathered into it.
    qv_Collide_FormEdges(form_b, &count_b);
    const qvFormPoints points_a(form_a);
    const qvFormPoints points_b(form_b);
    qvPairScratch<qvRoundedCandidate, 256> candidates(count_b);
    // B is at rest in its own frame, so its live edges are gathered once and reused for each
    // moving edge of A. With none left, the marks need not be set up at all.
    const int live = qvRoundedCandidates(form_b, codes_b, points_b.data, candidates.data);
    if (live == 0) return pair.count;
    qvPairBytes marks_a(qvRoundedVertexCount(form_a));
    qvPairBytes marks_b(qvRoundedVertexCount(form_b));
    // The marks must start at zero, because any other value makes a vertex count as already swept.
    std::fill(marks_a.data, marks_a.data + qvRoundedVertexCount(form_a), std::uint8_t{0});
    std::fill(marks_b.data, marks_b.data + qvRoundedVertexCount(form_b), std::uint8_t{0});
    const float reach = radius_a + radius_b;

    std::int32_t count_a = 0;
    const qvHullEdge* edges_a = qv_Collide_FormEdges(form_a, &count_a);
    for (int e = 0; e < count_a; ++e) {
        const int k = edges_a[e].a;
        const int l = edges_a[e].b;
        if (!qvRoundedLive(codes_a, k, l)) continue;
        const qvRoundedAxis axis(records_a[k], records_a[l]);
        const int ends[2] = {k, l};
        for (int c = 0; c < live; ++c) {
            const qvRoundedCandidate& cand = candidates.data[c];
            qvPhysicsContact record = qvRoundedRecord();
            // B's candidate is the resting axis and A's edge the moving one. A positive code is a
            // contact between the two sides, zero means nothing more to try for these two edges,
            // and a negative code leads to the vertex spheres.
            const int code = qv_Axis_SweepMovingAxis(cand.start, cand.vector, radius_b, radius_a, axis.start,
                                                     axis.vector, axis.motion, axis.change, &record, body_b, body_a);
            if (code > 0) {
                qvRoundedInsertEdge(record, body_b, body_a);
            } else if (code < 0) {
                // A's vertex spheres against the candidate, then the candidate's against A's moving edge.
                int end_codes[2] = {0, 0};
                bool hit = false;
                for (int v = 0; v < 2 && !hit; ++v) {
                    const int n = ends[v];
                    // A vertex skipped here keeps end code 0. The sphere pairing further down
                    // requires a matching negative code, so it cannot use this vertex either.
                    if (codes_a[n] != 0 || marks_a.data[n]) continue;
                    record = qvRoundedRecord();
                    end_codes[v] = qv_Sphere_SweepAxis(body_b, body_a, radius_b, radius_a, cand.start, cand.vector,
                                                       records_a[n].start, records_a[n].end, &record,
                                                       points_a.data[n]);
                    if (end_codes[v] > 0) {
                        qvRoundedInsertEdge(record, body_b, body_a);
                        hit = true;
                    }
                }
                // One contact is enough for this pair of edges. Leaving here also passes over the
                // marking at the end of the loop body, so this candidate's vertices remain open to
                // later edges.
                if (hit) continue;
                const qvV3 cand_points[2] = {cand.start, qvRoundedAdd(cand.start, cand.vector)};
                const int cand_vertices[2] = {cand.i, cand.j};
                int vertex_codes[2] = {0, 0};
                for (int v = 0; v < 2 && !hit; ++v) {
                    const int n = cand_vertices[v];
                    if (codes_b[n] != 0 || marks_b.data[n]) continue;
                    record = qvRoundedRecord();
                    // The candidate's vertex rests while A's edge moves, so A is passed first to
                    // the sweep and to the insertion, and the radii are exchanged to match.
                    vertex_codes[v] = qv_Point_SweepMovingAxis(body_a, body_b, radius_a, radius_b, cand_points[v],
                                                               axis.start, axis.motion, axis.vector, axis.change,
                                                               &record);
                    if (vertex_codes[v] > 0) {
                        qvRoundedInsertEdge(record, body_a, body_b);
                        hit = true;
                    }
                }
                if (hit) continue;
                for (int v = 0; v < 2; ++v) {
                    // Example: the candidate's first vertex (v = 0) has code -1, which picks A's
                    // first end. The spheres are cast only if that end's own code is -1 as well,
                    // so that each of the two names the other.
                    const int end = qvRoundedPairedEnd(vertex_codes[v], end_codes, v);
                    // Between two rounded forms the end's own test must name this vertex: a vertex of A
                    // skipped there (far away, or its sphere already swept) adds no sphere pair here.
                    if (end < 0 || end_codes[end] != (v == 0 ? kQvRoundedBeyondFirst : kQvRoundedBeyondSecond))
                        continue;
                    const qvVertexPath& path = records_a[ends[end]];
                    qvV3 n{};
                    float t = kQvSweepNothing;
                    // Casting the centre of A's vertex against one sphere of the summed radii is
                    // the same as sweeping one vertex sphere against the other.
                    qv_Sphere_CastPoint(cand_points[v], path.start, reach, path.end, &n, &t);
                    if (t <= 1.0f) {
                        pair.count = qv_Contact_AddSpheres(body_b, pair.count, body_a, cand_points[v],
                                                           points_a.data[ends[end]], n, t, radius_b, radius_a);
                    }
                }
            }
            marks_b.data[cand.i] = marks_b.data[cand.j] = 1;
        }
        // A's two vertices are marked only after every candidate has been tried. Marking them
        // inside the inner loop would let the first candidate stop their sweep against the rest.
        marks_a.data[k] = marks_a.data[l] = 1;
    }
    return pair.count;
}

int qv_Collide_RoundedEdgesOnCapsule(qvPhysicsObject* capsule_body, qvPhysicsObject* rounded_body,
                                     const qvForm& capsule, const qvForm& rounded, const qvVertexPath* ends,
                                     const std::uint8_t* codes_capsule, const std::uint8_t* codes_rounded,
                                     float radius_capsule, float radius_rounded) {
    // Both ends are read without a further check when the axis is built, so ends must hold two
    // paths.
    QV_ASSERT_MSG(ends, "qv_Collide_RoundedEdgesOnCapsule needs its ends");
    qvCollisionPair& pair = qv_Collide_GetPair();
    std::int32_t count = 0;
    qv_Collide_FormEdges(rounded, &count);
    const qvFormPoints points(rounded);
    qvPairScratch<qvRoundedCandidate, 256> candidates(count);
    const int live = qvRoundedCandidates(rounded, codes_rounded, points.data, candidates.data);
    qvPairBytes marks(qvRoundedVertexCount(rounded));
    std::fill(marks.data, marks.data + qvRoundedVertexCount(rounded), std::uint8_t{0});
    const qvRoundedAxis axis(ends[0], ends[1]);
    const qvV3* own_ends[2] = {&capsule.tictac.end0, &capsule.tictac.end1};
    // An open second end is left out of both the sweep against the edges and the sphere pairs, and
    // the bodies' parents are not asked about here.
    const bool open_end = capsule.tictac.flag_ds != 0;
    const float reach = radius_capsule + radius_rounded;

    for (int c = 0; c < live; ++c) {
        const qvRoundedCandidate& cand = candidates.data[c];
        qvPhysicsContact record = qvRoundedRecord();
        const int code = qv_Axis_SweepMovingAxis(cand.start, cand.vector, radius_rounded, radius_capsule, axis.start,
                                                 axis.vector, axis.motion, axis.change, &record, rounded_body,
                                                 capsule_body);
        if (code > 0) {
            // The capsule has a single moving axis, so there is one loop over the candidates and
            // marks are needed for the rounded form alone.
            qvRoundedInsertEdge(record, rounded_body, capsule_body);
        } else if (code < 0) {
            int end_codes[2] = {0, 0};
            for (int k = 0; k < 2; ++k) {
                if (codes_capsule[k] != 0 || (k == 1 && open_end)) continue;
                record = qvRoundedRecord();
                end_codes[k] = qv_Sphere_SweepAxis(rounded_body, capsule_body, radius_rounded, radius_capsule,
                                                   cand.start, cand.vector, ends[k].start, ends[k].end, &record,
                                                   *own_ends[k]);
                // A hit does not stop the loop as it does between two edge forms. Both capsule
                // ends are swept, and the candidate's vertices and the sphere pairs are still
                // tried after it.
                if (end_codes[k] > 0) qvRoundedInsertEdge(record, rounded_body, capsule_body);
            }
            const qvV3 cand_points[2] = {cand.start, qvRoundedAdd(cand.start, cand.vector)};
            const int cand_vertices[2] = {cand.i, cand.j};
            int vertex_codes[2] = {0, 0};
            for (int v = 0; v < 2; ++v) {
                const int n = cand_vertices[v];
                // Neighbouring candidates share vertices, so a vertex already marked is not swept
                // against the axis again. Its code stays 0, which also keeps it out of the sphere
                // pairs below.
                if (codes_rounded[n] != 0 || marks.data[n]) continue;
                record = qvRoundedRecord();
                vertex_codes[v] = qv_Point_SweepMovingAxis(capsule_body, rounded_body, radius_capsule, radius_rounded,
                                                           cand_points[v], axis.start, axis.motion, axis.vector,
                                                           axis.change, &record);
                if (vertex_codes[v] > 0) qvRoundedInsertEdge(record, capsule_body, rounded_body);
            }
            for (int v = 0; v < 2; ++v) {
                const int end = qvRoundedPairedEnd(vertex_codes[v], end_codes, v);
                // Without the second test an open end could still be chosen through the code of a
                // candidate's vertex, even though its own sweep was skipped above.
                if (end < 0 || (end == 1 && open_end)) continue;
                qvV3 n{};
                float t = kQvSweepNothing;
                qv_Sphere_CastPoint(cand_points[v], ends[end].start, reach, ends[end].end, &n, &t);
                if (t <= 1.0f) {
                    pair.count = qv_Contact_AddSpheres(rounded_body, pair.count, capsule_body, cand_points[v],
                                                       *own_ends[end], n, t, radius_rounded, radius_capsule);
                }
            }
        }
        // The marking is reached after a hit too, as nothing in this loop body leaves early.
        marks.data[cand.i] = marks.data[cand.j] = 1;
    }
    return pair.count;
}

int qv_Collide_EdgesOnSphere(qvPhysicsObject* sphere_body, qvPhysicsObject* edge_body, const qvForm& sphere,
                             const qvForm& edge_form, const qvVertexPath& centre, const std::uint8_t* codes,
                             float radius_sphere, float radius_edge) {
    qvCollisionPair& pair = qv_Collide_GetPair();
    std::int32_t count = 0;
    const qvHullEdge* edges = qv_Collide_FormEdges(edge_form, &count);
    const qvFormPoints points(edge_form);
    const float reach = radius_sphere + radius_edge;
    for (int e = 0; e < count; ++e) {
        const int i = edges[e].a;
        const int j = edges[e].b;
        // Only edges with both ends beyond one side are dropped. The inside code gets no special
        // treatment here, unlike in the choice of live edges for the other workers.
        if (codes[i] & codes[j]) continue;
        const qvV3& vi = points.data[i];
        qvPhysicsContact record = qvRoundedRecord();
        // The edge rests in its own form's frame and carries radius_edge, while the sphere's
        // centre moves along its path. The edge's body is therefore A of the contact.
        const int code = qv_Sphere_SweepAxis(edge_body, sphere_body, radius_edge, radius_sphere, vi,
                                             qvRoundedSub(points.data[j], vi), centre.start, centre.end, &record,
                                             sphere.sphere.centre);
        if (code > 0) {
            qvRoundedInsertEdge(record, edge_body, sphere_body);
            continue;
        }
        // Code -1 sends the sphere to the edge's first vertex and -2 to its second; zero gives
        // nothing. No marks are kept, so a vertex named by two edges is cast once for each of
        // them.
        if (code != kQvRoundedBeyondFirst && code != kQvRoundedBeyondSecond) continue;
        const qvV3& vertex = code == kQvRoundedBeyondFirst ? vi : points.data[j];
        qvV3 n{};
        float t = kQvSweepNothing;
        qv_Sphere_CastPoint(vertex, centre.start, reach, centre.end, &n, &t);
        if (t <= 1.0f) {
            pair.count = qv_Contact_AddSpheres(edge_body, pair.count, sphere_body, vertex, sphere.sphere.centre, n, t,
                                               radius_edge, radius_sphere);
        }
    }
    return pair.count;
}

// ---- The table entry ------------------------------------------------------------------------------------

void qv_Collide_RoundedSweptEntry(const qvVertexPath* first, const qvVertexPath* second, int count_first,
                                  int count_second) {
    qvCollisionPair& pair = qv_Collide_GetPair();
    qvPhysicsObject* b1 = pair.first;
    qvPhysicsObject* b2 = pair.second;
    const qvForm& f1 = *pair.firstForm;
    const qvForm& f2 = *pair.secondForm;
    const int k1 = f1.type;
    const int k2 = f2.type;
    const float r1 = qvRoundedRadius(f1);
    const float r2 = qvRoundedRadius(f2);
    qvPairBytes codes1(count_first);
    qvPairBytes codes2(count_second);
    // When this returns false the pair cannot meet, and the entry leaves the count and the list as
    // they were. Otherwise both code arrays are filled, and the workers rely on that.
    if (!qv_Collide_Outcodes(first, second, count_first, count_second, codes1.data, codes2.data, r1, r2)) return;
    const qvFormPoints points1(f1);
    const qvFormPoints points2(f2);
    constexpr int kRounded = QV_FORM_ROUNDED_POLYHEDRON;

    if (k1 == kRounded && k2 == QV_FORM_ALIGNED_CUBOID) {
        pair.count = qv_Collide_RoundedVerticesOnBox(b1, b2, f1, f2, first, count_first, codes1.data);
        pair.count = qv_Collide_RoundedVerticesOnForm(b2, b1, points2.data, f1, second, count_second, codes2.data,
                                                      codes1.data, r1, 0.0f, false);
        // The edges are swept in both directions: first f1's moving edges against f2's resting
        // ones, then the reverse. The bodies, forms, codes and radii must all be exchanged
        // together, and the paths always belong to the form passed first.
        pair.count = qv_Collide_RoundedEdges(b1, b2, f1, f2, first, codes1.data, codes2.data, r1, 0.0f);
        pair.count = qv_Collide_RoundedEdges(b2, b1, f2, f1, second, codes2.data, codes1.data, 0.0f, r1);
    } else if (k2 == kRounded && (k1 == QV_FORM_ALIGNED_CUBOID || k1 == QV_FORM_CRUSHABLE_CUBOID)) {
        pair.count = qv_Collide_RoundedVerticesOnForm(b1, b2, points1.data, f2, first, count_first, codes1.data,
                                                      codes2.data, r2, 0.0f, false);
        pair.count = qv_Collide_RoundedVerticesOnBox(b2, b1, f2, f1, second, count_second, codes2.data);
        pair.count = qv_Collide_RoundedEdges(b1, b2, f1, f2, first, codes1.data, codes2.data, 0.0f, r2);
        pair.count = qv_Collide_RoundedEdges(b2, b1, f2, f1, second, codes2.data, codes1.data, r2, 0.0f);
    } else if (k1 == kRounded && k2 == QV_FORM_SPHERE) {
        // A sphere has one path, so the count is 1 and the address of its centre serves as an
        // array of one. The sphere is A here, as its centre is what moves through the rounded
        // form.
        pair.count = qv_Collide_RoundedVerticesOnForm(b2, b1, &f2.sphere.centre, f1, second, 1, codes2.data,
                                                      codes1.data, r2, r1, false);
        pair.count = qv_Collide_EdgesOnSphere(b2, b1, f2, f1, second[0], codes1.data, r2, r1);
    } else if (k2 == kRounded && k1 == QV_FORM_SPHERE) {
        pair.count = qv_Collide_RoundedVerticesOnForm(b1, b2, &f1.sphere.centre, f2, first, 1, codes1.data,
                                                      codes2.data, r1, r2, false);
        pair.count = qv_Collide_EdgesOnSphere(b1, b2, f1, f2, first[0], codes2.data, r1, r2);
    } else if (k1 == kRounded && k2 == QV_FORM_TICTAC) {
        // The worker indexes the centres like an array, so the two ends are copied side by side.
        // An open capsule passes a count of 1, which leaves its second end out of the face test.
        const qvV3 ends[2] = {f2.tictac.end0, f2.tictac.end1};
        pair.count = qv_Collide_RoundedVerticesOnForm(b2, b1, ends, f1, second, f2.tictac.flag_ds ? 1 : 2,
                                                      codes2.data, codes1.data, r2, r1, false);
        pair.count = qv_Collide_RoundedEdgesOnCapsule(b2, b1, f2, f1, second, codes2.data, codes1.data, r2, r1);
    } else if (k2 == kRounded && k1 == QV_FORM_TICTAC) {
        // The same steps with the capsule as the first form: its body, ends and paths now come
        // from the first side, and it is still A for both workers.
        const qvV3 ends[2] = {f1.tictac.end0, f1.tictac.end1};
        pair.count = qv_Collide_RoundedVerticesOnForm(b1, b2, ends, f2, first, f1.tictac.flag_ds ? 1 : 2,
                                                      codes1.data, codes2.data, r1, r2, false);
        pair.count = qv_Collide_RoundedEdgesOnCapsule(b1, b2, f1, f2, first, codes1.data, codes2.data, r1, r2);
    } else {
        // Rounded against a polyhedral form (or another rounded one), either way round.
        pair.count = qv_Collide_RoundedVerticesOnForm(b1, b2, points1.data, f2, first, count_first, codes1.data,
                                                      codes2.data, r1, r2, false);
        pair.count = qv_Collide_RoundedEdges(b1, b2, f1, f2, first, codes1.data, codes2.data, r1, r2);
        // B's edges are tested in this last vertex pass only while the pair holds no contact. The
        // comparison is made after the workers above have run, so this call must stay last to act
        // as a fallback.
        pair.count = qv_Collide_RoundedVerticesOnForm(b2, b1, points2.data, f1, second, count_second, codes2.data,
                                                      codes1.data, r2, r1, pair.count == 0);
    }
}
