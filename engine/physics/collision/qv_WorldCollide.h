// qv_WorldCollide: a body against the level. The world pass of one body takes the faces its collision
// cache holds for the step; for every form it marks the faces that may touch the form's path (the
// candidates), gathers the form's points and runs per-kind handlers from the world table; the handlers
// report contacts into the body's world contact list.
//
// World table: 3 rows of 12 entries, one per form kind.
//   row 0  resolve after an intersection     row 1  intersection test (the start pose only)
//   row 2  swept collision
// Kind 0 is the fatal "Null form"; kinds 7, 8 and 9 the fatal "Unsupported form" (titled "Physics
// Intersection" in row 1, "Physics Collision" in rows 0 and 2); the Sphere and TicTac slots of row 0
// do nothing. The handlers of the vertex forms, spheres, capsules and rounded polyhedra are the level
// sweeps (qv_LevelSweep.h); an empty slot runs nothing.
//
// World contact list: at most 4 records in ascending order of fraction, bodyB null, the face hit in
// `worldItem`; while it has room the record behind its last entry holds the sentinel fraction 200.0.
// A contact that duplicates an entry (close points and agreeing, or opposite, normals) keeps the earlier
// of the two; equal fractions from two faces rank the smaller priority word first. The face's words the
// contact keeps (its priority, surface and owner, its flag word and the face edge number) go into the
// record's world fields, as the face record may be refilled later.
//
// The body's `touched` byte survives between steps: when set, the intersection row runs before the
// swept one, and a form found touching skips the swept test. Its resting contacts hold it against the faces
// it touches; when the pre-test made some, the point sweep still runs against the live faces, so that a body
// that slides along a barrier while it drops onto the road meets the road within the step, and a point that
// the body's turn carries into the face it rests on is met too.
//
// The leading run keeps the contacts of one direction; a later contact of another direction stays in as
// well when it pushes along its face's normal and the step's planned motion would carry its point behind the
// face's plane by more than the touch tolerance, since a one-sided face no longer holds a point that deep
// (its pre-test no longer sees it on the face), and the body would be through the level by the next step.
// Only those: an edge contact at an edge that two faces of one plane share (a box's bottom edge sliding over
// a mesh ground) has a normal along the ground, and kept in, it would kick the box sideways at every edge.
//
// Threads: the world pass state is module-wide; world collision runs only on the physics thread.
#pragma once

#include "engine/maths/hull/qv_Hull.h"
#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/physics/collision/qv_DynFaceCaches.h"
#include "engine/system/containers/qv_FlagBits.h"

#include <cstdint>

struct qvPhysicsObject;
struct qvPhysicsContact;
struct qvFace;
struct qvForm;

inline constexpr float kQvWorldContactSentinel = 200.0f;
inline constexpr int kQvWorldContacts = 4;
// Two unit normals closer than this (their dot product above it) point one way: a run of contacts agrees, a
// contact pushes along its face's normal.
inline constexpr float kQvWorldAgreeingNormals = 0.95f;
// A body's world pass runs only while at most this many rows of the step's 256 are used.
inline constexpr int kQvWorldRowLimit = 252;

// Face flag bits the world side reads and writes (beside kQvFace_Special 0x1000 and kQvFace_DoubleSided).
inline constexpr std::uint32_t kQvFace_Off = 0x1;             // off for the current form
inline constexpr std::uint32_t kQvFace_Edge0Off = 0x20;       // vertex 0 to 1
inline constexpr std::uint32_t kQvFace_Edge1Off = 0x40;       // vertex 1 to 2
inline constexpr std::uint32_t kQvFace_Edge2Off = 0x80;       // vertex 2 to 0
inline constexpr std::uint32_t kQvFace_BelowCut = 0x2000;     // wholly below the cut height
static_assert(qv_FlagBits_Distinct({kQvFace_Off, kQvFace_Edge0Off, kQvFace_Edge1Off, kQvFace_Edge2Off, kQvFace_BelowCut,
                                    kQvFace_Special, kQvFace_DoubleSided}),
              "each bit of a face's flag word has one meaning");

// The points of the current form, gathered by the level sweeps into the scratch the world pass reserves
// for the body (room for the largest form of its shape).
struct qvWorldPointSet {
    qvV3* startPoints;        // world space at the start pose
    qvV3* endPoints;          // world space at the end pose
    std::int32_t* pointMarks;
    qvBox box;                // the form's points over the step, in the body's frame at the end pose
    std::uint16_t pointCount;
    std::uint16_t edgeCount;
    const qvHullEdge* edges;
    qvBox* edgeBoxes;         // per-edge boxes built on demand by the swept handlers, else null
    std::int32_t liveFaces;   // faces live for the current form
    std::int32_t capacity;    // points the scratch has room for
};

