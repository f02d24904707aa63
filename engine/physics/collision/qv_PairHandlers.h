// qv_PairHandlers: the object pair handlers behind the swept and intersection tables of the body collision
// entry (qv_CollideBodies.h), and their building blocks.
//
// Every handler works on vertex path records: the points of one form carried into the partner form's
// frame at the start and at the end pose. Pairs are culled first by outcodes: six bits per record saying
// on which side of the partner's bounds (grown by the collision margin and a radius) both poses lie; a
// set of records whose codes share a bit lies wholly beyond one face plane and cannot touch. A vertex
// found inside the partner at the start pose is marked with the code 255 and its edges are left out.
//
// Threads: the physics thread; the handlers read and write the module-wide pair state.
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/physics/collision/qv_CollideBodies.h"
#include "engine/physics/core/qv_BodyStateFlags.h"

#include <cstdint>
#include <vector>

struct qvForm;
struct qvHullEdge;
struct qvPhysicsObject;

// Outcode of a vertex that started inside the partner form.
inline constexpr std::uint8_t kQvOutcodeInside = 255;

// The six-bit code of one path against a box: bits 1, 2, 4 both poses below the minimum x, y, z; bits
// 8, 16, 32 both above the maximum.
std::uint8_t qv_Collide_Outcode(const qvVertexPath& path, const qvBox& box);
// The form's bounds grown by a distance on every side.
qvBox qv_Collide_GrownBounds(const qvForm& form, float by);
// Codes of both forms of the pair state: the first form's records against the second form's bounds grown
// by the margin plus radius_first, and the other way round. False when either count is 0 or either set
// of records lies wholly beyond one face plane.
bool qv_Collide_Outcodes(const qvVertexPath* first, const qvVertexPath* second, int count_first, int count_second,
                         std::uint8_t* codes_first, std::uint8_t* codes_second, float radius_first,
                         float radius_second);

// The edge table of a vertex form: the shared 12-edge box table for boxes, else the form's own list.
const qvHullEdge* qv_Collide_FormEdges(const qvForm& form, std::int32_t* count);

// Per-record scratch of a handler: on the stack up to N entries, else allocated for the call, so that a
// form of any size is served without writing past an array.
template <typename T, int N>
struct qvPairScratch {
    T stack[N];
    std::vector<T> more;
    T* data = stack;
    explicit qvPairScratch(int count) {
        if (count > N) {
            more.resize(static_cast<std::size_t>(count));
            data = more.data();
        }
    }
};
using qvPairBytes = qvPairScratch<std::uint8_t, 512>;

// The points of a vertex form in its own frame, in record order: a box's eight corners, else its vertices.
struct qvFormPoints {
    qvV3 corners[8];
    const qvV3* data;
    explicit qvFormPoints(const qvForm& form);
};

// ---- Spheres and capsules (swept pass) -------------------------------------------------------------------

// Handler signature: the first form's records (in the second's frame), the second's (in the first's), counts.
void qv_Collide_SphereSphere(const qvVertexPath* first, const qvVertexPath* second, int count_first,
                             int count_second);
// The capsule is the first form; its body is A of the contacts.
void qv_Collide_CapsuleSphere(const qvVertexPath* first, const qvVertexPath* second, int count_first,
                              int count_second);
// The sphere is the first form; the capsule's body is still A of the contacts.
void qv_Collide_SphereCapsule(const qvVertexPath* first, const qvVertexPath* second, int count_first,
                              int count_second);
// Two capsules: the second capsule's records (in the first's frame) come first.
void qv_Collide_CapsuleCapsule(const qvVertexPath* second_in_first, const qvVertexPath* first_in_second,
                               int count_second, int count_first);
// A sphere against a vertex form: the sphere's centre path in the form's frame, the form's records in the
// sphere's frame; the form's edge table is the pair state's. Contacts have the form's body as A. Returns
// the pair's count.
int qv_Collide_SphereVertexForm(qvPhysicsObject* sphere_body, qvPhysicsObject* form_body, const qvForm& sphere,
                                const qvForm& form, const qvVertexPath& centre, const qvVertexPath* records,
                                int count);
// A capsule against a vertex form: the capsule's two end paths in the form's frame, the form's records in
// the capsule's frame.
int qv_Collide_CapsuleVertexForm(qvPhysicsObject* capsule_body, qvPhysicsObject* form_body, const qvForm& capsule,
                                 const qvForm& form, const qvVertexPath* ends, const qvVertexPath* records,
                                 int end_count, int count);

// ---- Vertex forms (swept pass) ----------------------------------------------------------------------------

// Two vertex forms: the vertices of each on the other's faces, then edges on edges.
void qv_Collide_VertexForms(const qvVertexPath* first, const qvVertexPath* second, int count_first,
                            int count_second);
