// qv_LevelSweepSphere: a sphere swept along a straight path against hulls, boxes, points, level edges and
// level faces, and a few point casts against level faces.
//
// The sphere is the collision passes' universal probe: a Sphere form, a capsule's end spheres, the vertex
// spheres of a rounded polyhedron, or a point grown by the other form's rounding. Its centre runs from S
// (start of the step) to E (end of the step) in the frame of the other form, D = E − S, fraction t in
// [0, 1].
//
// Conventions:
// - Skin: a path that ends within 0.01 of touching counts as touching at the end of the step, fraction 1
//   (or the entry value above 1 where stated); the caller records it as a resting contact.
// - A fraction of 100 means "nothing found" for the routines that preset it.
// - Normals: the sweeps against box faces, hull faces, points and edges return the direction from the
//   sphere's centre into the object met; the rounded-hull sweep, the moving-hull sweep and the level face
//   routines return the outward normal of the surface met (pointing towards the sphere or point).
// - Everything is single precision on the stack; nothing allocates, nothing reports an error: degenerate
//   input (no motion, edge-on faces, parallel edges) finds nothing or takes the end test.
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"

#include <cstdint>

struct qvForm;
struct qvFace;

inline constexpr float kQvSweepSkin = 0.01f;
inline constexpr float kQvSweepNothing = 100.0f;
// The most points qv_Points_CastFace takes in one call.
inline constexpr int kQvPointsCastFaceMax = 32;

// A face of a hull moving over the step: its plane at the start and at the end; at fraction t the plane
// is the linear blend of the two.
struct qvMovingPlane {
    qvPlane start;
    qvPlane end;
};
static_assert(sizeof(qvMovingPlane) == 32);

// A sphere of radius rs against a rounded hull of radius rh (a RoundedPolyhedron form, its faces pushed
// out by R = rh + rs). 0 none, face index + 1 for a face contact, −2 for an edge contact (only with
// test_edges; the edges whose two vertex codes share a bit are skipped, codes may be null), −1 when S lies
// inside the hull proper. The fraction may exceed 1 for a path ending within the skin of a face.
int qv_Sphere_CastPolyhedron(const qvV3& s, const qvV3& e, float rh, float rs, const qvForm& hull, qvV3* out_point,
                             qvV3* out_normal, float* out_fraction, bool test_edges, const std::uint8_t* vertex_codes);
// Against the six faces of an AlignedCuboid (edges and corners are not detected): 1 face contact, −1 the
// start lies inside the box, 0 none.
int qv_Sphere_CastAlignedCuboidFaces(const qvForm& box, const qvV3& s, float radius, const qvV3& e, qvV3* out_point,
                                     qvV3* out_normal, float* out_fraction);
// Against the face planes of a hull; the fraction stays 100 when nothing is found.
void qv_Sphere_CastPolyhedronFaces(const qvForm& hull, const qvV3& s, float radius, const qvV3& e, qvV3* out_point,
                                   qvV3* out_normal, float* out_fraction);
// A sphere fixed at c against one moving from s to e, radius the sum of both radii.
void qv_Sphere_CastPoint(const qvV3& c, const qvV3& s, float radius, const qvV3& e, qvV3* out_normal,
                         float* out_fraction);
// The resting test alone: radius² < |q − p|² < (radius + 0.01)² gives the unit direction p → q, fraction 1.
void qv_Sphere_TouchPoint(const qvV3& p, const qvV3& q, float radius, qvV3* out_normal, float* out_fraction);
// A sphere form (its radius) along s → e against the level edge p0 → p1. A code with the top bit set
// forbids the end sphere at that edge end. The fraction stays 100 when nothing is found.
void qv_Sphere_CastEdge(const qvV3& p0, const qvV3& p1, const qvV3& s, const qvV3& e, const qvForm& sphere,
                        qvV3* out_point, qvV3* out_normal, float* out_fraction, std::uint8_t code_p0,
                        std::uint8_t code_p1);
// The point p against the sphere of radius r moving from s by v (an overlap at the start is not reported).
void qv_Sphere_CastEdgeEnd(const qvV3& p, const qvV3& s, const qvV3& v, float r, qvV3* out_point, qvV3* out_normal,
                           float* out_fraction);
// The resting test of the edge sweep: the edge point nearest e within the skin band gives fraction 1.
void qv_Sphere_TouchEdgeAtEnd(const qvV3& p0, const qvV3& p1, const qvV3& e, float r, qvV3* out_point,
                              qvV3* out_normal, float* out_fraction);
// A sphere against one level face, given its plane distances at both ends of the path (n·S − d, n·E − d).
// A sphere already touching at the start is ignored; a one-sided face is never hit from behind.
void qv_Sphere_CastFaceAtDistances(const qvFace& face, const qvV3& s, float radius, const qvV3& e, qvV3* out_point,
                                   qvV3* out_normal, float* out_fraction, float dist_s, float dist_e);
// The same computing the distances: 1 (both ends in front beyond the skin) or −1 (both behind) with the
// fraction 100, else 0 after the face test.
int qv_Sphere_CastFace(const qvFace& face, const qvV3& s, float radius, const qvV3& e, qvV3* out_point,
                       qvV3* out_normal, float* out_fraction);
// A point moving from s by d against one level face (within a 0.01 skin beyond the step).
void qv_Segment_CastFace(const qvV3& s, const qvV3& d, const qvFace& face, qvV3* out_normal, float* out_fraction,
                         qvV3* out_point);
// Up to 32 points (a larger count is cut) all moved by d against one level face: a fraction per point
// (100 for a miss; not limited to [0, 1]); the low byte of the result is 1 when any point hits.
int qv_Points_CastFace(int count, const qvFace& face, const qvV3* points, const qvV3& d, qvV3* out_normal,
                       float* out_fractions);
// A fixed sphere against a hull whose faces move linearly over the step (one record per face of the hull
// form): 1 with the outward normal and the fraction of first touch, else 0.
int qv_Sphere_CastMovingPolyhedron(const qvV3& p, const qvForm& hull, float radius, const qvMovingPlane* faces,
                                   qvV3* out_normal, float* out_fraction);
// A disc (centre, unit axis, radius) against one level face: 1 with a touching point and normal, else 0.
int qv_Disc_IntersectFace(const qvFace& face, const qvV3& centre, float radius, const qvV3& axis, qvV3* out_point,
                          qvV3* out_normal);

// Whether the plane point f lies in the level face's triangle within the face tolerances (weights at least
// −1e-4, within 1.001 of their denominator, summing to at most 1.0001).
bool qv_Face_FootInside(const qvFace& face, const qvV3& f);