// The world pass of one body, read and written by the handlers.
struct qvWorldCollisionState {
    qvPhysicsObject* body;
    qvForm* form;
    std::int32_t count;           // contacts in the body's list
    qvPhysicsContact* list;       // the first free record of the step's contact array
    qvFace* face;                 // the face under test
    std::uint8_t touching;        // set by the intersection row
    qvM34 startToEnd;             // the start pose relative to the end pose
    qvM34 endInverse;             // the inverse of the end pose
    std::int32_t faceEdge;        // 0, 1 or 2: stored into edge contacts
    qvWorldPointSet points;
};
qvWorldCollisionState& qv_World_GetState();

// The height cut of the body whose world pass comes next (set by the cache pre-pass): the cut height
// (0: off) and whether every face lies below it.
void qv_World_SetHeightCut(float height, bool all_below);
float qv_World_GetCutHeight();
bool qv_World_GetAllFacesBelow();

using qvWorldEntry = void (*)();
// The world table's entry for a row (0 to 2) and a form kind; null for an empty slot.
qvWorldEntry qv_World_TableEntry(int row, int kind);
// Runs the entry (nothing for an empty slot; kinds out of range are the null form's).
void qv_World_RunEntry(int row, int kind);

// The world pass of one body (the step's qv_Collide_WorldBody): the number of contacts kept for the body
// (0 to 4), written from contacts[used] on.
int qv_Body_WorldContactPass(qvPhysicsObject* body, qvPhysicsContact* contacts, int used);
// How many leading contacts stay: the run ends at a contact of another kind clearly later than the first,
// or at one whose normal is not within 0.95 of the first's (opposed: that one's dot is below -0.5).
int qv_WorldContacts_LeadingRun(const qvPhysicsContact* list, int count, bool* opposed);
// The candidate marking (qv_Collide_WorldFormCandidates): marks the faces live for the current form (flag
// bit 0x1 cleared) or off; the live count.
int qv_Body_CullCachedFaces(qvPhysicsObject* body, const qvM34& start_to_end);
// Moves the contacts behind the leading run (list[kept .. count-1]) that push along their faces' normals and
// that the body's planned motion carries behind their faces' planes by more than the touch tolerance to
// list[kept ..], in their order; the new kept count.
int qv_WorldContacts_KeepPassedThrough(const qvPhysicsObject* body, qvPhysicsContact* list, int kept, int count);

// A contact into a body's world list: point in the body's frame, normal (unit, body axes) from the level
// towards the body, kind 0 to 4, the face (or null) and a second point (or null). Returns the new count.
int qv_WorldContact_Insert(qvPhysicsContact* list, int count, const qvV3& point, float fraction, const qvV3& normal,
                           qvPhysicsObject* body, std::int32_t kind, qvFace* face, const qvV3* second_point);
// Once per run, three log lines about a fraction that cannot be inserted; later calls print nothing.
void qv_WorldContact_ReportBadFraction(int code, const qvPhysicsObject* body, const qvPhysicsObject* other,
                                       std::int32_t kind, float fraction);

// A point path S + t·D (the faces' frame) through faces: the face hit first (or null), with its fraction
// (2.0 when none), normal and point. Faces flagged off are skipped; equal fractions keep the face with the
// smaller priority word. Ends within 0.01 in front of a face count as a hit at t = 1; double-sided faces
// are hit from behind with the normal reversed; a degenerate face is never hit.
qvFace* qv_WorldFaces_SweepPoint(const qvV3& start, const qvV3& motion, qvV3* out_normal, float* out_fraction,
                                 qvV3* out_point, qvFace* faces, int count);
// Variants over every face (no skip flag) that keep the first of equal fractions.
qvFace* qv_WorldFaces_SweepPointRefs(const qvV3& start, const qvV3& motion, qvV3* out_normal, float* out_fraction,
                                     qvV3* out_point, qvFace* const* faces, int count);
qvFace* qv_WorldFaces_SweepPointAll(const qvV3& start, const qvV3& motion, qvV3* out_normal, float* out_fraction,
                                    qvV3* out_point, qvFace* faces, int count);

// The point (body frame) lies near the anchor: within, on every axis, the largest over the axes of the
// shape bounds' nearer extent from the anchor, plus just under 0.1.
bool qv_Body_PointNearAnchor(const qvPhysicsObject* body, const qvV3& point, const qvV3& anchor);