// A's vertices (records in B's frame) with outcode 0 on B's faces, kind 5; a vertex starting inside B sets
// the pair's started-inside flag and is marked kQvOutcodeInside. Returns the pair's count.
int qv_Collide_VerticesOnFaces(qvPhysicsObject* body_a, qvPhysicsObject* body_b, const qvForm& form_a,
                               const qvForm& form_b, const qvVertexPath* records_a, int count,
                               std::uint8_t* codes_a);
// A's moving edges against B's static edges, kind 6; a hit counts only when neither edge cuts the other
// form at the start pose. Returns the pair's count.
int qv_Collide_EdgesOnEdges(qvPhysicsObject* body_a, qvPhysicsObject* body_b, const qvForm& form_a,
                            const qvForm& form_b, const qvVertexPath* records_a, const qvVertexPath* records_b,
                            const std::uint8_t* codes_a, const std::uint8_t* codes_b);

// ---- Rounded polyhedra (swept pass) ----------------------------------------------------------------------

// A rounded form's vertex spheres (A) against a box (B), kind 5; a sphere starting inside sets the pair's
// started-inside flag.
int qv_Collide_RoundedVerticesOnBox(qvPhysicsObject* body_a, qvPhysicsObject* body_b, const qvForm& form_a,
                                    const qvForm& form_b, const qvVertexPath* records_a, int count,
                                    const std::uint8_t* codes_a);
// Spheres of radius_a at A's centres (A's frame; their paths are records_a, in B's frame) against form B
// rounded by radius_b, kind 5; test_edges lets the sweep report B's rounded edges too.
int qv_Collide_RoundedVerticesOnForm(qvPhysicsObject* body_a, qvPhysicsObject* body_b, const qvV3* centres_a,
                                     const qvForm& form_b, const qvVertexPath* records_a, int count,
                                     const std::uint8_t* codes_a, const std::uint8_t* codes_b, float radius_a,
                                     float radius_b, bool test_edges);
// A's moving edges (capsules of radius_a) against B's edges (radius_b), then their vertex spheres.
int qv_Collide_RoundedEdges(qvPhysicsObject* body_a, qvPhysicsObject* body_b, const qvForm& form_a,
                            const qvForm& form_b, const qvVertexPath* records_a, const std::uint8_t* codes_a,
                            const std::uint8_t* codes_b, float radius_a, float radius_b);
// A capsule's axis (its end paths in the rounded form's frame) against the rounded form's edges.
int qv_Collide_RoundedEdgesOnCapsule(qvPhysicsObject* capsule_body, qvPhysicsObject* rounded_body,
                                     const qvForm& capsule, const qvForm& rounded, const qvVertexPath* ends,
                                     const std::uint8_t* codes_capsule, const std::uint8_t* codes_rounded,
                                     float radius_capsule, float radius_rounded);
// A sphere (its centre path in the edge form's frame) against the edges of a form rounded by radius_edge.
int qv_Collide_EdgesOnSphere(qvPhysicsObject* sphere_body, qvPhysicsObject* edge_body, const qvForm& sphere,
                             const qvForm& edge_form, const qvVertexPath& centre, const std::uint8_t* codes,
                             float radius_sphere, float radius_edge);

// ---- Intersection pass ----------------------------------------------------------------------------------

// A's edges at the start pose against B's form: an edge cutting B sets the pair's intersection flag, links
// the two bodies as resting partners (support) and, while they still close on each other, adds a contact
// of fraction 0 (kind 6). Records are A's points in B's frame. Returns the pair's new count.
int qv_Collide_EdgesOnFormStatic(qvPhysicsObject* body_a, qvPhysicsObject* body_b, const qvForm& form_a,
                                 const qvForm& form_b, const qvVertexPath* records_a, const std::uint8_t* codes_a);
// Both forms of the pair state: outcodes with radii 0, then each form's edges against the other form.
void qv_Collide_StaticEdgesBothWays(const qvVertexPath* first, const qvVertexPath* second, int count_first,
                                    int count_second);
// Two forms of which one or both are rounded, found overlapping at the start pose (with their radii): the
// edge test of both forms taken as hulls, and, when no edge cuts, the vertex and edge sweeps, keeping the
// contacts that push along the line between the shapes' centres.
void qv_Collide_RoundedIntersection(const qvVertexPath* first, const qvVertexPath* second, int count_first,
                                    int count_second, float radius_first, float radius_second);
// Links body and its active child hierarchy to rest on `on`. False (and nothing changed) when the body
// already rests on a third body and the link may not move: unless both bodies carry the vehicle flag, the
// old support's step root is `on` or it is `on`'s active parent.
bool qv_Collide_LinkSupport(qvPhysicsObject* body, qvPhysicsObject* on);

