// qv_OverlapQueries: whether two bodies (or a body and a hierarchy) overlap at their current poses, without
// contacts; used by the collision group checks. The test casts the edges of each form against the other
// form grown by 0.01: Polyhedra and Polygons by their own edges and faces, every other supported kind
// (AlignedCuboid, WireFrame, Sphere) as its bounding box. Beside them, a few box-only queries and the
// segment crossing test they use.
//
// Threads: the physics thread.
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"

#include <cstdint>

struct qvForm;
struct qvPhysicsObject;
struct qvPhysicsWorld;
struct qvShape;

// Non-zero when an edge of form_y (of body y) cuts form_x (of body x) grown by 0.01, at the current poses.
// An edge form outside the kinds 1 to 5 is a fatal error "TestShapeEdgeIntersection" / "Unsupported
// shape" (0 when errors are not fatal); a target form outside them gives 0.
int TestShapeEdgeIntersection(const qvPhysicsObject* x, const qvPhysicsObject* y, const qvForm& form_y,
                              const qvForm& form_x);
// 1 when the bodies may collide (group masks, no-collision flag), their world boxes overlap and some pair
// of their forms overlaps (tested both ways), else 0.
int qv_Collide_BodiesOverlap(const qvPhysicsObject* p, const qvPhysicsObject* q);
// 0 for the same body or a parent and its child, else qv_Collide_BodiesOverlap.
int qv_Collide_BodyOverlapsPair(const qvPhysicsObject* p, const qvPhysicsObject* q);
// 1 when p overlaps q or, recursively, any body of q's active child hierarchy.
int qv_Collide_BodyOverlapsHierarchy(const qvPhysicsObject* p, const qvPhysicsObject* q);

// The segments p0-p1 and q0-q1 cross: their lines pass within 0.01 of each other (never when parallel)
// at points inside both segments.
bool qv_Collide_SegmentsCross(const qvV3& p0, const qvV3& p1, const qvV3& q0, const qvV3& q1);

// Box queries: both bodies' first forms must be AlignedCuboids (else false).
// An edge of one box crosses an edge of the other at the end poses (world boxes overlapping first).
bool qv_Collide_BoxesCrossAtEnd(const qvPhysicsObject* p, const qvPhysicsObject* q);
// The same over every pair of the list; true at the first crossing.
bool qv_Collide_BoxListCrossAtEnd(const qvPhysicsObject* const* bodies, int count);
// An edge of either box cuts the other at the start poses.
bool qv_Collide_BoxesOverlapAtStart(const qvPhysicsObject* p, const qvPhysicsObject* q);

// The body's world box from its shape's box carried through its current pose alone (no end pose, no
// margin), and its collision cache refreshed for that box (held when stateFlags has 0x80).
void qv_Collide_RefreshWorldBox(qvPhysicsObject* body);
// Which way to push the body out of what it overlaps at its current pose: the level first (the world pass in
// probe mode: the sum of its contacts' normals), else the first body of the list whose hierarchy it
// overlaps (from that body's hierarchy box centre to its own). 0 with a unit world direction in out, -1
// when it overlaps nothing.
int qv_Collide_PushOutDirection(qvPhysicsObject* const* bodies, int count, qvPhysicsObject* body, qvV3* out);

// Asked of each body the world query finds overlapping; false passes the body over.
using qvWorldOverlapFilter = bool (*)(const qvPhysicsObject* other, void* user);
// Whether a body of the world's body list overlaps the shape placed at the pose (the same edge cuts as
// the body pairs, each shape's box first; a body is taken where its lump's matrix puts it). The shape stands for `body` (null: a free probe): the body itself and
// the bodies of its active hierarchy are passed over. mask is the probe's group word: a body whose
// ignore word shares a bit with it, or that collides with nothing, is passed over, as is one the filter
// (when given) turns down. Forms of kinds the edge cuts do not support are passed over. The level's faces
// are not part of the query. Threads: the physics thread, or between steps.
bool qv_World_OverlapQuery(const qvPhysicsWorld* world, const qvShape& shape, const qvM34& pose,
                           qvWorldOverlapFilter filter, void* user, std::uint32_t mask, const qvPhysicsObject* body);
