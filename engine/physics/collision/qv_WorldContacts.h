// The small contact and world-list routines around the world-face contact pass: the relative normal
// velocity of contacts, the step-in-progress flag, and the contact ring of a body (the ring of bodies it
// touches, linked through islandNext, whose contact mark is islandNumber).
//
// Threads: the physics thread; the velocity table is module state, as the pass that reads it is.
#pragma once

#include <cstdint>

namespace QV {
class Lump;
}
struct qvPhysicsObject;
struct qvPhysicsContact;
struct qvFace;

inline constexpr int kQvNormalVelocitySlots = 10;
inline constexpr std::int32_t kQvContactFlag_SkipVelocity = 0x40;  // in the low byte of the contact kind
inline constexpr int kQvContactRingLinks = 500;

// The relative normal velocity of a contact: -(nA . (vA + wA x rA)) + (nB . (vB + wB x rB)), all in each
// body's own axes; the second term only with a body B.
float qv_Contact_NormalVelocity(const qvPhysicsContact& contact);
// Writes the value of each of the first min(count, 10) contacts without the skip flag into the table, in
// order; returns how many were written.
int qv_Contacts_NormalVelocities(const qvPhysicsContact* contacts, int count);
const float* qv_Contacts_GetNormalVelocityTable();

// Whether some form of the body that takes part (qv_Form_TakesPart) meets the face at the body's start pose
// (its world matrix): the world pass's second look when a contact opposes the first one.
bool qv_Body_FormsMeetFace(const qvPhysicsObject* body, const qvFace& face);

// The height cut of the body's world pass: every face of the body's cache list whose three vertex heights
// (y) lie strictly below level - 0.01 gets kQvFace_BelowCut, every other face loses it, and the world pass's
// cut becomes (level, all faces below). A level of 0 (the body has no height offset) turns the cut off and
// leaves the faces as they are.
void qv_Body_MarkFacesBelow(qvPhysicsObject* body, float level);

// Whether a world step runs.
bool qv_World_IsStepping();

// The lump of the next body in the lump's body's contact ring; the lump itself when it is in none.
QV::Lump* qv_Body_GetRingNeighbour(QV::Lump* lump);
// Clears the contact mark of the body and of its jointed subtree and unlinks it from its ring (at most
// 500 links are followed). Nothing while an action replay plays; the ring is kept while a network
// re-simulation runs.
void qv_Body_LeaveContactRing(qvPhysicsObject* body);
