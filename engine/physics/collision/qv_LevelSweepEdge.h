// qv_LevelSweepEdge: continuous contacts between a point (a vertex, or a sphere's centre) and an edge or a
// capsule axis, one of which moves relative to the other during the step.
//
// Each test solves for the fraction t of the step (0 at the bodies' start poses, 1 at their end poses) at
// which the point first comes within reach of the segment, checks that the touching spot lies within the
// segment, and writes or records a contact. When nothing crosses but the features end the step within a
// small skin of each other, a resting contact is written instead, marked by a fraction a little above 1
// (1.0, 1.01 or 1.05 as stated per routine).
//
// Frames: everything is given in the frame of one body (the frame body), in which one feature is fixed;
// the other feature's motion over the step is given as displacements in that frame. A point moves as
// p(t) = p0 + t·v; a segment as s(t) = s0 + t·vs with direction e(t) = e0 + t·de, so both its ends move
// linearly. Reach R = the point's radius + the segment's radius.
//
// Records are qvPhysicsContact: fraction; pointA (a point of body A in A's frame); normalA (a world unit
// normal pointing from body B towards body A, or for level contacts the normal in the body's axes);
// pointB (a point of body B in B's frame). A normal given in a body's frame becomes the world vector
// (1 − t)·(R0·n) + t·(R1·n), renormalised, with R0 and R1 the rotations of its start and end poses (for a
// resting contact at 1.05 the weights are −0.05 and 1.05).
//
// Contacts found by the vertex sweeps go into the current pair's list (qv_Contact_Insert, kind 5) or,
// when the vertices are level geometry, into the world pass's list (kind 2, kind 4 at an edge end).
//
// Nothing allocates; roots come from the unit-interval polynomial solvers.
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"

#include <cstdint>

struct qvPhysicsObject;
struct qvPhysicsContact;

// Level vertices (vertex_body null) or the vertex body's vertices, in the frame body's frame, against one
// moving edge; a non-zero skip byte leaves that vertex out. Returns the new contact count.
int qv_Vertices_SweepMovingEdge(const qvV3* vertices, int count, const std::uint8_t* skip, const qvV3& s0,
                                const qvV3& e0, const qvV3& vs, const qvV3& de, float r, qvPhysicsObject* vertex_body,
                                qvPhysicsObject* edge_body, int contact_count);
// One vertex against a moving edge: 1 with the record written, else 0.
int qv_Vertex_SweepMovingEdge(const qvV3& vertex, const qvV3& s0, const qvV3& e0, const qvV3& vs, const qvV3& de,
                              float r, qvPhysicsContact* record, qvPhysicsObject* edge_body,
                              qvPhysicsObject* vertex_body);
// Records a filled scratch record: into the pair list (kind 5) with body_a, else into the world list
// (kind 4). Returns the new count.
int qv_Contact_RecordCandidate(const qvPhysicsContact& record, qvPhysicsObject* body_a, qvPhysicsObject* body_b,
                               int count);
// A fixed sphere (centre c, radius r; body_a null for level geometry) against a point moving from q0 by v:
// 1 with the record filled, else 0. keep_point keeps the touching point itself as the contact point.
int qv_Sphere_SweepMovingPoint(qvPhysicsObject* body_a, qvPhysicsObject* body_b, const qvV3& c, const qvV3& q0,
                               const qvV3& v, qvPhysicsContact* record, float r, bool keep_point);
// Its resting test alone (fraction 1.05).
int qv_Sphere_TouchMovingPointAtEnd(qvPhysicsObject* body_a, qvPhysicsObject* body_b, const qvV3& c, const qvV3& q0,
                                    const qvV3& v, qvPhysicsContact* record, float r, bool keep_point);
// Completes a record whose fraction and touching point (pointA) are set.
void qv_Contact_FillSpherePoint(qvPhysicsObject* body_a, qvPhysicsObject* body_b, const qvV3& c,
                                qvPhysicsContact* record, float r, bool keep_point);
// A sphere centre moving from g0 to g1 against a fixed capsule axis a0 → a0 + a, both in body A's frame:
// 1 contact, 0 none, −1 or −2 when the touching spot lies beyond the axis start or end (the caller then
// tests the capsule's end spheres). centre_in_b is the sphere's centre in body B's frame.
int qv_Sphere_SweepAxis(qvPhysicsObject* body_a, qvPhysicsObject* body_b, float radius_a, float radius_b,
                        const qvV3& a0, const qvV3& a, const qvV3& g0, const qvV3& g1, qvPhysicsContact* record,
                        const qvV3& centre_in_b);
// A fixed point of body B (in B's frame) against body A's moving capsule axis: 1, 0, −1 or −2 likewise.
int qv_Point_SweepMovingAxis(qvPhysicsObject* body_a, qvPhysicsObject* body_b, float radius_a, float radius_b,
                             const qvV3& p, const qvV3& s0, const qvV3& vs, const qvV3& e0, const qvV3& de,
                             qvPhysicsContact* record);
// A sphere centre moving from p0 by v against a fixed edge of the edge body (its frame): 1 or 0.
int qv_Sphere_SweepEdge(const qvV3& s0, const qvV3& e, float r, const qvV3& p0, const qvV3& v,
                        qvPhysicsContact* record, qvPhysicsObject* edge_body, qvPhysicsObject* point_body);
// A sphere of the body moving from g0 by v (world) against a level edge: 1 or 0 (resting fraction 1.05).
int qv_Sphere_SweepWorldEdge(const qvV3& s0, const qvV3& e, float r, const qvV3& g0, const qvV3& v,
                             qvPhysicsContact* record, qvPhysicsObject* body);
int qv_Sphere_TouchWorldEdgeAtEnd(const qvV3& s0, const qvV3& e, float r, const qvV3& g0, const qvV3& v,
                                  qvPhysicsContact* record, qvPhysicsObject* body);
// The two-body counterpart: a sphere of the first body (centre path in world) against an edge of the
// second body (in world at the start pose): 1 or 0.
int qv_Sphere_SweepBodyEdge(const qvV3& s0, const qvV3& e, float r, const qvV3& g0, const qvV3& v,
                            qvPhysicsContact* record, qvPhysicsObject* first, qvPhysicsObject* second);
int qv_Sphere_TouchBodyEdgeAtEnd(const qvV3& s0, const qvV3& e, float r, const qvV3& g0, const qvV3& v,
                                 qvPhysicsContact* record, qvPhysicsObject* first, qvPhysicsObject* second);

// The coefficients (t⁴ first) of (|f(t)|² − g(t))·|e(t)|² − (f(t)·e(t))², given as |f|² − g = G0 + G1 t
// + G2 t², |e|² = E0 + E1 t + E2 t² and f·e = K0 + K1 t + K2 t².
void qv_Quartic_FromProducts(float out[5], float g0, float g1, float g2, float e0, float e1, float e2, float k0,
                             float k1, float k2);
