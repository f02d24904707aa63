// qv_Contacts: the per-pair contact list and the contact builders every collision test reports through.
//
// A pair's contacts form a list of at most 4 records in ascending order of fraction, starting at the
// first free record of the step's array (the pair state's `list`). Equal fractions keep their arrival
// order; a full list drops a contact that is not earlier than all four. While the list has room the
// record behind its last entry holds the sentinel fraction 2.0, which is how a fraction that is not a
// number (or not below 2.0) is caught: it is reported as physics error 10 ("Nan in physics(2)"), with
// three log lines the first time in the run.
//
// Points are given in each body's own frame and stored relative to its centre of mass; the world normal
// (pointing from B to A) is stored once in each body's start axes.
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/physics/collision/qv_PhysicsContact.h"

struct qvForm;

inline constexpr float kQvContactSentinel = 2.0f;
inline constexpr int kQvPairContacts = 4;
// A pair test runs only while at most this many rows of the step's 256 are used.
inline constexpr int kQvPairRowLimit = 252;

enum qvContactKind : std::int32_t {
    kQvContactVertexFace = 5,
    kQvContactEdgeEdge = 6,
    kQvContactSpheres = 7,
    kQvContactSphereOnForm = 8,
    kQvContactGrip = 9,
    kQvContactOneSided = 12,
    kQvContactLimitDepth = 13,
    kQvContactLinearRow = 32,
    kQvContactWeakLinearRow = 33,
    kQvContactAngularRow = 96,
    kQvContactWeakAngularRow = 97,
};
inline constexpr std::int32_t kQvContactAngularBit = 0x40;
inline constexpr std::int32_t kQvContactDroppedBit = 0x80;

int qv_Contact_Insert(qvPhysicsContact* list, int count, const qvV3& point_a, float fraction, const qvV3& point_b,
                      const qvV3& normal, qvPhysicsObject* body_a, qvPhysicsObject* body_b, std::int32_t kind);
// A ready-made record (fraction, pointA, normalA, pointB) into the current pair's list, kind 5.
int qv_Contact_InsertRecord(qvPhysicsObject* body_a, const qvPhysicsContact& record, qvPhysicsObject* body_b, int count);
// Kind 7: a sphere of A against a sphere of B (centres in each body's frame, normalA in A's frame).
int qv_Contact_AddSpheres(qvPhysicsObject* body_a, int count, qvPhysicsObject* body_b, const qvV3& centre_a,
                          const qvV3& centre_b, const qvV3& normal_a, float fraction, float radius_a, float radius_b);
// Kind 8: a sphere of sphere_body on a face or edge of form_body (bodyA = form_body); the count is the
// pair state's.
int qv_Contact_AddSphereOnForm(qvPhysicsObject* sphere_body, qvPhysicsObject* form_body, const qvV3& point_on_form,
                               const qvV3& normal_on_form, float fraction, const qvV3& sphere_centre, float radius);
// The point of a form named by a feature index: a box corner by the index's bits, a polyhedral vertex by
// its number; other kinds leave out unchanged.
void qv_Form_FeaturePoint(qvV3* out, const qvForm& form, int index);
// Reports a fraction that is not a number (the log lines once per run, the physics error every time).
void qv_Contact_ReportBadFraction(const qvPhysicsObject* body_a, const qvPhysicsObject* body_b, float fraction,
                                  std::int32_t kind);
// A vector of the body's axes carried to world through the start rotation and through the end pose's,
// blended: (1 - t) x the first + t x the second (not normalised).
qvV3 qv_Body_BlendToWorld(const qvV3& v, const qvPhysicsObject* body, float t);
// The three log lines ("Maths Error %d" with the code, the two bodies' lump names or "world", the fraction
// and the kind), written once per run for object and world contacts together.
void qv_Contact_LogBadFraction(int code, const qvPhysicsObject* body_a, const qvPhysicsObject* body_b, float fraction,
                               std::int32_t kind);
// Forgets that the log lines were written (tests).
void qv_Contact_ResetBadFractionLog();
