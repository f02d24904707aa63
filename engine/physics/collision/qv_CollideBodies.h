// qv_CollideBodies: object-versus-object collision. Whether two bodies meet during the step, and their
// contacts.
//
// The test is continuous: every vertex of each body's forms is carried into the partner's frame at the
// start pose (worldMatrix) and at the proposed end pose (targetMatrix), giving straight vertex paths
// against a static partner. Form pairs that pass the pair filter go to one of two 12 x 12 tables by
// their kinds: the intersection table when either body is a ghost this step (the pair may already
// overlap at the start), the swept table otherwise. Before the swept table, two box forms that already
// overlap deeper than a resting pile sinks get the contacts of their overlap instead, which part them
// (qv_BoxOverlap.h). A pair that starts inside makes the lighter body a ghost for this step and the next;
// the kept contacts are those whose normals agree with the first.
//
// Threads: the physics thread; the pair state is module-wide (not re-entrant).
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/physics/collision/qv_CollisionPair.h"

struct qvPhysicsObject;
struct qvPhysicsContact;

// A vertex of one body's form in the partner's frame, at the start pose and at the end pose.
struct qvVertexPath {
    qvV3 start;
    qvV3 end;
};

// A gather slot: the paths of one form's points; returns how many were written.
using qvCollideGather = int (*)(const qvForm& form, qvVertexPath* out, const qvM34& start, const qvM34& end);
// A pair entry: the paths of the first form's points, then the second's, and their counts. The bodies,
// forms and contact list are in the pair state.
using qvCollidePairEntry = void (*)(const qvVertexPath* first, const qvVertexPath* second, int count_first,
                                    int count_second);

// The form vertex builders: each point of the form as one path (start under the start placement, end
// under the end placement); each returns the paths written. Box: the eight corners, corner i adding the
// x extent for bit 0, y for bit 1, z for bit 2 (a box holding its own eight corners gives those). Vertex
// lists: every vertex (a count of 0 or less writes nothing and returns it). Sphere: the centre. Capsule:
// its two ends. A null form and kinds 7 to 9 raise the fatal error ("Null form", "Unsupported form").
int qv_PhysColl_BoxCorners(const qvForm& form, qvVertexPath* out, const qvM34& start, const qvM34& end);
int qv_PhysColl_PolyVertices(const qvForm& form, qvVertexPath* out, const qvM34& start, const qvM34& end);
int qv_PhysColl_SphereCentre(const qvForm& form, qvVertexPath* out, const qvM34& start, const qvM34& end);
int qv_PhysColl_CapsuleEnds(const qvForm& form, qvVertexPath* out, const qvM34& start, const qvM34& end);
int qv_PhysColl_NullForm(const qvForm& form, qvVertexPath* out, const qvM34& start, const qvM34& end);
int qv_PhysColl_UnsupportedForm(const qvForm& form, qvVertexPath* out, const qvM34& start, const qvM34& end);
// The builders by form kind 0 to 10.
inline constexpr int kQvFormVertexBuilders = 11;
extern const qvCollideGather qv_PhysColl_FormVertexBuilders[kQvFormVertexBuilders];

// The most paths one form gives (a box: 8; polyhedra: their points).
int qv_Collide_GatherCount(const qvForm& form);
qvCollideGather qv_Collide_GatherEntry(int kind);
qvCollidePairEntry qv_Collide_SweptEntry(int first_kind, int second_kind);
qvCollidePairEntry qv_Collide_IntersectionEntry(int first_kind, int second_kind);

