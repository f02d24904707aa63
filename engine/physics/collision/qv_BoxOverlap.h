// qv_BoxOverlap: two boxes found overlapping at the start of the step, and the contacts that part them.
//
// The swept pair handlers find where features meet on the way from the start pose to the end pose: a
// vertex crossing a face, or two edges becoming coplanar with their crossing inside both. A pair whose
// edges already cross at the start pose (a box turned 45 degrees about the normal of the box it sank into:
// no corner of either lies inside the other) gives neither kind of hit, so the two boxes went on sinking
// into one another until they stood inside each other. Here such a pair is seen for what it is: the
// separating-axis test over the boxes' 15 axes at the start poses gives the axis of least overlap and its
// depth, and the pair's contacts become those of that axis, each knowing how far it overlaps (negative
// separation), so that the row targets ease the two apart a share of the depth every step.
//
//   face axis  the incident box's corners below the reference face (at most the pair's 4, the deepest
//              first), each a kind 5 contact against the face's plane
//   edge axis  the closest points of the two crossing edges, one kind 6 contact
//
// Only an overlap deeper than kQvBoxOverlapDepth is taken over: within it the swept handlers' own contacts
// (a corner up to the touch tolerance inside a face lies on it) hold resting boxes as they are.
//
// Threads: the physics thread; no state.
#pragma once

struct qvForm;
struct qvPhysicsContact;
struct qvPhysicsObject;

// How deep (m) two boxes must overlap at the start pose before their contacts are the overlap's: deeper
// than resting boxes sink into one another within a step (their swept contacts keep them 2 mm apart and
// ease a few millimetres of overlap out themselves).
inline constexpr float kQvBoxOverlapDepth = 0.005f;

// When the two box forms (kinds AlignedCuboid and CrushableCuboid) overlap deeper than kQvBoxOverlapDepth
// at the bodies' start poses (the least overlap along their 15 separating axes), writes the overlap's
// contacts (A's points against B, the normal from B towards A) at list[0 ..] and returns their number (at
// most 4); else 0 and nothing written.
int qv_Collide_BoxOverlapContacts(qvPhysicsObject* a, const qvForm& form_a, qvPhysicsObject* b, const qvForm& form_b,
                                  qvPhysicsContact* list);

// Whether the form is one of the box kinds the overlap test knows.
bool qv_Collide_IsBoxForm(const qvForm& form);
