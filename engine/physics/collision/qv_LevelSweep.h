// qv_LevelSweep: the world table's handlers for vertex forms (boxes, polyhedra, wire frames, polygons),
// spheres, capsules and rounded polyhedra, with the gathering of a form's points and their workers.
//
// The world pass of a body (qv_WorldCollide.h) runs, per form: the gathering (the form's points at the
// start and end poses, world space), then up to three table rows:
//   row 1  resting pre-test at the start pose (run when the body touched the level last step): where the
//          form already touches or crosses a face it sets the touching flag and adds resting contacts
//          (fraction 0) for points moving into the face;
//   row 0  resolve: when a pre-test reported touching and the body's list is still empty, the point
//          sweep of vertex forms;
//   row 2  swept test from the start pose to the end pose: contacts at the fraction of first touch.
//
// World contact kinds:
//   0 a face edge meets an edge of a vertex form          1 a point of the form meets a face
//   2 a face vertex meets the form                        3 a sphere meets a face plane
//   4 a face edge meets a sphere, a capsule axis or a rounded edge
// Normals are in the body's axes at the start pose and point away from the level; points are in the
// body's frame. A face vertex found inside the form at the end of the step gets a fraction of 10 + t (at
// most 11.2), which sorts it behind every contact within the step.
//
// Every entry and worker reads and writes the world pass state (qv_World_GetState()); the workers take
// and return the body's contact count. Per-edge boxes and vertex codes live in this thread's scratch,
// sized by the form, so forms of any vertex or edge count are served.
//
// Threads: the physics thread.
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"

#include <cstdint>

struct qvPhysicsObject;
struct qvFace;

// Fills the world point set from the state's current form (physics error 1 for kinds without points).
void qv_World_GatherForm(qvPhysicsObject* body);
// Probe mode (the push-out query): every point path runs from the centre of mass to the point at the
// start pose.
void qv_World_SetProbeMode(bool on);
bool qv_World_GetProbeMode();

// Row 1: resting pre-tests.
void qv_World_TestVertexForm();
void qv_World_TestSphere();
void qv_World_TestCapsule();
void qv_World_TestRounded();
// Row 0: resolve after a pre-test found the form touching.
void qv_World_ResolveVertexForm();
// Row 2: swept tests.
void qv_World_SweepVertexForm();
void qv_World_SweepSphere();
void qv_World_SweepCapsule();
void qv_World_SweepRounded();

// ---- Workers ---------------------------------------------------------------------------------------------

// Writes the unit direction from a point of the body's frame to the body's centre of mass.
void qv_World_PointToCentre(const qvV3& point, qvV3* out);
int qv_World_EdgesCrossFaces();
int qv_World_SphereOnFace(qvFace* face, const qvV3& centre, float radius, const qvV3& centre_in_body);
int qv_World_SphereOnVertex(const qvV3& centre_in_body, const qvV3& vertex, float radius, qvFace* face);
int qv_World_AddRestingPoint(const qvV3& centre_in_body, const qvV3& touch, qvFace* face);
int qv_World_SweepPoints();
int qv_World_SweepEdges();
// Builds the per-edge boxes of the point set (both poses, grown by margin + 0.01).
void qv_World_EdgeBoxes(float margin);
int qv_World_SweepFaceEdge(const qvV3& v0, const qvV3& v1, qvFace* face, std::uint32_t* vertex_bits, std::uint32_t bit0,
                           std::uint32_t bit1);
int qv_World_SweepRoundedFaceEdge(const qvV3& v0, const qvV3& v1, qvFace* face, const std::uint8_t* codes, float radius,
                                  std::uint32_t* vertex_bits, std::uint32_t bit0, std::uint32_t bit1);
int qv_World_FaceVertexInForm(const qvV3& vertex, qvFace* face, float radius);
int qv_World_SweepCapsuleFaces(const qvV3& end_a, float radius, const qvV3* starts, const qvV3* ends);
int qv_World_FaceEdgeOnCapsule(const qvV3& w0, const qvV3& w1, float radius, const qvV3& p0, const qvV3& p1,
                               const qvV3& m0, const qvV3& m1, qvFace* face, std::uint8_t* missed0,
                               std::uint8_t* missed1);
int qv_World_SweepSphereFaces(const qvV3& centre, float radius, const qvV3& start, const qvV3& end);
int qv_World_SweepSphereEdges(int count);
int qv_World_FaceEdgeOnSphere(const qvV3& w0, const qvV3& w1, qvFace* face);