// Entries of the tables (exported so that the selection can be checked).
void qv_Collide_NullForm(const qvVertexPath*, const qvVertexPath*, int, int);
void qv_Collide_UnsupportedForm(const qvVertexPath*, const qvVertexPath*, int, int);
void qv_Collide_UnsupportedFormTest(const qvVertexPath*, const qvVertexPath*, int, int);
void qv_Collide_Nothing(const qvVertexPath*, const qvVertexPath*, int, int);
void qv_Collide_FormOverlap(const qvVertexPath*, const qvVertexPath*, int, int);
void qv_Collide_RoundedOverlap(const qvVertexPath*, const qvVertexPath*, int, int);
void qv_Collide_StaticEdgesEntry(const qvVertexPath*, const qvVertexPath*, int, int);
void qv_Collide_RoundedIntersectionEntry(const qvVertexPath*, const qvVertexPath*, int, int);
void qv_Collide_CapsuleHullEntry(const qvVertexPath*, const qvVertexPath*, int, int);
void qv_Collide_HullCapsuleEntry(const qvVertexPath*, const qvVertexPath*, int, int);
void qv_Collide_VertexFormsEntry(const qvVertexPath*, const qvVertexPath*, int, int);
void qv_Collide_SphereVertexEntry(const qvVertexPath*, const qvVertexPath*, int, int);
void qv_Collide_VertexSphereEntry(const qvVertexPath*, const qvVertexPath*, int, int);
void qv_Collide_CapsuleVertexEntry(const qvVertexPath*, const qvVertexPath*, int, int);
void qv_Collide_VertexCapsuleEntry(const qvVertexPath*, const qvVertexPath*, int, int);
void qv_Collide_SphereSphereEntry(const qvVertexPath*, const qvVertexPath*, int, int);
void qv_Collide_SphereCapsuleEntry(const qvVertexPath*, const qvVertexPath*, int, int);
void qv_Collide_CapsuleSphereEntry(const qvVertexPath*, const qvVertexPath*, int, int);
void qv_Collide_CapsulePairEntry(const qvVertexPath*, const qvVertexPath*, int, int);
void qv_Collide_RoundedSweptEntry(const qvVertexPath*, const qvVertexPath*, int, int);

// The contacts of the pair (the step's qv_Collide_Bodies), written from contacts[used] on; 0 to 4. Nothing
// when used is above 252.
int qv_PhysColl_ObjectPair(qvPhysicsObject* body_a, qvPhysicsObject* body_b, qvPhysicsContact* contacts, int used);
// Neither body can translate nor rotate (locks, or a stored joint fixing all three of a kind).
bool qv_Collide_BothImmovable(const qvPhysicsObject* a, const qvPhysicsObject* b);
bool qv_Collide_Immovable(const qvPhysicsObject* body);

// Links two hierarchies as resting partners for the step; false when either already rests on a third.
bool qv_Collide_RestingLink(qvPhysicsObject* a, qvPhysicsObject* b);
// One contact (fraction 0, kind 6) between bodies found already touching, when the direction, approach
// and joint tests allow it. Points in each body's frame.
void qv_Collide_AddRestingContact(qvPhysicsObject* a, qvPhysicsObject* b, const qvV3& point_a, const qvV3& point_b);
// A capsule form of capsule_body against a vertex form of hull_body at the start pose; records are the
// capsule's two paths in the hull's frame. Sets the pair's intersection flag on overlap; an axis crossing
// the hull links the two as resting partners and adds up to two resting contacts.
void qv_Collide_CapsuleAgainstHull(qvPhysicsObject* capsule_body, qvPhysicsObject* hull_body, const qvForm& capsule,
                                   const qvForm& hull, const qvVertexPath* records);
// The leading contacts whose normals agree with the first's (cosine 0.95; a contact with the bodies
// swapped compares with the first's normal negated); at least 1 of a non-empty list.
int qv_Collide_CoherentCount(const qvPhysicsContact* list, int count);
// Keeps, in order and at the front, the contacts that do not push the jointed body away from its joint
// anchor (the body's side of the normal against centre of mass minus anchor: <= 0 as first body, >= 0 as
// second; a NaN drops the contact); returns how many. A body without a joint keeps them all.
int qv_PhysColl_FilterJointContacts(const qvPhysicsObject* body, qvPhysicsContact* list, int count);
